// The dealer's layouts: "/updates/getLayoutList" and "/updates/getLayout".
//
// The dealer folder's "Layouts" holds one folder per layout family (the product's "layoutLocation"),
// and in it each layout either as its archive "<ID>.zip" or as a folder "<ID>" with its "layout.xml"
// and pictures, packed when it is asked for. "layoutlist.xml" of the dealer folder gives versions and
// withdrawn layouts; a layout it does not name is listed with version 1.

#include "LabServer.h"
#include "LabText.h"
#include "LabXml.h"
#include "LabZip.h"

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace labd {

namespace {

// Caps the number of distinct layouts one package request may name. The check runs after
// duplicates are dropped, so the 1001st distinct item is refused.
constexpr size_t kMaxRequestedLayouts = 1000;

// A family or layout name: one plain path component.
bool IsPlainName(const std::string &name)
{
    // Besides "." and "..", this rejects names over 128 bytes, and any name containing '/', '\',
    // ':' or a control byte below 0x20. For example "a/b" and "C:x" fail, so a name joined to a
    // folder adds exactly one component.
    if (name.empty() || name.size() > 128 || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

// When packed is true, source is a .zip that is served byte for byte. When it is false, source is
// a folder that LayoutArchive zips on every request.
struct DealerLayout
{
    std::string family, id;
    fs::path source; // the archive, or the folder to pack
    bool packed = false;
};

using LayoutKey = std::pair<std::string, std::string>; // family, ID

// Matches the "Layouts" subfolder case-insensitively, so "layouts" and "LAYOUTS" both work, and
// skips links. It returns an empty path when no dealer folder is set, when the folder cannot be
// read (the error code is swallowed) or when nothing matches. If several names match, the
// iterator's first one wins.
fs::path LayoutsFolder(const fs::path &dealerDir)
{
    std::error_code ec;
    if (dealerDir.empty())
        return {};
    for (const auto &entry : fs::directory_iterator(dealerDir, ec))
        if (!entry.is_symlink() && entry.is_directory() && ToLower(entry.path().filename().string()) == "layouts")
            return entry.path();
    return {};
}

// Every layout of the dealer's layouts folder; links are not followed.
std::map<LayoutKey, DealerLayout> DealerLayouts(const fs::path &folder)
{
    // Keying by (family, ID) makes iteration sorted, so the layout list always comes out in the
    // same order.
    std::map<LayoutKey, DealerLayout> layouts;
    std::error_code ec;
    for (const auto &family : fs::directory_iterator(folder, ec)) {
        const std::string familyName = family.path().filename().string();
        if (family.is_symlink() || !family.is_directory() || !IsPlainName(familyName))
            continue;
        std::error_code inner;
        for (const auto &entry : fs::directory_iterator(family.path(), inner)) {
            if (entry.is_symlink())
                continue;
            // A layout is either a regular file whose extension lowercases to ".zip" (ID from the
            // stem, "A1.ZIP" gives "A1") or a folder containing layout.xml. Anything else is
            // skipped. If both "A1.zip" and folder "A1" exist, the one iterated later replaces the
            // other.
            DealerLayout layout{familyName, {}, entry.path(), false};
            if (entry.is_regular_file() && ToLower(entry.path().extension().string()) == ".zip") {
                layout.id = entry.path().stem().string();
                layout.packed = true;
            } else if (entry.is_directory() && fs::is_regular_file(entry.path() / "layout.xml")) {
                layout.id = entry.path().filename().string();
            } else {
                continue;
            }
            if (IsPlainName(layout.id))
                layouts[{layout.family, layout.id}] = layout;
        }
    }
    return layouts;
}

// The layout's archive: as stored, or its folder's files packed (in name order, so the same folder
// always gives the same archive).
std::optional<std::string> LayoutArchive(const DealerLayout &layout, std::string &error)
{
    // A stored archive is read whole. On failure the error names the file and the empty optional
    // is returned.
    if (layout.packed) {
        auto bytes = ReadWholeFile(layout.source);
        if (!bytes)
            error = "cannot read " + layout.source.filename().string();
        return bytes;
    }
    std::vector<fs::path> files;
    std::error_code ec;
    // Only regular, non-link files directly in the folder are packed; subfolders are not included.
    for (const auto &entry : fs::directory_iterator(layout.source, ec))
        if (!entry.is_symlink() && entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> entries;
    for (const fs::path &file : files) {
        auto bytes = ReadWholeFile(file);
        if (!bytes) {
            error = "cannot read " + file.filename().string();
            return std::nullopt;
        }
        entries.emplace_back(file.filename().string(), std::move(*bytes));
    }
    // Entries are bare file names, so the resulting archive is flat.
    return MakeZipArchive(entries, {}, error);
}

// An attribute takes precedence over a child element of the same name, and both are trimmed. When
// neither exists the result is "".
std::string Value(const pugi::xml_node &node, const char *name)
{
    if (pugi::xml_attribute a = node.attribute(name))
        return Trim(a.value());
    return Trim(node.child_value(name));
}

struct ListedLayout
{
    // The version stays "1" for a layout the list does not name, and specVersion stays empty.
    std::string version = "1", specVersion;
    bool removed = false;
};

// "layoutlist.xml" of the dealer folder, when there is one.
std::map<LayoutKey, ListedLayout> DealerLayoutList(const fs::path &file)
{
    std::map<LayoutKey, ListedLayout> list;
    pugi::xml_document doc;
    // A missing or unparsable layoutlist.xml yields an empty map, so every layout is offered as
    // version 1 and none is withdrawn.
    if (file.empty() || !doc.load_file(file.c_str()))
        return list;
    // PRODID is the family and ID is the layout. Entries without plain names are skipped, and when
    // a key repeats, the later entry wins.
    for (pugi::xml_node node : doc.first_element_by_path("DATA/LayoutList").children("Layout")) {
        const LayoutKey key{Value(node, "PRODID"), Value(node, "ID")};
        if (!IsPlainName(key.first) || !IsPlainName(key.second))
            continue;
        ListedLayout entry;
        // An empty Version keeps the default "1".
        if (!Value(node, "Version").empty())
            entry.version = Value(node, "Version");
        entry.specVersion = Value(node, "LayoutSpecVersion");
        // Only the exact text "1" marks a layout as withdrawn.
        entry.removed = Value(node, "Removed") == "1";
        list[key] = entry;
    }
    return list;
}

// Example: key (Fam, L1), version 3, size 2048 gives <Layout PRODID="Fam" ID="L1" Version="3"
// Size="2048"/> followed by CRLF.
std::string ListLine(const LayoutKey &key, const ListedLayout &entry, int64_t size)
{
    std::string line = "<Layout PRODID=\"" + XmlEscape(key.first) + "\" ID=\"" + XmlEscape(key.second) +
                       "\" Version=\"" + XmlEscape(entry.version) + "\" Size=\"" + std::to_string(size) + "\"";
    if (!entry.specVersion.empty())
        line += " LayoutSpecVersion=\"" + XmlEscape(entry.specVersion) + "\"";
    if (entry.removed)
        line += " Removed=\"1\"";
    return line + "/>\r\n";
}

// The "<ITEM PID=... LID=.../>" lines of a package request: the list's text, or ITEM elements.
std::vector<LayoutKey> RequestedLayouts(const pugi::xml_node &data, std::string &error)
{
    std::vector<LayoutKey> items;
    pugi::xml_document lines;
    // Accepts ITEM child elements directly. Otherwise it reads REQUESTLIST's text as ITEM markup
    // by wrapping it in an <R> root. A missing REQUESTLIST gives "<R></R>", which parses but holds
    // no items, so the request ends with "names no layout".
    pugi::xml_node list = data.child("REQUESTLIST");
    if (!list.child("ITEM")) {
        const std::string text = "<R>" + std::string(list.child_value()) + "</R>";
        if (!lines.load_buffer(text.data(), text.size())) {
            error = "REQUESTLIST is not a list of ITEM lines";
            return {};
        }
        list = lines.child("R");
    }
    // A repeated PID/LID pair is dropped, keeping the position of its first occurrence.
    std::set<LayoutKey> seen;
    for (pugi::xml_node item : list.children("ITEM")) {
        LayoutKey key{Trim(item.attribute("PID").value()), Trim(item.attribute("LID").value())};
        if (!IsPlainName(key.first) || !IsPlainName(key.second)) {
            error = "ITEM without a plain PID and LID";
            return {};
        }
        if (seen.insert(key).second)
            items.push_back(key);
        if (items.size() > kMaxRequestedLayouts) {
            error = "too many layouts asked for";
            return {};
        }
    }
    // The caller detects failure by a non-empty error, not by an empty result.
    if (items.empty())
        error = "REQUESTLIST names no layout";
    return items;
}

} // namespace

std::optional<std::string> LabServer::LayoutList() const
{
    // No layouts folder gives nullopt instead of an empty list.
    const fs::path folder = LayoutsFolder(m_settings.dealerDir);
    if (folder.empty())
        return std::nullopt;
    std::map<LayoutKey, ListedLayout> listed = DealerLayoutList(DealerFile("layoutlist.xml"));
    std::string lines;
    for (const auto &[key, layout] : DealerLayouts(folder)) {
        // Each matched list entry is erased, so the entries left afterwards are those the folder
        // no longer holds.
        const auto it = listed.find(key);
        const ListedLayout entry = it != listed.end() ? it->second : ListedLayout{};
        if (it != listed.end())
            listed.erase(it);
        std::string error;
        // A withdrawn layout is not packed and is listed with size 0. Any other layout is packed
        // or read only to report its byte size.
        const auto archive = entry.removed ? std::optional<std::string>() : LayoutArchive(layout, error);
        if (!entry.removed && !archive)
            continue; // unreadable: not offered
        lines += ListLine(key, entry, archive ? int64_t(archive->size()) : 0);
    }
    // Withdrawn layouts the folder no longer holds are still listed, so clients delete theirs.
    for (const auto &[key, entry] : listed)
        if (entry.removed)
            lines += ListLine(key, entry, 0);
    return StatusDocument(0, {}, "<LayoutList>\r\n" + lines + "</LayoutList>\r\n");
}

// Refuses the whole package at the first problem: code 102 for a bad request list, 109 with HTTP
// 404 for an unknown layout, and 500 when a layout or the package cannot be packed. Each layout's
// archive goes into the package as "family/ID.zip", nested inside one zip.
void LabServer::LayoutPackage(Exchange &ex, const pugi::xml_node &data)
{
    std::string error;
    const std::vector<LayoutKey> items = RequestedLayouts(data, error);
    if (!error.empty()) {
        Refuse(ex, 102, error);
        return;
    }
    const fs::path folder = LayoutsFolder(m_settings.dealerDir);
    // When there is no layouts folder the map is empty, so the first requested item is refused
    // with 109.
    const std::map<LayoutKey, DealerLayout> layouts =
        folder.empty() ? std::map<LayoutKey, DealerLayout>() : DealerLayouts(folder);
    std::vector<std::pair<std::string, std::string>> entries;
    for (const LayoutKey &key : items) {
        const auto it = layouts.find(key);
        if (it == layouts.end()) {
            Refuse(ex, 109, "the dealer has no layout " + key.first + "/" + key.second, 404);
            return;
        }
        auto archive = LayoutArchive(it->second, error);
        if (!archive) {
            Refuse(ex, 500, "cannot pack layout " + key.first + "/" + key.second + ": " + error, 500);
            return;
        }
        entries.emplace_back(key.first + "/" + key.second + ".zip", std::move(*archive));
    }
    auto package = MakeZipArchive(entries, {}, error);
    if (!package) {
        Refuse(ex, 500, "cannot pack the layouts: " + error, 500);
        return;
    }
    // The answer body is the raw zip bytes rather than a status document.
    ex.binaryAnswer = true;
    ex.answer = std::move(*package);
    ex.contentType = "application/zip";
}

} // namespace labd
