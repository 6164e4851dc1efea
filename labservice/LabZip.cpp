/*
 * Builds a zip archive in memory with libzip and returns its bytes, encrypting every entry with
 * the same password when one is given. The archive is written into a growable buffer source, which
 * is kept alive across zip_close and then read back into a string.
 */
#include "LabZip.h"

#include <zip.h>

#include <memory>

namespace labd {

std::optional<std::string> MakeZip(const std::string &entryName, const std::string &data,
                                   const std::string &password, std::string &error)
{
    return MakeZipArchive({{entryName, data}}, password, error);
}

std::optional<std::string> MakeZipArchive(const std::vector<std::pair<std::string, std::string>> &entries,
                                          const std::string &password, std::string &error)
{
    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t *archiveSource = zip_source_buffer_create(nullptr, 0, 0, &zerr);
    if (!archiveSource) {
        error = zip_error_strerror(&zerr);
        zip_error_fini(&zerr);
        return std::nullopt;
    }
    zip_t *archive = zip_open_from_source(archiveSource, ZIP_TRUNCATE, &zerr);
    if (!archive) {
        error = zip_error_strerror(&zerr);
        zip_error_fini(&zerr);
        zip_source_free(archiveSource);
        return std::nullopt;
    }
    zip_error_fini(&zerr);
    // zip_close gives up the archive's reference to its source; this extra reference keeps the
    // written buffer for the read-back, so every exit after this point must free it.
    zip_source_keep(archiveSource); // read it back after zip_close
    auto fail = [&](const char *what) -> std::optional<std::string> {
        error = std::string(what) + ": " + zip_strerror(archive);
        // Discarding drops the archive's reference, and the free that follows drops the kept one.
        zip_discard(archive);
        zip_source_free(archiveSource);
        return std::nullopt;
    };
    for (const auto &[entryName, data] : entries) {
        // With freep 0 the source neither copies nor frees the bytes, so entries must stay alive
        // until zip_close has written them.
        zip_source_t *entry = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (!entry)
            return fail("zip entry");
        zip_int64_t index = zip_file_add(archive, entryName.c_str(), entry, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add refused still belongs to the caller.
            zip_source_free(entry);
            return fail("zip add");
        }
        if (!password.empty() &&
            zip_file_set_encryption(archive, zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, password.c_str()) < 0)
            return fail("zip encryption");
    }
    if (zip_close(archive) < 0)
        return fail("zip close");

    std::string out;
    if (zip_source_open(archiveSource) < 0) {
        error = "zip read back";
        zip_source_free(archiveSource);
        return std::nullopt;
    }
    char buf[65536];
    zip_int64_t n;
    // Reads in 64 KiB chunks; a negative count ends the loop and is reported only after the source
    // is released.
    while ((n = zip_source_read(archiveSource, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    zip_source_close(archiveSource);
    zip_source_free(archiveSource);
    if (n < 0) {
        error = "zip read back";
        return std::nullopt;
    }
    return out;
}

} // namespace labd
