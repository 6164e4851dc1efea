// Files of a vendor of the dealer: a storefront that orders under its own vendor id gets the files of
// "vendors/<VENDORID>/" in the dealer folder where that folder has them, the dealer's own otherwise.

#include "LabServer.h"
#include "LabText.h"
#include "LabXml.h"

#include <pugixml.hpp>

namespace fs = std::filesystem;

namespace labd {

namespace {

// A vendor id that can name a folder: letters, digits, '-', '_' and '.', not only dots.
bool FolderSafeVendor(const std::string &vendor)
{
    if (vendor.empty() || vendor.size() > 64 || vendor.find_first_not_of('.') == std::string::npos)
        return false;
    for (const char c : vendor) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

fs::path LabServer::VendorFile(const std::string &name, const pugi::xml_node &data) const
{
    const std::string vendor = Leaf(data, "VENDORID");
    if (m_settings.dealerDir.empty() || name.empty() || name.find('/') != std::string::npos ||
        !FolderSafeVendor(vendor))
        return DealerFile(name);
    std::error_code ec;
    const fs::path folder = m_settings.dealerDir / "vendors" / vendor;
    if (fs::is_symlink(folder, ec) || !fs::is_directory(folder, ec))
        return DealerFile(name);
    const std::string want = ToLower(name);
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_symlink() && entry.is_regular_file() && ToLower(entry.path().filename().string()) == want)
            return entry.path();
    }
    return DealerFile(name);
}

} // namespace labd
