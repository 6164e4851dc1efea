// The older order protocol: request building, the card checks of the older order dialog, and
// whole orders and malformed requests against the lab service.

#include "LabService_support.h"
#include "ServiceTest_support.h"
#include "TestSupport.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UNodeDocument.h"
#include "order/UVoucher.h"
#include "order/UOrderList.h"
#include "service/UHttpClient.h"
#include "service/ULis.h"
#include "service/UNQ3.h"
#include "service/UNQ4.h"
#include "service/UServiceIdentity.h"
#include "service/UTransmissionController.h"
#include "service/UUpdateRun.h"
#include "service/UVoucherHooks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The fields in the order the URL checks below reveal them: kind, vendor, lab, program version,
// the base of the request addresses and the dealer-list address. The vendor holds umlauts, spaces
// and "&" so that encoding shows in every query.
TNQ3Client TestClient()
{
    return {QStringLiteral("730"), QStringLiteral("Foto Müller & Söhne"), QStringLiteral("Lab 1"),
            QStringLiteral("3.1.0.7"), QStringLiteral("https://lab.example/nq3/"), QStringLiteral("https://lab.example/dealers.php")};
}

} // namespace

TEST(NQ3Requests, QueryEncodesValuesAndPathsJoinWithOneSlash)
{
    TNQ3Query q;
    // Add returns the query, so calls chain; integers are written in decimal, -1 as "-1".
    q.Add(QStringLiteral("vendor"), QStringLiteral("Foto Müller & Söhne")).Add(QStringLiteral("imgnr"), -1);
    // Values are percent-encoded from Latin-1: "ü" gives %FC, "ö" %F6, a space %20 and "&" %26.
    EXPECT_EQ(q.Text(), QStringLiteral("?vendor=Foto%20M%FCller%20%26%20S%F6hne&imgnr=-1"));

    TNQ3Manager m;
    m.SetClientSource(TestClient);
    // The heartbeat parameters come in a fixed order: kind, vendor, lab, orderid, tan, email, sid.
    // "+" is encoded as %2B while "@" stays as it is.
    EXPECT_EQ(m.HeartbeatUrl(QStringLiteral("100001"), QStringLiteral("T1"), QStringLiteral("a+b@x.org")),
              QStringLiteral("https://lab.example/nq3/heartBeat.php?kind=730&vendor=Foto%20M%FCller%20%26%20S%F6hne"
                             "&lab=Lab%201&orderid=100001&tan=T1&email=a%2Bb@x.org&sid=3.1.0.7"));
    // The base ends with a slash and the path starts with one; the join keeps one of them. An
    // empty query adds no "?".
    EXPECT_EQ(m.RequestUrl(QStringLiteral("/fee/addFeeInfo.php"), TNQ3Query()),
              QStringLiteral("https://lab.example/nq3/fee/addFeeInfo.php"));
    // The dealer list asks the dealer-list address for gid, type and kind, in that order.
    EXPECT_EQ(NQ3::DealerListUrl(TestClient(), QStringLiteral("12")),
              QStringLiteral("https://lab.example/dealers.php?gid=12&type=picups&kind=730"));

    struct Case
    {
        // In is passed to TlsUrl, Out is what it must return.
        const char *In, *Out;
    } tls[] = {
        {"http://lab.example/cc/addCCInfos.php", "https://lab.example/cc/addCCInfos.php"},
        {"HTTP://lab.example/a.php", "https://lab.example/a.php"},
        {"https://lab.example/a.php", "https://lab.example/a.php"},
        // Only the scheme: "http" elsewhere in the address stays.
        {"https://http.example/http/a.php?u=http://x", "https://http.example/http/a.php?u=http://x"},
        {"ftp://http.example/", "ftp://http.example/"},
    };
    // Only a leading "http:" scheme, in any case, becomes "https:"; other schemes and "http"
    // further in are kept.
    for (const Case &c : tls)
        EXPECT_EQ(NQ3::TlsUrl(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;

    // An answer counts as an error when it starts with "<error>" in any case, leading white space
    // ignored; an empty answer is not an error.
    for (const char *error : {"<Error>", " <ERROR>\r\nunknown order", "<error> x"})
        EXPECT_TRUE(NQ3::IsErrorAnswer(QString::fromLatin1(error))) << error;
    for (const char *fine : {"OK", "100001", "status=1", ""})
        EXPECT_FALSE(NQ3::IsErrorAnswer(QString::fromLatin1(fine))) << fine;
}

TEST(NQ3CardChecks, FirstFailedCheckInTheDialogsOrder)
{
    const QDate today(2026, 6, 15);
    // Holder, number (spaces allowed), CSC, institute, card type, expiry month and year; type 0
    // here is the VISA of the case names, 1 MasterCard and 2 Amex.
    const TCardInput good{QStringLiteral("Erika Muster"), QStringLiteral("4111 1111 1111 1111"), QStringLiteral("123"),
                          QStringLiteral("Sparkasse"),    0,
                          6,                              2026};
    // An empty string means every check passed.
    EXPECT_EQ(NQ3::CardInputError(good, today), QString());

    struct Case
    {
        const char *What;
        // Changes one field or more of a copy of the good input.
        std::function<void(TCardInput &)> Change;
        const char *Message;
    } cases[] = {
        {"no holder", [](TCardInput &c) { c.HolderName = QStringLiteral("  "); }, "The cardholder's name seems to be invalid!"},
        {"holder before CSC", [](TCardInput &c) { c.HolderName.clear(); c.Csc.clear(); }, "The cardholder's name seems to be invalid!"},
        {"no CSC", [](TCardInput &c) { c.Csc.clear(); }, "You can not leave the CSC-field blank!"},
        {"no institute", [](TCardInput &c) { c.Institute.clear(); }, "You can not leave the institute-field blank!"},
        {"last month", [](TCardInput &c) { c.ExpiryMonth = 5; }, "Your card has expired!?"},
        {"last year", [](TCardInput &c) { c.ExpiryYear = 2025; c.ExpiryMonth = 12; }, "Your card has expired!?"},
        {"month 13", [](TCardInput &c) { c.ExpiryMonth = 13; c.ExpiryYear = 2030; }, "Your card has expired!?"},
        {"check digit", [](TCardInput &c) { c.Number = QStringLiteral("4111111111111112"); }, "The number of the creditcard seems to be invalid!"},
        {"VISA number as MasterCard", [](TCardInput &c) { c.CardType = 1; }, "The number of the creditcard seems to be invalid!"},
        {"letters", [](TCardInput &c) { c.Number = QStringLiteral("4111x11111111111"); }, "The number of the creditcard seems to be invalid!"},
        {"four-digit CSC on VISA", [](TCardInput &c) { c.Csc = QStringLiteral("1234"); }, "Your Card Security Code is invalid!"},
        {"MasterCard CSC of two", [](TCardInput &c) { c.CardType = 1; c.Number = QStringLiteral("5555555555554444"); c.Csc = QStringLiteral("12"); }, "Your Card Security Code is invalid!"},
        {"Amex with four digits", [](TCardInput &c) { c.CardType = 2; c.Number = QStringLiteral("378282246310005"); c.Csc = QStringLiteral("1234"); }, ""},
        {"expires this month", [](TCardInput &c) { c.ExpiryMonth = 6; }, ""},
    };
    // Each case starts from the good input, so only the changed fields can fail. The holder case
    // with both fields cleared shows the holder is checked before the CSC; an expiry in the
    // current month still passes, while month 13 fails even with a later year.
    for (const Case &c : cases) {
        TCardInput card = good;
        c.Change(card);
        EXPECT_EQ(NQ3::CardInputError(card, today), QString::fromLatin1(c.Message)) << c.What;
    }
}

namespace {

// A client of the older protocol (no VENDORID) and a lab that serves any vendor.
class NQ3AtTheLab : public ::testing::Test
{
protected:
    // The lab is started with an empty vendor id, so it serves any vendor; a derived fixture adds
    // its own arguments after it.
    explicit NQ3AtTheLab(const QStringList &dealer = {}) : m_lab(QStringList{QStringLiteral("--vendor-id"), QString()} + dealer) {}

    void SetUp() override
    {
        // The lab's log is printed so a start failure shows its cause.
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        // The client settings point every service address at the local lab; LABID 731 and GID 5
        // are what the requests below are checked against.
        m_env.Folders().WriteFile(QStringLiteral("install/locale.inf"),
                                  "[VENDOR]\r\nVendorName=Foto Müller & Söhne\r\nLabName=Lab Eins\r\n"
                                  "[SETTINGS]\r\nLABID=731\r\nGID=5\r\nCS_DATACENTER=" + m_lab.Url().toUtf8() +
                                      "\r\n[UPDATE]\r\nAppBaseURL=" + m_lab.Url().toUtf8() +
                                      "\r\nAppServer=" + m_lab.Url(QStringLiteral("/lis/upload.cgi")).toUtf8() +
                                      "\r\nSourceURL=" + m_lab.Url(QStringLiteral("/dealers.php")).toUtf8() + "\r\n");
        // Reset after the file is written; the following assertion checks the older protocol is in
        // effect.
        ResetIndividualization();
        ASSERT_FALSE(Individualization().NewProtocol());
        // The service singletons are reset here and in TearDown so no state passes from one test
        // to the next.
        ResetNQ3Manager();
        ResetLisManager();
        // The lab's certificate authority is installed for HTTPS and cleared again in TearDown.
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        // Any wait the manager asks for returns at once.
        NQ4Manager().SetWaitFunction([](int) {});
    }
    void TearDown() override
    {
        ResetNQ3Manager();
        ResetLisManager();
        SetServiceCaFile(QString());
    }

    QJsonObject Order(const QString &tan) const
    {
        // Runs the lab's command-line tool on its data folder to list the order of a TAN as JSON,
        // waiting up to 30 seconds.
        QProcess p;
        p.start(QStringLiteral(KIVO_LABD), {QStringLiteral("orders"), QStringLiteral("--data"),
                                            m_lab.DataFolder() + QStringLiteral("/lab"), QStringLiteral("--tan"), tan});
        p.waitForFinished(30000);
        const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
        // The first element of a non-empty array, otherwise the document's object, which is empty
        // for anything else.
        return doc.isArray() && !doc.array().isEmpty() ? doc.array().first().toObject() : doc.object();
    }

    TServiceTestEnvironment m_env;
    TLabService m_lab;
};

} // namespace

TEST_F(NQ3AtTheLab, AWholeOrderArrivesConfirmedWithItsDataDecoded)
{
    // One product, id 12, for the pictures added below.
    m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"),
                              "[INFO]\r\nversion=7\r\ncurrency=EUR\r\n\r\n[1]\r\nname=Abzug\r\nid=12\r\n"
                              "price=0.19\r\npgroup=3\r\nwidth=100\r\nheight=150\r\n");
    TCatalogueEnvironment catalogue = DefaultCatalogueEnvironment();
    catalogue.DeleteExpiredFile = false;
    LoadProductList(0, false, catalogue);
    TOrderList list;
    QStringList files;
    // Two pictures, so the expected upload count is 2.
    for (int i = 0; i < 2; ++i)
        files.append(m_env.Folders().WriteFile(QStringLiteral("pictures/p%1.jpg").arg(i), Jpeg(i)));
    list.AddPictures(files, QStringLiteral("12"), 1, -1, false);

    TTransmissionOrder order;
    order.Lines = list.ConstLines();
    // Umlauts, "&" and "%" in the values check that the lab decodes what arrives to the original
    // text.
    order.SetValue(QStringLiteral("CustName"), QStringLiteral("Müller & Co"));
    order.SetValue(QStringLiteral("CustFirstName"), QStringLiteral("Jörg"));
    order.SetValue(QStringLiteral("CustEmail"), QStringLiteral("joerg@example.org"));
    order.SetValue(QStringLiteral("extrainfo"), QStringLiteral("Bitte 50% matt"));
    order.Payment = {};
    order.Payment.Id = QStringLiteral("3");
    order.Payment.Name = QStringLiteral("Kreditkarte");
    order.Payment.Card = true;
    order.Payment.NameOnCard = QStringLiteral("Jörg Müller");
    order.Payment.CardNumber = QStringLiteral("4111111111111111");
    order.Payment.ExpiryMonth = QStringLiteral("12");
    order.Payment.ExpiryYear = QStringLiteral("2030");
    order.Payment.Csc = QStringLiteral("123");
    order.Payment.Bank = QStringLiteral("Sparkasse");
    order.Shipping.Id = QStringLiteral("2");
    order.Shipping.Name = QStringLiteral("Post");
    order.Shipping.Fee = 3.5;

    TRecordingTransmissionUi customer;
    TTransmissionController controller;
    controller.SetUi(&customer);
    controller.PreparationPauseMs = 0;
    // Reconnecting is replaced by a no-op.
    controller.UploadReconnect = [] {};
    const TTransmissionResult result = controller.RunOrder(order);
    // On failure the error, the customer-side actions and the lab log are printed.
    ASSERT_EQ(result.State, TTransmissionResult::Confirmed) << result.Error.toStdString() << "\n"
                                                            << customer.actions.join(QLatin1Char('\n')).toStdString()
                                                            << m_lab.Log().toStdString();
    EXPECT_EQ(result.Uploaded, 2);

    const QJsonObject lab = Order(result.Tan);
    EXPECT_EQ(lab.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(lab.value(QStringLiteral("orderId")).toString(), result.OrderId);
    EXPECT_EQ(lab.value(QStringLiteral("files")).toArray().size(), 2);
    QMap<QString, QJsonObject> legacy;
    for (const QJsonValue &v : lab.value(QStringLiteral("legacy")).toArray())
        legacy.insert(v.toObject().value(QStringLiteral("request")).toString(),
                      v.toObject().value(QStringLiteral("fields")).toObject());
    // Each legacy request must have reached the lab at least once during the order.
    for (const char *name : {"addPaymentInfo", "addCCInfos", "addShippingInfo", "addFeeInfo", "addExtraInfos",
                             "addCustomerInfos"})
        EXPECT_TRUE(legacy.contains(QString::fromLatin1(name))) << name;
    const QJsonObject cust = legacy.value(QStringLiteral("addCustomerInfos"));
    EXPECT_EQ(cust.value(QStringLiteral("customerName")).toString(), QStringLiteral("Müller & Co"));
    EXPECT_EQ(cust.value(QStringLiteral("customerFirstname")).toString(), QStringLiteral("Jörg"));
    EXPECT_EQ(legacy.value(QStringLiteral("addExtraInfos")).value(QStringLiteral("extrainfo")).toString(),
              QStringLiteral("Bitte 50% matt"));
    EXPECT_EQ(legacy.value(QStringLiteral("addShippingInfo")).value(QStringLiteral("name")).toString(),
              QStringLiteral("Post"));
    // Fee type 11 is what the shipping fee goes out as in this order.
    EXPECT_EQ(legacy.value(QStringLiteral("addFeeInfo")).value(QStringLiteral("feetype")).toString(),
              QStringLiteral("11"));
    // Card data is recorded masked.
    EXPECT_EQ(legacy.value(QStringLiteral("addCCInfos")).value(QStringLiteral("ccNumber")).toString(),
              QStringLiteral("************1111"));
    // Expiry goes out as month/year, from "12" and "2030".
    EXPECT_EQ(legacy.value(QStringLiteral("addCCInfos")).value(QStringLiteral("ccValid")).toString(),
              QStringLiteral("12/2030"));
}

// The order options go one by one: a refused option left out the options after it and their fees.
TEST_F(NQ3AtTheLab, ARefusedOrderOptionLeavesTheOthers)
{
    // The same one-product list as the whole-order test.
    m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"),
                              "[INFO]\r\nversion=7\r\ncurrency=EUR\r\n\r\n[1]\r\nname=Abzug\r\nid=12\r\n"
                              "price=0.19\r\npgroup=3\r\nwidth=100\r\nheight=150\r\n");
    TCatalogueEnvironment catalogue = DefaultCatalogueEnvironment();
    catalogue.DeleteExpiredFile = false;
    LoadProductList(0, false, catalogue);
    TOrderList list;
    list.AddPictures({m_env.Folders().WriteFile(QStringLiteral("pictures/p.jpg"), Jpeg(3))}, QStringLiteral("12"), 1,
                     -1, false);
    TTransmissionOrder order;
    order.Lines = list.ConstLines();
    order.SetValue(QStringLiteral("CustName"), QStringLiteral("Muster"));
    order.SetValue(QStringLiteral("CustEmail"), QStringLiteral("erika@example.org"));
    order.Payment.Id = QStringLiteral("1");
    order.Payment.Name = QStringLiteral("Rechnung");
    order.Shipping.Id = QStringLiteral("2");
    order.Shipping.Name = QStringLiteral("Post");
    // Three options sent one request each, in this order.
    order.Options = {{3, QStringLiteral("Glanz")}, {5, QStringLiteral("Rand")}, {8, QStringLiteral("Index")}};
    // The lab answers only the first addOrderOption request with an error.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("addOrderOption answer <Error> count=1")));

    TRecordingTransmissionUi customer;
    TTransmissionController controller;
    controller.SetUi(&customer);
    controller.PreparationPauseMs = 0;
    controller.UploadReconnect = [] {};
    const TTransmissionResult result = controller.RunOrder(order);
    // One refused option does not stop the order from being confirmed.
    ASSERT_EQ(result.State, TTransmissionResult::Confirmed) << result.Error.toStdString();
    QStringList sent;
    // Collects the opttype field of every addOrderOption request in the order they arrived.
    for (const QJsonValue &v : m_lab.Requests(QStringLiteral("addOrderOption")))
        for (const QJsonValue &f : v.toObject().value(QStringLiteral("fields")).toArray())
            if (f.toObject().value(QStringLiteral("name")).toString() == QLatin1String("opttype"))
                sent.append(f.toObject().value(QStringLiteral("value")).toString());
    EXPECT_EQ(sent, (QStringList{QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("8")}))
        << "the options after the refused one are sent as well";
}

TEST_F(NQ3AtTheLab, MalformedRequestsAreRefusedWithAReason)
{
    TNQ3Manager &nq3 = NQ3Manager();
    // A real open order with a valid TAN, so each case below is refused for its one fault and not
    // for an unknown order.
    const QString tan = nq3.getTAN();
    const QString orderId = nq3.getOrderId(tan, QStringLiteral("home"));
    ASSERT_FALSE(orderId.isEmpty());
    nq3.openOrder(orderId, tan, QStringLiteral("a@example.org"));
    // A well-formed fee with a dot decimal is accepted with "OK".
    EXPECT_EQ(nq3.addFeeInfo(tan, orderId, QStringLiteral("12"), QStringLiteral("Versand"), QStringLiteral("0"),
                             QStringLiteral("1.50")),
              QStringLiteral("OK"));

    // A complete addFeeInfo query; each case changes only the price or the count.
    const auto fee = [&](const QString &price, const QString &count) {
        TNQ3Query q;
        q.Add(QStringLiteral("sid"), QStringLiteral("2.0"))
            .Add(QStringLiteral("tan"), tan)
            .Add(QStringLiteral("orderid"), orderId)
            .Add(QStringLiteral("feecount"), count)
            .Add(QStringLiteral("feetype"), QStringLiteral("12"))
            .Add(QStringLiteral("feename"), QStringLiteral("x"))
            .Add(QStringLiteral("feeprodid"), QStringLiteral("0"))
            .Add(QStringLiteral("feeprice"), price);
        return q;
    };
    // The request path, the query sent to it, and a text the lab's reason must contain.
    struct Case
    {
        const char *What;
        QString Path;
        TNQ3Query Query;
        const char *Reason;
    } cases[] = {
        {"comma price", QStringLiteral("/fee/addFeeInfo.php"), fee(QStringLiteral("1,50"), QStringLiteral("1")), "feeprice"},
        {"zero count", QStringLiteral("/fee/addFeeInfo.php"), fee(QStringLiteral("1.50"), QStringLiteral("0")), "feecount"},
        {"wrong folder", QStringLiteral("/addFeeInfo.php"), fee(QStringLiteral("1.50"), QStringLiteral("1")), "unknown request"},
        {"missing field", QStringLiteral("/shipping/addShippingInfo.php"),
         TNQ3Query().Add(QStringLiteral("tan"), tan).Add(QStringLiteral("orderid"), orderId).Add(QStringLiteral("type"), QStringLiteral("2")),
         "\"name\""},
        {"unknown field", QStringLiteral("/shipping/addShippingInfo.php"),
         TNQ3Query().Add(QStringLiteral("tan"), tan).Add(QStringLiteral("orderid"), orderId).Add(QStringLiteral("type"), QStringLiteral("2"))
             .Add(QStringLiteral("name"), QStringLiteral("Post")).Add(QStringLiteral("debug"), QStringLiteral("1")),
         "\"debug\""},
        {"other order", QStringLiteral("/shipping/addShippingInfo.php"),
         TNQ3Query().Add(QStringLiteral("tan"), tan).Add(QStringLiteral("orderid"), QStringLiteral("99")).Add(QStringLiteral("type"), QStringLiteral("2"))
             .Add(QStringLiteral("name"), QStringLiteral("Post")),
         "does not belong"},
        {"target", QStringLiteral("db_get_soid.php"),
         TNQ3Query().Add(QStringLiteral("kind"), 730).Add(QStringLiteral("target"), QStringLiteral("moon")).Add(QStringLiteral("appkind"), 730)
             .Add(QStringLiteral("vendor"), QString()).Add(QStringLiteral("lab"), QString()).Add(QStringLiteral("tan"), tan)
             .Add(QStringLiteral("sid"), QStringLiteral("1.0.0.0")),
         "home or shop"},
        {"card number", QStringLiteral("/cc/addCCInfos.php"),
         TNQ3Query().Add(QStringLiteral("kind"), 730).Add(QStringLiteral("vendor"), QString()).Add(QStringLiteral("lab"), QString())
             .Add(QStringLiteral("orderid"), orderId).Add(QStringLiteral("tan"), tan).Add(QStringLiteral("email"), QString())
             .Add(QStringLiteral("sid"), QStringLiteral("1.0.0.0")).Add(QStringLiteral("ccName"), QStringLiteral("E"))
             .Add(QStringLiteral("ccNumber"), QStringLiteral("4111-1111")).Add(QStringLiteral("ccValid"), QStringLiteral("12/30"))
             .Add(QStringLiteral("ccType"), QStringLiteral("1")).Add(QStringLiteral("ccInstitute"), QStringLiteral("B"))
             .Add(QStringLiteral("ccCSC"), QStringLiteral("123")),
         "ccNumber"},
    };
    for (const Case &c : cases) {
        // Send turns the lab's error answer into TNQ3Exception.
        EXPECT_THROW(nq3.Send(c.Path, c.Query), TNQ3Exception) << c.What;
        // The lab logs every request; the last one is the one just sent.
        const QJsonArray requests = m_lab.Requests();
        const QJsonObject last = requests.last().toObject();
        // A non-zero status marks the request as refused, and the answer must start with
        // "<Error>".
        EXPECT_NE(last.value(QStringLiteral("status")).toInt(), 0) << c.What;
        EXPECT_TRUE(last.value(QStringLiteral("reason")).toString().contains(QString::fromLatin1(c.Reason)))
            << c.What << ": " << last.value(QStringLiteral("reason")).toString().toStdString();
        EXPECT_TRUE(last.value(QStringLiteral("answer")).toString().startsWith(QStringLiteral("<Error>"))) << c.What;
    }
    // Closed orders take nothing more; the closing answer of a closed order is an error.
    EXPECT_EQ(nq3.closeOrder(orderId, tan), QStringLiteral("OK"));
    EXPECT_THROW(nq3.closeOrder(orderId, tan), TNQ3Exception);
    EXPECT_THROW(nq3.addShippingInfo(tan, orderId, QStringLiteral("2"), QStringLiteral("Post")), TNQ3Exception);
    EXPECT_EQ(Order(tan).value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
}

TEST_F(NQ3AtTheLab, DealerListDownloadsIntoTheFileOrLeavesItAlone)
{
    const QString target = m_env.Folders().DataFolder() + QStringLiteral("net/Haendler.inf");
    m_env.Folders().WriteFile(QStringLiteral("data/net/Haendler.inf"), "old");
    // On success the lab's dealer file replaces the "old" content byte for byte.
    ASSERT_TRUE(NQ3Manager().updateDealer(QStringLiteral("5"), target)) << NQ4Manager().LastError().toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), ReadFileBytes(SourcePath(QStringLiteral("tests/labservice/data/dealer/Haendler.inf"))));
    f.close();
    const QJsonObject last = m_lab.LastRequest(QStringLiteral("dealers"));
    // The kind sent is 731, the LABID from the settings file, not the kind of TestClient.
    EXPECT_TRUE(last.value(QStringLiteral("query")).toString().contains(QStringLiteral("kind=731")));

    // Another group than the client's own: refused, the file stays.
    m_env.Folders().WriteFile(QStringLiteral("data/net/Haendler.inf"), "kept");
    // Group 6 is not the client's GID 5: false is returned and the existing file is not touched.
    EXPECT_FALSE(NQ3Manager().updateDealer(QStringLiteral("6"), target));
    EXPECT_EQ(ReadFileBytes(target), QByteArray("kept"));
}

TEST_F(NQ3AtTheLab, UpdateRunDealerStepFetchesTheListOrStopsKeepingTheOldOne)
{
    const QString target = m_env.Folders().DataFolder() + QStringLiteral("net/Haendler.inf");
    m_env.Folders().WriteFile(QStringLiteral("data/net/Haendler.inf"), "old");
    // The dealer step of the update run takes the GID and the address from the settings file.
    ASSERT_NO_THROW(UpdateLegacyDealerList(target));
    EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(SourcePath(QStringLiteral("tests/labservice/data/dealer/Haendler.inf"))));
    const QString query = m_lab.LastRequest(QStringLiteral("dealers")).value(QStringLiteral("query")).toString();
    EXPECT_TRUE(query.contains(QStringLiteral("gid=5")) && query.contains(QStringLiteral("type=picups"))) << query.toStdString();

    // A server error, an error answer: the step throws (the run stops) and the list stays.
    for (const char *rule : {"dealers http 500 count=2\n", "dealers answer <Error> no list count=2\n"}) {
        m_env.Folders().WriteFile(QStringLiteral("data/net/Haendler.inf"), "kept");
        ASSERT_TRUE(m_lab.AddFaults(QString::fromLatin1(rule)));
        EXPECT_THROW(UpdateLegacyDealerList(target), std::runtime_error) << rule;
        EXPECT_EQ(ReadFileBytes(target), QByteArray("kept")) << rule;
        // No temporary ".part" file is left behind either.
        EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part"))) << rule;
    }

    // Without a dealer list address nothing is asked.
    m_env.Folders().WriteFile(QStringLiteral("install/locale.inf"), "[SETTINGS]\r\nLABID=731\r\nGID=5\r\n");
    ResetIndividualization();
    const qsizetype before = m_lab.Requests(QStringLiteral("dealers")).size();
    // The step throws without sending any request, and the old list stays.
    EXPECT_THROW(UpdateLegacyDealerList(target), std::runtime_error);
    EXPECT_EQ(m_lab.Requests(QStringLiteral("dealers")).size(), before);
    EXPECT_EQ(ReadFileBytes(target), QByteArray("kept"));
}

namespace {

// The demo dealer's vouchers over the older protocol.
class NQ3VoucherAtTheLab : public NQ3AtTheLab
{
protected:
    // Adds the demo dealer's data to the lab's arguments, which provides the vouchers below.
    NQ3VoucherAtTheLab() : NQ3AtTheLab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo"))}) {}
};

} // namespace

TEST_F(NQ3VoucherAtTheLab, TheOlderVoucherIsFetchedAsAKind4VoucherAndTheOthersAreRefused)
{
    // The voucher tests hold only when the older voucher protocol is in effect.
    ASSERT_TRUE(OlderVoucherProtocol());
    const QString answerFile = m_env.Folders().DataFolder() + QStringLiteral("net/Update.inf");
    struct TCase
    {
        const char *code;
        // The result Redeem must return for this code.
        TVoucherManager::TRedeemResult result;
        const char *reason; // what the lab says to a refusal
    };
    const TCase cases[] = {
        {"DEMO-KLASSE4", TVoucherManager::Redeemed, ""},
        // A voucher of today's protocol needs its PIN: the older request, which has none, never gets it.
        {"DEMO-WERT-2026", TVoucherManager::NoVoucher, "not an older voucher"},
        {"UNBEKANNT", TVoucherManager::NoVoucher, "unknown voucher"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.code);
        TVoucherManager vouchers;
        // No PIN is passed, as the older request carries none.
        EXPECT_EQ(vouchers.Redeem(QString::fromLatin1(c.code), QString(), ServiceVoucherFetch(), OlderVoucherProtocol()),
                  c.result);
        const QJsonObject request = m_lab.LastRequest(QStringLiteral("decrypt"));
        QMap<QString, QString> fields;
        for (const QJsonValue &f : request.value(QStringLiteral("fields")).toArray())
            fields.insert(f.toObject().value(QStringLiteral("name")).toString(),
                          f.toObject().value(QStringLiteral("value")).toString());
        // The decrypt request carries the LABID from the settings file, the code as typed and the
        // program version.
        EXPECT_EQ(fields.value(QStringLiteral("labid")), QStringLiteral("731"));
        EXPECT_EQ(fields.value(QStringLiteral("id")), QString::fromLatin1(c.code));
        EXPECT_EQ(fields.value(QStringLiteral("sid")), NQ3Manager().Client().Version);
        EXPECT_TRUE(request.value(QStringLiteral("reason")).toString().contains(QString::fromLatin1(c.reason)))
            << request.value(QStringLiteral("reason")).toString().toStdString();
        // The answer file is read once and not kept.
        EXPECT_FALSE(QFile::exists(answerFile));
        // A refused code leaves no active voucher; only the redeemed one is checked further.
        if (c.result != TVoucherManager::Redeemed) {
            EXPECT_FALSE(vouchers.Active());
            continue;
        }
        ASSERT_NE(vouchers.Voucher(), nullptr);
        const TVoucher &v = *vouchers.Voucher();
        // Kind 4, 5 free prints of product 103, text number 21043, and no order value.
        EXPECT_EQ(vouchers.Kind(), 4);
        EXPECT_EQ(v.ProductID, 103);
        EXPECT_EQ(v.FreePrints, 5);
        EXPECT_EQ(v.Description, 21043);
        EXPECT_DOUBLE_EQ(v.OrderValue, 0);
    }
}

TEST(NQ3Requests, VoucherPairsFollowTheCommonPartAndCarryDescriptionAndPriceOnlyTogether)
{
    TNQ3Manager m;
    m.SetClientSource(TestClient);
    TNQ3VoucherPairs pairs;
    pairs.GroupId = QStringLiteral("5");
    pairs.Code = QStringLiteral("103-10-4711-1-4");
    pairs.Value = 10;
    pairs.Product = 103;
    pairs.Serial = 4711;
    pairs.Event = 1;
    pairs.Used = 4;
    pairs.VoucherType = 2;
    TNQ3Query q;
    pairs.AddTo(q);
    // The common part comes in a fixed order: gid, id, value, product, serial, event, used,
    // vouchertype.
    EXPECT_EQ(q.Text(), QStringLiteral("?gid=5&id=103-10-4711-1-4&value=10&product=103&serial=4711&event=1&used=4"
                                       "&vouchertype=2"));
    pairs.Description = QStringLiteral("noch 6 Abzüge");
    TNQ3Query without;
    pairs.AddTo(without);
    // A description without a price adds neither field.
    EXPECT_EQ(without.Text(), q.Text()); // no price: neither
    pairs.SinglePrice = 29;
    TNQ3Query with;
    pairs.AddTo(with);
    // With both set they follow the common part, description first, with "ü" encoded as %FC.
    EXPECT_EQ(with.Text(), q.Text() + QStringLiteral("&descrtext=noch%206%20Abz%FCge&singleprice=29"));
}

namespace {

// An older free-print voucher of the demo dealer (10 prints of product 103) in whole orders.
class NQ3FreePrintVoucher : public NQ3VoucherAtTheLab
{
protected:
    // The code the lab knows as an older free-print voucher of 10 prints.
    static constexpr const char *kCode = "103-10-4711-1-4";

    void SetUp() override
    {
        NQ3VoucherAtTheLab::SetUp();
        // Product 103 at 0.29, which goes out as singleprice 29.
        m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"),
                                  "[INFO]\r\nversion=7\r\ncurrency=EUR\r\n\r\n[1]\r\nname=10x15\r\nid=103\r\n"
                                  "price=0.29\r\npgroup=3\r\nwidth=100\r\nheight=150\r\n");
        TCatalogueEnvironment env = DefaultCatalogueEnvironment();
        env.DeleteExpiredFile = false;
        LoadProductList(0, false, env);
        ResetVoucherManager();
        // Text 21005 fills $REST, $PRODUCT and $USED; with 10 prints left and 4 used it reads
        // "noch 10 Abzüge 10x15 frei (4 verbraucht)".
        VoucherManager().SetText([](int number) {
            return number == 21005 ? QStringLiteral("noch $REST Abzüge $PRODUCT frei ($USED verbraucht)") : QString();
        });
        m_controller.SetUi(&m_customer);
        m_controller.PreparationPauseMs = 0;
        m_controller.UploadReconnect = [] {};
        // A successful order spends the voucher through OrderSucceeded; each price recalculation
        // is counted in m_recalculated.
        InstallOrderHooks(
            m_controller, nullptr, [] { VoucherManager().OrderSucceeded(); }, [this] { ++m_recalculated; });
    }
    void TearDown() override
    {
        ResetVoucherManager();
        NQ3VoucherAtTheLab::TearDown();
    }

    TVoucherManager::TRedeemResult Activate(TVoucherManager &vouchers)
    {
        // Redeems kCode without a PIN over the older protocol, through the service voucher fetch.
        return vouchers.Redeem(QString::fromLatin1(kCode), QString(), ServiceVoucherFetch(), OlderVoucherProtocol());
    }

    // An order of copies prints of product 103, sent with the voucher in use.
    TTransmissionResult Order(int copies)
    {
        // Each order starts from an empty list with a new picture whose name and content differ by
        // order number.
        m_list.Clear();
        ++m_orders;
        const QString file = m_env.Folders().WriteFile(QStringLiteral("pictures/p%1.jpg").arg(m_orders), Jpeg(m_orders));
        m_list.AddPictures({file}, QStringLiteral("103"), copies, -1, false);
        m_order = TTransmissionOrder();
        m_order.Lines = m_list.ConstLines();
        m_order.SetValue(QStringLiteral("CustName"), QStringLiteral("Muster"));
        m_order.SetValue(QStringLiteral("CustEmail"), QStringLiteral("muster@example.org"));
        m_order.Shipping.Id = QStringLiteral("2");
        m_order.Shipping.Name = QStringLiteral("Post");
        m_order.Payment.Id = QStringLiteral("1");
        m_order.Payment.Name = QStringLiteral("Rechnung");
        // Invoice payment and post shipping, so only the voucher can make the order ask a
        // question.
        return m_controller.RunOrder(m_order);
    }

    // The text fields of the last request of that name.
    QMap<QString, QString> Fields(const QString &request) const
    {
        // The lab records field values as they arrived, still percent-encoded.
        QMap<QString, QString> fields;
        for (const QJsonValue &f : m_lab.LastRequest(request).value(QStringLiteral("fields")).toArray())
            fields.insert(f.toObject().value(QStringLiteral("name")).toString(),
                          f.toObject().value(QStringLiteral("value")).toString());
        return fields;
    }

    void RefusedCheck(bool withoutVoucher);

    // The same answer to every question.
    struct TYesNoCustomer : TRecordingTransmissionUi
    {
        // The single answer given to every yes/no question; each question is recorded.
        bool answer = false;
        bool AskYesNo(const QString &text) override
        {
            questions.append(text);
            return answer;
        }
    };

    TYesNoCustomer m_customer;
    TTransmissionController m_controller;
    TOrderList m_list;
    TTransmissionOrder m_order;
    int m_orders = 0;
    int m_recalculated = 0;
};

} // namespace

TEST_F(NQ3FreePrintVoucher, IsActivatedCheckedWithTheOrderAndWhatTheOrderTookStaysSpent)
{
    TVoucherManager &vouchers = VoucherManager();
    ASSERT_EQ(Activate(vouchers), TVoucherManager::Redeemed) << m_lab.Log().toStdString();
    // Kind 2 with 10 prints, none used yet.
    EXPECT_EQ(vouchers.Kind(), 2);
    EXPECT_EQ(vouchers.Count(), 10);
    EXPECT_EQ(vouchers.Used(), 0);
    const QMap<QString, QString> activation = Fields(QStringLiteral("activatevoucher"));
    const QMap<QString, QString> expected{{"gid", "5"},      {"id", kCode},      {"value", "10"},      {"product", "103"},
                                          {"serial", "4711"}, {"event", "1"},     {"used", "0"},        {"vouchertype", "2"},
                                          {"kind", "731"},    {"sid", NQ3Manager().Client().Version}};
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(activation.value(it.key()), it.value()) << it.key().toStdString();
    // Activation carries no description or price.
    EXPECT_FALSE(activation.contains(QStringLiteral("descrtext")));

    // 4 prints, all free: checked with the order, spent once it is confirmed.
    ASSERT_EQ(Order(4).State, TTransmissionResult::Confirmed) << m_lab.Log().toStdString();
    const QMap<QString, QString> check = Fields(QStringLiteral("validdealervoucher"));
    // The check before the order sends the 4 prints this order takes; after confirmation the
    // activation is sent again with used 4, and that spends them at the lab.
    EXPECT_EQ(check.value(QStringLiteral("used")), QStringLiteral("4"));
    EXPECT_EQ(check.value(QStringLiteral("vouchertype")), QStringLiteral("2"));
    // Fields are recorded as they travel, percent-encoded.
    EXPECT_EQ(check.value(QStringLiteral("descrtext")),
              PercentEncode(QStringLiteral("noch 10 Abzüge 10x15 frei (4 verbraucht)")));
    EXPECT_EQ(check.value(QStringLiteral("singleprice")), QStringLiteral("29"));
    EXPECT_EQ(Fields(QStringLiteral("activatevoucher")).value(QStringLiteral("used")), QStringLiteral("4"));
    // Nothing is asked when every print is covered.
    EXPECT_TRUE(m_customer.questions.isEmpty());
    EXPECT_EQ(vouchers.Used(), 4);
    EXPECT_TRUE(vouchers.Active());

    // The lab keeps the count: another activation of the code finds 4 used.
    TVoucherManager elsewhere;
    ASSERT_EQ(Activate(elsewhere), TVoucherManager::Redeemed);
    // A second manager activating the same code sees the 4 the lab recorded.
    EXPECT_EQ(elsewhere.Used(), 4);

    // 8 prints of which the 6 left are free: the voucher is used up and goes, and the lab refuses it after.
    ASSERT_EQ(Order(8).State, TTransmissionResult::Confirmed);
    // 8 prints but only 6 left, so 6 are checked and spent; the voucher is then used up and
    // inactive.
    EXPECT_EQ(Fields(QStringLiteral("validdealervoucher")).value(QStringLiteral("used")), QStringLiteral("6"));
    EXPECT_FALSE(vouchers.Active());
    // With 0 left the lab refuses the code.
    EXPECT_EQ(Activate(elsewhere), TVoucherManager::NotValid);
    EXPECT_TRUE(m_lab.LastRequest(QStringLiteral("activatevoucher")).value(QStringLiteral("reason")).toString()
                    .contains(QStringLiteral("0 prints left")));
}

// The lab refuses the check of an order: the voucher is reset and the prices recalculated before the
// customer is asked whether to order without it (answered withoutVoucher); nothing is spent.
void NQ3FreePrintVoucher::RefusedCheck(bool withoutVoucher)
{
    TVoucherManager &vouchers = VoucherManager();
    ASSERT_EQ(Activate(vouchers), TVoucherManager::Redeemed);
    // Meanwhile the voucher was spent elsewhere down to 2 prints; this order takes 3.
    TVoucherManager elsewhere;
    // A second activation, used below to spend 8 of the 10 prints at the lab, leaving 2.
    ASSERT_EQ(Activate(elsewhere), TVoucherManager::Redeemed);
    // A status above 0 is the lab's acceptance.
    ASSERT_GT(TActivationAnswer::Parse(NQ3Manager().activateVoucher(OlderVoucherPairs(elsewhere, 8, false))).Status, 0);
    // Activation requests counted before the order; an order that spends would add one.
    const qsizetype spendings = m_lab.Requests(QStringLiteral("activatevoucher")).size();

    m_customer.answer = withoutVoucher;
    // The order takes 3 prints while the lab holds only 2, so its check is refused.
    const TTransmissionResult result = Order(3);
    EXPECT_TRUE(m_lab.LastRequest(QStringLiteral("validdealervoucher")).value(QStringLiteral("reason")).toString()
                    .contains(QStringLiteral("2 prints left")));
    ASSERT_EQ(m_customer.questions.size(), 1);
    // Exactly one question, text 21015, asked after the voucher was reset and the prices
    // recalculated once.
    EXPECT_EQ(m_customer.questions.first(), Languages().Text(21015));
    EXPECT_FALSE(vouchers.Active());
    EXPECT_EQ(m_recalculated, 1);
    // Yes confirms the order without the voucher, no ends it; either way no further activation is
    // sent.
    EXPECT_EQ(result.State == TTransmissionResult::Confirmed, withoutVoucher) << m_lab.Log().toStdString();
    EXPECT_EQ(m_lab.Requests(QStringLiteral("activatevoucher")).size(), spendings);
}

TEST_F(NQ3FreePrintVoucher, ARefusedCheckAndNoEndsTheOrder)
{
    RefusedCheck(false);
}

TEST_F(NQ3FreePrintVoucher, ARefusedCheckAndYesOrdersWithoutTheVoucher)
{
    RefusedCheck(true);
}

TEST_F(NQ3FreePrintVoucher, TheLabAnswersEachVoucherRequestOrRefusesItWithAReason)
{
    struct TCase
    {
        const char *what;
        bool activation;
        const char *code;
        int product, value, used;
        // 1 for an accepted answer, 0 for a refusal.
        int status;
        const char *reason;
    };
    const TCase cases[] = {
        {"activation", true, kCode, 103, 10, 0, 1, ""},
        {"check of 10 prints", false, kCode, 103, 10, 10, 1, ""},
        {"check of 11 prints", false, kCode, 103, 10, 11, 0, "10 prints left, asked for 11"},
        {"negative prints", true, kCode, 103, 10, -1, 0, "asked for -1"},
        {"another product", true, kCode, 104, 10, 0, 0, "do not match"},
        {"other prints", false, kCode, 103, 12, 1, 0, "do not match"},
        {"unknown code", true, "104-10-4711-1-2", 104, 10, 0, 0, "unknown voucher"},
        {"voucher of today's protocol", false, "DEMO-WERT-2026", 0, 0, 0, 0, "not an older voucher"},
        {"older voucher sent whole: activated", true, "DEMO-KLASSE4", 103, 5, 0, 0, "fetched whole"},
        {"older voucher sent whole: checked", false, "DEMO-KLASSE4", 103, 5, 2, 1, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TNQ3VoucherPairs pairs;
        // The group id is taken from NQ4Manager's client info.
        pairs.GroupId = NQ4Manager().ClientInfo().GroupId; // as the standard query of every request says
        pairs.Code = QString::fromLatin1(c.code);
        pairs.Product = c.product;
        pairs.Value = c.value;
        pairs.Used = c.used;
        pairs.VoucherType = 2;
        const QString answer = c.activation ? NQ3Manager().activateVoucher(pairs) : NQ3Manager().validDealerVoucher(pairs);
        EXPECT_EQ(TActivationAnswer::Parse(answer).Status, c.status) << answer.toStdString();
        const QJsonObject request =
            m_lab.LastRequest(c.activation ? QStringLiteral("activatevoucher") : QStringLiteral("validdealervoucher"));
        EXPECT_TRUE(request.value(QStringLiteral("reason")).toString().contains(QString::fromLatin1(c.reason)))
            << request.value(QStringLiteral("reason")).toString().toStdString();
    }

    // An order with the older voucher sent whole is checked too, and nothing is spent after it.
    TVoucherManager &vouchers = VoucherManager();
    // An order with the voucher fetched whole must check it with type 4, product 103 and value 5,
    // and send no activation afterwards.
    ASSERT_EQ(vouchers.Redeem(QStringLiteral("DEMO-KLASSE4"), QString(), ServiceVoucherFetch(), OlderVoucherProtocol()),
              TVoucherManager::Redeemed);
    const qsizetype activations = m_lab.Requests(QStringLiteral("activatevoucher")).size();
    ASSERT_EQ(Order(2).State, TTransmissionResult::Confirmed) << m_lab.Log().toStdString();
    const QMap<QString, QString> check = Fields(QStringLiteral("validdealervoucher"));
    EXPECT_EQ(check.value(QStringLiteral("vouchertype")), QStringLiteral("4"));
    EXPECT_EQ(check.value(QStringLiteral("product")), QStringLiteral("103"));
    EXPECT_EQ(check.value(QStringLiteral("value")), QStringLiteral("5"));
    EXPECT_EQ(m_lab.Requests(QStringLiteral("activatevoucher")).size(), activations);
    EXPECT_TRUE(m_customer.questions.isEmpty());
}
