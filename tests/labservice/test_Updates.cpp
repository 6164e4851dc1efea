// The "/updates/" requests: host and storage lists, versions, dealer files, zipped answers.

#include "labd_support.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <fstream>

using namespace labtest;

namespace {

// Reads the whole fixture file in binary mode, so line endings such as "\r\n" stay as they are and
// the result can be compared byte for byte with a response body.
std::string DealerFile(const std::string &name)
{
    std::ifstream in(DealerFixture() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The first entry of a zip archive, opened with `password` (empty: none); nullopt when it cannot be read.
std::optional<std::string> FirstEntry(const std::string &archive, const std::string &password)
{
    // The error record only serves the two open calls below; it is released right after them
    // because nothing later reads it.
    zip_error_t error;
    zip_error_init(&error);
    // With a free flag of 0 libzip does not own the buffer, so `archive` must outlive the source,
    // which it does because the source is closed before this function returns.
    zip_source_t *src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t *za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    // When the open fails the source is still owned here and must be freed; after a successful
    // open the archive owns it and zip_close releases it.
    if (!za) {
        zip_source_free(src);
        return std::nullopt;
    }
    std::optional<std::string> out;
    zip_file_t *f =
        password.empty() ? zip_fopen_index(za, 0, 0) : zip_fopen_index_encrypted(za, 0, 0, password.c_str());
    if (f) {
        std::string data;
        char buf[4096];
        zip_int64_t n;
        // zip_fread returns 0 at a clean end and -1 on an error, which includes a wrong password
        // that passes the open but fails to decrypt or check.
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            data.append(buf, size_t(n));
        // Only a read that ended cleanly yields data, so a broken or wrongly decrypted entry gives
        // nullopt instead of partial bytes.
        if (n == 0)
            out = data;
        zip_fclose(f);
    }
    zip_close(za);
    return out;
}

// Builds the VENDORID line that every request document below needs for the lab's own vendor.
std::string Vendor()
{
    return "<VENDORID>" + kVendor + "</VENDORID>";
}

} // namespace

// The "self" entry in each configured list must come back as this server's own address, while the
// other entries keep their given order.
TEST(Updates, HostAndStorageListsNameThisServerAndTheConfiguredOthers)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data",
              {"--hosts", "https://127.0.0.1:1/,self", "--lis", "self,https://127.0.0.1:2/lis/identify"});
    // The host list request is a plain request: query items as text fields, then the document as file part.
    const std::string body = Form()
                                 .Text("encoding", "plain")
                                 .Text("vendorid", kVendor)
                                 .Text("vendorid", kVendor)
                                 .Text("coopid", "1")
                                 .Text("clienttype", "1")
                                 .Text("labid", "730")
                                 .Text("gid", "0")
                                 .Text("lang", "de")
                                 .Text("ver2", "2.4.0.1")
                                 .File("XML", "XML", Utf16(LineDoc({"<CLIENTTYPE>1</CLIENTTYPE>"})))
                                 .Finish();
    HttpResult hosts = Http(labd.Url("/updates/getServiceHosts.cgi"), body);
    ASSERT_EQ(hosts.Code(), 0) << hosts.body;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(hosts.body.c_str()));
    std::vector<std::string> urls;
    for (auto h : doc.select_nodes("/DATA/HOSTS/HOST")) {
        urls.push_back(h.node().child_value("URL"));
        // After the push, urls.size() is the 1-based position of this host, so PRIORITY and ID
        // must count 1, 2, … in list order.
        EXPECT_EQ(std::string(h.node().child_value("PRIORITY")), std::to_string(urls.size()));
        EXPECT_EQ(std::string(h.node().child_value("ID")), std::to_string(urls.size()));
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"https://127.0.0.1:1/", labd.Url("/")}));

    HttpResult lis = Call(labd, "/updates/getLIS.cgi", LineDoc({"<CLIENTTYPE>1</CLIENTTYPE>"}));
    ASSERT_EQ(lis.Code(), 0) << lis.body;
    ASSERT_TRUE(doc.load_string(lis.body.c_str()));
    // USE is 1 because a storage list is configured.
    EXPECT_EQ(std::string(doc.first_element_by_path("/DATA/LIS/USE").child_value()), "1");
    auto servers = doc.select_nodes("/DATA/LIS/LIST/SERVER");
    ASSERT_EQ(servers.size(), 2u);
    // The leading "self" of the --lis option turns into this server's "/lis/identify" URL, and the
    // second entry keeps priority 2.
    EXPECT_EQ(std::string(servers[0].node().child_value("URL")), labd.Url("/lis/identify"));
    EXPECT_EQ(std::string(servers[1].node().child_value("PRIORITY")), "2");
    // The URL the client derives from the list takes uploads.
    OpenedOrder order = OpenNewOrder(labd, 1);
    EXPECT_EQ(PostUpload(labd, Picture(order.tan, 0, "jpeg")).Code(), 0);
}

TEST(Updates, DealerFilesVersionsAndZippedAnswers)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data", {"--min-version", "2.4.0.1"});
    const std::string ct = "<CLIENTTYPE>1</CLIENTTYPE>";
    struct Case
    {
        const char *path;
        std::vector<std::string> lines;
        int http;
        std::string body; // expected body, or "" to skip
    } cases[] = {
        {"isValidVersion",
         {Vendor(), "<VERSION>2.4.0.1</VERSION>", ct, "<PROTOCOL>4</PROTOCOL>"},
         200,
         "status=1\r\n"},
        {"isValidVersion",
         {Vendor(), "<VERSION>2.3.9.9</VERSION>", ct, "<PROTOCOL>4</PROTOCOL>"},
         200,
         "status=0\r\n"},
        {"getClientVersionInfo",
         {Vendor(), ct, "<PROTOCOL>4</PROTOCOL>"},
         200,
         "MajorVersion=0\r\nMinorVersion=0\r\n"},
        {"getProductListVersion",
         {Vendor(), "<PICKUPID>0</PICKUPID>", "<PRODUCTLINE>0</PRODUCTLINE>", ct},
         200,
         "Version=7\r\n"},
        {"getPickupListVersion", {Vendor(), ct}, 200, "Version=3\r\n"},
        {"getProducts",
         {Vendor(), "<PICKUPID>0</PICKUPID>", "<PRODUCTLINE>0</PRODUCTLINE>", ct},
         200,
         DealerFile("Formate.inf")},
        {"getLangDef",
         {"<OWNERID>0</OWNERID>", Vendor(), ct, "<LANG>en</LANG>"},
         200,
         DealerFile("lang.def.en")},
        {"getLangDef",
         {"<OWNERID>0</OWNERID>", Vendor(), ct, "<LANG>fr</LANG>"},
         200,
         DealerFile("lang.def")},
        {"getLanguages", {Vendor(), ct}, 200, DealerFile("langs.xml")},
        {"getDealerLogo", {Vendor(), "<LOGOTYPE>0</LOGOTYPE>", ct}, 200, DealerFile("dealerlogo.jpg")},
        {"getDealerLogo", {Vendor(), "<LOGOTYPE>1</LOGOTYPE>", ct}, 404, ""},
        {"getLocaleInf", {Vendor(), ct}, 404, ""},
        {"getPaymentCountries", {Vendor(), ct}, 404, ""},
        {"getAdditionalFiles", {Vendor(), "<FILE><ID>2</ID></FILE>"}, 200, DealerFile("files/sub/info.txt")},
        {"getAdditionalFiles", {Vendor(), "<FILE><ID>3</ID></FILE>"}, 404, ""},
    };
    for (const auto &c : cases) {
        HttpResult r = Call(labd, std::string("/updates/") + c.path + ".cgi", LineDoc(c.lines));
        // Every case checks the HTTP status, but only 200 cases with a non-empty expected body
        // compare the body.
        EXPECT_EQ(r.status, c.http) << c.path << ": " << r.body;
        if (c.http == 200 && !c.body.empty()) {
            EXPECT_EQ(r.body, c.body) << c.path;
        }
        // A 404 must also carry result code 109 in its body, so a missing file is reported both
        // ways.
        if (c.http == 404) {
            EXPECT_EQ(r.Code(), 109) << c.path;
        }
    }

    // ID 0 asks for the list of additional files instead of one file's contents.
    HttpResult list =
        Call(labd, "/updates/getAdditionalFiles.cgi", LineDoc({Vendor(), "<FILE><ID>0</ID></FILE>"}));
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(list.body.c_str()));
    auto files = doc.select_nodes("/DATA/FILES/FILE");
    ASSERT_EQ(files.size(), 2u);
    // The second entry names the file by its path below the dealer's "files" folder, and its MD5
    // must match the content that ID 2 returns.
    EXPECT_EQ(std::string(files[1].node().child_value("NAME")), "sub/info.txt");
    EXPECT_EQ(std::string(files[1].node().child_value("MD5")), Md5(DealerFile("files/sub/info.txt")));

    // Zipped answers use the vendor id as password; the pickup list is zipped without one.
    HttpResult fees = Call(labd, "/updates/getFEEs.cgi", LineDoc({Vendor(), "<ZIPPED>1</ZIPPED>"}));
    ASSERT_EQ(fees.status, 200);
    EXPECT_EQ(FirstEntry(fees.body, kVendor), DealerFile("Fees.xml"));
    // A wrong password and no password both fail to read the entry, so the fee answer is really
    // encrypted with kVendor.
    EXPECT_EQ(FirstEntry(fees.body, "wrong"), std::nullopt);
    EXPECT_EQ(FirstEntry(fees.body, ""), std::nullopt);
    HttpResult settings =
        Call(labd, "/updates/getStorefrontSettings.cgi", LineDoc({"<ZIPPED>1</ZIPPED>", Vendor()}));
    EXPECT_EQ(FirstEntry(settings.body, kVendor), DealerFile("clientconfig.xml"));
    HttpResult pickups = Call(labd, "/updates/getPickups.cgi", LineDoc({Vendor(), ct, "<ZIPPED>1</ZIPPED>"}));
    // Only the pickup list opens with the empty password, that is, without encryption.
    EXPECT_EQ(FirstEntry(pickups.body, ""), DealerFile("Haendler.inf"));

    // A client of another vendor gets nothing.
    std::string foreign = LineDoc({Vendor(), ct});
    // The 24 replaced characters are exactly "<CLIENT>\r\n<VENDORID>4711" (8 + 2 + 10 + 4). Only
    // the CLIENT element's vendor changes, and the top-level VENDORID line stays the lab's. If the
    // text is not found, find returns npos and replace throws.
    foreign.replace(foreign.find("<CLIENT>\r\n<VENDORID>4711"), 24, "<CLIENT>\r\n<VENDORID>9999");
    EXPECT_EQ(Call(labd, "/updates/getLanguages.cgi", foreign).Code(), 108);
}

// A storefront's own vendor (the request's VENDORID line) gets the files of "vendors/<VENDORID>/", the
// dealer's own where that folder has none; a vendor id that is no plain folder name, or a linked folder,
// gets the dealer's files.
TEST(Updates, FilesOfAStorefrontsVendor)
{
    TempDir tmp;
    const fs::path dealer = tmp.Path() / "dealer";
    // Works on a copy of the fixture so that vendor folders and the link can be added without
    // touching the shared fixture.
    fs::copy(DealerFixture(), dealer, fs::copy_options::recursive);
    fs::create_directories(dealer / "vendors" / "SF-1");
    fs::create_directories(tmp.Path() / "elsewhere");
    const std::string own = "[INFO]\r\nversion=9\r\n";
    for (const fs::path &folder : {dealer / "vendors" / "SF-1", tmp.Path() / "elsewhere"}) {
        // The lowercase "formate.INF" still has to replace the dealer's "Formate.inf" for SF-1, so
        // the server must match this file name without regard to case.
        std::ofstream(folder / "formate.INF", std::ios::binary) << own;
        std::ofstream(folder / "Fees.xml", std::ios::binary) << "<DATA><FEES/></DATA>";
    }
    // LINKED points outside the dealer folder to files that look like a vendor's own. The cases
    // require that they are ignored.
    fs::create_directory_symlink(tmp.Path() / "elsewhere", dealer / "vendors" / "LINKED");
    Labd labd(tmp.Path() / "data", {"--dealer", dealer.string()});
    const std::string ct = "<CLIENTTYPE>1</CLIENTTYPE>";
    auto call = [&](const std::string &request, const std::string &vendor, std::vector<std::string> lines) {
        // The storefront's VENDORID always goes first, ahead of the request's other lines.
        lines.insert(lines.begin(), "<VENDORID>" + vendor + "</VENDORID>");
        return Call(labd, "/updates/" + request + ".cgi", LineDoc(lines));
    };
    const std::vector<std::string> products = {"<PICKUPID>0</PICKUPID>", "<PRODUCTLINE>0</PRODUCTLINE>", ct};
    struct Case
    {
        const char *vendor;
        bool own;
    } cases[] = {{"SF-1", true}, {"4711", false}, {"../vendors/SF-1", false}, {"LINKED", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vendor);
        EXPECT_EQ(call("getProducts", c.vendor, products).body, c.own ? own : DealerFile("Formate.inf"));
        // The product list version follows the file that was served: version=9 in the vendor's
        // copy, 7 in the dealer's.
        EXPECT_EQ(call("getProductListVersion", c.vendor, products).body, c.own ? "Version=9\r\n" : "Version=7\r\n");
        // Not in the vendor's folder: the dealer's.
        EXPECT_EQ(call("getLanguages", c.vendor, {ct}).body, DealerFile("langs.xml"));
    }
    // Zipped answers keep the lab's own vendor id as the password.
    HttpResult fees = call("getFEEs", "SF-1", {"<ZIPPED>1</ZIPPED>"});
    // The fees come from SF-1's own Fees.xml, yet the archive still opens only with kVendor.
    EXPECT_EQ(FirstEntry(fees.body, kVendor), "<DATA><FEES/></DATA>");
}
