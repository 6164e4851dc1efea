// The update run against kivo-labd serving the demo dealer: what it downloads, what it keeps when an
// answer is bad, where it stops, and the names from the service it refuses.

#include "TestSupport.h"

#include "LabService_support.h"
#include "ServiceTest_support.h"

#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UUserSettings.h"
#include "platform/UPaths.h"
#include "service/UHttpClient.h"
#include "service/UInternetConnectThread.h"
#include "service/UConnectivity.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "service/UUpdateCheck.h"
#include "service/UUpdateRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The same vendor id goes to the lab through --vendor-id and into the environment as VENDORID;
// SentVendor checks which vendor a request carried.
const QString kDemoVendor = QStringLiteral("KIVODEMO");

// Reports a connection no matter what, so the Connect step in StopRules fails only because of the
// closed port.
struct TOnline : INetworkState
{
    bool HasConnection() override { return true; }
};

// Keeps the last mark of each step, every error text in order and the last progress position, for
// the tests to compare.
struct TRecordingView : IUpdateView
{
    QMap<TUpdateStep, TUpdateMark> marks;
    QStringList errors;
    int lastProgress = 0;
    void StepMark(TUpdateStep step, TUpdateMark mark) override { marks[step] = mark; }
    // Only the position is kept; after a full run it is 20.
    void Progress(int position, int) override { lastProgress = position; }
    void ShowError(const QString &text) override { errors.append(text); }
};

// Gives empty bytes when the file cannot be opened, so a missing file compares as empty content.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The fatal assertion returns only from this helper; the calling test goes on but is already
// marked failed.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Reads the version key through ReadKeyValues; an absent key gives -1, and non-numeric text gives
// 0 through toInt. A file holding "[INFO]" and "version=1" gives 1.
int IniVersion(const QString &path)
{
    return TUpdateRun::ReadKeyValues(path).value(QStringLiteral("version"), QStringLiteral("-1")).toInt();
}

class UpdateRunTest : public ::testing::Test
{
protected:
    // Each test starts the lab with the demo dealer from the source tree and the demo vendor.
    UpdateRunTest()
        : m_lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo")), QStringLiteral("--vendor-id"),
                 kDemoVendor})
    {}
    void SetUp() override
    {
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        // The environment and the KIVO_DATACENTER variable must point at the lab before any run.
        Point(m_lab);
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        Connectivity().SetNetworkState(&m_online);
        // The window's side: the loaded list's version, the product reload.
        m_hooks.CurrentProductVersion = [this] { return m_productVersion; };
        m_hooks.ReloadProducts = [this] {
            ++m_reloads;
            // After a reload the downloaded Formate.inf's version becomes the loaded one, so a
            // later run finds its list current; m_reload decides what the reload reports.
            m_productVersion = IniVersion(Net(QStringLiteral("Formate.inf")));
            return m_reload;
        };
    }
    // Point sets KIVO_DATACENTER, so it is cleared for later tests in the same process.
    void TearDown() override { qunsetenv("KIVO_DATACENTER"); }
    // The dealer's own locale.inf names another address; the environment wins over it.
    void Point(const TLabService &lab)
    {
        qputenv("KIVO_DATACENTER", lab.Url().toUtf8());
        m_env.Configure({QStringLiteral("VENDORID=") + kDemoVendor, QStringLiteral("CLIENTTYPE=1"),
                         QStringLiteral("CS_DATACENTER=") + lab.Url()});
        // Reset after the address changes, so the SSL manager starts over for the lab now pointed
        // at.
        ResetSSLManager();
    }
    // DataFolder is joined without a separator, so it ends with one.
    QString Net(const QString &name) { return m_env.Folders().DataFolder() + QStringLiteral("net/") + name; }
    QString Data(const QString &name) { return m_env.Folders().DataFolder() + name; }
    // Each call makes a new run on the shared hooks; m_reloads and m_productVersion carry over
    // from run to run.
    TUpdateRunResult Run(TRecordingView &view)
    {
        TUpdateRun run(view, m_hooks);
        return run.Run();
    }

    // Declared before m_lab, so the environment is built first and destroyed last.
    TServiceTestEnvironment m_env;
    TLabService m_lab;
    TOnline m_online;
    TUpdateHooks m_hooks;
    // -1 stands for no product list loaded, so the first run always takes the list.
    int m_productVersion = -1;
    int m_reloads = 0;
    // Default-constructed for most tests; StopRules replaces it per case.
    TProductReload m_reload;
};

} // namespace

TEST_F(UpdateRunTest, FullRunBringsEveryFileAndASecondRunChangesNothing)
{
    TRecordingView view;
    // Starting from empty folders, the first run fetches every list and file of the demo dealer.
    const TUpdateRunResult first = Run(view);
    ASSERT_EQ(first.Outcome, TUpdateRunResult::Succeeded) << first.FailureReason.toStdString();
    EXPECT_EQ(view.lastProgress, 20);
    EXPECT_TRUE(view.errors.isEmpty()) << view.errors.join(QLatin1Char('|')).toStdString();
    for (const QString &file :
         {Net(QStringLiteral("Formate.inf")), Net(QStringLiteral("Fees.xml")), Net(QStringLiteral("lang.def")),
          Net(QStringLiteral("langs.xml")), Net(QStringLiteral("land.xml")), Net(QStringLiteral("clientconfig.xml")),
          Net(QStringLiteral("locale.inf")), Data(QStringLiteral("text/agb.html")),
          Data(QStringLiteral("files/img/dealerlogo.jpg")), Data(QStringLiteral("files/img/banner.jpg")),
          Data(QStringLiteral("files/hilfe/versand.html")), Data(QStringLiteral("History.txt"))})
        EXPECT_TRUE(first.Changed.contains(file)) << file.toStdString() << " in " << first.Changed.join(' ').toStdString();
    EXPECT_EQ(ReadFile(Net(QStringLiteral("Formate.inf"))), ReadFile(SourcePath(QStringLiteral("data/demo/Formate.inf"))));
    EXPECT_EQ(ReadFile(Data(QStringLiteral("files/hilfe/versand.html"))),
              ReadFile(SourcePath(QStringLiteral("data/demo/files/hilfe/versand.html"))));
    // "$SELF/" in the dealer's Update.inf led to this lab.
    EXPECT_TRUE(ReadFile(Data(QStringLiteral("History.txt"))).contains("Version 0.2"));
    // Exactly one reload for the one new product list.
    EXPECT_EQ(m_reloads, 1);
    EXPECT_EQ(view.marks.value(TUpdateStep::ProductList), TUpdateMark::Done);
    EXPECT_EQ(view.marks.value(TUpdateStep::DealerList), TUpdateMark::Skipped); // no dealer prices
    EXPECT_FALSE(first.ProgramUpdateAvailable);

    // Request counts before the second run, so that run's own requests can be counted.
    const qsizetype productRequests = m_lab.Requests(QStringLiteral("getProducts")).size();
    const qsizetype fileRequests = m_lab.Requests(QStringLiteral("getAdditionalFiles")).size();
    TRecordingView again;
    const TUpdateRunResult second = Run(again);
    ASSERT_EQ(second.Outcome, TUpdateRunResult::Succeeded) << second.FailureReason.toStdString();
    // Nothing changed on the service, so a second run writes no file.
    EXPECT_TRUE(second.Changed.isEmpty()) << second.Changed.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(m_reloads, 1) << "the products were reloaded without a new list";
    // The product list is Skipped because its version equals the loaded one.
    EXPECT_EQ(again.marks.value(TUpdateStep::ProductList), TUpdateMark::Skipped);
    // Only the INFO flags list; the additional files whose MD5 matches are not fetched again.
    EXPECT_EQ(m_lab.Requests(QStringLiteral("getProducts")).size(), productRequests + 1);
    EXPECT_EQ(m_lab.Requests(QStringLiteral("getAdditionalFiles")).size(), fileRequests + 1);

    // Forced (another dealer or product line): the lists come again.
    TRecordingView forcedView;
    // SetForced must be called before Run.
    TUpdateRun forced(forcedView, m_hooks);
    forced.SetForced(true);
    EXPECT_EQ(forced.Run().Outcome, TUpdateRunResult::Succeeded);
    // A forced run reloads the products although the version is unchanged.
    EXPECT_EQ(m_reloads, 2);
    EXPECT_EQ(forcedView.marks.value(TUpdateStep::DealerList), TUpdateMark::Done);
}

// Each case breaks one answer of the config step; the file it writes must keep its old content and
// the run must fail at ConfigFiles.
TEST_F(UpdateRunTest, BadAnswersKeepTheOldFile)
{
    const struct
    {
        const char *rule;
        const char *file; // below the data folder
        bool zipLimit;
    } cases[] = {
        {"getLangDef http 404", "net/lang.def", false},
        {"getLangDef http 500", "net/lang.def", false},
        {"getLangDef drop 20", "net/lang.def", false},
        {"getTermsAndConditions drop 10", "text/agb.html", false},
        {"getFEEs answer <html>Wartungsarbeiten</html>", "net/Fees.xml", false},
        {"getStorefrontSettings drop 5", "net/clientconfig.xml", false},
        {"", "net/clientconfig.xml", true}, // a zipped answer that unpacks to more than allowed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        // The file is given known content, so after the failed run its bytes can be compared.
        QFile::remove(Data(QString::fromLatin1(c.file)));
        WriteFile(Data(QString::fromLatin1(c.file)), "old content");
        // A new lab per case, so a fault rule from the previous case is not still in effect; Point
        // moves the environment to it.
        TLabService lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo")),
                         QStringLiteral("--vendor-id"), kDemoVendor});
        ASSERT_TRUE(lab.Started());
        Point(lab);
        // An empty rule adds no fault; the zip case fails through its limits instead.
        if (*c.rule) {
            ASSERT_TRUE(lab.AddFaults(QString::fromLatin1(c.rule)));
        }
        if (c.zipLimit)
            NQ4Manager().SetZipLimits(TZipLimits{100, 200, 1});
        TRecordingView view;
        const TUpdateRunResult result = Run(view);
        // The limits are restored straight after the run, before any expectation that could end
        // the test, so later cases and tests use the defaults.
        NQ4Manager().SetZipLimits(TZipLimits());
        EXPECT_EQ(result.Outcome, TUpdateRunResult::Failed);
        EXPECT_EQ(result.FailedStep, TUpdateStep::ConfigFiles);
        EXPECT_EQ(ReadFile(Data(QString::fromLatin1(c.file))), QByteArray("old content"));
        EXPECT_EQ(view.errors.size(), 1); // text 21375
        // m_reloads is never reset in the loop, so no case may reload the products.
        EXPECT_EQ(m_reloads, 0);
    }
}

// Each case stops the run at one step; the outcome, the failed step, the number of messages shown
// and that no later step was marked are all checked.
TEST_F(UpdateRunTest, StopRules)
{
    const struct
    {
        const char *name;
        const char *rule;
        TProductReload reload;
        TUpdateRunResult::TOutcome outcome;
        TUpdateStep failedStep;
        int errors; // messages shown
    } cases[] = {
        {"no version info", "getClientVersionInfo http 404", {}, TUpdateRunResult::Failed, TUpdateStep::ClientVersion, 2},
        {"no product version", "getProductListVersion http 500", {}, TUpdateRunResult::Failed, TUpdateStep::Versions, 1},
        {"no dealer version", "getPickupListVersion drop 3", {}, TUpdateRunResult::Failed, TUpdateStep::Versions, 1},
        {"contingent used up", "", {true, true, {}}, TUpdateRunResult::Aborted, TUpdateStep::ProductList, 0},
        {"no print format", "", {false, false, {}}, TUpdateRunResult::Failed, TUpdateStep::ProductList, 1},
        {"reload error", "", {false, true, QStringLiteral("kaputt")}, TUpdateRunResult::Failed, TUpdateStep::ProductList, 2},
        {"product list cut off", "getProducts drop 30 after=1", {}, TUpdateRunResult::Failed, TUpdateStep::ProductList, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TLabService lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo")),
                         QStringLiteral("--vendor-id"), kDemoVendor});
        ASSERT_TRUE(lab.Started());
        Point(lab);
        if (*c.rule) {
            ASSERT_TRUE(lab.AddFaults(QString::fromLatin1(c.rule)));
        }
        // The loaded version is set back to -1, so each run reaches the product list step again
        // rather than skipping it after an earlier case's reload.
        m_productVersion = -1;
        // The reload result each product list case returns from the hook.
        m_reload = c.reload;
        TRecordingView view;
        const TUpdateRunResult result = Run(view);
        EXPECT_EQ(result.Outcome, c.outcome);
        EXPECT_EQ(result.FailedStep, c.failedStep);
        // The failed step is marked Failed even when the outcome is Aborted.
        EXPECT_EQ(view.marks.value(c.failedStep), TUpdateMark::Failed);
        // The count differs by case, from none for the used-up contingent to two for a missing
        // version info or a reload error.
        EXPECT_EQ(view.errors.size(), c.errors) << view.errors.join(QLatin1Char('|')).toStdString();
        // Nothing after the failed step ran.
        for (int s = int(c.failedStep) + 1; s < int(TUpdateStep::Count); ++s)
            EXPECT_EQ(view.marks.value(TUpdateStep(s)), TUpdateMark::None) << s;
    }

    // Offline: the run stops before any request.
    qputenv("KIVO_DATACENTER", QStringLiteral("https://127.0.0.1:%1/").arg(ClosedPort()).toUtf8());
    // Reset after the address changes, and the closed port makes Connect the failed step.
    ResetIndividualization();
    TRecordingView view;
    EXPECT_EQ(Run(view).FailedStep, TUpdateStep::Connect);
}

// Every entry names ID 1 with an MD5 of 0, which no downloaded file matches, so every name that
// passed would be fetched and written.
TEST_F(UpdateRunTest, AdditionalFileNamesStayInTheirFolder)
{
    // The list names hostile files; ID 1 is a real file of the dealer, so a name that passes would
    // be written.
    QString list = QStringLiteral("<DATA><STATUS><CODE>0</CODE></STATUS><FILES>");
    // Parent steps, an absolute path, a drive prefix, a backslash and a path climbing out through
    // ".." are refused; only ok/good.txt may be written.
    const QStringList names = {QStringLiteral("../evil.txt"), QStringLiteral("/tmp/evil.txt"),
                               QStringLiteral("C:evil.txt"),  QStringLiteral("sub\\evil.txt"),
                               QStringLiteral("a/../../evil.txt"), QStringLiteral("ok/good.txt")};
    for (const QString &name : names)
        list += QStringLiteral("<FILE><ID>1</ID><NAME>%1</NAME><MD5>0</MD5></FILE>").arg(name);
    list += QStringLiteral("</FILES></DATA>");
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getAdditionalFiles answer ") + list + QStringLiteral(" count=1")));
    TRecordingView view;
    const TUpdateRunResult result = Run(view);
    ASSERT_EQ(result.Outcome, TUpdateRunResult::Succeeded) << result.FailureReason.toStdString();
    // ok/good.txt gets the content of ID 1, which is versand.html, below the files folder.
    EXPECT_EQ(ReadFile(Data(QStringLiteral("files/ok/good.txt"))),
              ReadFile(SourcePath(QStringLiteral("data/demo/files/hilfe/versand.html"))));
    EXPECT_FALSE(QFileInfo::exists(Data(QStringLiteral("evil.txt"))));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil.txt")));
    EXPECT_FALSE(QFileInfo::exists(Data(QStringLiteral("files/sub\\evil.txt"))));
    EXPECT_FALSE(QFileInfo::exists(Data(QStringLiteral("files/C:evil.txt"))));
}

// ConfinedPath returns an empty string for a refused name, and otherwise a path below base.
TEST(UpdateFiles, ConfinedPath)
{
    TTestFolders folders;
    const QString base = folders.DataFolder() + QStringLiteral("files/");
    QDir().mkpath(base + QStringLiteral("sub"));
    // A link inside the folder that leads out of it.
    QFile::link(folders.DataFolder(), base + QStringLiteral("out"));
    // Besides names that leave the folder, empty names, empty segments "a//b", "./a" and a newline
    // are refused; "new/deeper/c.txt" passes although its folders do not exist yet.
    const struct
    {
        const char *name;
        bool allowed;
    } cases[] = {
        {"a.html", true},       {"sub/b.png", true},      {"new/deeper/c.txt", true}, {"../a", false},
        {"sub/../../a", false}, {"/etc/passwd", false},   {"C:\\x", false},           {"c:x", false},
        {"sub\\x", false},      {"", false},              {"a//b", false},            {"./a", false},
        {"a\nb", false},        {"out/escape.txt", false},
    };
    for (const auto &c : cases) {
        const QString path = TUpdateRun::ConfinedPath(base, QString::fromLatin1(c.name));
        EXPECT_EQ(!path.isEmpty(), c.allowed) << c.name;
        if (!path.isEmpty()) {
            // Every allowed result stays below base.
            EXPECT_TRUE(path.startsWith(base)) << c.name;
        }
    }
}

// With 2.41 offered, 2.40 gets the minor update of 100; 2.41 gets nothing, and so does 3.0, which
// is newer; 1.99 gets the major update of 300.
TEST(UpdateFiles, ProgramVersionsAndHistory)
{
    TClientVersionInfo info;
    info.MajorVersion = 2;
    info.MinorVersion = 41;
    info.MajorUpdate = QStringLiteral("https://x/major");
    info.MinorUpdate = QStringLiteral("https://x/minor");
    info.MajorSize = 300;
    info.MinorSize = 100;
    EXPECT_TRUE(info.UpdateAvailable(2, 40));
    EXPECT_EQ(info.UpdateUrl(2), QStringLiteral("https://x/minor"));
    EXPECT_EQ(info.UpdateSize(2), 100);
    EXPECT_FALSE(info.UpdateAvailable(2, 41));
    EXPECT_FALSE(info.UpdateAvailable(3, 0));
    EXPECT_TRUE(info.UpdateAvailable(1, 99));
    EXPECT_EQ(info.UpdateUrl(1), QStringLiteral("https://x/major"));
    EXPECT_EQ(info.UpdateSize(1), 300);
    info.MajorVersion = 3;
    info.MinorVersion = 0;
    // With 3.0 offered, 2.40 has an older major, so the major size of 300 applies.
    EXPECT_TRUE(info.UpdateAvailable(2, 40));
    EXPECT_EQ(info.UpdateSize(2), 300);
    // A default-constructed info offers nothing, even to version 0.1.
    EXPECT_FALSE(TClientVersionInfo().UpdateAvailable(0, 1)); // an empty Update.inf offers nothing

    // HistoryBefore keeps the text before the given version's heading: for 2.40 that is "Neu:" and
    // the 2.41 entry; 9.9 has no heading, so the whole text comes back.
    const QString history = QStringLiteral("Neu:\nVersion 2.41\n- b\nVersion 2.40\n- a\nVersion 2.39\n- alt\n");
    EXPECT_EQ(TUpdateRun::HistoryBefore(history, 2, 40), QStringLiteral("Neu:\nVersion 2.41\n- b\n"));
    EXPECT_EQ(TUpdateRun::HistoryBefore(history, 9, 9), history);
}

// The order check compares the local lists with the service before ordering; it asks to update,
// refreshes silently, or refuses the version.
TEST_F(UpdateRunTest, PreOrderQuestions)
{
    // The lists as the last update run left them.
    TRecordingView view;
    // One full run first, so the local lists are the ones the lab serves.
    ASSERT_EQ(Run(view).Outcome, TUpdateRunResult::Succeeded);
    QStringList asked, shown;
    int refreshed = 0, updates = 0;
    bool answer = true;
    TOrderUpdateCheck::TEnvironment env;
    // The dealer version starts equal to the served Haendler.inf, so it counts as current.
    int dealerVersion = IniVersion(SourcePath(QStringLiteral("data/demo/Haendler.inf")));
    env.CurrentProductVersion = [this] { return m_productVersion; };
    env.CurrentDealerVersion = [&] { return dealerVersion; };
    env.OrderedProducts = [] { return QStringList{QStringLiteral("101")}; };
    env.AskYesNo = [&](const QString &text) { asked.append(text); return answer; };
    env.ShowError = [&](const QString &text) { shown.append(text); };
    env.StartUpdate = [&] { ++updates; };
    env.RefreshSilently = [&] { ++refreshed; };
    TOrderUpdateCheck check(env);

    // With everything current nothing is offered, and the lists are refreshed silently once.
    EXPECT_FALSE(check.NewFilesAvailable());
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(check.VersionMayOrder());

    // A newer dealer list on the service: a client without dealers is not stopped for it (the
    // update run would never fetch it) ...
    --dealerVersion;
    // Without WorksWithDealers set, a newer dealer list asks nothing.
    EXPECT_FALSE(check.NewFilesAvailable());
    EXPECT_TRUE(asked.isEmpty());
    // ... one that works with dealers is asked, and Yes runs the update.
    env.WorksWithDealers = [] { return true; };
    // A new check built after WorksWithDealers is set finds the newer dealer list, asks once, and
    // the Yes answer starts one update.
    EXPECT_TRUE(TOrderUpdateCheck(env).NewFilesAvailable());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(updates, 1);
    // The dealer version is made current again, so only the product change below is found.
    ++dealerVersion;

    // The local list no longer is the one downloaded, and a price of an ordered product differs.
    const QString list = Net(QStringLiteral("Formate.inf"));
    // A price in the local list is changed, so it no longer matches the one downloaded.
    QByteArray text = ReadFile(list);
    text.replace("price=0.12", "price=0.02");
    WriteFile(list, text);
    EXPECT_TRUE(check.haveOurProductsChanges());
    answer = false;
    // No is answered: new files are still reported, but no update is started.
    EXPECT_TRUE(check.NewFilesAvailable());
    EXPECT_EQ(updates, 1);
    // ... but not when no ordered product is affected.
    env.OrderedProducts = [] { return QStringList{QStringLiteral("no such product")}; };
    EXPECT_FALSE(TOrderUpdateCheck(env).haveOurProductsChanges());

    // A version the service refuses may not order.
    TLabService strict({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo")),
                        QStringLiteral("--vendor-id"), kDemoVendor, QStringLiteral("--min-version"),
                        QStringLiteral("99.0.0.0")});
    ASSERT_TRUE(strict.Started());
    Point(strict);
    // The strict lab refuses this program's version, so ordering is refused with one message
    // shown.
    EXPECT_FALSE(check.VersionMayOrder());
    EXPECT_EQ(shown.size(), 1);
}

TEST(UpdateFiles, ProductComparisonUsesDefaults)
{
    QMap<QString, QString> local{{QStringLiteral("price"), QStringLiteral("0.12")}};
    QMap<QString, QString> remote = local;
    remote.insert(QStringLiteral("dpi"), QStringLiteral("300")); // the default written out
    // dpi=300 is only a default written out, so the products count as equal; limit2 is a real
    // difference.
    EXPECT_FALSE(TOrderUpdateCheck::ProductDiffers(local, remote));
    remote.insert(QStringLiteral("limit2"), QStringLiteral("50"));
    EXPECT_TRUE(TOrderUpdateCheck::ProductDiffers(local, remote));
}

namespace {

// The customer's answer to the shop choice, given by the test.
struct TAnsweredChoice : IDealerChoiceUi
{
    // An empty answer cancels the shop choice; a number chooses that shop.
    std::optional<int> answer;
    // Counts how often the choice dialog was shown across runs.
    int dialogs = 0;
    void ShowDealerExplanation() override {}
    std::optional<int> ChooseShopNumber() override
    {
        ++dialogs;
        return answer;
    }
};

// Takes the text between the first VENDORID tag and the closing tag after it in the request's
// "xml" field; 10 is the length of the opening tag. "<VENDORID>KIVODEMO</VENDORID>" gives from 0
// and to 18, so mid(10, 8) is KIVODEMO; a missing tag gives an empty string.
QString SentVendor(const QJsonObject &request)
{
    const QString xml = request.value(QStringLiteral("xml")).toString();
    const qsizetype from = xml.indexOf(QStringLiteral("<VENDORID>"));
    const qsizetype to = xml.indexOf(QStringLiteral("</VENDORID>"), from);
    return from < 0 || to < 0 ? QString() : xml.mid(from + 10, to - from - 10);
}

} // namespace

// A storefront with its own vendor (Vienna in the demo) gets that vendor's lists; its product list
// has dealer prices, so the customer chooses a shop before they come.
TEST_F(UpdateRunTest, ChosenStorefrontsVendorAndDealerChoice)
{
    const QString vienna = QStringLiteral("KIVODEMO-AT");
    const QString viennaList = SourcePath(QStringLiteral("data/demo/vendors/KIVODEMO-AT/Formate.inf"));
    // Settings start clean, and the guard resets them again however the test ends, so the chosen
    // vendor does not reach other tests.
    ResetUserSettings();
    const TScopeGuard restoreSettings([] { ResetUserSettings(); });
    UserSettings().Set(TUserSetting::VendorId, vienna);
    TAnsweredChoice choice;
    auto run = [&](TRecordingView &view) {
        TUpdateRun update(view, m_hooks);
        // Each run gets the test's choice UI, so the dialog count accumulates across runs.
        update.SetDealerChoice(&choice);
        return update.Run();
    };

    // Cancelling the shop choice stops the run before the prices; the old files stay.
    WriteFile(Net(QStringLiteral("Formate.inf")), "[INFO]\r\nversion=0\r\n");
    TRecordingView cancelled;
    const TUpdateRunResult stopped = run(cancelled);
    EXPECT_EQ(stopped.Outcome, TUpdateRunResult::Cancelled);
    EXPECT_EQ(stopped.DealerChoice, TDealerChoice::Cancelled);
    // Cancelling fails the DealerList step and leaves both the old list and an empty shop choice.
    EXPECT_EQ(choice.dialogs, 1);
    EXPECT_EQ(cancelled.marks.value(TUpdateStep::DealerList), TUpdateMark::Failed);
    EXPECT_EQ(ReadFile(Net(QStringLiteral("Formate.inf"))), QByteArray("[INFO]\r\nversion=0\r\n"));
    EXPECT_EQ(ReadChosenShop().Number, 0);

    // Graz is chosen: the vendor's dealer file and product list arrive, asked for with its shop.
    choice.answer = 22;
    TRecordingView view;
    const TUpdateRunResult chosen = run(view);
    ASSERT_EQ(chosen.Outcome, TUpdateRunResult::Succeeded) << chosen.FailureReason.toStdString();
    EXPECT_EQ(chosen.DealerChoice, TDealerChoice::Taken);
    EXPECT_EQ(ReadChosenShop().Number, 22);
    // The chosen shop's number and name are stored.
    EXPECT_EQ(ReadChosenShop().Name, QStringLiteral("Foto Demo Graz"));
    EXPECT_EQ(ReadFile(Net(QStringLiteral("Formate.inf"))), ReadFile(viennaList));
    EXPECT_EQ(ReadFile(Net(QStringLiteral("Haendler.inf"))),
              ReadFile(SourcePath(QStringLiteral("data/demo/vendors/KIVODEMO-AT/Haendler.inf"))));
    // The product list request carries the chosen shop as PICKUPID.
    const QJsonObject products = m_lab.LastRequest(QStringLiteral("getProducts"));
    EXPECT_TRUE(products.value(QStringLiteral("xml")).toString().contains(QStringLiteral("<PICKUPID>22</PICKUPID>")));
    // Every list request goes with the chosen storefront's vendor.
    for (const QString request : {QStringLiteral("getProducts"), QStringLiteral("getPickups"),
                                  QStringLiteral("getStorefrontSettings"), QStringLiteral("getFEEs"),
                                  QStringLiteral("getProductlines"), QStringLiteral("getProductListVersion")})
        EXPECT_EQ(SentVendor(m_lab.LastRequest(request)), vienna) << request.toStdString();
    // The registration stays with the configured vendor.
    EXPECT_EQ(SentVendor(m_lab.LastRequest(QStringLiteral("registerClient"))), kDemoVendor);

    // The next run keeps the shop without asking.
    TRecordingView again;
    // The count stays at 2: the stored shop is used and the dialog is not shown again.
    EXPECT_EQ(run(again).Outcome, TUpdateRunResult::Succeeded);
    EXPECT_EQ(choice.dialogs, 2);

    // Back to the configured vendor: its list comes although both lists carry the same version.
    ASSERT_EQ(IniVersion(viennaList), IniVersion(SourcePath(QStringLiteral("data/demo/Formate.inf"))));
    UserSettings().Set(TUserSetting::VendorId, kDemoVendor);
    TRecordingView home;
    ASSERT_EQ(run(home).Outcome, TUpdateRunResult::Succeeded);
    EXPECT_EQ(ReadFile(Net(QStringLiteral("Formate.inf"))), ReadFile(SourcePath(QStringLiteral("data/demo/Formate.inf"))));
    EXPECT_EQ(SentVendor(m_lab.LastRequest(QStringLiteral("getProducts"))), kDemoVendor);
    EXPECT_EQ(choice.dialogs, 2); // the demo dealer's prices do not depend on a shop
}

// The dealer served an empty product list: the step failed, but the good list had already been
// replaced and the client was left with no products. Every file is checked beside the kept one
// and takes its place only when sound; a bad one fails its step and leaves the old file.
TEST_F(UpdateRunTest, RefusedDownloadsLeaveTheGoodFilesInPlace)
{
    // A first run supplies the good files each refused download must leave in place.
    TRecordingView first;
    ASSERT_EQ(Run(first).Outcome, TUpdateRunResult::Succeeded);
    const QStringList kept = {QStringLiteral("net/Formate.inf"), QStringLiteral("net/lang.def"),
                              QStringLiteral("net/Fees.xml"), QStringLiteral("net/clientconfig.xml"),
                              QStringLiteral("files/img/dealerlogo.jpg")};
    // The good bytes are kept to compare after every case.
    QMap<QString, QByteArray> good;
    for (const QString &file : kept)
        good[file] = ReadFile(Data(file));
    // An empty product list, one with only an INFO section, a maintenance page, an empty language
    // file and a storefront answer cut short are each refused at their step.
    const struct
    {
        const char *rule;
        TUpdateStep failedStep;
    } cases[] = {
        {"getProducts answer", TUpdateStep::ProductList},
        {"getProducts answer [INFO] version=99", TUpdateStep::ProductList},
        {"getLangDef answer <html>Wartungsarbeiten</html>", TUpdateStep::ConfigFiles},
        {"getLangDef answer", TUpdateStep::ConfigFiles},
        {"getStorefrontSettings answer <DATA><STATUS><CODE>0</CODE></STATUS>", TUpdateStep::ConfigFiles},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        TLabService lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo")),
                         QStringLiteral("--vendor-id"), kDemoVendor});
        ASSERT_TRUE(lab.Started());
        Point(lab);
        ASSERT_TRUE(lab.AddFaults(QString::fromLatin1(c.rule)));
        // Reloads so far, so this case must add none.
        const int reloads = m_reloads;
        TRecordingView view;
        TUpdateRun run(view, m_hooks);
        // Forced, so the lists are fetched although their versions match the loaded ones.
        run.SetForced(true);
        const TUpdateRunResult result = run.Run();
        EXPECT_EQ(result.Outcome, TUpdateRunResult::Failed);
        EXPECT_EQ(result.FailedStep, c.failedStep) << result.FailureReason.toStdString();
        EXPECT_EQ(m_reloads, reloads) << "the products were reloaded from a refused list";
        for (const QString &file : kept)
            EXPECT_EQ(ReadFile(Data(file)), good[file]) << file.toStdString();
        // No half-taken Formate.inf.new is left beside the kept file.
        EXPECT_FALSE(QFileInfo::exists(Net(QStringLiteral("Formate.inf.new"))));
    }
    // A garbage logo is logged and the old one stays; the run goes on.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getDealerLogo answer <html>kaputt</html>")));
    // The fault goes to the fixture's lab, and Point returns the environment to it from the last
    // case's lab.
    Point(m_lab);
    TRecordingView logoView;
    TUpdateRun logoRun(logoView, m_hooks);
    logoRun.SetForced(true);
    EXPECT_EQ(logoRun.Run().Outcome, TUpdateRunResult::Succeeded);
    // The run succeeds, yet the old logo stays.
    EXPECT_EQ(ReadFile(Data(QStringLiteral("files/img/dealerlogo.jpg"))), good[QStringLiteral("files/img/dealerlogo.jpg")]);
}

// A layout package whose entry failed its CRC overwrote and then deleted an installed layout, and
// the run still reported success. Now the layouts stay, the product list still comes, and the run
// ends failed at the layout step.
TEST_F(UpdateRunTest, AFailedLayoutPackageIsReportedAndTheProductsStillCome)
{
    // The layout package answer is broken, so its entries cannot be unpacked.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getLayout answer PK-kaputt")));
    TRecordingView view;
    const TUpdateRunResult result = Run(view);
    EXPECT_EQ(result.Outcome, TUpdateRunResult::Failed);
    EXPECT_EQ(result.FailedStep, TUpdateStep::Layouts) << result.FailureReason.toStdString();
    EXPECT_EQ(view.marks.value(TUpdateStep::Layouts), TUpdateMark::Failed);
    // The product list step still runs and completes after the failed layout step.
    EXPECT_EQ(view.marks.value(TUpdateStep::ProductList), TUpdateMark::Done);
    EXPECT_EQ(view.errors.size(), 1); // text 21375
    EXPECT_EQ(ReadFile(Net(QStringLiteral("Formate.inf"))), ReadFile(SourcePath(QStringLiteral("data/demo/Formate.inf"))));
    EXPECT_FALSE(QFileInfo::exists(Net(QStringLiteral("layoutlist.xml")))) << "the list is taken over only with its layouts";
}

// DownloadDefect gives an empty string when the downloaded file is fit to replace the kept one,
// and otherwise its reason.
TEST(UpdateFiles, DownloadDefects)
{
    TTestFolders folders;
    const QString dir = folders.DataFolder();
    // Writes the bytes to a file in the data folder and returns its path.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        const QString path = dir + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    };
    // Which checks apply depends on the kept file's name: an empty or INFO-only product list, a
    // list padded with 17 << 20 (17,825,792) semicolons, HTML in place of a list, unclosed XML and
    // an empty terms page are refused; a comma decimal price passes.
    const struct
    {
        const char *kept;
        QByteArray content;
        bool sound;
    } cases[] = {
        {"Formate.inf", "", false},
        {"Formate.inf", "<html>Wartung</html>", false},
        {"Formate.inf", "[INFO]\r\nversion=3\r\n", false},
        {"Formate.inf", "[1]\r\nid=1\r\nprice=0,19\r\n", true},
        {"Formate.inf", QByteArray("[1]\r\nid=1\r\n").append(QByteArray(17 << 20, ';')), false},
        {"lang.def", "\xEF\xBB\xBF" "1=Ja\r\n", true},
        {"lang.def", "<html>Wartung</html>", false},
        {"Haendler.inf", "[1]\r\nid=12\r\nname=Foto Meier\r\n", true},
        {"Haendler.inf", "kaputt", false},
        {"Fees.xml", "<DATA><FEES/></DATA>", true},
        {"Fees.xml", "<DATA><FEES>", false},
        {"dealerlogo.jpg", "<html/>", false},
        {"agb.html", "", false},
        {"agb.html", "<p>AGB</p>", true},
    };
    for (const auto &c : cases) {
        // The same download.new is rewritten in each case, and only its content changes.
        const QString downloaded = write(QStringLiteral("download.new"), c.content);
        const QString defect = TUpdateRun::DownloadDefect(dir + QString::fromLatin1(c.kept), downloaded);
        EXPECT_EQ(defect.isEmpty(), c.sound) << c.kept << " " << c.content.left(40).toStdString() << ": "
                                             << defect.toStdString();
    }
}
