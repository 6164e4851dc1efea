// Hostile clients against the real service: oversized and deeply nested forms, endless headers, slow
// connections, smuggled lengths, payment data where it does not belong. Each case is refused promptly with
// a reason, nothing it sent is kept beyond a bounded prefix, and other clients are still served.

#include "labd_support.h"

#include "LabText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <sys/stat.h>
#include <thread>

using namespace labtest;

namespace {

// A calc.cgi form: the manifest as a UTF-16 file part, and the same XML document sent twice as
// text fields.
std::string CalcBody(const std::string &manifest)
{
    const std::string xml = LineDoc({"<VENDORID>4711</VENDORID>", "<ZIPPED>1</ZIPPED>"});
    return Form()
        .Text("TYPE", "4")
        .Text("ZIPPED", "0")
        .File("ORDERMANIFEST", "ORDERMANIFEST", Utf16(manifest))
        .Text("TAN", "")
        .Text("XML", xml)
        .Text("XML", xml)
        .Finish();
}

// The status line of a raw answer ("HTTP/1.1 413 ...") or what came instead.
std::string StatusLine(const std::string &answer)
{
    // With no CR LF, find returns npos and substr keeps the whole answer, so a failure message
    // shows whatever came back.
    return answer.substr(0, answer.find("\r\n"));
}

// A raw head: request line, Host, the given headers, then the empty line. No body is added.
std::string Head(const std::string &requestLine, const std::vector<std::string> &headers)
{
    std::string head = requestLine + "\r\nHost: 127.0.0.1\r\n";
    for (const auto &h : headers)
        head += h + "\r\n";
    return head + "\r\n";
}

// Only the permission bits, e.g. 0700. A failing stat leaves `st` zeroed, which gives 0.
int Mode(const fs::path &path)
{
    struct stat st{};
    ::stat(path.c_str(), &st);
    return int(st.st_mode & 0777);
}

} // namespace

TEST(Hostile, DeeplyNestedManifestIsRefusedWithAReason)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    std::string deep;
    // 30000 nested elements give a 60000-element document that is tiny in bytes but very deep.
    for (int i = 0; i < 30000; ++i)
        deep += "<a>";
    for (int i = 0; i < 30000; ++i)
        deep += "</a>";
    HttpResult r = Http(labd.Url("/order/calc.cgi"), CalcBody(deep));
    ASSERT_TRUE(r.Ok()) << r.error;
    // The service must answer with code 102 and a message about depth, and stay up.
    EXPECT_EQ(r.Code(), 102) << r.body;
    EXPECT_NE(r.Value("/DATA/STATUS/MESSAGE").find("deeper"), std::string::npos) << r.body;
    EXPECT_TRUE(labd.Running());

    // A manifest of ordinary depth still gets its overview.
    HttpResult page = Http(labd.Url("/order/calc.cgi"),
                           CalcBody("<ORDER><ITEM><NAME>A</NAME><COUNT>1</COUNT></ITEM><ITEM><NAME>B</NAME>"
                                    "</ITEM><TOTAL>2</TOTAL></ORDER>"));
    // The overview gives one table row per value, keyed by the path below the root element, so
    // both ITEM/NAME values appear.
    EXPECT_NE(page.body.find("<td>ITEM/NAME</td><td>A</td>"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<td>ITEM/NAME</td><td>B</td>"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<td>TOTAL</td><td>2</td>"), std::string::npos) << page.body;
}

TEST(Hostile, RecordKeepsABoundedPrefixOfEachPart)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    // Control bytes cost six characters each once escaped for JSON.
    const std::string control(3 << 20, '\x01');
    HttpResult r = Http(labd.Url("/order/getTAN.cgi"), Form().Text("XML", control).Finish());
    EXPECT_NE(r.Code(), 0);
    const QJsonObject rec = RequestsJson(labd.Data()).last().toObject();
    const QJsonObject field = rec["fields"].toArray()[0].toObject();
    // The record keeps the full size and MD5 of the value but at most 4096 characters of the value
    // itself.
    EXPECT_EQ(field["size"].toInteger(), qint64(control.size()));
    EXPECT_EQ(field["md5"].toString().toStdString(), Md5(control));
    EXPECT_LE(field["value"].toString().size(), 4096);
    EXPECT_LE(rec["xml"].toString().size(), 256 * 1024);
    // The database and its write-ahead log together stay under 4 MiB.
    EXPECT_LT(fs::file_size(labd.Data() / "orders.db") + fs::file_size(labd.Data() / "orders.db-wal"),
              4u << 20);
}

TEST(Hostile, RecordIsBoundedBySizeAndAge)
{
    TempDir tmp;
    // Record limits of 1 MiB in total size and 2 s in age.
    Labd labd(tmp.Path() / "data", {"--record-max-size", "1M", "--record-max-age", "2s"});
    const std::string bulky = LineDoc({"<VENDORID>4711</VENDORID>", "<TARGET>" + std::string(200000, 'x') +
                                                                        "</TARGET>"});
    // Twelve documents of about 200000 characters each, some 2.4 MB, are more than the size limit.
    for (int i = 0; i < 12; ++i)
        Call(labd, "/order/getTAN.cgi", bulky);
    QJsonArray all = RequestsJson(labd.Data());
    qint64 recorded = 0;
    for (const auto &r : all)
        recorded += r.toObject()["xml"].toString().size();
    EXPECT_LE(recorded, 1 << 20);
    // The newest id above 8 shows later requests were kept; an oldest id above 1 shows the first
    // ones were dropped.
    EXPECT_GT(all.last().toObject()["id"].toInt(), 8);
    EXPECT_GT(all.first().toObject()["id"].toInt(), 1) << "the oldest entries go first";

    // After waiting past the age limit, the one new getTAN must be the only entry left.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Call(labd, "/order/getTAN.cgi", GetTanDoc());
    all = RequestsJson(labd.Data());
    ASSERT_EQ(all.size(), 1) << "entries older than the age limit are gone";
    EXPECT_EQ(all[0].toObject()["status"].toInt(), 0);
}

TEST(Hostile, PartsBesideTheUploadedFileHaveSmallLimits)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    OpenedOrder order = OpenNewOrder(labd, 1);
    const std::string bytes = FileBytes(1000, 7);
    const std::string big(2 << 20, '7');
    HttpOptions login;
    // Basic authentication for the upload path.
    login.user = login.password = "upload";
    struct Case
    {
        const char *what;
        std::string url;
        std::string body;
        HttpOptions options;
        // `code` is the expected /DATA/STATUS/CODE and `http` the expected HTTP status.
        int code, http;
    } cases[] = {
        {"a large text field on the upload path", "/lis/upload.cgi?tan=" + order.tan,
         Form()
             .Text("imgcount", big)
             .File("XML", "XML", UploadDescriptor(Picture(order.tan, 0, bytes)))
             .Text("VENDORID", kVendor)
             .File("uploadfile_0", "a.jpg", bytes)
             .Finish(),
         login, 106, 413},
        {"more parts than an upload carries", "/lis/upload.cgi?tan=" + order.tan,
         [&] {
             // Twenty fields of 60000 bytes, about 1.2 MB: each part is small, but there are too
             // many of them.
             Form f;
             for (int i = 0; i < 20; ++i)
                 f.Text("imgcount", std::string(60000, '1'));
             return f.Finish();
         }(),
         login, 101, 200},
        {"fields together above the document limit", "/order/getTAN.cgi",
         Form().Text("XML", std::string(3 << 20, 'x')).Text("X", std::string(3 << 20, 'x')).Finish(), {}, 106,
         413},
    };
    // Each case is labelled on failure. After all three, an ordinary upload must still be taken.
    for (const auto &c : cases) {
        HttpResult r = Http(labd.Url(c.url), c.body, c.options);
        EXPECT_EQ(r.status, c.http) << c.what << ": " << r.body << r.error;
        EXPECT_EQ(r.Code(), c.code) << c.what << ": " << r.body;
    }
    EXPECT_EQ(PostUpload(labd, Picture(order.tan, 0, bytes)).Code(), 0);
}

TEST(Hostile, HeadersAreLimitedInNumberAndSize)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    // 1000 short headers test the count; 40 headers of about 2000 bytes each, some 80 KB, test the
    // size.
    std::vector<std::string> many(1000, "X-Filler: 1"), large(40, "X-Filler: " + std::string(2000, 'y'));
    for (const auto *headers : {&many, &large}) {
        RawConnection c(labd.Port());
        c.Send(Head("GET / HTTP/1.1", *headers));
        bool closed = false;
        std::string answer = c.ReadUntilClosed(5000, &closed);
        // Both kinds get 431 and a closed connection.
        EXPECT_EQ(StatusLine(answer).substr(0, 12), "HTTP/1.1 431") << StatusLine(answer);
        EXPECT_TRUE(closed);
    }
    // An ordinary head passes.
    RawConnection c(labd.Port());
    // Connection: close lets ReadUntilClosed end with the answer instead of at its 5 s limit.
    c.Send(Head("GET / HTTP/1.1", {"Connection: close", "X-Filler: 1"}));
    EXPECT_EQ(StatusLine(c.ReadUntilClosed(5000)).substr(0, 12), "HTTP/1.1 200");
}

// A client may send its next request over a connection only when the answer did not end it; the answer
// has to say which, or the next request is lost on a closed connection.
TEST(Hostile, AnswersSayWhetherTheConnectionStays)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    struct Case
    {
        const char *requestLine;
        std::vector<std::string> headers;
        bool stays;
    } cases[] = {
        {"GET / HTTP/1.0", {}, false},
        {"GET / HTTP/1.0", {"Connection: Keep-Alive"}, true},
        {"GET / HTTP/1.0", {"Connection: close"}, false},
        {"GET / HTTP/1.1", {}, true},
        {"GET / HTTP/1.1", {"Connection: close"}, false},
    };
    for (const auto &c : cases) {
        // A label for failure messages: the request line plus its one header, if any.
        const std::string what = c.requestLine + (c.headers.empty() ? std::string() : " + " + c.headers[0]);
        RawConnection conn(labd.Port());
        ASSERT_TRUE(conn.Send(Head(c.requestLine, c.headers)));
        bool closed = false;
        // Well within the keep-alive time-out: a connection closed by then was closed by the answer.
        const std::string answer = conn.ReadUntilClosed(1500, &closed);
        EXPECT_EQ(StatusLine(answer).substr(0, 12), "HTTP/1.1 200") << what;
        // "Connection: close" appears exactly when the server ends the connection. HTTP/1.0 closes
        // unless Keep-Alive is asked for; HTTP/1.1 stays unless close is asked for.
        EXPECT_EQ(answer.find("Connection: close") != std::string::npos, !c.stays) << what << ": " << answer;
        EXPECT_EQ(closed, !c.stays) << what;
    }
}

// No body is sent in these cases, so a prompt answer shows the head alone was judged.
TEST(Hostile, ContentLengthIsCheckedBeforeTheBody)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    const std::string form = "Content-Type: " + kContentType;
    struct Case
    {
        const char *what;
        std::vector<std::string> headers;
        const char *status;
    } cases[] = {
        {"19 digits", {form, "Content-Length: 9999999999999999999"}, "HTTP/1.1 413"},
        {"30 digits", {form, "Content-Length: 123456789012345678901234567890"}, "HTTP/1.1 413"},
        {"not a number", {form, "Content-Length: 12abc"}, "HTTP/1.1 400"},
        {"two different lengths", {form, "Content-Length: 10", "Content-Length: 200"}, "HTTP/1.1 400"},
        {"length and chunked", {form, "Content-Length: 10", "Transfer-Encoding: chunked"}, "HTTP/1.1 400"},
    };
    for (const auto &c : cases) {
        RawConnection conn(labd.Port());
        conn.Send(Head("POST /order/getTAN.cgi HTTP/1.1", c.headers));
        const auto start = std::chrono::steady_clock::now();
        std::string answer = conn.ReadUntilClosed(5000);
        EXPECT_EQ(StatusLine(answer).substr(0, 12), c.status) << c.what << ": " << StatusLine(answer);
        // ReadUntilClosed stops at 5 s itself, so an answer that only comes at its limit fails
        // here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    }
    // The same length twice is one length.
    const std::string body = RequestBody("/order/getTAN.cgi", GetTanDoc());
    RawConnection same(labd.Port());
    // Two equal Content-Length headers with the body right after the head.
    same.Send(Head("POST /order/getTAN.cgi HTTP/1.1",
                   {form, "Connection: close", "Content-Length: " + std::to_string(body.size()),
                    "Content-Length: " + std::to_string(body.size())}) +
              body);
    const std::string answer = same.ReadUntilClosed(5000);
    EXPECT_EQ(StatusLine(answer).substr(0, 12), "HTTP/1.1 200");
    EXPECT_NE(answer.find("<CODE>0</CODE>"), std::string::npos) << answer;
    EXPECT_TRUE(labd.Running());
}

TEST(Hostile, SlowConnectionsDoNotStarveOthers)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    const std::string body = RequestBody("/order/getTAN.cgi", GetTanDoc());
    std::vector<std::unique_ptr<RawConnection>> slow;
    // 64 connections of four kinds in turn, 16 of each, all held open during the check below.
    for (int i = 0; i < 64; ++i) {
        switch (i % 4) {
        case 0: // no TLS handshake at all
            slow.push_back(std::make_unique<RawConnection>(labd.Port(), true, false));
            break;
        case 1: // idle after the handshake
            slow.push_back(std::make_unique<RawConnection>(labd.Port()));
            break;
        case 2: // half a head
            slow.push_back(std::make_unique<RawConnection>(labd.Port()));
            // The head stops inside a header name.
            slow.back()->Send("POST /order/getTAN.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-");
            break;
        default: // a whole head and a few bytes of the body
            slow.push_back(std::make_unique<RawConnection>(labd.Port()));
            slow.back()->Send(Head("POST /order/getTAN.cgi HTTP/1.1",
                                   {"Content-Type: " + kContentType,
                                    "Content-Length: " + std::to_string(body.size())}) +
                              body.substr(0, 20));
        }
        ASSERT_TRUE(slow.back()->Connected()) << i;
    }
    HttpOptions quick;
    quick.timeoutSeconds = 5;
    const auto start = std::chrono::steady_clock::now();
    // A 5 s timeout: getTAN must be served within it despite the stalled connections.
    HttpResult r = Http(labd.Url("/order/getTAN.cgi"), body, quick);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.Code(), 0) << r.error << " after " << ms << " ms";
    std::cout << "getTAN with 64 slow connections open: " << ms << " ms\n";
}

TEST(Hostile, RequestsAndHandshakesHaveDeadlines)
{
    TempDir tmp;
    // A 2 s request deadline and a 1 s TLS handshake deadline.
    Labd labd(tmp.Path() / "data", {"--request-timeout", "2", "--tls-handshake-timeout", "1"});
    RawConnection silent(labd.Port(), true, false);
    RawConnection trickle(labd.Port());
    const std::string head = Head("GET / HTTP/1.1", {"X-Filler: " + std::string(200, 'z')});
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    std::string answer;
    // The head is about 250 bytes. Sending one byte and reading up to 50 ms after each would take
    // some 12 s, so the server must cut it at the 2 s deadline.
    for (size_t i = 0; i < head.size() && !closed; ++i) {
        closed = !trickle.Send(head.substr(i, 1));
        answer += trickle.ReadUntilClosed(50, &closed);
    }
    EXPECT_TRUE(closed) << "a head trickling byte by byte is cut at the request deadline";
    EXPECT_EQ(StatusLine(answer).substr(0, 12), "HTTP/1.1 408") << answer;
    // 8 s leaves room for the deadline and the 50 ms reads but not for the full trickle.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    closed = false;
    // By now more than the 1 s handshake deadline has passed for `silent`.
    silent.ReadUntilClosed(1000, &closed);
    EXPECT_TRUE(closed) << "a connection without a TLS handshake is closed";
    EXPECT_EQ(Call(labd, "/order/getTAN.cgi", GetTanDoc()).Code(), 0);
}

TEST(Hostile, OlderPaymentRequestsKeepTheirDataMasked)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    // The nq3 getTAN answers with the bare TAN as its body.
    HttpResult tan = Http(labd.Url("/nq3/getTAN.php"),
                          Form().Text("kind", "730").Text("vendor", "Lab").Text("lab", "Lab").Text("sid", "2.0").Finish());
    const std::string t = tan.body;
    // openOrder with that TAN answers "OK".
    ASSERT_EQ(Http(labd.Url("/nq3/openOrder.php"), Form()
                                                      .Text("kind", "730")
                                                      .Text("vendor", "Lab")
                                                      .Text("lab", "Lab")
                                                      .Text("orderid", "100001")
                                                      .Text("tan", t)
                                                      .Text("email", "")
                                                      .Text("sid", "2.0")
                                                      .Finish())
                  .body,
              "OK");
    // As the client sends it: the query turned into text fields, the standard query after the path.
    HttpResult fields = Http(labd.Url("/nq3/payment/addPaymentInfo.php?sid=2.0&tan=" + t),
                             Form()
                                 .Text("tan", t)
                                 .Text("orderid", "100001")
                                 .Text("feecount", "1")
                                 .Text("feetype", "10")
                                 .Text("feename", "Lastschrift")
                                 .Text("feeprodid", "0")
                                 .Text("feeprice", "0.00")
                                 .Text("paytype", "3")
                                 .Text("payaccount", "Eva Muster")
                                 .Text("paybank", "Sparkasse")
                                 .Text("payktnr", "1234567890")
                                 .Text("payblz", "37050198")
                                 .Finish());
    // Payment fields sent as text fields are accepted.
    EXPECT_EQ(fields.body, "OK");
    // And as a hostile or older client may: everything in the query.
    HttpOptions get;
    get.method = "GET";
    HttpResult query = Http(labd.Url("/nq3/cc/addCCInfos.php?kind=730&vendor=Lab&lab=Lab&orderid=100001&email=&sid=2.0"
                                     "&ccValid=1/2031&ccType=1&ccInstitute=B&tan=" +
                                     t + "&ccName=Eva&ccNumber=4111111111111111&ccCSC=737"),
                            {}, get);
    EXPECT_EQ(query.body, "OK");
    // A refused request keeps its secrets out of the record too.
    HttpResult refused = Http(labd.Url("/nq3/cc/addCCInfos.php?tan=" + t + "&payktnr=9876543210"), {}, get);
    // The refused request still carries an account number in its query, and that number must stay
    // out of the record too.
    EXPECT_EQ(refused.status, 400);

    // The record as printed by the "requests" command.
    const std::string record = RunLabd({"requests", "--data", labd.Data().string()});
    // A secret counts as a number of its own: the short security code may well stand inside a time
    // stamp (".737Z") or another number of the record.
    const auto standsAlone = [&record](const std::string &secret) {
        // Each occurrence is checked; the secret counts as present once one of them has no digit
        // on either side and no dot before it.
        for (size_t at = record.find(secret); at != std::string::npos; at = record.find(secret, at + 1)) {
            const char before = at > 0 ? record[at - 1] : ' ';
            const size_t end = at + secret.size();
            const char after = end < record.size() ? record[end] : ' ';
            if (!std::isdigit(static_cast<unsigned char>(before)) && before != '.' &&
                !std::isdigit(static_cast<unsigned char>(after)))
                return true;
        }
        return false;
    };
    // None of the sent secrets may appear on its own anywhere in the printed record.
    for (const char *secret : {"1234567890", "4111111111111111", "9876543210", "737"})
        EXPECT_FALSE(standsAlone(secret)) << secret << " in " << record;

    // Entries keyed by request name. Two with the same name would collapse into one, and the size
    // check would catch that.
    std::map<QString, QJsonObject> legacy;
    for (const auto &entry : OrdersJson(labd.Data())[0].toObject()["legacy"].toArray())
        legacy[entry.toObject()["request"].toString()] = entry.toObject()["fields"].toObject();
    ASSERT_EQ(legacy.size(), 2u);
    const QJsonObject payment = legacy["addPaymentInfo"];
    EXPECT_EQ(payment["paytype"].toString(), "3");
    EXPECT_EQ(payment["paybank"].toString(), "Sparkasse");
    // Masking keeps the last four digits and puts a star for each other character, so the length
    // stays the same.
    EXPECT_EQ(payment["payktnr"].toString(), "******7890");
    const QJsonObject card = legacy["addCCInfos"];
    EXPECT_EQ(card["ccName"].toString(), "Eva");
    EXPECT_EQ(card["ccNumber"].toString(), "************1111");
    // The security code is masked completely.
    EXPECT_EQ(card["ccCSC"].toString(), "***");
}

TEST(Hostile, QueryBytesPrintAsValidUtf8)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    HttpOptions get;
    get.method = "GET";
    // Percent escapes that are not valid UTF-8 in the query.
    HttpResult tan = Http(labd.Url("/nq3/getTAN.php?vendor=%ff%fe%81&kind=1&lab=%e4&sid=1.0"), {}, get);
    ASSERT_EQ(tan.status, 200);
    Http(labd.Url("/nq3/openOrder.php?tan=" + tan.body + "&email=%e4%ff%c3"), {}, get);
    for (const char *command : {"orders", "requests"}) {
        const std::string out = RunLabd({command, "--data", labd.Data().string()});
        // Both commands must print valid UTF-8 despite the stored bytes.
        EXPECT_TRUE(labd::IsValidUtf8(out)) << command;
    }
    // The stored vendor must equal this exact UTF-8 sequence, which fixes how each invalid input
    // byte is turned into text.
    EXPECT_EQ(OrdersJson(labd.Data())[0].toObject()["vendor"].toString(), QString::fromUtf8("\xC3\xBF\xC3\xBE\xEF\xBF\xBD"));
}

TEST(Hostile, StoreIsPrivateAbsoluteAndFreeOfOrphans)
{
    TempDir tmp;
    // A relative data folder, as typed on a command line.
    const fs::path relative = fs::relative(tmp.Path() / "data");
    ASSERT_TRUE(relative.is_relative());
    Labd labd(relative);
    OpenedOrder order = OpenNewOrder(labd, 1);
    ASSERT_EQ(PostUpload(labd, Picture(order.tan, 0, FileBytes(3000, 1))).Code(), 0);
    // The same running number again with other bytes replaces the first picture.
    ASSERT_EQ(PostUpload(labd, Picture(order.tan, 0, FileBytes(4000, 2))).Code(), 0);
    const fs::path folder = tmp.Path() / "data" / "pictures" / order.orderId;
    int pictures = 0;
    for (const auto &entry : fs::directory_iterator(folder)) {
        ++pictures;
        // The one file left is the 4000-byte picture, with no group or other permission bits.
        EXPECT_EQ(fs::file_size(entry.path()), 4000u);
        EXPECT_EQ(Mode(entry.path()) & 077, 0) << entry.path();
    }
    EXPECT_EQ(pictures, 1) << "the replaced picture is removed";

    const QJsonArray files = OrdersJson(labd.Data())[0].toObject()["files"].toArray();
    ASSERT_EQ(files.size(), 1);
    // The stored path is absolute even though the folder was given as relative.
    const fs::path stored = files[0].toObject()["storedPath"].toString().toStdString();
    EXPECT_TRUE(stored.is_absolute()) << stored;
    EXPECT_TRUE(fs::exists(stored));

    // The data folder is exactly 0700, and the database and picture folder have no group or other
    // bits.
    EXPECT_EQ(Mode(tmp.Path() / "data"), 0700);
    EXPECT_EQ(Mode(tmp.Path() / "data" / "orders.db") & 077, 0);
    EXPECT_EQ(Mode(folder) & 077, 0);
}
