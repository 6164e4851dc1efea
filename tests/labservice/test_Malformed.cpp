// Bodies that break the rules are refused with a non-zero status and a reason; the server stays up.

#include "labd_support.h"

#include <gtest/gtest.h>

using namespace labtest;

TEST(Malformed, RefusedWithReasonAndServerStaysUp)
{
    TempDir tmp;
    // The limits are 64K for the whole request and 8K for the XML document. The two size cases
    // below send 70000 bytes (over 65536) and 9000 bytes (over 8192), so each one trips exactly
    // one limit.
    Labd labd(tmp.Path() / "data", {"--max-request", "64K", "--max-xml", "8K"});
    OpenedOrder order = OpenNewOrder(labd, 1);
    const std::string getTan = GetTanDoc();
    // This is an order document for an add path; two cases send it as a text field or under
    // another file name, and both shapes must be refused.
    const std::string customer = OrderDoc(order.tan, order.orderId, "<EXTRAINFOS/>");
    // Hand-built bodies start from the bare boundary line so they can leave out parts that Form
    // adds, such as the closing delimiter.
    const std::string D = kBoundaryLine;

    struct Case
    {
        const char *what;
        std::string path;
        std::string body;
        std::string contentType;
        // code is the expected status in the answer document and http the expected HTTP status.
        // Shape and document errors still answer 200; only an unknown path (404) and an oversized
        // body (413) change it.
        int code;
        int http;
    } cases[] = {
        {"wrong boundary", "/order/getTAN.cgi", RequestBody("/order/getTAN.cgi", getTan),
         "multipart/form-data; boundary=----abc", 101, 200},
        {"not a form", "/order/getTAN.cgi", getTan, "text/xml", 101, 200},
        {"missing closing delimiter", "/order/getTAN.cgi",
         D + "\r\nContent-Disposition: form-data; name=\"XML\"\r\n\r\n" + getTan + "\r\n", kContentType, 101,
         200},
        {"missing XML part", "/order/getTAN.cgi", Form().Text("TAN", "1").Finish(), kContentType, 101, 200},
        {"two XML parts", "/order/getTAN.cgi", Form().Text("XML", getTan).Text("XML", getTan).Finish(),
         kContentType, 101, 200},
        {"document as file part on a path without add", "/order/getTAN.cgi",
         Form().File("XML", "XML", Utf16(getTan)).Finish(), kContentType, 101, 200},
        {"document as text field on an add path", "/order/addExtraInfos.cgi",
         Form().Text("XML", customer).Finish(), kContentType, 101, 200},
        {"file part announced with another name", "/order/addExtraInfos.cgi",
         Form().File("XML", "trans.xml", Utf16(customer)).Finish(), kContentType, 101, 200},
        {"broken XML", "/order/getTAN.cgi", RequestBody("/order/getTAN.cgi", "<DATA><VENDORID>4711</DATA>"),
         kContentType, 102, 200},
        {"broken UTF-16", "/order/addExtraInfos.cgi", Form().File("XML", "XML", "\xFF\xFE<\0D").Finish(),
         kContentType, 102, 200},
        {"other root", "/order/getTAN.cgi", RequestBody("/order/getTAN.cgi", "<ORDER/>"), kContentType, 102,
         200},
        {"elements out of order", "/order/getTAN.cgi",
         RequestBody("/order/getTAN.cgi", LineDoc({"<TARGET>home</TARGET>", "<VENDORID>4711</VENDORID>"})),
         kContentType, 102, 200},
        {"no client block", "/order/getTAN.cgi",
         RequestBody("/order/getTAN.cgi",
                     LineDoc({"<VENDORID>4711</VENDORID>", "<TARGET>home</TARGET>"}, false)),
         kContentType, 102, 200},
        {"bad target", "/order/getTAN.cgi", RequestBody("/order/getTAN.cgi", GetTanDoc("moon")), kContentType,
         102, 200},
        {"unknown request", "/order/getSomething.cgi", RequestBody("/order/getSomething.cgi", getTan),
         kContentType, 118, 404},
        {"body over the limit", "/order/getTAN.cgi", Form().Text("XML", std::string(70000, 'x')).Finish(),
         kContentType, 106, 413},
        {"document over the limit", "/order/getTAN.cgi", Form().Text("XML", std::string(9000, 'x')).Finish(),
         kContentType, 106, 413},
    };
    for (const auto &c : cases) {
        HttpOptions options;
        options.contentType = c.contentType;
        // Each case sets its own content type, so the wrong-boundary and not-a-form cases reach
        // the server with exactly the header they describe.
        HttpResult r = Http(labd.Url(c.path), c.body, options);
        EXPECT_EQ(r.status, c.http) << c.what << ": " << r.body << r.error;
        EXPECT_EQ(r.Code(), c.code) << c.what << ": " << r.body;
        // A refusal must carry a reason in its answer, not only a code.
        EXPECT_FALSE(r.Value("/DATA/STATUS/MESSAGE").empty()) << c.what;
    }
    // Every refusal is in the record with its reason.
    int refused = 0;
    // Only refused requests have a non-zero status, so the count must equal the number of cases.
    // This also requires that the setup requests from OpenNewOrder were recorded with status 0.
    for (const auto &r : RequestsJson(labd.Data())) {
        const QJsonObject o = r.toObject();
        if (o["status"].toInt() != 0) {
            ++refused;
            EXPECT_FALSE(o["reason"].toString().isEmpty());
        }
    }
    EXPECT_EQ(refused, int(std::size(cases)));
    EXPECT_TRUE(labd.Running());
    // A well-formed request right after all the refusals still gets code 0, so none of them left
    // the server unable to serve.
    EXPECT_EQ(Call(labd, "/order/getTAN.cgi", getTan).Code(), 0);
}

// Each case is an upload that must be refused. Afterwards the order must hold no file, and the
// same picture must still upload with code 0.
TEST(Malformed, UploadsAreCheckedAgainstTheirDescriptor)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data", {"--vendor-id", kVendor});
    OpenedOrder order = OpenNewOrder(labd, 1);
    // 50000 bytes; the wrong-size case below announces 49999, one byte fewer than it sends.
    const std::string bytes = FileBytes(50000, 4);

    Upload wrongMd5 = Picture(order.tan, 0, bytes);
    // Only the descriptor's checksum changes and the bytes sent stay the same, so the mismatch
    // lies between descriptor and content.
    wrongMd5.md5 = Md5("something else");
    Upload wrongSize = Picture(order.tan, 0, bytes);
    wrongSize.size = "49999";
    // Here both the descriptor and the URL name an unknown TAN, which gives 103. The "URL names
    // another TAN" case keeps a valid descriptor and changes only the URL, which gives 102.
    Upload unknownOrder = Picture("999999999", 0, bytes);

    // The last two cases carry the parts of a good upload, once out of order and once without the
    // picture part; both must fail with the form-shape code 101.
    struct Case
    {
        const char *what;
        std::string url;
        std::string body;
        std::string user;
        int code;
        int http;
    } cases[] = {
        {"wrong MD5", "/lis/upload.cgi?tan=" + order.tan, UploadBody(wrongMd5), "upload", 105, 200},
        {"wrong size", "/lis/upload.cgi?tan=" + order.tan, UploadBody(wrongSize), "upload", 105, 200},
        {"unknown order", "/lis/upload.cgi?tan=999999999", UploadBody(unknownOrder), "upload", 103, 200},
        {"URL names another TAN", "/lis/upload.cgi?tan=1", UploadBody(Picture(order.tan, 0, bytes)), "upload",
         102, 200},
        {"no credentials", "/lis/upload.cgi?tan=" + order.tan, UploadBody(Picture(order.tan, 0, bytes)), "",
         107, 401},
        {"wrong credentials", "/lis/upload.cgi?tan=" + order.tan, UploadBody(Picture(order.tan, 0, bytes)),
         "guest", 107, 401},
        {"parts in another order", "/lis/upload.cgi?tan=" + order.tan,
         Form()
             .File("XML", "XML", UploadDescriptor(Picture(order.tan, 0, bytes)))
             .Text("imgcount", "1")
             .Text("VENDORID", kVendor)
             .File("uploadfile_0", "a.jpg", bytes)
             .Finish(),
         "upload", 101, 200},
        {"picture missing", "/lis/upload.cgi?tan=" + order.tan,
         Form()
             .Text("imgcount", "1")
             .File("XML", "XML", UploadDescriptor(Picture(order.tan, 0, bytes)))
             .Text("VENDORID", kVendor)
             .Finish(),
         "upload", 101, 200},
    };
    for (const auto &c : cases) {
        HttpOptions options;
        // The password equals the user name, so "upload" is the accepted pair. "guest" and the
        // empty user (no credentials) both get 401 with code 107.
        options.user = c.user;
        options.password = c.user;
        HttpResult r = Http(labd.Url(c.url), c.body, options);
        EXPECT_EQ(r.status, c.http) << c.what << ": " << r.body << r.error;
        EXPECT_EQ(r.Code(), c.code) << c.what << ": " << r.body;
    }
    // None of the refused uploads may leave a file on the order.
    EXPECT_TRUE(OrdersJson(labd.Data())[0].toObject()["files"].toArray().isEmpty());
    // A picture refused above for its descriptor is accepted once it is sent correctly, so a
    // refused upload does not block a later one for the same slot.
    EXPECT_EQ(PostUpload(labd, Picture(order.tan, 0, bytes)).Code(), 0);
}
