// The transmission controller in the process against the lab service: the edge cases of an order
// run with a scripted customer.

#include "LabService_support.h"
#include "ServiceTest_support.h"
#include "TestSupport.h"

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "order/UContingent.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"
#include "service/UHttpClient.h"
#include "service/ULis.h"
#include "service/UNQ4.h"
#include "service/UOrderPreparation.h"
#include "service/UServiceIdentity.h"
#include "service/UTransmissionController.h"
#include "service/UVoucherHooks.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the real controller in-process against a started lab service, with a scripted customer UI.
// Derived fixtures pass extra command-line arguments to the service through the constructor.
class TransmissionController : public ::testing::Test
{
protected:
    explicit TransmissionController(const QStringList &labArguments = {}) : m_lab(labArguments) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        // Both the data centre and the update base URL point at the local lab service.
        m_env.Folders().WriteFile(QStringLiteral("install/locale.inf"),
                                  "[SETTINGS]\r\nVENDORID=4711\r\nCLIENTTYPE=-1\r\nCS_DATACENTER=" +
                                      m_lab.Url().toUtf8() + "\r\n[UPDATE]\r\nAppBaseURL=" + m_lab.Url().toUtf8() +
                                      "\r\n");
        ResetIndividualization();
        // The test CA file is set for the service client here and cleared again in TearDown.
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        // The wait function is replaced by one that returns at once, so any wait routed through it
        // costs no test time.
        NQ4Manager().SetWaitFunction([](int) {});
        // The log is emptied before ResetLogFile, so the log test reads only lines written by its
        // own run.
        m_env.Folders().WriteFile(QStringLiteral("data/logs/logfile.log"), QByteArray());
        ResetLogFile();
        m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"),
                                  "[INFO]\r\nversion=7\r\ncurrency=EUR\r\n\r\n[1]\r\nname=Abzug\r\nid=12\r\n"
                                  "price=0.19\r\npgroup=3\r\nwidth=100\r\nheight=150\r\n");
        TCatalogueEnvironment env = DefaultCatalogueEnvironment();
        env.DeleteExpiredFile = false;
        LoadProductList(0, false, env);
        ResetLisManager();
        m_controller.SetUi(&m_customer);
        // No pause between preparation steps and a no-op reconnect keep the runs short.
        m_controller.PreparationPauseMs = 0;
        m_controller.UploadReconnect = [] {};
        // Customer name, e-mail, payment and shipping fill the order fields the transmission
        // sends.
        m_order.SetValue(QStringLiteral("CustName"), QStringLiteral("Muster"));
        m_order.SetValue(QStringLiteral("CustEmail"), QStringLiteral("erika@example.org"));
        m_order.Payment.Id = QStringLiteral("5");
        m_order.Payment.Name = QStringLiteral("Rechnung");
        m_order.Shipping.Id = QStringLiteral("3");
        m_order.Shipping.Name = QStringLiteral("Post");
    }
    void TearDown() override
    {
        ResetLisManager();
        SetServiceCaFile(QString());
    }

    // Jpeg(i) differs per index and the padding byte is i, so no two picture files share content.
    // m_order.Lines is copied from the list only after the pictures are added.
    void AddPictures(int count)
    {
        QStringList files;
        // padded behind the end marker
        for (int i = 0; i < count; ++i)
            files.append(m_env.Folders().WriteFile(QStringLiteral("pictures/p%1.jpg").arg(i),
                                                   Jpeg(i) + QByteArray(100000, char(i))));
        m_list.AddPictures(files, QStringLiteral("12"), 1, -1, false);
        m_order.Lines = m_list.ConstLines();
    }

    // Request names are listed in the order the lab service received them.
    QStringList RequestNames() const
    {
        QStringList names;
        for (const QJsonValue &r : m_lab.Requests())
            names.append(r.toObject().value(QStringLiteral("request")).toString());
        return names;
    }

    TServiceTestEnvironment m_env;
    TLabService m_lab;
    TRecordingTransmissionUi m_customer;
    TOrderList m_list;
    TTransmissionOrder m_order;
    ::TTransmissionController m_controller;
};

} // namespace

TEST_F(TransmissionController, AFailedContingentDryRunStopsBeforeAnyTan)
{
    AddPictures(1);
    // A failing contingent check must stop the run before the lab is asked for a TAN.
    m_controller.ContingentCheck = [](bool, const TTransmissionOrder &) { return false; };
    const TTransmissionResult r = m_controller.RunOrder(m_order);
    EXPECT_NE(r.State, TTransmissionResult::Confirmed);
    EXPECT_FALSE(RequestNames().contains(QStringLiteral("getTAN")));
}

TEST_F(TransmissionController, AResumeTheServiceRefusesAndTheCustomerDeclinesSendsNothingMore)
{
    AddPictures(1);
    // A TAN and order id the lab does not hold make canResume fail, and the customer is then asked
    // once.
    m_controller.SetResume(QStringLiteral("999999"), QStringLiteral("123"));
    m_customer.answers = {false};
    const TTransmissionResult r = m_controller.RunOrder(m_order);
    EXPECT_EQ(r.State, TTransmissionResult::Cancelled);
    ASSERT_EQ(m_customer.questions.size(), 1);
    EXPECT_EQ(m_customer.questions.first(), ServiceText(23402));
    const QStringList names = RequestNames();
    EXPECT_TRUE(names.contains(QStringLiteral("canResume")));
    // After the refusal and the decline, none of these order requests may reach the lab.
    for (const char *never : {"getTAN", "openOrder", "upload", "cancelOrder", "failureOrder", "confirmOrder"})
        EXPECT_FALSE(names.contains(QLatin1String(never))) << never;
}

TEST_F(TransmissionController, MissingPictureIgnoredIsLeftOutAbortStopsBeforeAnyRequest)
{
    AddPictures(2);
    // The first picture is deleted. Abort makes PerformOrder fail before a single request goes
    // out.
    QFile::remove(m_list.Line(0)->PicturePath);
    m_customer.missing = {ITransmissionUi::MissingAbort};
    EXPECT_FALSE(m_controller.PerformOrder(m_order));
    EXPECT_TRUE(m_lab.Requests().isEmpty());

    // Ignore lets the same order run without the missing picture: one of two files is uploaded.
    m_customer.missing = {ITransmissionUi::MissingIgnore};
    const TTransmissionResult r = m_controller.RunOrder(m_order);
    EXPECT_EQ(r.State, TTransmissionResult::Confirmed);
    EXPECT_EQ(r.Uploaded, 1);
    EXPECT_EQ(m_lab.Requests(QStringLiteral("upload")).size(), 1);
}

TEST_F(TransmissionController, NoResumeOfferAtZeroOrAHundredPercent)
{
    AddPictures(2);
    struct TCase
    {
        const char *rule;
        int percent;
    };
    // The upload fault hits every upload from the start, so nothing is held (0 percent). The
    // addCustomerInfos fault comes after all files are uploaded (100 percent). At neither end may
    // a resume be offered.
    for (const TCase &c : {TCase{"upload status 500", 0}, TCase{"addCustomerInfos status 500", 100}}) {
        SCOPED_TRACE(c.rule);
        // count=5 repeats the fault, which the test assumes outlasts the controller's retries for
        // that request.
        ASSERT_TRUE(m_lab.AddFaults(QString::fromLatin1(c.rule) + QStringLiteral(" count=5\n")));
        m_customer.questions.clear();
        const TTransmissionResult r = m_controller.RunOrder(m_order);
        EXPECT_EQ(r.State, TTransmissionResult::Failed);
        EXPECT_EQ(r.PercentSent, c.percent);
        // No question may mention a percentage, as a resume offer would.
        for (const QString &q : m_customer.questions)
            EXPECT_FALSE(q.contains(QStringLiteral("Prozent"))) << q.toStdString();
    }
    // Each failed run reports one failureOrder, two runs in all.
    EXPECT_EQ(m_lab.Requests(QStringLiteral("failureOrder")).size(), 2);
}

TEST_F(TransmissionController, AFileThatCannotBeSentIsNeverConfirmed)
{
    AddPictures(3);
    // The preparation hands over a file that is gone by the time the upload comes to it.
    struct TLosingPreparation : IOrderPreparation
    {
        QList<TTransmissionFile> Prepare(const QList<const TNodeStructure *> &lines, const QString &,
                                         const std::function<bool(int, int, const QString &)> &) override
        {
            QList<TTransmissionFile> files;
            for (const TNodeStructure *line : lines) {
                TTransmissionFile f;
                f.Path = line->PicturePath;
                f.Line = line;
                files.append(f);
            }
            // The second of three files gets a path that does not exist. The lab then holds 2 of
            // 3: 2 × 100 / 3 = 66 in integer percent, and one file is not held.
            files[1].Path += QStringLiteral(".gone");
            return files;
        }
    } preparation;
    m_controller.SetPreparation(&preparation);
    const TTransmissionResult r = m_controller.RunOrder(m_order);
    EXPECT_EQ(r.State, TTransmissionResult::Resumable) << "the lab holds 2 of 3 files";
    EXPECT_EQ(r.PercentSent, 66);
    EXPECT_EQ(m_controller.NotHeld(), 1);
    EXPECT_TRUE(m_lab.Requests(QStringLiteral("confirmOrder")).isEmpty());
    EXPECT_EQ(m_lab.Requests(QStringLiteral("failureOrder")).size(), 1);
}

TEST_F(TransmissionController, AfterAResumedOrderTheNextOrderGetsATanOfItsOwn)
{
    AddPictures(4);
    // The third and later uploads fail on every attempt of the first run; the customer resumes.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("upload status 500 after=2 count=5\n")));
    m_customer.answers = {true};
    const TTransmissionResult first = m_controller.RunOrder(m_order);
    ASSERT_EQ(first.State, TTransmissionResult::Confirmed) << first.Error.toStdString();
    EXPECT_FALSE(m_controller.Resuming());
    EXPECT_EQ(m_lab.Requests(QStringLiteral("canResume")).size(), 1);

    // Running the same order again must not reuse the resumed TAN or order id. It needs a fresh
    // getTAN and no canResume.
    const TTransmissionResult next = m_controller.RunOrder(m_order);
    ASSERT_EQ(next.State, TTransmissionResult::Confirmed) << next.Error.toStdString();
    EXPECT_NE(next.OrderId, first.OrderId);
    EXPECT_NE(next.Tan, first.Tan);
    EXPECT_EQ(m_lab.Requests(QStringLiteral("canResume")).size(), 1) << "the next order is no resume";
    EXPECT_EQ(m_lab.Requests(QStringLiteral("getTAN")).size(), 2);
}

TEST_F(TransmissionController, ASecondPreparationKeepsTheFilesItWrote)
{
    AddPictures(2);
    const QString folder = m_env.Folders().DataFolder() + QStringLiteral("PCSFiles/");
    // Default settings, the same target folder twice: the second run must not remove files that
    // both runs return.
    TOrderPreparation preparation{TPreparationSettings()};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const QList<TTransmissionFile> files = preparation.Prepare(m_order.Lines, folder, {});
        ASSERT_EQ(files.size(), 2);
        for (const TTransmissionFile &f : files)
            EXPECT_TRUE(QFileInfo(f.Path).isFile()) << f.Path.toStdString();
    }
}

TEST_F(TransmissionController, KeepAlivePingsWhileUploadingAndNoSecretReachesTheLog)
{
    AddPictures(3);
    // Each upload is delayed 400 ms, longer than the 100 ms keep-alive period. Three uploads leave
    // room for at least two heartBeat requests.
    m_controller.KeepAliveStepMs = 20; // the service's 5 steps: 100 ms
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("upload delay 400\n")));
    // Card number and security code are set so the log can be searched for them afterwards.
    m_order.Payment.Card = true;
    m_order.Payment.CardNumber = QStringLiteral("4111111111111111");
    m_order.Payment.Csc = QStringLiteral("737");
    const TTransmissionResult r = m_controller.RunOrder(m_order);
    EXPECT_EQ(r.State, TTransmissionResult::Confirmed);
    EXPECT_GE(m_lab.Requests(QStringLiteral("heartBeat")).size(), 2);
    // The heartbeat URL carries the run's TAN, yet the log may only show that URL without the TAN.
    EXPECT_TRUE(m_controller.HeartbeatUrl().contains(QStringLiteral("tan=") + r.Tan));
    QFile log(m_env.Folders().DataFolder() + QStringLiteral("logs/logfile.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("heartBeat.php")) << "the heartbeat URL is logged (masked)";
    EXPECT_FALSE(text.contains(r.Tan.toUtf8()));
    EXPECT_FALSE(text.contains("4111111111111111"));
}

TEST_F(TransmissionController, AbortDuringTheUploadCancelsAtOnce)
{
    AddPictures(2);
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("upload delay 20000\n")));
    // The customer aborts at the first progress report with bytes sent.
    struct TAbortOnUpload : TRecordingTransmissionUi
    {
        ::TTransmissionController *controller = nullptr;
        // The 20-second upload delay means a finished run under 15 s shows the abort did not wait
        // for the upload's answer.
        void ByteProgress(qint64 done, qint64) override
        {
            if (done > 0)
                controller->Abort();
        }
    } customer;
    customer.controller = &m_controller;
    m_controller.SetUi(&customer);
    QElapsedTimer timer;
    timer.start();
    const TTransmissionResult r = m_controller.RunOrder(m_order);
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_EQ(r.State, TTransmissionResult::Cancelled);
    // An abort sends exactly one cancelOrder and never confirms.
    EXPECT_EQ(m_lab.Requests(QStringLiteral("cancelOrder")).size(), 1);
    EXPECT_TRUE(m_lab.Requests(QStringLiteral("confirmOrder")).isEmpty());
}

namespace {

// Contingent mode with the order hooks the window installs: the test dealer plus one product line whose
// contingent leaves 5 prints of "12" free.
class ContingentOrder : public TransmissionController
{
protected:
    // The lab service is started with a dealer folder holding the product line written below.
    ContingentOrder() : TransmissionController({QStringLiteral("--dealer"), MakeDealer()}) {}
    static QString MakeDealer()
    {
        // The static directory lives for the whole test program. QFile::copy leaves existing files
        // alone, so after the first fixture only productlines.xml is rewritten here.
        static QTemporaryDir dealer;
        const QDir source(SourcePath(QStringLiteral("tests/labservice/data/dealer")));
        for (const QString &name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), dealer.filePath(name));
        QFile file(dealer.filePath(QStringLiteral("productlines.xml")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("<DATA><ProductLines><ProductLine><ID>7</ID><Name>Verein</Name><ContingentList><Contingent>"
                       "<ID>701</ID><Available>20</Available><Product>12</Product><Customer><Free>5</Free></Customer>"
                       "</Contingent></ContingentList></ProductLine></ProductLines></DATA>");
        return dealer.path();
    }
    void SetUp() override
    {
        TransmissionController::SetUp();
        ProductLines().SetContingentMode(true);
        ASSERT_EQ(Free(), 5);
        ProductLines().SetCurrentLine(7);
        InstallOrderHooks(m_controller, nullptr, {});
    }
    void TearDown() override
    {
        ResetProductLines();
        TransmissionController::TearDown();
    }
    // What the lab leaves free of the line's contingent now.
    int Free()
    {
        ProductLines().LoadProductLines(
            [] { return NQ4Manager().getProductlines(QStringLiteral("4711"), QString(), QString(), QString()); },
            [](int n) { return QString::number(n); }, nullptr);
        const TProductLineDefinition *line = ProductLines().FindLine(7);
        const TContingent *contingent = line ? line->Contingents.ForProduct(12) : nullptr;
        return contingent ? int(contingent->Free) : -1;
    }
};

} // namespace

TEST_F(ContingentOrder, TheLabRefusingTheDryRunStopsTheOrderBeforeAnyTan)
{
    // Six prints exceed the five free, so the lab refuses the dry run. No TAN is fetched and
    // nothing is booked.
    AddPictures(6);
    const TTransmissionResult r = m_controller.RunOrder(m_order);
    EXPECT_NE(r.State, TTransmissionResult::Confirmed);
    const QStringList names = RequestNames();
    EXPECT_TRUE(names.contains(QStringLiteral("callContingent")));
    EXPECT_FALSE(names.contains(QStringLiteral("getTAN")));
    EXPECT_EQ(Free(), 5);
}

TEST_F(ContingentOrder, AResumedOrderLowersTheContingentOnceAfterItsConfirmation)
{
    AddPictures(4);
    // The third and later uploads fail on every attempt: the order stops at half and may be resumed.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("upload status 500 after=2 count=5\n")));
    TTransmissionResult r = m_controller.RunOrder(m_order);
    ASSERT_EQ(r.State, TTransmissionResult::Resumable) << r.Error.toStdString();
    // Nothing is booked before the order is confirmed.
    EXPECT_EQ(Free(), 5);

    // The resume uses the TAN and order id of the interrupted run.
    m_controller.SetResume(r.Tan, r.OrderId);
    r = m_controller.RunOrder(m_order);
    ASSERT_EQ(r.State, TTransmissionResult::Confirmed) << r.Error.toStdString();
    // The four confirmed prints lower the free count from 5 to 1.
    EXPECT_EQ(Free(), 1);
    // A booking sent again for the same order (a run that did not see the answer) books nothing more.
    EXPECT_TRUE(m_controller.ContingentCheck(false, m_order));
    EXPECT_EQ(Free(), 1);
    int bookings = 0;
    for (const QJsonValue &request : m_lab.Requests(QStringLiteral("callContingent")))
        bookings += request.toObject().value(QStringLiteral("xml")).toString().contains(
            QStringLiteral("<DRYRUN>0</DRYRUN>"));
    // Two real bookings reached the lab, the confirmation's and the repeat, yet Free dropped only
    // once.
    EXPECT_EQ(bookings, 2);
}

// "Bild 1 von 3 wird vorbereitet - ()" for a photo book, and in English every count the same.
TEST(PreparationStatus, CountsInOrderAndNamesOnlyARealPicture)
{
    // The two counts fill the %d placeholders in order. Only a non-empty path adds " - (name)",
    // using the file name without its folder.
    const struct
    {
        const char *text, *picture, *expected;
    } cases[] = {
        {"Bild %d von %d wird vorbereitet", "/tmp/x/IMG_1.JPG", "Bild 1 von 3 wird vorbereitet - (IMG_1.JPG)"},
        {"Bild %d von %d wird vorbereitet", "", "Bild 1 von 3 wird vorbereitet"},
        {"Preparing picture %d of %d", "/tmp/x/b.png", "Preparing picture 1 of 3 - (b.png)"},
        {"Preparing picture %d of %d", "", "Preparing picture 1 of 3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PreparationStatus(QString::fromLatin1(c.text), 1, 3, QString::fromLatin1(c.picture)),
                  QString::fromLatin1(c.expected));
}
