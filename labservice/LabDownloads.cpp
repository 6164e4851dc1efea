// Program updates: the installer and its signature as plain downloads.

#include "LabServer.h"
#include "LabText.h"

namespace fs = std::filesystem;

namespace labd {

void LabServer::HandleDownload(Exchange &ex, const std::string &name)
{
    // One plain file name of the dealer's "downloads" folder; nothing else is reachable.
    const bool plain = !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
                       name != "." && name != "..";
    std::error_code ec;
    const fs::path folder = m_settings.dealerDir / "downloads";
    const fs::path file = folder / name;
    // Separators, "." and ".." are refused, so the path cannot leave the folder. A symbolic link
    // is refused as well, and any filesystem error makes the check fail, giving the same 404.
    if (!plain || m_settings.dealerDir.empty() || fs::is_symlink(file, ec) || !fs::is_regular_file(file, ec)) {
        Refuse(ex, 109, "no download " + name, 404);
        return;
    }
    auto bytes = ReadWholeFile(file);
    if (!bytes) {
        Refuse(ex, 109, "no download " + name, 404);
        return;
    }
    // The bytes go out unchanged as a binary body.
    ex.binaryAnswer = true;
    ex.answer = std::move(*bytes);
    ex.contentType = "application/octet-stream";
}

// Replaces each "$SELF/" with the server's own address, always followed by one slash. If SelfUrl()
// returns "S", "get $SELF/setup.exe" becomes "get S/setup.exe".
std::string LabServer::ExpandSelf(const std::string &text) const
{
    static const std::string marker = "$SELF/";
    std::string self = SelfUrl();
    if (self.empty() || self.back() != '/')
        self += '/';
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(marker, from)) != std::string::npos; from = at + marker.size())
        out += text.substr(from, at - from) + self;
    return out + text.substr(from);
}

} // namespace labd
