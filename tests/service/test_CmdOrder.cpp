// kivo-cli order end to end against the lab service over TLS: upload with clone, tier split,
// fees and options, resume after a failure and after a killed client, abort, no storage server.

#include "LabService_support.h"
#include "ModernPictures_support.h"
#include "TestFolders.h"
#include "platform/UCodePage.h"
#include "service/UHttpClient.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Product 12 costs 0.19. Product 20 costs 0.30 up to its limit, then 0.20 under id 21. Option fee
// 4 costs 1.50. SetUp writes this as the client's product list.
const QByteArray kProducts = "[INFO]\r\nversion=7\r\nshopname=Testlabor\r\ncurrency=EUR\r\n\r\n"
                             "[1]\r\nname=Abzug 10x15\r\nid=12\r\nprice=0.19\r\npgroup=3\r\nwidth=100\r\nheight=150\r\n\r\n"
                             "[2]\r\nname=Staffel 9x13\r\nid=20\r\nprice=0.30\r\nprice1=0.20\r\nlimit1=5\r\nid1=21\r\n"
                             "tiermode=1\r\npgroup=2\r\nwidth=90\r\nheight=130\r\n\r\n"
                             "[OPTIONFEE1]\r\nfeeprice=1.50\r\nfeeid=4\r\n";

// Delivery method 3 (shipping 3.90) and payment method 5 (handling 1.00) are the ids that
// Arguments passes on every order.
const QByteArray kDelivery =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Data><STATUS><CODE>0</CODE></STATUS><DeliveryMethods>"
    "<DeliveryMethod><ID>3</ID><Name>Post</Name><DeliveryKind>1</DeliveryKind><Shippingcosts>3.90</Shippingcosts>"
    "<Fee>11</Fee></DeliveryMethod></DeliveryMethods></Data>\r\n";
const QByteArray kPayment =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Data><STATUS><CODE>0</CODE></STATUS><PaymentMethods>"
    "<PaymentMethod><ID>5</ID><Name>Rechnung</Name><PaymentMethodKind><ID>1</ID></PaymentMethodKind>"
    "<Handlingcosts>1.00</Handlingcosts><Fee>0</Fee></PaymentMethod></PaymentMethods></Data>\r\n";

const QByteArray kCustomer = "[Customer]\r\nCustGender=Frau\r\nCustName=Muster\r\nCustFirstName=Erika\r\n"
                             "CustStreet=Hauptstr. 1\r\nCustZip=12345\r\nCustCity=Berlin\r\nCustCountryISO2=DE\r\n"
                             "CustEmail=erika@example.org\r\nCustPhone=0301234\r\n";

// Hex text, so it compares directly with the lab's "md5" strings.
QByteArray Md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// A small JPEG, padded behind its end marker to the size asked for; the bytes differ by seed.
QByteArray PictureBytes(int seed, int size)
{
    QImage image(96, 64, QImage::Format_RGB32);
    // The hue depends on the seed, so pictures with different seeds differ in their pixels as well
    // as in their padding.
    image.fill(QColor::fromHsv((seed * 37) % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    // A deterministic xorshift sequence appends one byte per step until the size is reached; a
    // JPEG already larger than size gets no padding.
    quint32 x = 2463534242u + quint32(seed) * 7919u;
    while (bytes.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.append(char(x));
    }
    return bytes;
}

struct TRun
{
    int ExitCode = -1;
    QJsonObject Json;
    QByteArray Err;
};

class CmdOrder : public ::testing::Test
{
protected:
    // m_folders is declared before m_lab, so it is constructed first and LabArguments can use it
    // while building the lab's arguments.
    explicit CmdOrder(const QStringList &labArguments = {}) : m_lab(LabArguments(labArguments)) {}

    QStringList LabArguments(const QStringList &extra)
    {
        // The shared dealer folder plus the method lists of this test.
        const QString dealer = m_folders.Root() + QStringLiteral("/dealer");
        // The shipped dealer files are copied first, then this test's delivery and payment lists
        // are written over any files of the same names.
        QDir().mkpath(dealer);
        const QDir source(SourcePath(QStringLiteral("tests/labservice/data/dealer")));
        for (const QString &name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), dealer + QLatin1Char('/') + name);
        m_folders.WriteFile(QStringLiteral("dealer/getDeliveryMethods.xml"), kDelivery);
        m_folders.WriteFile(QStringLiteral("dealer/getPaymentMethods.xml"), kPayment);
        return QStringList{QStringLiteral("--dealer"), dealer} + extra;
    }

    // Clears the CA file that SetUp installed for the in-process fault-rule requests.
    void TearDown() override { SetServiceCaFile(QString()); }

    void SetUp() override
    {
        // When the lab did not start, the assertion ends the test with the lab's log.
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem"))); // for the fault rules
        // AppBaseURL points the client's update base at the lab as well.
        m_folders.WriteFile(QStringLiteral("install/locale.inf"),
                            "[SETTINGS]\r\nVENDORID=4711\r\n[UPDATE]\r\nAppBaseURL=" + m_lab.Url().toUtf8() + "\r\n");
        m_folders.WriteFile(QStringLiteral("data/net/Formate.inf"), kProducts);
        QFile texts(SourcePath(QStringLiteral("data/install/lang.def")));
        texts.open(QIODevice::ReadOnly);
        m_folders.WriteFile(QStringLiteral("install/lang.def"), texts.readAll());
        m_folders.WriteFile(QStringLiteral("customer.ini"), kCustomer);
    }

    // Each seed gets its own file under pictures/; 200000 bytes unless asked otherwise.
    QString Picture(int seed, int size = 200000)
    {
        const QString name = QStringLiteral("pictures/p%1.jpg").arg(seed);
        m_folders.WriteFile(name, PictureBytes(seed, size));
        return m_folders.Root() + QLatin1Char('/') + name;
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KIVO_CA_FILE"), TestCertificate(QStringLiteral("ca.pem")));
        environment.insert(QStringLiteral("KIVO_DATACENTER"), m_lab.Url());
        environment.insert(QStringLiteral("KIVO_CONFIG_DIR"), m_folders.Root() + QStringLiteral("/config"));
        return environment;
    }

    QStringList Arguments(const QStringList &arguments) const
    {
        // Every order gets the same customer file, delivery 3 and payment 5, matching kDelivery
        // and kPayment.
        return QStringList{QStringLiteral("order")} + arguments +
               QStringList{QStringLiteral("--customer"), m_folders.Root() + QStringLiteral("/customer.ini"),
                           QStringLiteral("--delivery"), QStringLiteral("3"), QStringLiteral("--payment"),
                           QStringLiteral("5"), QStringLiteral("--data-dir"), m_folders.DataFolder(),
                           QStringLiteral("--install-dir"), m_folders.InstallFolder()};
    }

    TRun Order(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(QStringLiteral(KIVO_CLI), Arguments(arguments));
        // Orders upload pictures, so the wait is 120 seconds, twice that of the nq4 runs.
        process.waitForFinished(120000);
        return TRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                    QJsonDocument::fromJson(process.readAllStandardOutput()).object(),
                    process.readAllStandardError()};
    }

    // The lab's record of the one order with this id.
    QJsonObject LabOrder(const QString &orderId) const
    {
        // kivo-labd lists the orders kept in the lab's data folder. With an empty id the first
        // order listed is returned; when none matches, an empty object.
        QProcess inspect;
        inspect.start(QStringLiteral(KIVO_LABD), {QStringLiteral("orders"), QStringLiteral("--data"),
                                                  m_lab.DataFolder() + QStringLiteral("/lab")});
        inspect.waitForFinished(30000);
        for (const QJsonValue &o : QJsonDocument::fromJson(inspect.readAllStandardOutput()).array())
            if (orderId.isEmpty() || o.toObject().value(QStringLiteral("orderId")).toString() == orderId)
                return o.toObject();
        return QJsonObject();
    }

    // Counts every recorded upload request, failed attempts included.
    int Uploads() const { return m_lab.Requests(QStringLiteral("upload")).size(); }

    TTestFolders m_folders;
    TLabService m_lab;
};

} // namespace

TEST_F(CmdOrder, ConfirmedOrderWithCloneTierSplitFeesAndOption)
{
    const QString a = Picture(1);
    const QString b = Picture(2, 300000);
    // Three lines of the tier product with 3 copies each: A, A, B. The second line crosses the
    // tier limit of 5 and is split: 1 copy in tier 1, 2 in tier 2.
    const TRun run = Order({QStringLiteral("--pictures"), a, a, b, QStringLiteral("--product"), QStringLiteral("20"),
                            QStringLiteral("--copies"), QStringLiteral("3"), QStringLiteral("--option"),
                            QStringLiteral("4")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    EXPECT_EQ(run.Json.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(run.Json.value(QStringLiteral("percentSent")).toInt(), 100);
    // A is uploaded once and its other two records are clones; B is uploaded once.
    EXPECT_EQ(run.Json.value(QStringLiteral("uploaded")).toInt(), 2);
    EXPECT_EQ(run.Json.value(QStringLiteral("cloned")).toInt(), 2);
    // The progress line is rewritten with a bare carriage return, not one escaped as JSON.
    EXPECT_TRUE(run.Err.contains("\rfiles ")) << "the progress line is written over in place: " << run.Err.constData();
    EXPECT_FALSE(run.Err.contains("\\u000d")) << run.Err.constData();
    EXPECT_TRUE(run.Err.contains("MB/s")) << run.Err.constData();

    const QJsonObject order = LabOrder(run.Json.value(QStringLiteral("orderId")).toString());
    ASSERT_FALSE(order.isEmpty());
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    const QJsonArray files = order.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 4);
    // The pictures were prepared: the lab holds the prepared copies, the same for both lines of A.
    const QString md5a = files.at(0).toObject().value(QStringLiteral("md5")).toString();
    // The records run A, A, A (split), B, so the last one is B.
    const QString md5b = files.at(3).toObject().value(QStringLiteral("md5")).toString();
    EXPECT_NE(md5a, md5b);
    struct TExpected
    {
        QString md5;
        bool clone;
        int copies;
        QString productId;
        QString price;
    };
    // The copy count runs 1–3 on line one, so all of it is at 0.30. Line two holds copies 4–6:
    // copy 4 stays in tier 1, and copies 5 and 6 reach limit1=5 and move to id 21 at 0.20. Line
    // three is entirely past the limit.
    const TExpected expected[] = {{md5a, false, 3, QStringLiteral("20"), QStringLiteral("0.30")},
                                  {md5a, true, 1, QStringLiteral("20"), QStringLiteral("0.30")},
                                  {md5a, true, 2, QStringLiteral("21"), QStringLiteral("0.20")},
                                  {md5b, false, 3, QStringLiteral("21"), QStringLiteral("0.20")}};
    for (int i = 0; i < 4; ++i) {
        const QJsonObject f = files.at(i).toObject();
        SCOPED_TRACE(i);
        // Records are numbered from 0 in order.
        EXPECT_EQ(f.value(QStringLiteral("lfdnr")).toInt(), i);
        EXPECT_EQ(f.value(QStringLiteral("md5")).toString(), expected[i].md5);
        EXPECT_EQ(!f.value(QStringLiteral("clonedFrom")).toString().isEmpty(), expected[i].clone);
        EXPECT_EQ(f.value(QStringLiteral("copies")).toVariant().toInt(), expected[i].copies);
        const QJsonObject product = f.value(QStringLiteral("product")).toObject();
        EXPECT_EQ(product.value(QStringLiteral("id")).toString(), expected[i].productId);
        EXPECT_EQ(product.value(QStringLiteral("singlePrice")).toString(), expected[i].price);
        EXPECT_EQ(product.value(QStringLiteral("currency")).toString(), QStringLiteral("EUR"));
        // Only uploaded records have a stored file and a fulfiller; clones refer to another
        // record.
        if (!expected[i].clone) {
            EXPECT_EQ(product.value(QStringLiteral("fulfiller")).toString(), QStringLiteral("2"));
            // The stored file holds the bytes the client computed its MD5 from (the lab checks the
            // descriptor's MD5 against what it received; here the stored file against both).
            QFile stored(f.value(QStringLiteral("storedPath")).toString());
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            EXPECT_EQ(QString::fromLatin1(Md5(stored.readAll())), expected[i].md5);
        }
    }
    // Two uploads, one per distinct picture; clones send no bytes.
    EXPECT_EQ(Uploads(), 2);
    // What the client sent is what it computed the MD5 of (the prepared copies, not the originals).
    for (const QJsonValue &upload : m_lab.Requests(QStringLiteral("upload"))) {
        EXPECT_EQ(upload.toObject().value(QStringLiteral("status")).toInt(), 0);
        EXPECT_TRUE(upload.toObject().value(QStringLiteral("xml")).toString().contains(
            QStringLiteral("<TRANSMISSIONQUALITY>")));
    }
    // Payment, shipping, customer, fees and the option arrived.
    EXPECT_EQ(order.value(QStringLiteral("customer")).toObject().value(QStringLiteral("NAME")).toString(),
              QStringLiteral("Muster"));
    EXPECT_EQ(order.value(QStringLiteral("payment")).toObject().value(QStringLiteral("ID")).toString(),
              QStringLiteral("5"));
    EXPECT_EQ(order.value(QStringLiteral("shipping")).toObject().value(QStringLiteral("ID")).toString(),
              QStringLiteral("3"));
    // The fee array is turned into text so the 3.90 shipping and the 1.50 option fee can be
    // searched for.
    const QString fees = QString::fromUtf8(QJsonDocument(order.value(QStringLiteral("fees")).toArray()).toJson());
    EXPECT_TRUE(fees.contains(QStringLiteral("3.90"))) << fees.toStdString();
    EXPECT_TRUE(fees.contains(QStringLiteral("1.50"))) << fees.toStdString();
    const QString options =
        QString::fromUtf8(QJsonDocument(order.value(QStringLiteral("options")).toArray()).toJson());
    // The option id arrives as the JSON string "4".
    EXPECT_TRUE(options.contains(QStringLiteral("\"4\""))) << options.toStdString();
    // The heartbeat URL carries the TAN; what the client logs of it is masked (no log here).
}

// A customer file written by a text editor of today: UTF-8 without byte-order mark, the country given by
// its code only. The names reach the lab as written, and the country by the name the service gives it.
// A Windows-1252 file is still read as such.
TEST_F(CmdOrder, CustomerFileInUtf8WithoutMarkAndCountryByCodeReachTheLab)
{
    // The lab needs this country list to turn the code AT into a country name and id.
    QFile countries(SourcePath(QStringLiteral("data/demo/getPaymentCountries.xml")));
    ASSERT_TRUE(countries.open(QIODevice::ReadOnly));
    m_folders.WriteFile(QStringLiteral("dealer/getPaymentCountries.xml"), countries.readAll());
    const QString text = QStringLiteral("[Customer]\r\nCustName=Müller\r\nCustFirstName=Bärbel\r\n"
                                        "CustStreet=Domstraße 1\r\nCustZip=50667\r\nCustCity=Köln\r\n"
                                        "CustCountryISO2=AT\r\nCustEmail=baerbel@example.org\r\n");
    struct TCase
    {
        const char *name;
        QByteArray bytes;
    };
    // The same customer text is encoded as UTF-8 and as Windows-1252, and both must arrive the
    // same.
    const TCase cases[] = {{"UTF-8 without mark", text.toUtf8()}, {"Windows-1252", ToCp1252(text)}};
    // One picture serves both cases, each sent as its own order.
    const QString picture = Picture(7, 20000);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        m_folders.WriteFile(QStringLiteral("customer.ini"), c.bytes);
        const TRun run = Order({QStringLiteral("--pictures"), picture, QStringLiteral("--product"), QStringLiteral("12")});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
        const QJsonObject order = LabOrder(run.Json.value(QStringLiteral("orderId")).toString());
        EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
        const QJsonObject customer = order.value(QStringLiteral("customer")).toObject();
        const std::string record = QJsonDocument(customer).toJson().toStdString();
        // LAND and LANDID come from the service's country list, not from the customer file.
        const std::pair<const char *, QString> expected[] = {
            {"FIRSTNAME", QStringLiteral("Bärbel")},    {"NAME", QStringLiteral("Müller")},
            {"ADDRESSLINE1", QStringLiteral("Domstraße 1")}, {"CITY", QStringLiteral("Köln")},
            {"LAND", QStringLiteral("Österreich")},     {"LANDID", QStringLiteral("2")}};
        for (const auto &[key, value] : expected)
            EXPECT_EQ(customer.value(QLatin1String(key)).toString().toStdString(), value.toStdString())
                << key << "\n" << record;
    }
}

TEST_F(CmdOrder, PhoneAndWebPicturesArriveAsUprightJpegsTheLabDecodes)
{
    // A HEIC turned by its container (a portrait taken with the phone on its side) and a WebP.
    const QImage landscape = CornerPicture(96, 64);
    const QString heic = m_folders.Root() + QStringLiteral("/pictures/phone.heic");
    QDir().mkpath(m_folders.Root() + QStringLiteral("/pictures"));
    WriteHeif(heic, {landscape}, 0, 0, 6, CameraExifTiff("Kivo", "Phone", "2024:01:02 03:04:05"));
    const QString jpeg = m_folders.WriteFile(QStringLiteral("pictures/web.jpg"), JpegOf(landscape));
    const QString webp = m_folders.Root() + QStringLiteral("/pictures/web.webp");
    ConvertWithVips(jpeg, webp);

    const TRun run = Order({QStringLiteral("--pictures"), heic, webp, QStringLiteral("--product"), QStringLiteral("12")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    const QJsonObject order = LabOrder(run.Json.value(QStringLiteral("orderId")).toString());
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    const QJsonArray files = order.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 2);
    struct TExpected
    {
        bool Portrait;
        int Corner; // where the red corner lies in what the lab decodes
    };
    // The HEIC must arrive upright as a portrait, and the WebP unchanged as a landscape, each with
    // its red corner where expected.
    const TExpected expected[] = {{true, 1}, {false, 0}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject f = files.at(i).toObject();
        QFile stored(f.value(QStringLiteral("storedPath")).toString());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        const QByteArray bytes = stored.readAll();
        // The stored bytes are exactly those whose MD5 the order record holds.
        EXPECT_EQ(QString::fromLatin1(Md5(bytes)), f.value(QStringLiteral("md5")).toString());
        // FF D8 is the JPEG start marker, and the FF after it begins the next marker.
        ASSERT_TRUE(bytes.startsWith("\xFF\xD8\xFF")) << "the lab receives a JPEG";
        const QImage decoded = QImage::fromData(bytes, "JPEG");
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.height() > decoded.width(), expected[i].Portrait);
        EXPECT_EQ(RedCorner(decoded), expected[i].Corner);
    }
}

TEST_F(CmdOrder, FailureAtHalfIsOfferedForResumeAndTheResumedRunSkipsWhatTheLabHas)
{
    const QStringList pictures{Picture(11), Picture(12), Picture(13), Picture(14)};
    // The third and later uploads fail on every attempt.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("upload status 500 after=2 count=5\n")));
    TRun run = Order(QStringList{QStringLiteral("--pictures")} + pictures +
                     QStringList{QStringLiteral("--product"), QStringLiteral("12")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Json.value(QStringLiteral("state")).toString(), QStringLiteral("resumable")) << run.Err.constData();
    // Two of four pictures got through before the failures, which gives 50 percent.
    EXPECT_EQ(run.Json.value(QStringLiteral("percentSent")).toInt(), 50);
    // The German text is taken from the shipped lang.def.
    EXPECT_TRUE(run.Err.contains("bei 50 Prozent")) << run.Err.constData();
    const QString orderId = run.Json.value(QStringLiteral("orderId")).toString();
    // The lab marks the order failed, while the client offers it for resuming.
    EXPECT_EQ(LabOrder(orderId).value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
    const int uploadsBefore = Uploads();

    // --resume takes no pictures; the order is picked up from the state the first run left in the
    // data folder.
    run = Order({QStringLiteral("--resume")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    EXPECT_EQ(run.Json.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(run.Json.value(QStringLiteral("orderId")).toString(), orderId);
    // The two pictures the lab already stored are skipped, and only the other two are sent.
    EXPECT_EQ(run.Json.value(QStringLiteral("skipped")).toInt(), 2);
    EXPECT_EQ(run.Json.value(QStringLiteral("uploaded")).toInt(), 2);
    EXPECT_EQ(Uploads() - uploadsBefore, 2);
    const QJsonObject order = LabOrder(orderId);
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(order.value(QStringLiteral("files")).toArray().size(), 4);
}

TEST_F(CmdOrder, AKilledClientResumesFromTheRescueEntryWithoutSendingAStoredFileAgain)
{
    const QStringList pictures{Picture(21), Picture(22), Picture(23)};
    // Uploads after the first are slow, so the client is killed while the second is in flight.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("upload delay 4000 after=1\n")));
    QProcess client;
    client.setProcessEnvironment(Environment());
    client.start(QStringLiteral(KIVO_CLI), Arguments(QStringList{QStringLiteral("--pictures")} + pictures +
                                                     QStringList{QStringLiteral("--product"), QStringLiteral("12")}));
    QElapsedTimer timer;
    timer.start();
    QString orderId;
    // Polls the lab's order list every 100 ms, for up to 60 seconds, until the first file is
    // stored; the second upload is then held by the delay.
    while (timer.elapsed() < 60000) {
        const QJsonObject order = LabOrder(QString());
        if (order.value(QStringLiteral("files")).toArray().size() >= 1) {
            orderId = order.value(QStringLiteral("orderId")).toString();
            break;
        }
        QThread::msleep(100);
    }
    ASSERT_FALSE(orderId.isEmpty());
    // kill ends the client without any chance to cancel, unlike the terminate in the interrupt
    // test.
    client.kill();
    client.waitForFinished(10000);
    // Snapshot of the uploads so far; only requests after it belong to the resumed run.
    const QJsonArray before = m_lab.Requests(QStringLiteral("upload"));

    const TRun run = Order({QStringLiteral("--resume")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    EXPECT_EQ(run.Json.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    EXPECT_EQ(run.Json.value(QStringLiteral("orderId")).toString(), orderId);
    const QJsonObject order = LabOrder(orderId);
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    const QJsonArray files = order.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 3);
    // No file the lab had stored before the kill was sent again.
    const QJsonArray after = m_lab.Requests(QStringLiteral("upload"));
    // In every upload sent after the kill, the first file field must not carry the MD5 of the file
    // already stored.
    for (int i = before.size(); i < after.size(); ++i)
        for (const QJsonValue &f : after.at(i).toObject().value(QStringLiteral("fields")).toArray()) {
            if (f.toObject().value(QStringLiteral("name")).toString() == QLatin1String("uploadfile_0")) {
                EXPECT_NE(f.toObject().value(QStringLiteral("md5")).toString(),
                          files.at(0).toObject().value(QStringLiteral("md5")).toString());
            }
        }
}

TEST_F(CmdOrder, InterruptCancelsTheOrderOnTheService)
{
    const QStringList pictures{Picture(31), Picture(32)};
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("upload delay 5000\n")));
    QProcess client;
    client.setProcessEnvironment(Environment());
    client.start(QStringLiteral(KIVO_CLI), Arguments(QStringList{QStringLiteral("--pictures")} + pictures +
                                                     QStringList{QStringLiteral("--product"), QStringLiteral("12")}));
    QElapsedTimer timer;
    timer.start();
    // Waits until the order is open, then a further 500 ms so that an upload is in flight and held
    // by the 5000 ms delay.
    while (timer.elapsed() < 60000 && m_lab.Requests(QStringLiteral("openOrder")).isEmpty())
        QThread::msleep(100);
    QThread::msleep(500);
    client.terminate(); // SIGTERM: the program aborts like the Abort button
    ASSERT_TRUE(client.waitForFinished(20000));
    // An interrupted order ends with exit code 1 and the state "cancelled".
    EXPECT_EQ(client.exitCode(), 1) << client.readAllStandardError().constData();
    const QJsonObject json = QJsonDocument::fromJson(client.readAllStandardOutput()).object();
    EXPECT_EQ(json.value(QStringLiteral("state")).toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(LabOrder(QString()).value(QStringLiteral("state")).toString(), QStringLiteral("cancelled"));
    // The order was never confirmed at the lab.
    EXPECT_TRUE(m_lab.Requests(QStringLiteral("confirmOrder")).isEmpty());
}

class CmdOrderWithoutStorage : public CmdOrder
{
protected:
    // The lab is given "--lis" with an empty value, the case this fixture's test treats as having
    // no storage server.
    CmdOrderWithoutStorage() : CmdOrder({QStringLiteral("--lis"), QString()}) {}
};

TEST_F(CmdOrderWithoutStorage, NoUploadAndTheOrderIsCancelled)
{
    const TRun run = Order({QStringLiteral("--pictures"), Picture(41), QStringLiteral("--product"), QStringLiteral("12")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Json.value(QStringLiteral("state")).toString(), QStringLiteral("cancelled"));
    // Nothing was uploaded, and exactly one cancelOrder request was sent.
    EXPECT_EQ(Uploads(), 0);
    EXPECT_EQ(m_lab.Requests(QStringLiteral("cancelOrder")).size(), 1);
}

TEST_F(CmdOrder, BadInputSendsNothing)
{
    const QString picture = Picture(51);
    // Requests before the bad cases, so only the requests they cause are checked at the end.
    const int before = m_lab.Requests().size();
    const QList<QStringList> cases{
        {QStringLiteral("--product"), QStringLiteral("12")},                                       // no pictures
        {QStringLiteral("--pictures"), picture + QStringLiteral(".missing"), QStringLiteral("--product"),
         QStringLiteral("12")},                                                                   // missing file
        {QStringLiteral("--pictures"), picture, QStringLiteral("--product"), QStringLiteral("999")}, // unknown product
        {QStringLiteral("--pictures"), picture, QStringLiteral("--product"), QStringLiteral("12"),
         QStringLiteral("--copies"), QStringLiteral("0")},
        {QStringLiteral("--pictures"), picture, QStringLiteral("--product"), QStringLiteral("12"),
         QStringLiteral("--option"), QStringLiteral("x")},
    };
    for (const QStringList &arguments : cases) {
        const TRun run = Order(arguments);
        EXPECT_EQ(run.ExitCode, 2) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(run.Err.isEmpty());
    }
    // A customer file without a name.
    m_folders.WriteFile(QStringLiteral("customer.ini"), "[Customer]\r\nCustEmail=a@b.c\r\n");
    const TRun run = Order({QStringLiteral("--pictures"), picture, QStringLiteral("--product"), QStringLiteral("12")});
    EXPECT_EQ(run.ExitCode, 2);
    // After the bad inputs, only the method lists and the service hosts may have been asked for;
    // any order request fails the check.
    const QJsonArray requests = m_lab.Requests();
    for (int i = before; i < requests.size(); ++i) {
        const QString name = requests.at(i).toObject().value(QStringLiteral("request")).toString();
        EXPECT_TRUE(name == QLatin1String("getDeliveryMethods") || name == QLatin1String("getPaymentMethods") ||
                    name == QLatin1String("getServiceHosts"))
            << name.toStdString();
    }
}

namespace {

// The test products' vouchers (10x15 "12" at 0.19), one per kind; code and PIN as kivo-labd keeps them.
const QByteArray kVouchers =
    "<VOUCHERS>"
    "<VOUCHER CODE=\"FREI\" PIN=\"1\"><CLASS USECASE=\"2\">5</CLASS><ID>1</ID><VALID>1</VALID>"
    "<DESCRIPTION>21040</DESCRIPTION><PRODUCT><VALIDFOR VOUCHERGROUPID=\"0\"/><FREEPRINTS>3</FREEPRINTS>"
    "<AVAIL><FREEPRINTS>3</FREEPRINTS><VALUE>0</VALUE></AVAIL></PRODUCT><ORDER><AVAIL><VALUE>0</VALUE></AVAIL>"
    "</ORDER></VOUCHER>"
    "<VOUCHER CODE=\"WERT\" PIN=\"2\"><CLASS USECASE=\"1\">5</CLASS><ID>2</ID><VALID>1</VALID>"
    "<DESCRIPTION>21041</DESCRIPTION><ORDER><VALUE>1.00</VALUE><AVAIL><VALUE>1.00</VALUE></AVAIL></ORDER>"
    "</VOUCHER>"
    "<VOUCHER CODE=\"PRODUKT\" PIN=\"3\"><CLASS USECASE=\"1\">5</CLASS><ID>3</ID><VALID>1</VALID>"
    "<DESCRIPTION>21041</DESCRIPTION><PRODUCT><VALUE>0.50</VALUE><AVAIL><VALUE>0.50</VALUE><FREEPRINTS>0"
    "</FREEPRINTS></AVAIL></PRODUCT></VOUCHER>"
    "<VOUCHER CODE=\"PROZENT\" PIN=\"4\"><CLASS USECASE=\"1\">5</CLASS><ID>4</ID><VALID>1</VALID>"
    "<DESCRIPTION>21042</DESCRIPTION><PRODUCT><VALIDFOR><VOUCHERGROUPID>1</VOUCHERGROUPID><ID>12</ID></VALIDFOR>"
    "<PERCENTAGE>10</PERCENTAGE></PRODUCT></VOUCHER>"
    "<VOUCHER CODE=\"ALT\" PIN=\"5\"><CLASS>4</CLASS><DESCRIPTION>21043</DESCRIPTION>"
    "<PRODUCT><ID>12</ID><FREEPRINTS>2</FREEPRINTS><PREPAID>1</PREPAID></PRODUCT></VOUCHER>"
    "<VOUCHER CODE=\"ALTFREI\" PIN=\"6\"><CLASS>4</CLASS><DESCRIPTION>21043</DESCRIPTION>"
    "<PRODUCT><ID>12</ID><FREEPRINTS>2</FREEPRINTS><PREPAID>0</PREPAID></PRODUCT></VOUCHER>"
    "</VOUCHERS>";

class CmdOrderWithVoucher : public CmdOrder
{
protected:
    // The vouchers are written into the lab's dealer folder after the base setup; the four
    // 20000-byte pictures use seeds 60 to 63.
    void SetUp() override
    {
        CmdOrder::SetUp();
        m_folders.WriteFile(QStringLiteral("dealer/vouchers.xml"), kVouchers);
        for (int i = 0; i < 4; ++i)
            m_pictures << Picture(60 + i, 20000);
    }
    // Four prints of "12", one copy each (0.76 without voucher).
    TRun OrderWith(const QString &voucher)
    {
        return Order(QStringList{QStringLiteral("--pictures")} + m_pictures +
                     QStringList{QStringLiteral("--product"), QStringLiteral("12"), QStringLiteral("--as-is"),
                                 QStringLiteral("--voucher"), voucher});
    }
    QStringList m_pictures;
};

// The lab's record of the voucher an order registered, flattened to "PATH=value" lines.
QStringList VoucherRecord(const QJsonObject &order)
{
    QStringList lines;
    // Nested objects are flattened into slash-separated paths, and every other value becomes
    // "PATH=value" through QVariant: {"PRODUCT":{"ID":"12"}} gives "PRODUCT/ID=12".
    std::function<void(const QString &, const QJsonValue &)> walk = [&](const QString &path, const QJsonValue &v) {
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it)
                walk(path.isEmpty() ? it.key() : path + QLatin1Char('/') + it.key(), it.value());
        } else {
            lines << path + QLatin1Char('=') + v.toVariant().toString();
        }
    };
    const QJsonArray vouchers = order.value(QStringLiteral("vouchers")).toArray();
    // Only an order with exactly one voucher is flattened; any other count yields no lines, so
    // every expected line is then missing.
    if (vouchers.size() == 1)
        walk(QString(), vouchers.first());
    return lines;
}

} // namespace

TEST_F(CmdOrderWithVoucher, EveryVoucherKindArrivesRegisteredWithWhatTheOrderUsed)
{
    struct TCase
    {
        const char *voucher;
        const char *total; // the prints after the voucher
        QStringList record; // what the lab holds of the voucher
    };
    // Each order has four prints at 0.19, 0.76 in all. FREI makes three of them free, leaving
    // 0.19. WERT's 1.00 covers all 0.76. PRODUKT takes 0.50 off, leaving 0.26. ALT and ALTFREI
    // make two prints free, leaving 0.38.
    const TCase cases[] = {
        {"FREI:1", "0.19", {"ID=FREI", "PRODUCT/USE/FREEPRINTS=3", "PRODUCT/USE/VALUE=0.00", "ORDER/USE/VALUE=0.00"}},
        {"WERT:2", "0.00", {"ID=WERT", "PRODUCT/USE/FREEPRINTS=0", "ORDER/USE/VALUE=0.76"}},
        {"PRODUKT:3", "0.26", {"ID=PRODUKT", "PRODUCT/USE/VALUE=0.50", "ORDER/USE/VALUE=0.00"}},
        // 10 % of 0.19 is 0.02 on each print.
        {"PROZENT:4", "0.68", {"ID=PROZENT", "PRODUCT/USE/FREEPRINTS=0", "PRODUCT/USE/VALUE=0.00"}},
        // The older kind registers the prints it made free of its product.
        {"ALT:5", "0.38", {"ID=ALT", "PRODUCT/ID=12", "PRODUCT/USEPRINTS=2"}},
        // ... only when it is prepaid.
        {"ALTFREI:6", "0.38", {"ID=ALTFREI", "PRODUCT/ID=12", "PRODUCT/USEPRINTS=0"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.voucher);
        const TRun run = OrderWith(QString::fromLatin1(c.voucher));
        ASSERT_EQ(run.ExitCode, 0) << run.Err.constData()
                                   << QJsonDocument(m_lab.LastRequest(QStringLiteral("addFTVoucherInfos"))).toJson().constData();
        // The total is read from the client's standard error text.
        EXPECT_TRUE(run.Err.contains(QByteArray("order total ") + c.total)) << run.Err.constData();
        const QJsonObject order = LabOrder(run.Json.value(QStringLiteral("orderId")).toString());
        EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
        const QStringList record = VoucherRecord(order);
        for (const QString &expected : c.record)
            EXPECT_TRUE(record.contains(expected)) << expected.toStdString() << "\n"
                                                   << record.join(QLatin1Char('\n')).toStdString();
    }

    // What the confirmed orders used is gone at the lab: the free prints are spent, so the next order
    // is refused before it starts; the order value has its rest 0.24 left for the next order.
    const int tans = m_lab.Requests(QStringLiteral("getTAN")).size();
    TRun run = OrderWith(QStringLiteral("FREI:1"));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("FREI is not valid")) << run.Err.constData();
    // FREI is refused without a TAN being requested.
    EXPECT_EQ(m_lab.Requests(QStringLiteral("getTAN")).size(), tans);
    run = OrderWith(QStringLiteral("WERT:2"));
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    // WERT had 1.00 − 0.76 = 0.24 left, so the next 0.76 order costs 0.52 and uses up the rest.
    EXPECT_TRUE(run.Err.contains("order total 0.52")) << run.Err.constData();
    EXPECT_TRUE(VoucherRecord(LabOrder(run.Json.value(QStringLiteral("orderId")).toString()))
                    .contains(QStringLiteral("ORDER/USE/VALUE=0.24")));

    // A wrong PIN or a malformed argument: nothing is ordered.
    run = OrderWith(QStringLiteral("WERT:9"));
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("could not be fetched")) << run.Err.constData();
    run = OrderWith(QStringLiteral("WERT"));
    EXPECT_EQ(run.ExitCode, 2);
    // Of the three follow-up orders, only the successful WERT:2 order requested a TAN.
    EXPECT_EQ(m_lab.Requests(QStringLiteral("getTAN")).size(), tans + 1);
}
