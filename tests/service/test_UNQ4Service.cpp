// The service protocol against a real kivo-labd over TLS with the test CA.

#include "LabService_support.h"
#include "ServiceTest_support.h"

#include "frame/PXmlModel.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "platform/URegistry.h"
#include "service/UConnectivity.h"
#include "service/UHttpClient.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "service/UServiceIdentity.h"
#include "service/UServiceUi.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Runs TNQ4Manager, TSSLManager and the HTTP client against a local lab service over TLS, trusting
// only the test CA. Each test checks both what the client does and what the lab recorded for each
// request. The NQ4Service fixture starts a TLabService with the arguments its subclasses pass and
// makes it the data centre. It also installs a recording UI and a wait function that records
// delays instead of sleeping, and turns logging on. Tests call manager methods and then read the
// lab's JSON request records, using Leaf to pull one XML value and FieldNames to list form parts.
// Tests outside the fixture check certificate trust, proxy choice and resending a request cut on a
// kept connection.
QString Leaf(const QString &xml, const QString &path)
{
    TPXmlParser parser;
    if (!parser.ParseText(xml))
        return QStringLiteral("<unparsable>");
    QString value;
    parser.Document()->ValueAt(path, value);
    return value;
}

// Turns the record's fields array into name:kind strings in the order the lab recorded them. One
// list comparison can then check names, whether each part was text or file, and their order.
QStringList FieldNames(const QJsonObject &request)
{
    QStringList names;
    for (const QJsonValue &f : request.value(QStringLiteral("fields")).toArray())
        names.append(f.toObject().value(QStringLiteral("name")).toString() + QLatin1Char(':') +
                     f.toObject().value(QStringLiteral("kind")).toString());
    return names;
}

// If the file does not open, readAll yields an empty array. A missing file therefore shows up as a
// mismatch in the comparison, not as a crash.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Members are built in declaration order, so the test environment exists before the lab starts.
// The constructor argument lets subclasses start the lab with other options.
class NQ4Service : public ::testing::Test
{
protected:
    explicit NQ4Service(const QStringList &labArguments = {}) : m_lab(labArguments) {}

    void SetUp() override
    {
        // An assertion in SetUp ends the test before its body runs when the lab failed to start,
        // and prints the lab's log.
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        Configure(m_lab.Url());
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        SetServiceUi(&m_ui);
        // Retry delays are appended to m_waits rather than slept. Retry tests therefore finish at
        // once and can compare every delay.
        NQ4Manager().SetWaitFunction([this](int ms) { m_waits.append(ms); });
        // Logging is on while the log file exists.
        m_env.Folders().WriteFile(QStringLiteral("data/logs/logfile.log"), QByteArray());
        ResetLogFile();
    }
    void Configure(const QString &dataCenter)
    {
        // Points the client at dataCenter with the lab's vendor id, client type -1 and an EUR
        // currency section. Tests call it again to switch to an unreachable data centre.
        m_env.Configure({QStringLiteral("VENDORID=") + TLabService::Vendor, QStringLiteral("CLIENTTYPE=-1"),
                         QStringLiteral("CS_DATACENTER=") + dataCenter, QStringLiteral("[CURRENCY]"),
                         QStringLiteral("name=EUR")});
    }
    QString LogText()
    {
        return QString::fromUtf8(ReadFile(m_env.Folders().DataFolder() + QStringLiteral("logs/logfile.log")));
    }
    // Gets a TAN for the shop target and returns it. The order id that comes with it goes to
    // m_orderId, and each call overwrites the one before.
    QString Tan()
    {
        QString tan, orderId;
        NQ4Manager().getTAN(QStringLiteral("shop"), tan, orderId);
        m_orderId = orderId;
        return tan;
    }

    TServiceTestEnvironment m_env;
    TLabService m_lab;
    TRecordingServiceUi m_ui;
    QList<int> m_waits;
    QString m_orderId;
};

} // namespace

// Direct debit with an IBAN: the lab accepts the IBAN and BIC as elements of their own, and a service
// that reads only the account number and bank code finds them there; the recorded IBAN is masked.
TEST_F(NQ4Service, DirectDebitCarriesTheIbanAndBic)
{
    TNQ4Manager &m = NQ4Manager();
    QString tan, orderId;
    // TargetFor(true, 1) is the home target, which openOrder and addPaymentInfos need before the
    // lab accepts payment data.
    m.getTAN(TNQ4Manager::TargetFor(true, 1), tan, orderId);
    m.openOrder(tan, orderId, 1, TLabService::Vendor, QStringLiteral("1"), QStringLiteral("EUR"),
                QStringLiteral("DE"), ProgramVersion(), QStringLiteral("a@example.org"));
    TNQ4PaymentInfo payment;
    payment.OrderVendorId = TLabService::Vendor;
    payment.Tan = tan;
    payment.OrderId = orderId;
    payment.MethodId = QStringLiteral("3");
    payment.MethodName = QStringLiteral("Lastschrift");
    payment.AccountHolder = QStringLiteral("Erika Muster");
    payment.Iban = QStringLiteral("DE89370400440532013000");
    payment.Bic = QStringLiteral("COBADEFFXXX");
    // The account number and bank code are filled with the IBAN and BIC. The lab's NUMBER and BLZ
    // elements must then repeat them, NUMBER in the same masked form as IBAN.
    payment.AccountNumber = payment.Iban;
    payment.BankCode = payment.Bic;
    m.addPaymentInfos(payment);
    const QJsonObject request = m_lab.LastRequest(QStringLiteral("addPaymentInfos"));
    ASSERT_FALSE(request.isEmpty());
    EXPECT_EQ(request.value(QStringLiteral("status")).toInt(), 0)
        << request.value(QStringLiteral("reason")).toString().toStdString();
    const QString xml = request.value(QStringLiteral("xml")).toString();
    EXPECT_EQ(Leaf(xml, QStringLiteral("/DATA/PAYMENT/DEBIT/ACCOUNT")), QStringLiteral("Erika Muster"));
    EXPECT_EQ(Leaf(xml, QStringLiteral("/DATA/PAYMENT/DEBIT/BIC")), QStringLiteral("COBADEFFXXX"));
    EXPECT_EQ(Leaf(xml, QStringLiteral("/DATA/PAYMENT/DEBIT/BLZ")), QStringLiteral("COBADEFFXXX"));
    const QString iban = Leaf(xml, QStringLiteral("/DATA/PAYMENT/DEBIT/IBAN"));
    // The recorded IBAN keeps its last four digits and hides its leading country and check digits.
    EXPECT_TRUE(iban.endsWith(QLatin1String("3000")) && !iban.contains(QLatin1String("DE89"))) << iban.toStdString();
    EXPECT_EQ(Leaf(xml, QStringLiteral("/DATA/PAYMENT/DEBIT/NUMBER")), iban);
    EXPECT_TRUE(m_ui.errors.isEmpty()) << m_ui.errors.join(QLatin1Char('|')).toStdString();
}

TEST_F(NQ4Service, AnOrderAsTheLabRecordsIt)
{
    TNQ4Manager &m = NQ4Manager();
    QString tan, orderId;
    m.getTAN(TNQ4Manager::TargetFor(true, 1), tan, orderId);
    ASSERT_FALSE(tan.isEmpty());
    ASSERT_FALSE(orderId.isEmpty());
    // Only a single-order home delivery maps to the home target; a second order or no home
    // delivery both give the shop target.
    EXPECT_EQ(TNQ4Manager::TargetFor(true, 2), QStringLiteral("shop"));
    EXPECT_EQ(TNQ4Manager::TargetFor(false, 1), QStringLiteral("shop"));
    EXPECT_FALSE(m.canResume(tan)) << "an order that was never opened cannot be resumed";

    // The email carries an & to check that openOrder escapes it and the lab reads it back
    // unchanged.
    m.openOrder(tan, orderId, 3, TLabService::Vendor, QStringLiteral("1"), QStringLiteral("EUR"),
                QStringLiteral("DE"), ProgramVersion(), QStringLiteral("a&b@example.org"));
    EXPECT_TRUE(m.canResume(tan));
    // A made-up checksum is not on the server, and the request carries LFDNR 0 as the check table
    // expects.
    EXPECT_FALSE(m.isFileOnServer(tan, QStringLiteral("0123456789abcdef0123456789abcdef"), 0));

    TNQ4Voucher voucher;
    voucher.Tan = tan;
    voucher.OrderId = orderId;
    // The '<' in the PIN checks escaping. The log check at the end looks for "P1N", which catches
    // the PIN with its '<' escaped or not.
    voucher.Pin = QStringLiteral("P1N<");
    voucher.CustomerEMail = QStringLiteral("a@example.org");
    voucher.Code = QStringLiteral("SUMMER");
    voucher.Description = QStringLiteral("10% & more");
    voucher.OrderVendorId = TLabService::Vendor;
    voucher.ProductId = 12;
    voucher.UsedPrints = 3;
    voucher.SinglePrice = 1.5;
    m.registerVoucher(voucher);
    TNQ4Voucher freePrints = voucher;
    freePrints.FreePrint = true; // not confirmed by the voucher check: not sent
    m.registerVoucher(freePrints);
    // The unconfirmed free-print voucher produced no request at all, while the plain voucher went
    // to addVoucherInfos.
    EXPECT_TRUE(m_lab.Requests(QStringLiteral("addFTVoucherInfos")).isEmpty());
    // Once confirmed, with free prints and values set, the voucher is sent as addFTVoucherInfos.
    freePrints.Confirmed = true;
    freePrints.FreePrints = QStringLiteral("5");
    freePrints.ProductValue = QStringLiteral("0.95");
    freePrints.OrderValue = QStringLiteral("0.00");
    m.registerVoucher(freePrints);

    TNQ4PaymentInfo payment;
    payment.OrderVendorId = TLabService::Vendor;
    payment.Tan = tan;
    payment.OrderId = orderId;
    payment.MethodId = QStringLiteral("4");
    payment.MethodName = QStringLiteral("Kreditkarte");
    payment.Fee = TNQ4Fee{QStringLiteral("10"), QStringLiteral("Karte"), QStringLiteral("900"),
                          QStringLiteral("1"), QStringLiteral("1.50")};
    payment.NameOnCard = QStringLiteral("A. Smith");
    payment.CardNumber = QStringLiteral("4111111111111111");
    payment.ValidTill = QStringLiteral("11/2030");
    payment.Csc = QStringLiteral("737");
    m.addPaymentInfos(payment);
    m.addShippingInfos(tan, orderId, QStringLiteral("2"), QStringLiteral("Post"));
    TNQ4Pickup pickup;
    pickup.Id = QStringLiteral("77");
    pickup.Name = QStringLiteral("Foto & Co");
    pickup.LandId = 49;
    m.addPickupInfos(tan, orderId, pickup);
    m.addExtraInfos(tan, orderId, QStringLiteral("ring <twice> & wait"));
    const QMap<QString, QString> customer{{QStringLiteral("CustName"), QStringLiteral("Smith & O'Brien")},
                                          {QStringLiteral("CustEmail"), QStringLiteral("a@example.org")},
                                          {QStringLiteral("CustGender"), QStringLiteral("Herr")},
                                          {QStringLiteral("DelCity"), QString::fromUtf8("K\xC3\xB6ln")}};
    const auto values = [&](const QString &key) { return customer.value(key); };
    m.addCustomerInfos(tan, orderId, values);
    m.addDeliveryInfos(tan, orderId, values);
    m.addFeeInfos(tan, orderId,
                  TNQ4Fee{QStringLiteral("12"), QStringLiteral("Transfer"), QStringLiteral("901"),
                          QStringLiteral("1"), QStringLiteral("0.99")});
    m.addOptionInfos(tan, orderId, QStringLiteral("3"), QStringLiteral("Glossy"), -1, QStringLiteral("1"));
    TNQ4CloneItem item;
    item.HasProduct = true;
    item.ProductId = QStringLiteral("12");
    item.Copies = 2;
    item.ProductName = QStringLiteral("Prints 10x15");
    item.SinglePrice = 1.005; // rounds as every amount does
    item.Cropped = true;
    item.CropLeft = 10;
    item.CropTop = 20;
    item.CropRight = 110;
    item.CropBottom = 70;
    // No image has this id, so clone throws TNQ4Exception. The lab still records the request,
    // whose reason names the image id, and whose prices and cropping are checked in the table.
    EXPECT_THROW(m.clone(item, tan, QStringLiteral("Holiday"), QStringLiteral("IMG_1.JPG"),
                         QStringLiteral("1-IMG_1.JPG"), TLabService::Vendor, QStringLiteral("no-such-image"),
                         1),
                 TNQ4Exception);
    const QString customerId = TNQ4Manager::CustomerId(QStringLiteral("A"), QStringLiteral("Smith"),
                                                       QStringLiteral("Main St 1"), QStringLiteral("Town"));
    // callContingent returns the lab's raw answer text; it is lower-cased so the check does not
    // depend on case.
    EXPECT_EQ(m.callContingent(tan, orderId, customerId, TLabService::Vendor, QStringLiteral("PL1"),
                               QStringLiteral("C1"), QStringLiteral("5"), true)
                  .toLower(),
              QStringLiteral("status=1"));
    m.confirmOrder(tan, orderId);

    // New TANs keep the cancelled and failed orders apart from the order confirmed above.
    const QString cancelled = Tan();
    m.cancelOrder(cancelled, m_orderId, QStringLiteral("0"), QStringLiteral("customer <changed> mind"));
    const QString failed = Tan();
    m.failureOrder(failed, m_orderId, QStringLiteral("0"), QString());
    const QString price = m_env.Folders().Root() + QStringLiteral("/price.xml");
    // calc saves the lab's answer to the price file, which must exist afterwards.
    m.calc(QStringLiteral("<?xml version=\"1.0\"?><ORDER><ITEM>1</ITEM></ORDER>"), tan, 1,
           TLabService::Vendor, price);
    EXPECT_TRUE(QFile::exists(price));
    EXPECT_TRUE(m_ui.errors.isEmpty()) << m_ui.errors.join(QLatin1Char('|')).toStdString();

    // What the lab received. Paths with "add" carry the document as the UTF-16 file "XML".
    const struct
    {
        // Each check names a recorded request, an XPath-like path into its document, and the value
        // expected there.
        const char *request;
        const char *path; // a value of the recorded document
        QString expected;
    } checks[] = {
        {"getTAN", "/DATA/TARGET", QStringLiteral("home")},
        {"getTAN", "/DATA/CLIENT/CLIENTTYPE", QStringLiteral("-1")},
        {"openOrder", "/DATA/CLIENTTYPE", QStringLiteral("1")},
        {"openOrder", "/DATA/ORDER/FILESTOSEND", QStringLiteral("3")},
        {"openOrder", "/DATA/CUSTOMER/EMAIL", QStringLiteral("a&b@example.org")},
        {"isFileOnServer", "/DATA/FILE/LFDNR", QStringLiteral("0")},
        {"addVoucherInfos", "/DATA/VOUCHER/DESCRIPTION", QStringLiteral("10% & more")},
        {"addVoucherInfos", "/DATA/VOUCHER/PRODUCT/SINGLEPRICE", QStringLiteral("1.5000")},
        {"addFTVoucherInfos", "/DATA/VOUCHER/PRODUCT/USE/FREEPRINTS", QStringLiteral("5")},
        {"addFTVoucherInfos", "/DATA/VOUCHER/ORDER/USE/VALUE", QStringLiteral("0.00")},
        {"addPaymentInfos", "/DATA/PAYMENT/CARD/TYPE", QStringLiteral("4")},
        {"addPaymentInfos", "/DATA/PAYMENT/FEE/COUNT", QStringLiteral("1")},
        {"addPaymentInfos", "/DATA/CLIENTTYPE", QStringLiteral("1")},
        {"addShippingInfos", "/DATA/SHIPPING/NAME", QStringLiteral("Post")},
        {"addPickupInfos", "/DATA/PICKUP/NAME", QStringLiteral("Foto & Co")},
        {"addPickupInfos", "/DATA/PICKUP/LANDID", QStringLiteral("49")},
        {"addExtraInfos", "/DATA/ORDER/EXTRAINFOS", QStringLiteral("ring <twice> & wait")},
        {"addCustomerInfos", "/DATA/CUSTOMER/NAME", QStringLiteral("Smith & O'Brien")},
        {"addCustomerInfos", "/DATA/CUSTOMER/SALUTATION", QStringLiteral("Herr")},
        {"addDeliveryInfos", "/DATA/DELIVERY/CITY", QString::fromUtf8("K\xC3\xB6ln")},
        {"addFeeInfos", "/DATA/FEES/FEE/VALUE", QStringLiteral("0.99")},
        {"addOptionInfos", "/DATA/OPTIONS/OPTION/IMGNR", QStringLiteral("-1")},
        {"clone", "/DATA/PRODUCT/SINGLEPRICE", QStringLiteral("1.01")},
        {"clone", "/DATA/PRODUCT/SINGLEPRICE/CURRENCY", QStringLiteral("EUR")}, // an attribute
        {"clone", "/DATA/CROPPING/COORDS/RIGHT", QStringLiteral("110")},
        {"callContingent", "/DATA/CUSTOMER/CUSTOMERID", customerId},
        {"confirmOrder", "/DATA/ORDER/COMPLETE", QStringLiteral("1")},
        {"cancelOrder", "/DATA/ORDER/REASON", QStringLiteral("customer <changed> mind")},
        {"failureOrder", "/DATA/ORDER/REASONID", QStringLiteral("0")},
        {"calc", "/DATA/ZIPPED", QStringLiteral("1")},
    };
    for (const auto &c : checks) {
        const QString name = QString::fromLatin1(c.request);
        // The first getTAN asked for home delivery; later ones for the shop.
        const QJsonObject request = name == QLatin1String("getTAN") ? m_lab.Requests(name).first().toObject()
                                                                    : m_lab.LastRequest(name);
        ASSERT_FALSE(request.isEmpty()) << c.request;
        // Requests whose names start with "add" send their XML as a file part, all others as a
        // text part.
        const bool add = name.startsWith(QLatin1String("add"));
        EXPECT_EQ(request.value(QStringLiteral("xmlPart")).toString(),
                  add ? QStringLiteral("file") : QStringLiteral("text"))
            << c.request;
        const QString reason = request.value(QStringLiteral("reason")).toString();
        // clone was rejected by the lab, and the status of isFileOnServer and calc is not checked.
        // Every other request must have been accepted with status 0.
        if (name == QLatin1String("clone")) {
            EXPECT_TRUE(reason.contains(QLatin1String("image id"))) << reason.toStdString();
        } else if (name != QLatin1String("isFileOnServer") && name != QLatin1String("calc")) {
            EXPECT_EQ(request.value(QStringLiteral("status")).toInt(), 0)
                << c.request << ": " << reason.toStdString();
        }
        EXPECT_EQ(Leaf(request.value(QStringLiteral("xml")).toString(), QString::fromLatin1(c.path)),
                  c.expected)
            << c.request << " " << c.path;
    }
    EXPECT_EQ(
        m_lab.LastRequest(QStringLiteral("addPaymentInfos")).value(QStringLiteral("xmlEncoding")).toString(),
        QStringLiteral("utf-16le-bom"));
    // calc sends XML as two text fields after the manifest file.
    EXPECT_EQ(FieldNames(m_lab.LastRequest(QStringLiteral("calc"))),
              (QStringList{QStringLiteral("TYPE:text"), QStringLiteral("ZIPPED:text"),
                           QStringLiteral("ORDERMANIFEST:file"), QStringLiteral("TAN:text"),
                           QStringLiteral("XML:text"), QStringLiteral("XML:text")}));
    // The indented lines of the voucher request keep their blanks.
    EXPECT_TRUE(m_lab.LastRequest(QStringLiteral("addVoucherInfos"))
                    .value(QStringLiteral("xml"))
                    .toString()
                    .contains(QStringLiteral("\r\n   <USEPRINTS>3</USEPRINTS>\r\n")));
    // The free-print voucher document is indented by two blanks per level, and those blanks reach
    // the lab unchanged.
    EXPECT_TRUE(m_lab.LastRequest(QStringLiteral("addFTVoucherInfos"))
                    .value(QStringLiteral("xml"))
                    .toString()
                    .contains(QStringLiteral("\r\n  <USE>\r\n    <VALUE>0.00</VALUE>\r\n  </USE>\r\n")));

    // Request files that held payment data are gone, and no secret reached the log.
    for (const char *file : {"trans.xml", "nq4-2.xml", "nq4.xml", "zip.tmp"})
        EXPECT_FALSE(QFile::exists(m_env.TempFolder() + QString::fromLatin1(file))) << file;
    const QString log = LogText();
    // The log must contain request names, so an empty log cannot pass the checks for secrets.
    EXPECT_TRUE(log.contains(QStringLiteral("sendSSLRequest"))) << "the log is on";
    for (const QString &secret : {tan, cancelled, failed, payment.CardNumber, QStringLiteral("P1N")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST_F(NQ4Service, PaymentIsRetriedWhileTheServiceIsBusy)
{
    TNQ4Manager &m = NQ4Manager();
    TNQ4PaymentInfo payment;
    payment.OrderVendorId = TLabService::Vendor;
    payment.Tan = Tan();
    payment.OrderId = m_orderId;
    payment.MethodId = QStringLiteral("1");
    payment.MethodName = QStringLiteral("Rechnung");
    m.openOrder(payment.Tan, payment.OrderId, 1, TLabService::Vendor, QStringLiteral("1"),
                QStringLiteral("EUR"), QStringLiteral("DE"), ProgramVersion(), QString());

    // The lab answers status 12002 four times, then normally.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("addPaymentInfos status 12002 count=4")));
    m.addPaymentInfos(payment);
    // Each busy answer waits 2000 ms before the next attempt, so four faults give four waits and
    // five requests in all.
    EXPECT_EQ(m_waits, (QList<int>{2000, 2000, 2000, 2000}));
    EXPECT_EQ(m_lab.Requests(QStringLiteral("addPaymentInfos")).size(), 5);

    // Other answers are retried at once; five failures end in the error.
    m_waits.clear();
    // Status 7 is retried with no wait. After five failed attempts addPaymentInfos throws, and the
    // lab count rises from 5 to 10.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("addPaymentInfos status 7 count=5")));
    EXPECT_THROW(m.addPaymentInfos(payment), TNQ4Exception);
    EXPECT_TRUE(m_waits.isEmpty());
    EXPECT_EQ(m_lab.Requests(QStringLiteral("addPaymentInfos")).size(), 10);
}

TEST_F(NQ4Service, ServerErrorShowsTheDialogAndKeepsTheBody)
{
    TNQ4Manager &m = NQ4Manager();
    // Two HTTP 503 answers are queued; the first is used by sendSSLRequest, the second by getLIS.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getLIS http 503 count=2")));
    const QString answer =
        m.sendSSLRequest(QStringLiteral("/updates/getLIS.cgi"), QString(), nullptr, nullptr,
                         m.LineDocument({QStringLiteral("<CLIENTTYPE>1</CLIENTTYPE>")}));
    EXPECT_EQ(m.LastHttpStatus(), 503);
    // The returned text is a status document carrying 503, so StatusOf reads the HTTP status back
    // from it.
    EXPECT_EQ(TNQ4Manager::StatusOf(answer.toUtf8()), 503) << answer.toStdString();
    EXPECT_EQ(m_ui.errors, QStringList{ServiceText(21355)});
    EXPECT_EQ(m_lab.Requests(QStringLiteral("getLIS")).size(), 1) << "an answer is not retried";
    // getLIS consumes the second 503, throws and shows a second dialog. ShowErrorDialog stays on,
    // and the next getLIS succeeds because the faults are used up.
    EXPECT_THROW(m.getLIS(), TNQ4Exception);
    EXPECT_EQ(m_ui.errors.size(), 2);
    EXPECT_TRUE(m.ShowErrorDialog);
    EXPECT_FALSE(m.getLIS().isEmpty());
}

TEST_F(NQ4Service, DownloadsReplaceKeptFilesOnlyWhenComplete)
{
    TNQ4Manager &m = NQ4Manager();
    const QString products = m_env.Folders().DataFolder() + QStringLiteral("net/Formate.inf");
    // A kept product list is written first so the test can see whether downloads replace it.
    m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"), "kept");
    m.getProducts(TLabService::Vendor, QString(), QString(), products);
    const QByteArray fresh = ReadFile(SourcePath(QStringLiteral("tests/labservice/data/dealer/Formate.inf")));
    EXPECT_EQ(ReadFile(products), fresh);
    // The list's fingerprint: under the MD5 of the path, the MD5 of the file.
    const auto md5 = [](const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    };
    // The registry key is the MD5 of the path's Latin-1 bytes, and the value is the MD5 of the
    // downloaded file.
    const QString key = md5(products.toLatin1());
    EXPECT_EQ(Registry().ReadString(QStringLiteral("MD5"), key, QString()), md5(fresh));

    // One 503 makes getProducts throw number 1. The kept file stays unchanged and the registry
    // fingerprint becomes "-1".
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getProducts http 503 count=1")));
    try {
        m.getProducts(TLabService::Vendor, QString(), QString(), products);
        ADD_FAILURE() << "an error page was taken for the product list";
    } catch (const TNQ4Exception &e) {
        EXPECT_EQ(e.Number(), 1);
        EXPECT_STREQ(e.what(), "NQ4-Error: 1");
    }
    EXPECT_EQ(ReadFile(products), fresh) << "an error page never replaces the product list";
    EXPECT_EQ(Registry().ReadString(QStringLiteral("MD5"), key, QString()), QStringLiteral("-1"));
    // The net folder must hold only Formate.inf, so no partial or temporary download is left
    // beside it.
    EXPECT_EQ(QDir(m_env.Folders().DataFolder() + QStringLiteral("net")).entryList(QDir::Files),
              QStringList{QStringLiteral("Formate.inf")});

    // Payment countries: 666 means "later", and the kept list stays.
    const QString countries = m_env.Folders().WriteFile(QStringLiteral("data/net/pc.xml"), "kept");
    // Status 666 throws EServiceTemporaryUnavailableException, not TNQ4Exception, and the kept
    // file is not touched.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getPaymentCountries status 666 count=1")));
    EXPECT_THROW(m.getPaymentCountries(TLabService::Vendor, countries),
                 EServiceTemporaryUnavailableException);
    EXPECT_EQ(ReadFile(countries), QByteArray("kept"));

    // A download from a service that is down: "NQ4-Error: 1" and no message box.
    m_ui.errors.clear();
    // An HTTP 500 on the logo throws number 1 without a dialog and writes no file. The next call,
    // with the fault used up, saves the real logo.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getDealerLogo http 500 count=1")));
    const QString logo = m_env.Folders().Root() + QStringLiteral("/logo.jpg");
    try {
        m.getDealerLogo(TLabService::Vendor, 0, logo);
        ADD_FAILURE() << "no exception";
    } catch (const TNQ4Exception &e) {
        EXPECT_EQ(e.Number(), 1);
    }
    EXPECT_TRUE(m_ui.errors.isEmpty());
    EXPECT_FALSE(QFile::exists(logo));
    m.getDealerLogo(TLabService::Vendor, 0, logo);
    EXPECT_EQ(ReadFile(logo),
              ReadFile(SourcePath(QStringLiteral("tests/labservice/data/dealer/dealerlogo.jpg"))));
}

TEST_F(NQ4Service, ZippedAnswersOpenWithTheVendorId)
{
    TNQ4Manager &m = NQ4Manager();
    const QString fees = m_env.Folders().Root() + QStringLiteral("/Fees.xml");
    // getFEEs both returns the unpacked text and writes it to the file; both must equal the lab's
    // Fees.xml byte for byte.
    const QString text = m.getFEEs(TLabService::Vendor, fees);
    const QByteArray original = ReadFile(SourcePath(QStringLiteral("tests/labservice/data/dealer/Fees.xml")));
    EXPECT_EQ(text, QString::fromUtf8(original));
    EXPECT_EQ(ReadFile(fees), original);
    EXPECT_EQ(m_lab.LastRequest(QStringLiteral("getFEEs")).value(QStringLiteral("answer")).toString().left(1),
              QStringLiteral("("))
        << "the lab sent a zip archive";

    // The dealer list comes zipped without a password.
    const QString dealers = m_env.Folders().Root() + QStringLiteral("/Haendler.inf");
    m.getPickups(TLabService::Vendor, dealers);
    EXPECT_EQ(ReadFile(dealers),
              ReadFile(SourcePath(QStringLiteral("tests/labservice/data/dealer/Haendler.inf"))));
}

namespace {

// A dealer folder with an answer for every zipped request, each a status-0 document naming itself.
QString ZippedDealerFolder()
{
    // The folder and its files are made once per process. Every test of the dealer fixture shares
    // them, and the folder is removed when the process ends.
    static QTemporaryDir dir;
    static const bool written = [] {
        const char *names[] = {"Fees.xml",
                               "Haendler.inf",
                               "land.xml",
                               "clientconfig.xml",
                               "layoutlist.xml",
                               "getAvailableCountriesOfStorefronts.xml",
                               "getStorefronts.xml",
                               "getStorefrontInfos.xml",
                               "decryptFTVoucher.xml"};
        for (const char *name : names) {
            QFile file(dir.path() + QLatin1Char('/') + QString::fromLatin1(name));
            // If any file cannot be written, the lambda returns false and the folder path becomes
            // empty.
            if (!file.open(QIODevice::WriteOnly))
                return false;
            // Each answer names its own file in NAME, so the test can tell which dealer file
            // answered a request.
            file.write(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATA><STATUS><CODE>0</CODE>"
                                  "</STATUS><NAME>") +
                       name + "</NAME></DATA>\r\n");
        }
        return true;
    }();
    return written ? dir.path() : QString();
}

} // namespace

class NQ4ServiceDealerMode : public NQ4Service
{
protected:
    // Dealer mode takes its answers from the zipped dealer folder.
    NQ4ServiceDealerMode() : NQ4Service({QStringLiteral("--dealer"), ZippedDealerFolder()}) {}
};

// In dealer mode an order's vendor id differs from the configured one; the lab still locks its
// archives with the configured vendor id.
TEST_F(NQ4ServiceDealerMode, ZippedAnswersOpenWithTheConfiguredVendorIdWhateverTheRequestCarries)
{
    TNQ4Manager &m = NQ4Manager();
    const QString other = QStringLiteral("OTHER");
    const QString out = m_env.Folders().Root() + QStringLiteral("/answer");
    const struct
    {
        const char *request;
        const char *file; // the dealer file that answers it
        // Each call sends the vendor id OTHER, and returns either the answer text or the contents
        // of the file it saved.
        std::function<QString()> call; // the text handed back, or the file it saved
    } cases[] = {
        {"getFEEs", "Fees.xml", [&] { return m.getFEEs(other, QString()); }},
        {"getPickups", "Haendler.inf",
         [&] {
             m.getPickups(other, out);
             return QString::fromUtf8(ReadFile(out));
         }},
        {"getAvailCountries", "land.xml",
         [&] {
             m.getAvailCountries(other, out);
             QFile file(out);
             file.open(QIODevice::ReadOnly);
             return QTextStream(&file).readAll(); // UTF-16 with byte-order mark
         }},
        {"getStorefrontSettings", "clientconfig.xml",
         [&] {
             m.getStorefrontSettings(other, out);
             return QString::fromUtf8(ReadFile(out));
         }},
        {"getLayoutList", "layoutlist.xml",
         [&] {
             m.getLayoutList(other, out);
             return QString::fromUtf8(ReadFile(out));
         }},
        {"getAvailableCountriesOfStorefronts", "getAvailableCountriesOfStorefronts.xml",
         [&] { return m.getAvailableCountriesOfStorefronts(other); }},
        {"getStorefronts", "getStorefronts.xml",
         [&] {
             return m.getStorefronts(other, QStringLiteral("1"), QStringLiteral("10115"),
                                     QStringLiteral("Berlin"), QStringLiteral("Home"));
         }},
        {"getStorefrontInfos", "getStorefrontInfos.xml",
         [&] { return QString::fromUtf8(ReadFile(m.getStorefrontInfos(other, QStringLiteral("7"), out))); }},
        {"decryptFTVoucher", "decryptFTVoucher.xml",
         [&] {
             return QString::fromUtf8(ReadFile(m.decryptFTVoucher(
                 other, QStringLiteral("c0ffee"), QStringLiteral("1234"), other, QStringLiteral("V1"))));
         }},
    };
    for (const auto &c : cases) {
        // The output file is removed before each case, so a file left by the previous case cannot
        // satisfy this one.
        QFile::remove(out);
        QString answer;
        try {
            answer = c.call();
        } catch (const std::exception &e) {
            // A thrown call is reported with the manager's last error, and the loop moves on to
            // the next case.
            ADD_FAILURE() << c.request << ": " << e.what() << " " << m.LastError().toStdString();
            continue;
        }
        EXPECT_TRUE(answer.contains(QStringLiteral("<NAME>") + QString::fromLatin1(c.file)))
            << c.request << ": " << answer.toStdString();
        const QString sent = m_lab.LastRequest(QString::fromLatin1(c.request))
                                 .value(QStringLiteral("xml"))
                                 .toString();
        // The request carried OTHER while its archive still opened, so the password did not come
        // from the request's vendor id.
        EXPECT_EQ(Leaf(sent, QStringLiteral("/DATA/VENDORID")), other) << c.request;
    }
    EXPECT_TRUE(m_ui.errors.isEmpty()) << m_ui.errors.join(QLatin1Char('|')).toStdString();
}

class NQ4ServiceOtherPassword : public NQ4Service
{
protected:
    // The lab locks its archives with a password the client does not use, so no zipped answer
    // opens.
    NQ4ServiceOtherPassword() : NQ4Service({QStringLiteral("--zip-password"), QStringLiteral("secret")}) {}
};

TEST_F(NQ4ServiceOtherPassword, AnArchiveThatDoesNotOpenIsAFailedRequest)
{
    const QString fees = m_env.Folders().WriteFile(QStringLiteral("Fees.xml"), "kept");
    EXPECT_THROW(NQ4Manager().getFEEs(TLabService::Vendor, fees), TNQ4Exception);
    // The failed unpack leaves the kept Fees.xml as it was, shows no message and leaves no zip.tmp
    // behind.
    EXPECT_EQ(ReadFile(fees), QByteArray("kept"));
    EXPECT_TRUE(m_ui.errors.isEmpty()) << "getFEEs shows no message";
    EXPECT_FALSE(QFile::exists(m_env.TempFolder() + QStringLiteral("zip.tmp")));
}

class NQ4ServiceFailover : public NQ4Service
{
protected:
    NQ4ServiceFailover()
        : NQ4Service(
              {QStringLiteral("--hosts"), QStringLiteral("https://127.0.0.1:%1/,self").arg(ClosedPort())})
    {}
};

TEST_F(NQ4ServiceFailover, TheClientMovesOnAndStaysOnTheHostThatAnswers)
{
    TNQ4Manager &m = NQ4Manager();
    const QString tan = Tan(); // first attempt refused by host 1, second answered by host 2
    EXPECT_FALSE(tan.isEmpty());
    // The manager now holds both hosts, and CurrentHost points at the lab, which answered.
    ASSERT_EQ(SSLManager().Hosts().size(), 2);
    EXPECT_EQ(SSLManager().CurrentHost(), m_lab.Url());
    EXPECT_TRUE(m_ui.errors.isEmpty());
    Tan();
    // The second TAN does not go back to the refused first host.
    EXPECT_EQ(SSLManager().CurrentHost(), m_lab.Url()) << "later requests stay on the second host";
    EXPECT_TRUE(m.LastError().isEmpty()) << m.LastError().toStdString();
}

class NQ4ServiceDeadHost : public NQ4Service
{
protected:
    NQ4ServiceDeadHost()
        : NQ4Service({QStringLiteral("--hosts"), QStringLiteral("https://127.0.0.1:%1/").arg(ClosedPort())})
    {}
};

TEST_F(NQ4ServiceDeadHost, TwoFailedAttemptsGiveOneDialogUnlessSuppressed)
{
    TNQ4Manager &m = NQ4Manager();
    const QString document = m.LineDocument({QStringLiteral("<CLIENTTYPE>1</CLIENTTYPE>")});
    // sendSSLRequest returns ErrorResult rather than throwing. Both failed attempts lead to a
    // single dialog, and LastError ends with "-" and service text 21300.
    EXPECT_EQ(m.sendSSLRequest(QStringLiteral("/updates/getLIS.cgi"), QString(), nullptr, nullptr, document),
              TNQ4Manager::ErrorResult);
    EXPECT_EQ(m_ui.errors, QStringList{ServiceText(21355)});
    EXPECT_FALSE(ServiceText(21355).isEmpty());
    EXPECT_TRUE(m.LastError().endsWith(QStringLiteral("-") + ServiceText(21300)))
        << m.LastError().toStdString();

    // With the switch off, the failing request adds no dialog, and the request turns the switch
    // back on for the next one.
    m.ShowErrorDialog = false;
    EXPECT_EQ(m.sendSSLRequest(QStringLiteral("/updates/getLIS.cgi"), QString(), nullptr, nullptr, document),
              TNQ4Manager::ErrorResult);
    EXPECT_EQ(m_ui.errors.size(), 1);
    EXPECT_TRUE(m.ShowErrorDialog) << "every request sets the switch back";
}

TEST_F(NQ4Service, ADataCentreThatIsDownShowsOneDialogAtMost)
{
    TNQ4Manager &m = NQ4Manager();
    // The data centre itself now listens on a closed port, so no host list can be fetched.
    Configure(QStringLiteral("https://127.0.0.1:%1/").arg(ClosedPort()));
    try {
        m.getDealerLogo(TLabService::Vendor, 1, m_env.Folders().Root() + QStringLiteral("/banner.jpg"));
        ADD_FAILURE() << "no exception";
    } catch (const TNQ4Exception &e) {
        EXPECT_EQ(e.Number(), 1);
    }
    EXPECT_TRUE(m_ui.errors.isEmpty()) << "the logo request shows no message";
    // The logo request throws number 1 without a dialog, and LastError starts with "no service
    // host".
    EXPECT_TRUE(m.LastError().startsWith(QStringLiteral("no service host"))) << m.LastError().toStdString();
    // getLIS fails the same way but shows one dialog, and the host list stays empty.
    EXPECT_THROW(m.getLIS(), TNQ4Exception);
    EXPECT_EQ(m_ui.errors, QStringList{ServiceText(21355)});
    EXPECT_TRUE(SSLManager().IsEmpty()) << "the next request asks for the hosts again";
}

// --- certificates ------------------------------------------------------------------------------

TEST(ServiceTls, TheClientRefusesCertificatesItCannotTrust)
{
    TServiceTestEnvironment env;
    const QString ca = TestCertificate(QStringLiteral("ca.pem"));
    const struct
    {
        QString certificate;
        QString caFile;
        bool accepted;
    } cases[] = {
        {QStringLiteral("server"), ca, true},
        {QStringLiteral("server"), QString(), false}, // our CA is not in the system store
        {QStringLiteral("wronghost"), ca, false},     // issued for another host name
        {QStringLiteral("untrusted"), ca, false},     // signed by an unknown CA
        {QStringLiteral("server"), ca + QStringLiteral(".missing"), false}, // the CA file cannot be read
        {QStringLiteral("server"), ca, true},         // trusted again once the CA file is back
    };
    for (const auto &c : cases) {
        TLabService lab({}, c.certificate);
        ASSERT_TRUE(lab.Started()) << lab.Log().toStdString();
        // The CA file is set before the configuration points the client at this case's lab.
        SetServiceCaFile(c.caFile);
        env.Configure({QStringLiteral("CS_DATACENTER=") + lab.Url()});
        EXPECT_EQ(Connectivity().IsServiceReachable(), c.accepted) << c.certificate.toStdString();
        THttpClient client;
        if (c.accepted) {
            EXPECT_EQ(client.Head(lab.Url()), 200);
        } else {
            try {
                client.Head(lab.Url());
                ADD_FAILURE() << c.certificate.toStdString() << " was accepted";
            } catch (const EHttpError &e) {
                // A refused certificate surfaces as EHttpError whose message mentions a
                // certificate or SSL.
                EXPECT_TRUE(
                    QString::fromLocal8Bit(e.what()).contains(QLatin1String("certificate"),
                                                              Qt::CaseInsensitive) ||
                    QString::fromLocal8Bit(e.what()).contains(QLatin1String("SSL"), Qt::CaseInsensitive))
                    << e.what();
            }
        }
        // A refused connection must never deliver a request to the lab.
        EXPECT_TRUE(lab.Requests().isEmpty() || c.accepted) << "nothing refused reached the lab";
    }
    // The CA file may also come from the environment, or be shipped in the installation folder.
    TLabService lab;
    SetServiceCaFile(QString());
    // With no CA file set, KIVO_CA_FILE in the environment supplies it.
    qputenv("KIVO_CA_FILE", ca.toUtf8());
    THttpClient client;
    EXPECT_EQ(client.Head(lab.Url()), 200);
    qunsetenv("KIVO_CA_FILE");
    QFile caFile(ca);
    ASSERT_TRUE(caFile.open(QIODevice::ReadOnly));
    env.Folders().WriteFile(QStringLiteral("install/labca.pem"), caFile.readAll());
    // CS_CAFILE has a directory part, yet the file is found in the installation folder, and
    // ServiceCaFile names that path.
    env.Configure({QStringLiteral("CS_CAFILE=../somewhere/labca.pem")});
    EXPECT_EQ(client.Head(lab.Url()), 200);
    // A locale.inf in the data folder with its own CS_CAFILE does not change the CA file.
    env.Folders().WriteFile(QStringLiteral("data/net/locale.inf"), "[SETTINGS]\r\nCS_CAFILE=other.pem\r\n");
    EXPECT_EQ(ServiceCaFile(), env.Folders().InstallFolder() + QStringLiteral("labca.pem"))
        << "a downloaded locale.inf does not choose the CA";
}

TEST(ServiceTls, AKeptConnectionIsNotUsedOnceTheTrustedCertificatesChange)
{
    TServiceTestEnvironment env;
    TLabService lab;
    ASSERT_TRUE(lab.Started()) << lab.Log().toStdString();
    const QString ca = TestCertificate(QStringLiteral("ca.pem"));
    SetServiceCaFile(ca);
    THttpClient client;
    EXPECT_EQ(client.Head(lab.Url()), 200);
    // The connection of that request is still open; with a CA file that cannot be read nothing is trusted.
    SetServiceCaFile(ca + QStringLiteral(".missing"));
    EXPECT_THROW(client.Head(lab.Url()), EHttpError);
    SetServiceCaFile(ca);
    EXPECT_EQ(client.Head(lab.Url()), 200);
}

TEST(ServiceProxy, ClientsUseTheProxyOfTheUserSettingsOnly)
{
    TServiceTestEnvironment env;
    TLabService lab;
    ASSERT_TRUE(lab.Started()) << lab.Log().toStdString();
    SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
    const QString deadProxy = QStringLiteral("127.0.0.1");
    const int deadPort = ClosedPort();
    // ProxyOpt 0 means no proxy, although a proxy name and port are set; both point at a closed
    // port.
    QMap<QString, QString> settings{{QStringLiteral("IP/ProxyOpt"), QStringLiteral("0")},
                                    {QStringLiteral("IP/ProxyName"), deadProxy},
                                    {QStringLiteral("IP/ProxyPort"), QString::number(deadPort)}};
    SetUserSettingReader([&settings](const QString &section, const QString &name) {
        return settings.value(section + QLatin1Char('/') + name);
    });
    // The environment's proxy is not the user's choice.
    qputenv("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(deadPort).toUtf8());
    // https_proxy points at the closed port. The request still succeeds, so the environment
    // variable is ignored.
    EXPECT_EQ(CreateServiceHttpClient()->Head(lab.Url()), 200);
    qunsetenv("https_proxy");

    // With ProxyOpt 1 the user's proxy is used, and the request fails because the proxy port is
    // closed.
    settings.insert(QStringLiteral("IP/ProxyOpt"), QStringLiteral("1"));
    const THttpProxy proxy = CurrentHttpProxy();
    EXPECT_TRUE(proxy.Use);
    EXPECT_EQ(proxy.Port, deadPort);
    EXPECT_THROW(CreateServiceHttpClient()->Head(lab.Url()), EHttpError)
        << "the request went through the proxy";
    // Resetting the reader keeps this test's settings from reaching later tests.
    SetUserSettingReader({});
}

class NQ4ServiceLargeParts : public NQ4Service
{
protected:
    // The lab is started with --max-xml 16M.
    NQ4ServiceLargeParts() : NQ4Service({QStringLiteral("--max-xml"), QStringLiteral("16M")}) {}
};

TEST_F(NQ4ServiceLargeParts, ALargeFileArrivesWhole)
{
    // Streamed from the file while it is sent, in blocks with progress.
    QByteArray bytes(THTTPPost::LargeFileLimit + 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31) ^ (i >> 9));
    const QString path = m_env.Folders().WriteFile(QStringLiteral("big.bin"), bytes);
    struct TProgress : IPostProgress
    {
        qint64 position = 0, maximum = 0, highest = 0;
        qint64 Position() const override { return position; }
        qint64 Maximum() const override { return maximum; }
        // highest records the largest position reported, which must reach the file size once
        // sending ends.
        void SetPosition(qint64 p) override { highest = std::max(highest, position = p); }
        void SetMaximum(qint64 m) override { maximum = m; }
    } progress;
    THTTPPost form;
    form.AddField(QStringLiteral("TYPE"), QStringLiteral("1"));
    form.AddFile(QStringLiteral("picture"), path, QStringLiteral("big.bin"), nullptr, &progress);
    // The error dialog is switched off for this request.
    NQ4Manager().ShowErrorDialog = false;
    NQ4Manager().sendSSLRequest(QStringLiteral("/order/calc.cgi"), QString(), &form);
    const QJsonObject request = m_lab.LastRequest(QStringLiteral("calc"));
    const QJsonArray fields = request.value(QStringLiteral("fields")).toArray();
    // The lab must record exactly the TYPE field and the file, with the file's full size and MD5.
    ASSERT_EQ(fields.size(), 2);
    const QJsonObject file = fields.at(1).toObject();
    EXPECT_EQ(file.value(QStringLiteral("size")).toInteger(), bytes.size())
        << request.value(QStringLiteral("reason")).toString().toStdString();
    EXPECT_EQ(file.value(QStringLiteral("md5")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(progress.highest, bytes.size());
}

// Requests on one thread go over the connection the one before left open. A request whose kept
// connection breaks before any answer is sent again on a new one, its body from the start.
TEST(ServiceConnections, ARequestCutOnAKeptConnectionIsSentAgainWhole)
{
    TServiceTestEnvironment env({QStringLiteral("VENDORID=") + TLabService::Vendor});
    TLabService lab;
    ASSERT_TRUE(lab.Started()) << lab.Log().toStdString();
    SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
    const QString url = lab.Url(QStringLiteral("/order/getTAN.cgi"));
    // Posts a getTAN document to the lab and returns the status code of the answer.
    const auto getTan = [&](THttpClient &client) {
        THTTPPost form;
        form.AddField(QStringLiteral("XML"),
                      NQ4Manager().LineDocument({QStringLiteral("<VENDORID>") + TLabService::Vendor +
                                                     QStringLiteral("</VENDORID>"),
                                                 QStringLiteral("<TARGET>home</TARGET>")}));
        const THttpResponse answer = client.Post(url, form.Finish(), THTTPPost::ContentType());
        EXPECT_EQ(answer.Status, 200);
        return Leaf(QString::fromUtf8(answer.Body), QStringLiteral("/DATA/STATUS/CODE"));
    };
    THttpClient first;
    EXPECT_EQ(getTan(first), QStringLiteral("0"));
    // The fault cuts one getTAN. The second client then reuses the connection the first left open,
    // and its request must be sent again on a new one.
    ASSERT_TRUE(lab.AddFaults(QStringLiteral("getTAN drop 100 count=1\n")));
    THttpClient second;
    EXPECT_EQ(getTan(second), QStringLiteral("0"));

    const QJsonArray requests = lab.Requests(QStringLiteral("getTAN"));
    // Three records are expected: the first request, the cut one and the resent one, which must
    // carry a different reason than the cut one.
    ASSERT_EQ(requests.size(), 3) << "the cut request was not sent again (or the connection was not kept)";
    EXPECT_NE(requests.at(2).toObject().value(QStringLiteral("reason")).toString(),
              requests.at(1).toObject().value(QStringLiteral("reason")).toString());
}
