// A whole order driven by hand-built requests, checked through "kivo-labd orders" and "requests".

#include "labd_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace labtest;

namespace {

// Builds a clone request that copies picture imageId into slot lfdnr, with product 14 in a count
// of 1. The flow test expects the new file to keep the source picture's checksum and to take this
// product's name.
std::string CloneDoc(const std::string &tan, const std::string &imageId, int lfdnr)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DATA><VENDORID>4711</VENDORID><ORDER><TAN>" + tan +
           "</TAN></ORDER><FILE><IMAGEID>" + imageId + "</IMAGEID><LFDNR>" + std::to_string(lfdnr) +
           "</LFDNR><ORIGNAME>IMG_0001.JPG</ORIGNAME><FILENAME>2-IMG_0001.JPG</FILENAME><FOLDER/></FILE>"
           "<PRODUCT><ID>14</ID><COUNT>1</COUNT><NAME>Poster 20x30</NAME><SINGLEPRICE CURRENCY=\"EUR\">2.50"
           "</SINGLEPRICE></PRODUCT><CROPPING><TYPE>0</TYPE><COORDS><LEFT>0</LEFT><TOP>0</TOP><RIGHT>0</"
           "RIGHT>"
           "<BOTTOM>0</BOTTOM></COORDS></CROPPING><CLIENT><VENDORID>4711</VENDORID><VERSION>2.4.0.1</VERSION>"
           "<ENGINE>2.4.0.1</ENGINE><CLIENTTYPE>-1</CLIENTTYPE><LANG>de</LANG><CURRENCY>EUR</CURRENCY></"
           "CLIENT>"
           "</DATA>\n";
}

// Payment block with a full 16-digit card number and a CSC, both of which must come back masked
// wherever they are stored.
const char *kPayment =
    "<PAYMENT><ID>7</ID><NAME>Kreditkarte</NAME><FEE><ID>10</ID><NAME>Kreditkarte</NAME><PRODID>901</PRODID>"
    "<COUNT>1</COUNT><VALUE>1.50</VALUE></FEE><CARD><NAMEONCARD>Eva "
    "Müller</NAMEONCARD><NUMBER>4111111111111111"
    "</NUMBER><VALIDTILL>12/2030</VALIDTILL><CSC>123</CSC><INSTITUTE>Bank</INSTITUTE><TYPE>7</TYPE><ISSUENR/>"
    "<VALIDFROM/></CARD></PAYMENT>";

// Customer block with non-ASCII letters and an escaped ampersand; the stored order must hold the
// unescaped text.
const char *kCustomer =
    "<CUSTOMER><EMAIL>kunde@example.org</EMAIL><COMPANY/><FIRSTNAME>Eva</FIRSTNAME><NAME>Müller &amp; Söhne"
    "</NAME><ADDRESSLINE1>Hauptstr. 1</ADDRESSLINE1><ADDRESSLINE2/><ADDRESSLINE3/><CITY>Köln</CITY><LAND>"
    "Deutschland</LAND><LANDID>49</LANDID><ZIP>50667</ZIP><STATE/><STATEID>0</STATEID><PHONE/><SALUTATION>1"
    "</SALUTATION></CUSTOMER>";

// Linear search by TAN. It returns an empty object when no order matches, which callers check with
// isEmpty.
QJsonObject FindOrder(const QJsonArray &orders, const std::string &tan)
{
    for (const auto &o : orders)
        if (o.toObject()["tan"].toString().toStdString() == tan)
            return o.toObject();
    return {};
}

} // namespace

// Drives one order from TAN to confirmation with real uploads, a clone, a retried payment and
// every add request. It then checks the stored order and the request record field by field.
TEST(OrderFlow, WholeOrderIsStoredAsSent)
{
    TempDir tmp;
    const fs::path rules = tmp.Path() / "faults.txt";
    // The server reads this rule through --faults: the first two addPaymentInfos calls answer
    // status 12002 and the third goes through.
    std::ofstream(rules) << "# the payment is refused twice before it goes through\n"
                            "addPaymentInfos status 12002 count=2\n";
    Labd labd(tmp.Path() / "data", {"--faults", rules.string()});

    // Three files are announced, which is what filesToSend must show; two uploads and one clone
    // fill them.
    OpenedOrder order = OpenNewOrder(labd, 3);
    ASSERT_FALSE(order.tan.empty());
    // The first order in a fresh data directory gets 100001.
    EXPECT_EQ(order.orderId, "100001");

    // Two different pictures, 300000 bytes in slot 0 and 1000 bytes in slot 1, so their image ids
    // must differ.
    Upload a = Picture(order.tan, 0, FileBytes(300000, 1));
    Upload b = Picture(order.tan, 1, FileBytes(1000, 2));
    b.origName = "Strand.jpg";
    b.cropped = true;
    HttpResult ra = PostUpload(labd, a), rb = PostUpload(labd, b);
    ASSERT_EQ(ra.Code(), 0) << ra.body << ra.error;
    ASSERT_EQ(rb.Code(), 0) << rb.body << rb.error;
    // The image id of slot 0 is used by the clone request below.
    const std::string imageA = ra.Value("/DATA/LisStorageInfo/ImageID");
    EXPECT_FALSE(imageA.empty());
    EXPECT_EQ(ra.Value("/DATA/LisStorageInfo/LisID"), "LIS1");
    EXPECT_NE(imageA, rb.Value("/DATA/LisStorageInfo/ImageID"));

    // Cloning into slot 2 makes the third file from picture A.
    EXPECT_EQ(Call(labd, "/order/clone.cgi", CloneDoc(order.tan, imageA, 2)).Code(), 0);

    std::vector<int> paymentCodes;
    // Three attempts: the first two hit the fault rule, so the result list must read 12002, 12002,
    // 0.
    for (int attempt = 0; attempt < 3; ++attempt)
        paymentCodes.push_back(
            Call(labd, "/order/addPaymentInfos.cgi", OrderDoc(order.tan, order.orderId, kPayment)).Code());
    EXPECT_EQ(paymentCodes, (std::vector<int>{12002, 12002, 0}));

    struct Step
    {
        const char *path;
        std::string doc;
    } steps[] = {
        {"/order/addShippingInfos.cgi",
         OrderDoc(order.tan, order.orderId, "<SHIPPING><ID>3</ID><NAME>Post</NAME></SHIPPING>")},
        {"/order/addCustomerInfos.cgi", OrderDoc(order.tan, order.orderId, kCustomer)},
        {"/order/addFeeInfos.cgi", OrderDoc(order.tan, order.orderId,
                                            "<FEES><FEE><ID>11</ID><NAME>Versand</NAME><PRODID>902</"
                                            "PRODID><COUNT>1</COUNT><VALUE>3.90</VALUE>"
                                            "</FEE></FEES>")},
        {"/order/addOptionInfos.cgi", OrderDoc(order.tan, order.orderId,
                                               "<OPTIONS><OPTION><ID>5</ID><NAME>Archiv-CD</NAME><IMGNR>-1</"
                                               "IMGNR><VALUE>1</VALUE></OPTION></OPTIONS>")},
        {"/order/confirmOrder.cgi", OrderDoc(order.tan, order.orderId, "", "<COMPLETE>1</COMPLETE>")},
    };
    // Each remaining add request and then the confirmation must answer 0. confirmOrder comes last
    // because after it the order refuses data.
    for (const auto &step : steps) {
        HttpResult r = Call(labd, step.path, step.doc);
        EXPECT_EQ(r.Code(), 0) << step.path << ": " << r.body;
    }
    // A confirmed order takes nothing more.
    EXPECT_EQ(Call(labd, "/order/confirmOrder.cgi",
                   OrderDoc(order.tan, order.orderId, "", "<COMPLETE>1</COMPLETE>"))
                  .Code(),
              104);
    // After confirmation, data requests also answer 104.
    EXPECT_EQ(Call(labd, "/order/addCustomerInfos.cgi", OrderDoc(order.tan, order.orderId, kCustomer)).Code(),
              104);
    // An upload into slot 3, which is still free, is refused as well.
    EXPECT_EQ(PostUpload(labd, Picture(order.tan, 3, FileBytes(10, 3))).Code(), 104);

    // The orders listing shows the order as the server stored it.
    const QJsonObject stored = FindOrder(OrdersJson(labd.Data()), order.tan);
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored["state"].toString(), "confirmed");
    EXPECT_EQ(stored["orderId"].toString().toStdString(), order.orderId);
    EXPECT_EQ(stored["vendor"].toString(), "4711");
    EXPECT_EQ(stored["email"].toString(), "kunde@example.org");
    EXPECT_EQ(stored["filesToSend"].toInt(), 3);
    // The &amp; escape in kCustomer comes back as a plain &.
    EXPECT_EQ(stored["customer"].toObject()["NAME"].toString(), QString::fromUtf8("Müller & Söhne"));
    EXPECT_EQ(stored["customer"].toObject()["CITY"].toString(), QString::fromUtf8("Köln"));
    const QJsonObject card = stored["payment"].toObject()["CARD"].toObject();
    // The 16-digit number keeps only its last four digits, giving 12 stars plus 1111; the 3-digit
    // CSC becomes three stars.
    EXPECT_EQ(card["NUMBER"].toString(), "************1111");
    EXPECT_EQ(card["CSC"].toString(), "***");
    EXPECT_EQ(stored["shipping"].toObject()["NAME"].toString(), "Post");
    EXPECT_EQ(stored["fees"].toArray().size(), 1);
    EXPECT_EQ(stored["options"].toArray()[0].toObject()["NAME"].toString(), "Archiv-CD");

    // Three entries: slot 0, slot 1 and the clone.
    const QJsonArray files = stored["files"].toArray();
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].toObject()["md5"].toString().toStdString(), Md5(a.bytes));
    EXPECT_EQ(files[0].toObject()["size"].toInt(), 300000);
    // The copies and product values come from Picture's descriptor for slot 0.
    EXPECT_EQ(files[0].toObject()["copies"].toString(), "2");
    EXPECT_EQ(files[0].toObject()["product"].toObject()["id"].toString(), "12");
    EXPECT_EQ(files[1].toObject()["origName"].toString(), "Strand.jpg");
    // The cropped flag on b is stored as crop type 1 together with its coordinates.
    EXPECT_EQ(files[1].toObject()["crop"].toObject()["type"].toString(), "1");
    EXPECT_EQ(files[1].toObject()["crop"].toObject()["right"].toString(), "410");
    // The clone names its source picture and keeps that picture's checksum, but takes its product
    // from CloneDoc.
    EXPECT_EQ(files[2].toObject()["clonedFrom"].toString().toStdString(), imageA);
    EXPECT_EQ(files[2].toObject()["md5"].toString().toStdString(), Md5(a.bytes));
    EXPECT_EQ(files[2].toObject()["product"].toObject()["name"].toString(), "Poster 20x30");
    // storedPath is the file on disk, and its content must match the uploaded bytes exactly.
    std::ifstream storedPicture(files[0].toObject()["storedPath"].toString().toStdString(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(storedPicture), {}), a.bytes);

    // The order's request log lists every request with its status.
    int payments = 0;
    // The two refused payment attempts are logged as well, so three requests carry the name
    // addPaymentInfos.
    for (const auto &r : stored["requests"].toArray())
        payments += r.toObject()["request"].toString() == "addPaymentInfos";
    EXPECT_EQ(payments, 3);

    // The record keeps each document as it travelled: "add" documents as UTF-16 file parts.
    const QJsonArray customer = RequestsJson(labd.Data(), "addCustomerInfos");
    ASSERT_GE(customer.size(), 1);
    const QJsonObject first = customer[0].toObject();
    EXPECT_EQ(first["xmlPart"].toString(), "file");
    EXPECT_EQ(first["xmlEncoding"].toString(), "utf-16le-bom");
    EXPECT_TRUE(first["xml"].toString().contains(QString::fromUtf8("<NAME>Müller &amp; Söhne</NAME>")));
    EXPECT_EQ(first["fields"].toArray()[0].toObject()["fileName"].toString(), "XML");
    const QJsonArray payment = RequestsJson(labd.Data(), "addPaymentInfos");
    // One record per attempt. The last record's stored document holds only the masked number.
    ASSERT_EQ(payment.size(), 3);
    EXPECT_FALSE(payment[2].toObject()["xml"].toString().contains("4111111111111111"));
    EXPECT_TRUE(payment[2].toObject()["xml"].toString().contains("<NUMBER>************1111</NUMBER>"));
}

// Walks TANs through states that refuse requests: issued but not opened, opened, and cancelled.
TEST(OrderFlow, OrderStatesRefuseWhatDoesNotFit)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    // Only a TAN is requested and openOrder comes later, so the order exists without being open.
    HttpResult tan = Call(labd, "/order/getTAN.cgi", GetTanDoc("shop"));
    ASSERT_EQ(tan.Code(), 0);
    const std::string t = tan.Value("/DATA/ORDER/TAN"), id = tan.Value("/DATA/ORDER/ORDERID");
    // Not opened yet: no uploads, no data, no resume; cancelling is allowed.
    EXPECT_EQ(PostUpload(labd, Picture(t, 0, "x")).Code(), 104);
    EXPECT_EQ(Call(labd, "/order/addCustomerInfos.cgi", OrderDoc(t, id, kCustomer)).Code(), 104);
    // Here canResume only has to fail; its exact code is not fixed.
    EXPECT_NE(Call(labd, "/order/canResume.cgi",
                   LineDoc({"<VENDORID>4711</VENDORID>", "<ORDER><TAN>" + t + "</TAN></ORDER>"}))
                  .Code(),
              0);
    // A wrong ORDERID or an unknown TAN is refused.
    EXPECT_EQ(Call(labd, "/order/openOrder.cgi", OpenOrderDoc(t, "999", 1)).Code(), 103);
    EXPECT_EQ(Call(labd, "/order/openOrder.cgi", OpenOrderDoc("123", id, 1)).Code(), 103);
    // The two refused attempts left the order unopened, so the right TAN and ORDERID still open
    // it, and canResume then answers 0.
    EXPECT_EQ(Call(labd, "/order/openOrder.cgi", OpenOrderDoc(t, id, 1)).Code(), 0);
    EXPECT_EQ(Call(labd, "/order/canResume.cgi",
                   LineDoc({"<VENDORID>4711</VENDORID>", "<ORDER><TAN>" + t + "</TAN></ORDER>"}))
                  .Code(),
              0);
    // IMG999 names no stored picture, which gives 110.
    EXPECT_EQ(Call(labd, "/order/clone.cgi", CloneDoc(t, "IMG999", 1)).Code(), 110);
    // Cancelling an open order succeeds. The failureOrder that follows is refused with 104 because
    // the order is already cancelled.
    EXPECT_EQ(
        Call(labd, "/order/cancelOrder.cgi", OrderDoc(t, id, "", "<REASONID>0</REASONID><REASON></REASON>"))
            .Code(),
        0);
    EXPECT_EQ(
        Call(labd, "/order/failureOrder.cgi", OrderDoc(t, id, "", "<REASONID>0</REASONID><REASON/>")).Code(),
        104);
    // The contingent check runs before a TAN exists and answers in plain text.
    HttpResult contingent =
        Call(labd, "/order/callContingent.cgi",
             LineDoc({"<VENDORID>4711</VENDORID>", "<ORDER>", "<ORDERID></ORDERID>", "<TAN></TAN>",
                      "</ORDER>", "<CUSTOMER>", "<CUSTOMERID>0cc175b9c0f1b6a831c399e269772661</CUSTOMERID>",
                      "</CUSTOMER>", "<CONTINGENT>", "<TASK/>", "<DRYRUN>1</DRYRUN>",
                      "<PRODUCTLINE>1</PRODUCTLINE>", "<CONTINGENTID>2</CONTINGENTID>", "<AMOUNT>10</AMOUNT>",
                      "<VOUCHERCODE></VOUCHERCODE>", "</CONTINGENT>"}));
    // The answer is a plain-text body, not an XML document.
    EXPECT_EQ(contingent.body, "status=1");
    // The stored state reflects the cancellation, not the refused failureOrder.
    EXPECT_EQ(FindOrder(OrdersJson(labd.Data()), t)["state"].toString(), "cancelled");
}

// Sends a DATA-format order manifest to calc.cgi and checks the HTML page built from it: in German
// after sending and in English before.
TEST(OrderFlow, PriceCheckOfAnOrderDocumentAnswersTheCustomersPage)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    // The same short document goes into both XML fields; the next test shows that a missing or
    // different second copy is refused.
    const std::string xml = LineDoc({"<VENDORID></VENDORID>", "<ZIPPED>1</ZIPPED>"});
    // Two pictures (one with a name that must not become markup), an option fee and a value voucher.
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATA><Creator LANG=\"%LANG%\"/>"
        "<Order ID=\"100042\" TAN=\"\" Date=\"14.12.2026\"/>"
        "<Customer Salut=\"Frau\" Name=\"Muster\" FirstName=\"Erika\" AddressLine1=\"Bildweg 1\" Zip=\"12345\" "
        "City=\"Musterstadt\" EMail=\"erika@example.org\"/><Price Cur=\"EUR\"/>"
        "<Images Count=\"2\"><Image ID=\"1\" Copies=\"3\"><Picture Filename=\"1-a.jpg\" OrigName=\"strand.jpg\"/>"
        "<Price Single=\"0.15\" Total=\"0.45\"/><Size ID=\"103\" Name=\"10x15 gl\xc3\xa4nzend\"/></Image>"
        "<Image ID=\"2\" Copies=\"1\"><Picture Filename=\"2-b.jpg\" OrigName=\"&lt;script&gt;.jpg\"/>"
        "<Price Single=\"14.99\" Total=\"14.99\"/><Size ID=\"110\" Name=\"Poster 50x75\"/></Image></Images>"
        "<Vouchers><Voucher CLASS=\"5\"><TEXT>SOMMER</TEXT><PRODUCT><USE><FREEPRINTS>0</FREEPRINTS>"
        "<VALUE>2.00</VALUE></USE></PRODUCT><ORDER><USE><VALUE>0.00</VALUE></USE></ORDER></Voucher></Vouchers>"
        "<Fees><Fee type=\"7\" name=\"Express\" prodid=\"\" price=\"2,50\" count=\"1\"/></Fees></DATA>";
    // Builds one calc request. The manifest gets the language put in for %LANG% and travels as a
    // UTF-16 file part.
    auto page = [&](const char *type, const std::string &lang) {
        std::string manifest = document;
        // 6 is the length of "%LANG%".
        manifest.replace(manifest.find("%LANG%"), 6, lang);
        Form f;
        f.Text("TYPE", type)
            .Text("ZIPPED", "0")
            .File("ORDERMANIFEST", "ORDERMANIFEST", Utf16(manifest))
            .Text("TAN", "")
            .Text("XML", xml)
            .Text("XML", xml);
        HttpResult r = Http(labd.Url("/order/calc.cgi"), f.Finish());
        EXPECT_EQ(r.status, 200);
        return r.body;
    };
    // TYPE 41 gives the page after sending, which shows the order number. The total 15.94 is 0.45
    // + 14.99 for the pictures, plus the 2.50 express fee, minus the 2.00 voucher. The fee's price
    // "2,50" with a comma is shown as 2.50.
    const std::string after = page("41", "DE");
    for (const char *shown : {"Vielen Dank", "100042", "Erika Muster", "strand.jpg", "10x15 gl\xc3\xa4nzend",
                              "&lt;script&gt;.jpg", "14.99", "Express", "2.50 EUR", "SOMMER", "-2.00 EUR",
                              "<b>15.94 EUR</b>"})
        EXPECT_NE(after.find(shown), std::string::npos) << shown << "\n" << after;
    // The escaped file name stays escaped in the page, so no raw script tag appears.
    EXPECT_EQ(after.find("<script>"), std::string::npos);
    // For this manifest format the page does not use element paths as labels.
    EXPECT_EQ(after.find("Images/Image"), std::string::npos);
    // Before sending there is no order number yet; an English customer reads English.
    const std::string before = page("4", "EN");
    // TYPE 4 with language EN gives the English page, without an order number.
    EXPECT_NE(before.find("Please check your order"), std::string::npos) << before;
    EXPECT_EQ(before.find("100042"), std::string::npos) << before;
}

// A manifest in another format is shown as a table of element paths and their values.
TEST(OrderFlow, PriceCheckAnswersAPageFromTheManifest)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    const std::string xml = LineDoc({"<VENDORID></VENDORID>", "<ZIPPED>1</ZIPPED>"});
    // The manifest is sent as UTF-16, and its &amp; must appear escaped again in the HTML.
    const std::string manifest =
        Utf16("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ORDER><ITEM><NAME>Abzug &amp; Rahmen"
              "</NAME><COUNT>3</COUNT></ITEM></ORDER>");
    // With an empty secondXml the second XML field is left out.
    auto body = [&](const std::string &secondXml) {
        Form f;
        f.Text("TYPE", "4")
            .Text("ZIPPED", "0")
            .File("ORDERMANIFEST", "ORDERMANIFEST", manifest)
            .Text("TAN", "")
            .Text("XML", xml);
        if (!secondXml.empty())
            f.Text("XML", secondXml);
        return f.Finish();
    };
    // Both XML fields carry the same document, so the page is built.
    HttpResult page = Http(labd.Url("/order/calc.cgi"), body(xml));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<td>ITEM/NAME</td><td>Abzug &amp; Rahmen</td>"), std::string::npos)
        << page.body;
    // The document must come twice, the same both times.
    EXPECT_EQ(Http(labd.Url("/order/calc.cgi"), body("")).Code(), 101);
    // A second document that differs from the first (VENDORID 1 instead of empty) is refused like
    // a missing one.
    EXPECT_EQ(
        Http(labd.Url("/order/calc.cgi"), body(LineDoc({"<VENDORID>1</VENDORID>", "<ZIPPED>1</ZIPPED>"})))
            .Code(),
        101);
}

// Runs the older nq3 scripts, with name=value text fields in and plain-text answers out. It then
// checks heartbeats, closing and card masking in the stored order.
TEST(OrderFlow, KeepAliveAndOlderScriptRequests)
{
    TempDir tmp;
    // The interval of 2 is the value heartBeat.php must answer.
    Labd labd(tmp.Path() / "data", {"--heartbeat-interval", "2"});
    // The older protocol: name=value pairs as text fields, plain-text answers.
    HttpResult tan = Http(
        labd.Url("/nq3/getTAN.php"),
        Form().Text("kind", "730").Text("vendor", "Lab").Text("lab", "Lab").Text("sid", "2.4.0.1").Finish());
    ASSERT_EQ(tan.status, 200) << tan.body;
    // The legacy getTAN answers the TAN as the whole body.
    const std::string t = tan.body;
    HttpResult oid = Http(labd.Url("/nq3/db_get_soid.php"), Form()
                                                                 .Text("kind", "730")
                                                                 .Text("target", "shop")
                                                                 .Text("appkind", "730")
                                                                 .Text("vendor", "Lab")
                                                                 .Text("lab", "Lab")
                                                                 .Text("tan", t)
                                                                 .Text("sid", "2.4.0.1")
                                                                 .Finish());
    EXPECT_EQ(oid.body, "100001");
    // Returns an unfinished Form holding the fields every call shares, so each call can add its
    // own fields before Finish.
    const auto head = [&] {
        return Form().Text("kind", "730").Text("vendor", "Lab").Text("lab", "Lab").Text("orderid", "100001").Text("tan", t);
    };
    EXPECT_EQ(Http(labd.Url("/nq3/openOrder.php"), head().Text("email", "a@b.de").Text("sid", "2.4.0.1").Finish()).body,
              "OK");
    EXPECT_EQ(Http(labd.Url("/nq3/cc/addCCInfos.php"), head()
                                                           .Text("email", "a@b.de")
                                                           .Text("sid", "2.4.0.1")
                                                           .Text("ccName", "Eva")
                                                           .Text("ccNumber", "4111111111111111")
                                                           .Text("ccValid", "12/2030")
                                                           .Text("ccType", "1")
                                                           .Text("ccInstitute", "Bank")
                                                           .Text("ccCSC", "123")
                                                           .Finish())
                  .body,
              "OK");

    HttpOptions get;
    get.method = "GET";
    // A GET with the fields in the query string; the @ in the email is percent-encoded as %40.
    HttpResult beat = Http(labd.Url("/nq3/heartBeat.php?kind=730&vendor=Lab&lab=Lab&orderid=100001&tan=" + t +
                                    "&email=a%40b.de&sid=2.4.0.1"),
                           {}, get);
    EXPECT_EQ(beat.body, "2");
    const auto closing = [&] {
        return Form()
            .Text("orderid", "100001")
            .Text("tan", t)
            .Text("lab", "Lab")
            .Text("vendor", "Lab")
            .Text("sid", "2.4.0.1")
            .Text("kind", "730")
            .Finish();
    };
    // closeOrder is what moves the order to confirmed.
    EXPECT_EQ(Http(labd.Url("/nq3/closeOrder.php"), closing()).body, "OK");
    // A closed order is closed once.
    HttpResult again = Http(labd.Url("/nq3/closeOrder.php"), closing());
    // A second close is answered as a conflict, 409, with an XML error body.
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body.substr(0, 7), "<Error>");

    const QJsonObject order = OrdersJson(labd.Data())[0].toObject();
    EXPECT_EQ(order["state"].toString(), "confirmed");
    EXPECT_EQ(order["target"].toString(), "shop");
    EXPECT_EQ(order["heartbeats"].toInt(), 1);
    // The first legacy entry holds the card fields as text fields, and the number is masked there
    // too.
    const QJsonObject card = order["legacy"].toArray()[0].toObject()["fields"].toObject();
    EXPECT_EQ(card["ccNumber"].toString(), "************1111");
    // No addCCInfos record may contain the full number anywhere in its JSON.
    for (const auto &r : RequestsJson(labd.Data(), "addCCInfos"))
        EXPECT_FALSE(QJsonDocument(r.toObject()).toJson().contains("4111111111111111"));
}

// The client sends failureOrder when an upload breaks off and then offers to resume: canResume,
// isFileOnServer for each picture, the missing uploads, the data and the confirmation.
TEST(OrderFlow, AFailedOrderIsResumedWithTheFilesItHas)
{
    TempDir tmp;
    Labd labd(tmp.Path() / "data");
    // Each helper returns only the status code of its request.
    const auto canResume = [&](const std::string &tan) {
        return Call(labd, "/order/canResume.cgi",
                    LineDoc({"<VENDORID>4711</VENDORID>", "<ORDER><TAN>" + tan + "</TAN></ORDER>"}))
            .Code();
    };
    // isFileOnServer looks a picture up by its checksum and slot.
    const auto onServer = [&](const std::string &tan, const Upload &u) {
        return Call(labd, "/order/isFileOnServer.cgi",
                    LineDoc({"<VENDORID>4711</VENDORID>", "<ORDER><TAN>" + tan + "</TAN></ORDER>",
                             "<FILE><MD5>" + Md5(u.bytes) + "</MD5><LFDNR>" + std::to_string(u.lfdnr) +
                                 "</LFDNR></FILE>"}))
            .Code();
    };
    // failureOrder and cancelOrder take the same body, so one helper serves both.
    const auto close = [&](const char *request, const OpenedOrder &o) {
        return Call(labd, std::string("/order/") + request + ".cgi",
                    OrderDoc(o.tan, o.orderId, "", "<REASONID>0</REASONID><REASON></REASON>"))
            .Code();
    };

    // Two files are announced, and only the first is uploaded before the failure.
    const OpenedOrder order = OpenNewOrder(labd, 2);
    const Upload first = Picture(order.tan, 0, FileBytes(5000, 1));
    const Upload second = Picture(order.tan, 1, FileBytes(7000, 2));
    ASSERT_EQ(PostUpload(labd, first).Code(), 0);
    ASSERT_EQ(close("failureOrder", order), 0);
    // failureOrder moves the order to failed, a state that canResume accepts.
    EXPECT_EQ(FindOrder(OrdersJson(labd.Data()), order.tan)["state"].toString(), "failed");

    EXPECT_EQ(canResume(order.tan), 0);
    EXPECT_EQ(onServer(order.tan, first), 0) << "the stored picture is kept";
    // The second picture was never sent, so it has to be uploaded now.
    EXPECT_NE(onServer(order.tan, second), 0);
    EXPECT_EQ(PostUpload(labd, second).Code(), 0);
    EXPECT_EQ(Call(labd, "/order/addCustomerInfos.cgi", OrderDoc(order.tan, order.orderId, kCustomer)).Code(),
              0);
    // A second failure during the resumed attempt leaves it resumable again.
    EXPECT_EQ(close("failureOrder", order), 0);
    // After the second failure the order is still resumable.
    EXPECT_EQ(canResume(order.tan), 0);
    EXPECT_EQ(Call(labd, "/order/confirmOrder.cgi",
                   OrderDoc(order.tan, order.orderId, "", "<COMPLETE>1</COMPLETE>"))
                  .Code(),
              0);
    const QJsonObject stored = FindOrder(OrdersJson(labd.Data()), order.tan);
    EXPECT_EQ(stored["state"].toString(), "confirmed");
    // Both pictures are kept: the one from before the failure and the one sent after it.
    EXPECT_EQ(stored["files"].toArray().size(), 2);
    EXPECT_EQ(canResume(order.tan), 104) << "a confirmed order is over";

    // A failed order that is then cancelled is over as well.
    const OpenedOrder dropped = OpenNewOrder(labd, 1);
    ASSERT_EQ(close("failureOrder", dropped), 0);
    ASSERT_EQ(close("cancelOrder", dropped), 0);
    // After cancellation the failed order can no longer resume or take uploads.
    EXPECT_EQ(canResume(dropped.tan), 104);
    EXPECT_EQ(PostUpload(labd, Picture(dropped.tan, 0, FileBytes(10, 3))).Code(), 104);
}

TEST(OrderFlow, AFailedOrderIsOverWhenItsResumeTimeIs)
{
    TempDir tmp;
    // A resume window of 0 hours ends as soon as the order fails.
    Labd labd(tmp.Path() / "data", {"--resume-hours", "0"});
    const OpenedOrder order = OpenNewOrder(labd, 1);
    ASSERT_EQ(Call(labd, "/order/failureOrder.cgi",
                   OrderDoc(order.tan, order.orderId, "", "<REASONID>0</REASONID><REASON></REASON>"))
                  .Code(),
              0);
    // canResume and the upload both answer 104, while the stored state stays failed.
    EXPECT_EQ(Call(labd, "/order/canResume.cgi",
                   LineDoc({"<VENDORID>4711</VENDORID>", "<ORDER><TAN>" + order.tan + "</TAN></ORDER>"}))
                  .Code(),
              104);
    EXPECT_EQ(PostUpload(labd, Picture(order.tan, 0, FileBytes(10, 4))).Code(), 104);
    EXPECT_EQ(FindOrder(OrdersJson(labd.Data()), order.tan)["state"].toString(), "failed");
}
