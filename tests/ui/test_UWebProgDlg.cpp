// The update dialog against kivo-labd: the run works off the interface thread (the window keeps
// painting, the window's hooks run on its thread), the marks show each step, Cancel stops it; the
// shop choice before dealer prices.

#include "service/LabService_support.h"

#include "TestFolders.h"
#include "TestSupport.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "platform/URegistry.h"
#include "service/UConnectivity.h"
#include "service/UHttpClient.h"
#include "service/UInternetConnectThread.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "service/UServiceIdentity.h"
#include "ui/UOWChooseShop.h"
#include "ui/UWebProgDlg.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers true on every call; SetUp hands it to Connectivity, so each test runs as if the machine
// were online.
struct TOnline : INetworkState
{
    bool HasConnection() override { return true; }
};

class WebProgDlgTest : public ::testing::Test
{
protected:
    // The lab service starts with the demo dealer data and the vendor id KIVODEMO, which matches
    // the VENDORID that SetUp writes into install/locale.inf.
    WebProgDlgTest()
        : m_lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo")), QStringLiteral("--vendor-id"),
                 QStringLiteral("KIVODEMO")})
    {}
    void SetUp() override
    {
        // If the lab service did not start, the test stops here and prints the service's log, so
        // no test body runs without a service to talk to.
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        // Every shared singleton is reset before each test so that settings, certificates,
        // connectivity, registry and languages left by an earlier test do not carry into this one.
        ResetIndividualization();
        ResetNQ4Manager();
        ResetSSLManager();
        ResetConnectivity();
        ResetRegistry();
        ResetLanguages();
        // KIVO_DATACENTER holds the lab service's URL for the length of one test; TearDown unsets
        // it.
        qputenv("KIVO_DATACENTER", m_lab.Url().toUtf8());
        m_folders.WriteFile(QStringLiteral("install/locale.inf"),
                            "[SETTINGS]\r\nVENDORID=KIVODEMO\r\nCLIENTTYPE=1\r\n");
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        // m_online is a member of the fixture, so the pointer given to Connectivity stays valid
        // until TearDown resets Connectivity.
        Connectivity().SetNetworkState(&m_online);
    }
    void TearDown() override
    {
        qunsetenv("KIVO_DATACENTER");
        SetServiceCaFile(QString());
        ResetConnectivity();
        ResetIndividualization();
        ResetNQ4Manager();
        ResetSSLManager();
    }
    // Runs the dialog modally until it ends (or the time is up) and answers its result code.
    int Exec(TWebProgDlg &dialog)
    {
        // The guard ends a dialog that never closes itself with -1 after m_timeout, so a stalled
        // run fails the result check instead of blocking the test. The dialog is the context of
        // the connection, so the lambda goes away with the dialog.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &dialog, [&] { dialog.done(-1); });
        guard.start(m_timeout);
        // exec runs a local event loop, and that loop is what lets the tests' own timers (ticker,
        // poll, customer) fire while the dialog is open.
        return dialog.exec();
    }

    TTestFolders m_folders;
    TLabService m_lab;
    TOnline m_online;
    // The time is in milliseconds, so 60000 gives each run one minute before the guard closes it
    // with -1.
    int m_timeout = 60000;
};

} // namespace

TEST_F(WebProgDlgTest, RunsOffTheInterfaceThreadAndClosesWhenDone)
{
    TWebProgDlg dialog;
    QStringList errors;
    // The first callback collects error texts for the check after the run; the second answers
    // every question with false.
    dialog.SetMessages([&](const QString &text) { errors.append(text); }, [](const QString &) { return false; });
    int reloads = 0;
    bool hooksOnUiThread = true;
    TUpdateHooks hooks;
    // Returns -1 until ReloadProducts has run and 1 afterwards. The &= keeps hooksOnUiThread false
    // once any call came from another thread.
    hooks.CurrentProductVersion = [&] {
        hooksOnUiThread &= QThread::currentThread() == qApp->thread();
        return reloads > 0 ? 1 : -1;
    };
    hooks.ReloadProducts = [&] {
        hooksOnUiThread &= QThread::currentThread() == qApp->thread();
        ++reloads;
        return TProductReload();
    };
    dialog.SetHooks(hooks);
    // The interface thread keeps working while the run waits for the service.
    int ticks = 0;
    QTimer ticker;
    // The ticker fires every 5 ms on the interface thread. More than 5 ticks at the end shows that
    // the event loop kept running while the run waited for the service.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    int finished = 0;
    // Counts the RunFinished emissions so the test can require exactly one.
    QObject::connect(&dialog, &TWebProgDlg::RunFinished, [&] { ++finished; });

    // Accepted, not the guard's -1, shows that the dialog closed itself after the run.
    EXPECT_EQ(Exec(dialog), QDialog::Accepted);
    ASSERT_EQ(finished, 1);
    EXPECT_EQ(dialog.Result().Outcome, TUpdateRunResult::Succeeded) << dialog.Result().FailureReason.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(hooksOnUiThread);
    EXPECT_GT(ticks, 5);
    EXPECT_EQ(dialog.OverallBar()->value(), 20);
    // Every step must end Done except DealerList, which is Skipped here. No VendorId is set in
    // this test, unlike the dealer tests, where the same step ends Done. The trailing << s names
    // the step index that failed.
    for (int s = 0; s < int(TUpdateStep::Count); ++s) {
        const TUpdateMark expected = TUpdateStep(s) == TUpdateStep::DealerList ? TUpdateMark::Skipped : TUpdateMark::Done;
        EXPECT_EQ(dialog.StepMark(TUpdateStep(s))->property("mark").toInt(), int(expected)) << s;
    }
    EXPECT_FALSE(dialog.InstallButton()->isVisible());
}

TEST_F(WebProgDlgTest, CancelStopsTheRun)
{
    // The fault delays the service's getClientVersionInfo answer by 1500, which keeps the
    // ClientVersion step Busy long enough for the 10 ms poll to see it.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getClientVersionInfo delay 1500")));
    TWebProgDlg dialog;
    dialog.SetMessages([](const QString &) {}, [](const QString &) { return false; });
    // Cancel as soon as the versions are known.
    QTimer poll;
    // While the step is Busy, Close must be disabled. Cancel is clicked once, because the poll
    // stops itself right after the click.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dialog.StepMark(TUpdateStep::ClientVersion)->property("mark").toInt() == int(TUpdateMark::Busy)) {
            EXPECT_FALSE(dialog.CloseButton()->isEnabled());
            dialog.CancelButton()->click();
            poll.stop();
        }
    });
    poll.start(10);
    // Rejected, not the guard's -1, shows that Cancel ended the dialog on its own.
    EXPECT_EQ(Exec(dialog), QDialog::Rejected);
    EXPECT_EQ(dialog.Result().Outcome, TUpdateRunResult::Cancelled);
    // ProductList keeps the mark None, so the run never reached it after the cancel.
    EXPECT_EQ(dialog.StepMark(TUpdateStep::ProductList)->property("mark").toInt(), int(TUpdateMark::None));
}

TEST_F(WebProgDlgTest, OffersTheProgramUpdateWithItsHistory)
{
    TWebProgDlg dialog;
    dialog.SetMessages([](const QString &) {}, [](const QString &) { return false; });
    TUpdateHooks hooks;
    hooks.ProgramVersion = [] { return qMakePair(0, 0); }; // older than the dealer's 0.1
    dialog.SetHooks(hooks);
    // Once the run finishes, a single shot 1.5 s later ends the dialog with -1. The dialog stays
    // open while it offers the install, so without this shot the test would wait for the guard's
    // minute.
    QObject::connect(&dialog, &TWebProgDlg::RunFinished, &dialog, [&] { QTimer::singleShot(1500, &dialog, [&] { dialog.done(-1); }); });
    EXPECT_EQ(Exec(dialog), -1) << "the dialog stays open with the program update offered";
    EXPECT_EQ(dialog.Result().Outcome, TUpdateRunResult::Succeeded);
    EXPECT_TRUE(dialog.Result().ProgramUpdateAvailable);
    // isVisibleTo(&dialog) looks at visibility relative to the dialog, which still holds after
    // done() has hidden the dialog itself.
    EXPECT_TRUE(dialog.InstallButton()->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.HistoryButton()->isVisibleTo(&dialog));
    // The history holds the newer entry 0.2 and leaves out 0.0, the version that ProgramVersion
    // reports.
    EXPECT_TRUE(dialog.HistoryText().contains(QStringLiteral("Version 0.2")));
    EXPECT_FALSE(dialog.HistoryText().contains(QStringLiteral("Version 0.0")));
}

// A storefront whose prices depend on the dealer: the dialog explains, shows the shop choice over
// the fresh dealer file, and the customer's shop decides the prices that come.
TEST_F(WebProgDlgTest, AsksForTheDealerBeforeItsPrices)
{
    ResetUserSettings();
    // The scope guard resets the user settings however the test ends, so the KIVODEMO-AT vendor id
    // set below cannot leak into other tests.
    const TScopeGuard restoreSettings([] { ResetUserSettings(); });
    UserSettings().Set(TUserSetting::VendorId, QStringLiteral("KIVODEMO-AT"));
    TWebProgDlg dialog;
    QStringList errors;
    dialog.SetMessages([&](const QString &text) { errors.append(text); }, [](const QString &) { return false; });
    dialog.SetHooks(TUpdateHooks());
    // The customer: reads the explanation, looks for Linz and confirms it.
    QStringList seen;
    QStringList shopsShown;
    QStringList statusWhileChoosing;
    QTimer customer;
    // Every 20 ms the customer looks at the active modal widget. If there is none, or only the
    // update dialog, there is nothing to answer yet. Otherwise the status text is recorded, so the
    // last entry is the status shown during the last modal.
    QObject::connect(&customer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == &dialog)
            return;
        statusWhileChoosing.append(dialog.StatusText());
        // The explanation box is found by its object name. Accepting it lets the run go on to the
        // shop form.
        if (auto *box = qobject_cast<QMessageBox *>(modal); box && box->objectName() == QLatin1String("DealerExplanation")) {
            seen.append(box->text());
            box->accept();
        } else if (auto *form = qobject_cast<TChooseShopForm *>(modal)) {
            // The shop list is recorded before the search, so the check below sees every shop
            // offered, not only the ones that match "lin".
            for (const TShop &shop : form->Shops())
                shopsShown.append(shop.Name);
            form->CitySearch()->setText(QStringLiteral("lin"));
            form->FindCityClicked();
            form->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
        }
    });
    customer.start(20);

    EXPECT_EQ(Exec(dialog), QDialog::Accepted);
    // The customer stops before the checks so it cannot act on a modal widget that opens later.
    customer.stop();
    EXPECT_EQ(dialog.Result().Outcome, TUpdateRunResult::Succeeded) << dialog.Result().FailureReason.toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(seen.size(), 1);
    ASSERT_FALSE(statusWhileChoosing.isEmpty());
    EXPECT_EQ(statusWhileChoosing.last(), ServiceText(13012)) << "the status line names the dealer step";
    EXPECT_EQ(shopsShown, (QStringList{QStringLiteral("Foto Demo Wien Innere Stadt"), QStringLiteral("Foto Demo Linz"),
                                       QStringLiteral("Foto Demo Graz")}));
    // 0 is the default for a missing key, so 23 shows that the chosen shop was saved under
    // Adress/ShopID.
    EXPECT_EQ(Registry().ReadInteger(QStringLiteral("Adress"), QStringLiteral("ShopID"), 0), 23);
    EXPECT_EQ(dialog.StepMark(TUpdateStep::DealerList)->property("mark").toInt(), int(TUpdateMark::Done));
    // The getProducts request sent after the choice must carry the shop's id as PICKUPID, which
    // ties the customer's choice to the prices that were requested.
    EXPECT_TRUE(m_lab.LastRequest(QStringLiteral("getProducts"))
                    .value(QStringLiteral("xml"))
                    .toString()
                    .contains(QStringLiteral("<PICKUPID>23</PICKUPID>")));
    // On failure, left(200) prints only the start of the prices file.
    const QByteArray prices = ReadFileBytes(m_folders.DataFolder() + QStringLiteral("net/Formate.inf"));
    EXPECT_TRUE(prices.contains("shopname=Foto Demo Wien")) << prices.left(200).toStdString();
}

TEST_F(WebProgDlgTest, CancelledShopChoiceKeepsTheOldPrices)
{
    ResetUserSettings();
    const TScopeGuard restoreSettings([] { ResetUserSettings(); });
    UserSettings().Set(TUserSetting::VendorId, QStringLiteral("KIVODEMO-AT"));
    Registry().WriteInteger(QStringLiteral("Start"), QStringLiteral("ProductUseCase"), 1); // no explanation
    // An old prices file with version 0. The last check requires it byte for byte unchanged after
    // the cancelled choice.
    const QString list = m_folders.WriteFile(QStringLiteral("data/net/Formate.inf"), "[INFO]\r\nversion=0\r\n");
    TWebProgDlg dialog;
    dialog.SetMessages([](const QString &) {}, [](const QString &) { return false; });
    dialog.SetHooks(TUpdateHooks());
    int forms = 0;
    QTimer customer;
    // Cancel is clicked on every shop form that appears. forms counts them, so a count of 1 shows
    // that the form was offered once and not opened again.
    QObject::connect(&customer, &QTimer::timeout, [&] {
        if (auto *form = qobject_cast<TChooseShopForm *>(QApplication::activeModalWidget())) {
            ++forms;
            form->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
        }
    });
    customer.start(20);

    EXPECT_EQ(Exec(dialog), QDialog::Rejected);
    customer.stop();
    EXPECT_EQ(forms, 1);
    EXPECT_EQ(dialog.Result().Outcome, TUpdateRunResult::Cancelled);
    // The cancelled choice marks DealerList Failed, while the run as a whole counts as Cancelled.
    EXPECT_EQ(dialog.StepMark(TUpdateStep::DealerList)->property("mark").toInt(), int(TUpdateMark::Failed));
    EXPECT_EQ(ReadFileBytes(list), QByteArray("[INFO]\r\nversion=0\r\n"));
}
