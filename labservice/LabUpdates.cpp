// "/updates/..." answers: the host and storage lists, versions, and the dealer's files.

#include "LabServer.h"
#include "LabText.h"
#include "LabXml.h"
#include "LabZip.h"

#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace labd {

namespace {

// How a dealer file is sent: unchanged, zipped, or zipped with the password that packedAnswer
// picks.
enum class Packing
{
    Plain,
    Zip,
    ZipWithPassword
};

struct DealerAnswer
{
    const char *file;
    Packing packing;
    // For example getLangDef with LANG "DE" tries "lang.def.DE" before "lang.def".
    bool perLanguage; // "<file>.<LANG>" first, then "<file>"
};

// Requests answered with one file of the dealer folder. Requests not listed here are answered with
// "<request name>.xml" from the dealer folder when it exists (zipped with the password when the request
// asks for a zipped answer), so a new list needs a file, not code.
const std::map<std::string, DealerAnswer> &DealerAnswers()
{
    // Built on the first call and shared by later calls. Lookups use the exact request name, with
    // case.
    static const std::map<std::string, DealerAnswer> answers = {
        {"getProducts", {"Formate.inf", Packing::Plain, false}},
        {"getPickups", {"Haendler.inf", Packing::Zip, false}},
        {"getFEEs", {"Fees.xml", Packing::ZipWithPassword, false}},
        {"getLanguages", {"langs.xml", Packing::Plain, false}},
        {"getLangDef", {"lang.def", Packing::Plain, true}},
        {"getLocaleInf", {"locale.inf", Packing::Plain, false}},
        {"getTermsAndConditions", {"agb.html", Packing::Plain, true}},
        {"getAvailCountries", {"land.xml", Packing::ZipWithPassword, false}},
        {"getStorefrontSettings", {"clientconfig.xml", Packing::ZipWithPassword, false}},
        {"getLayoutList", {"layoutlist.xml", Packing::ZipWithPassword, false}},
    };
    return answers;
}

std::string ContentTypeOf(const fs::path &file)
{
    // The extension is lowercased, so "LOGO.JPG" maps as ".jpg"; an unknown or missing extension
    // gives octet-stream.
    const std::string ext = ToLower(file.extension().string());
    if (ext == ".jpg" || ext == ".jpeg")
        return "image/jpeg";
    if (ext == ".png")
        return "image/png";
    if (ext == ".html" || ext == ".htm")
        return "text/html";
    if (ext == ".xml")
        return "text/xml";
    if (ext == ".inf" || ext == ".def" || ext == ".txt")
        return "text/plain";
    return "application/octet-stream";
}

// Compares dotted version numbers ("1.2.0.7"); missing parts count as 0.
int CompareVersions(const std::string &a, const std::string &b)
{
    std::istringstream ia(a), ib(b);
    for (int i = 0; i < 4; ++i) {
        std::string pa, pb;
        std::getline(ia, pa, '.');
        std::getline(ib, pb, '.');
        int64_t na = 0, nb = 0;
        // A part that is not a number, such as "beta", stays 0, because ParseInt64 leaves its
        // output untouched on failure.
        ParseInt64(pa, na);
        ParseInt64(pb, nb);
        if (na != nb)
            return na < nb ? -1 : 1;
    }
    return 0;
}

std::vector<std::pair<std::string, fs::path>> AdditionalFiles(const fs::path &dealerDir)
{
    std::vector<std::pair<std::string, fs::path>> files;
    std::error_code ec;
    const fs::path root = dealerDir / "files";
    // With no dealer folder or no "files" folder, the list is empty, so ID 0 lists nothing and
    // every other ID is missing.
    if (dealerDir.empty() || !fs::is_directory(root, ec))
        return files;
    // An error during the walk ends it quietly, keeping the files found so far.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symbolic links and anything that is not a regular file are skipped.
        if (it->is_symlink() || !it->is_regular_file())
            continue;
        // The name is the path relative to root with '/' separators, such as "img/a.png".
        files.emplace_back(fs::relative(it->path(), root).generic_string(), it->path());
    }
    // Sorting by name fixes the order, so the 1-based IDs from the listing match a later fetch
    // while the folder is unchanged.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

void LabServer::UpdateRequest(Exchange &ex, const std::string &name, const pugi::xml_node &data)
{
    auto textAnswer = [&](const std::string &text) {
        ex.answer = text;
        // Plain-text answers are declared as Windows-1252.
        ex.contentType = "text/plain; charset=windows-1252";
    };
    // A missing dealer file is refused with status 109 and HTTP 404.
    auto missing = [&](const std::string &file) { Refuse(ex, 109, "the dealer has no " + file, 404); };
    auto packedAnswer = [&](const fs::path &path, std::string bytes, Packing packing) {
        ex.binaryAnswer = true;
        if (packing == Packing::Plain) {
            ex.answer = std::move(bytes);
            ex.contentType = ContentTypeOf(path);
            return;
        }
        std::string password;
        if (packing == Packing::ZipWithPassword) {
            // The password is the zipPassword setting, else the vendorId setting, else
            // CLIENT/VENDORID from the request.
            password = !m_settings.zipPassword.empty() ? m_settings.zipPassword
                       : !m_settings.vendorId.empty()  ? m_settings.vendorId
                                                       : Leaf(data, "CLIENT/VENDORID");
        }
        std::string error;
        // The archive holds one entry named after the file; Plain answers have already returned
        // above.
        auto zip = MakeZip(path.filename().string(), bytes, password, error);
        if (!zip) {
            Refuse(ex, 500, "cannot zip " + path.filename().string() + ": " + error, 500);
            return;
        }
        ex.answer = std::move(*zip);
        ex.contentType = "application/zip";
    };
    auto fileAnswer = [&](const fs::path &path, Packing packing) {
        // A file that cannot be opened is reported as missing under its file name.
        auto bytes = ReadWholeFile(path);
        if (!bytes)
            missing(path.filename().string());
        else
            packedAnswer(path, std::move(*bytes), packing);
    };

    if (name == "getServiceHosts") {
        std::string hosts;
        int n = 0;
        for (const auto &h : m_settings.hosts) {
            // "self" becomes this server's own URL, and every URL is made to end in '/'.
            std::string url = h == "self" ? SelfUrl() : h;
            if (url.empty() || url.back() != '/')
                url += '/';
            // PRIORITY and ID both equal the host's 1-based position in the setting.
            ++n;
            hosts += "<HOST><URL>" + XmlEscape(url) + "</URL><PRIORITY>" + std::to_string(n) +
                     "</PRIORITY><ID>" + std::to_string(n) + "</ID></HOST>\r\n";
        }
        ex.answer = StatusDocument(0, {}, "<HOSTS>\r\n" + hosts + "</HOSTS>\r\n");
    } else if (name == "getLIS") {
        std::string servers;
        int n = 0;
        for (const auto &s : m_settings.lisServers) {
            // Clients put "upload.cgi" in place of "identify".
            std::string url = s == "self" ? SelfUrl() + "lis/identify" : s;
            servers += "<SERVER><URL>" + XmlEscape(url) + "</URL><PRIORITY>" + std::to_string(++n) +
                       "</PRIORITY></SERVER>\r\n";
        }
        // USE is 1 when at least one server is listed.
        ex.answer = StatusDocument(0, {},
                                   std::string("<LIS><USE>") + (n > 0 ? "1" : "0") + "</USE>\r\n<LIST>\r\n" +
                                       servers + "</LIST>\r\n</LIS>\r\n");
    } else if (name == "registerClient") {
        ex.answer = StatusDocument(0, {});
    } else if (name == "isValidVersion") {
        // Without minVersion every version is valid. Otherwise a missing or non-numeric VERSION
        // compares as 0.
        const bool valid = m_settings.minVersion.empty() ||
                           CompareVersions(Leaf(data, "VERSION"), m_settings.minVersion) >= 0;
        textAnswer(valid ? "status=1\r\n" : "status=0\r\n");
        if (!valid)
            ex.reason = "version below " + m_settings.minVersion;
    } else if (name == "getClientVersionInfo") {
        fs::path file = VendorFile("Update.inf", data);
        // With no Update.inf this answers a zero version as text instead of refusing.
        if (file.empty())
            textAnswer("MajorVersion=0\r\nMinorVersion=0\r\n");
        else
            fileAnswer(file, Packing::Plain);
        // ExpandSelf runs only when fileAnswer produced the answer, which sets binaryAnswer, and
        // the status is still 200; the text fallback never sets binaryAnswer.
        if (ex.binaryAnswer && ex.httpStatus == 200)
            ex.answer = ExpandSelf(ex.answer);
    } else if (name == "getProductListVersion") {
        fs::path file = VendorFile("Formate.inf", data);
        auto text = file.empty() ? std::nullopt : ReadWholeFile(file);
        // A missing Formate.inf is refused; a missing or non-numeric version under [INFO] answers
        // 0.
        if (!text) {
            missing("Formate.inf");
            return;
        }
        int64_t version = 0;
        ParseInt64(IniValue(*text, "INFO", "version").value_or("0"), version);
        textAnswer("Version=" + std::to_string(version) + "\r\n");
    } else if (name == "getPickupListVersion") {
        fs::path file = VendorFile("Haendler.inf", data);
        auto text = file.empty() ? std::nullopt : ReadWholeFile(file);
        // Unlike the product list, a missing Haendler.inf answers Version=0; the key is read from
        // [INFOS].
        int64_t version = 0;
        if (text)
            ParseInt64(IniValue(*text, "INFOS", "Version").value_or("0"), version);
        textAnswer("Version=" + std::to_string(version) + "\r\n");
    } else if (name == "getDealerLogo") {
        const std::string type = Leaf(data, "LOGOTYPE");
        if (type != "0" && type != "1") {
            Refuse(ex, 102, "LOGOTYPE must be 0 (logo) or 1 (banner)");
            return;
        }
        // "0" picks the logo file and "1" picks the banner; other values were refused above.
        const char *fileName = type == "0" ? "dealerlogo.jpg" : "banner.jpg";
        fs::path file = VendorFile(fileName, data);
        if (file.empty())
            missing(fileName);
        else
            fileAnswer(file, Packing::Plain);
    } else if (name == "getAdditionalFiles") {
        int64_t id = -1;
        // A negative or non-numeric ID is refused.
        if (!ParseInt64(Leaf(data, "FILE/ID"), id) || id < 0) {
            Refuse(ex, 102, "FILE/ID is not a number");
            return;
        }
        auto files = AdditionalFiles(m_settings.dealerDir);
        // ID 0 lists every file with its 1-based ID, name and MD5; a file that cannot be read is
        // listed with the MD5 of empty input.
        if (id == 0) {
            std::string list;
            for (size_t i = 0; i < files.size(); ++i) {
                auto bytes = ReadWholeFile(files[i].second).value_or(std::string());
                list += "<FILE><ID>" + std::to_string(i + 1) + "</ID><NAME>" + XmlEscape(files[i].first) +
                        "</NAME><MD5>" + Md5Hex(bytes) + "</MD5></FILE>\r\n";
            }
            ex.answer = StatusDocument(0, {}, "<FILES>\r\n" + list + "</FILES>\r\n");
        } else if (size_t(id) > files.size()) {
            missing("additional file " + std::to_string(id));
        } else {
            // IDs are 1-based, so ID n is files[n - 1].
            fileAnswer(files[size_t(id) - 1].second, Packing::Plain);
        }
    } else if (std::optional<std::string> list; name == "getLayoutList" && (list = LayoutList())) {
        packedAnswer("layoutlist.xml", std::move(*list), Packing::ZipWithPassword);
    } else if (name == "getLayout") {
        LayoutPackage(ex, data);
    } else if (DealerAnswers().count(name)) {
        const DealerAnswer &answer = DealerAnswers().at(name);
        fs::path file;
        // A per-language file is tried first and only when LANG is set; the plain name is the
        // fallback.
        if (answer.perLanguage && !Leaf(data, "LANG").empty())
            file = VendorFile(std::string(answer.file) + "." + Leaf(data, "LANG"), data);
        if (file.empty())
            file = VendorFile(answer.file, data);
        if (file.empty())
            missing(answer.file);
        else
            fileAnswer(file, answer.packing);
    } else {
        // Any other request is answered from "<name>.xml", zipped with the password when ZIPPED is
        // "1".
        const std::string fileName = name + ".xml";
        fs::path file = VendorFile(fileName, data);
        if (file.empty())
            missing(fileName);
        else
            fileAnswer(file, Leaf(data, "ZIPPED") == "1" ? Packing::ZipWithPassword : Packing::Plain);
    }
}

} // namespace labd
