/*
 * Tests of the startup logic, driven through TScriptedHost. CheckProductListDisabled reads the
 * DISABLE section of a product list file. NeedsDataFetch decides from a TFetchDecision whether
 * data must be downloaded. RunDataFetch goes through rounds of connection dialog, update and
 * reload until it reaches a TFetchResult. DecideClose maps a TCloseQuery to a TCloseAction.
 * ProgramPicture is checked for copying pictures into the data tmp folder.
 */
#include "TestFolders.h"

#include "frame/UProgramPictures.h"
#include "frame/UStartupSequence.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <deque>

namespace {

// Scripted answers for the dialogs; records what was shown.
class TScriptedHost : public TStartupHost
{
public:
    // Each entry is a prefix such as "ask:" or "error:" followed by the text, so tests can compare
    // the exact sequence of dialogs shown.
    QStringList Shown;
    bool YesAnswer = true;
    // Each call takes the front of its queue. When its queue is empty, ConfirmConnectionSettings
    // answers true and RunUpdate answers Done.
    std::deque<bool> ConnectionAnswers;
    std::deque<TUpdateOutcome> Updates;
    std::deque<bool> ListEmptyAfterReload;
    bool ShopName = true;
    // The list counts as empty until a reload takes a value from ListEmptyAfterReload. updates
    // counts the calls to RunUpdate.
    bool listEmpty = true;
    int updates = 0;

    // Text 7 carries the $disabledURL placeholder that the disable check fills in. Every other
    // number gives "text N", so a message such as "text 26155" shows which text was chosen.
    QString Text(int number) override
    {
        return number == 7 ? QStringLiteral("Closed. See $disabledURL")
                           : QStringLiteral("text %1").arg(number);
    }
    bool AskYesNo(const QString &text) override
    {
        Shown << QStringLiteral("ask:") + text;
        return YesAnswer;
    }
    void ShowError(const QString &text) override { Shown << QStringLiteral("error:") + text; }
    void ShowMessage(const QString &text) override { Shown << QStringLiteral("message:") + text; }
    void OpenAddress(const QString &address) override { Shown << QStringLiteral("open:") + address; }
    bool ConfirmConnectionSettings() override
    {
        Shown << QStringLiteral("connection");
        if (ConnectionAnswers.empty())
            return true;
        const bool answer = ConnectionAnswers.front();
        ConnectionAnswers.pop_front();
        return answer;
    }
    void ChooseStorefront() override { Shown << QStringLiteral("storefront"); }
    TUpdateOutcome RunUpdate() override
    {
        ++updates;
        if (updates > 20) // a loop that never ends fails here instead of hanging
            throw std::runtime_error("endless loop");
        if (Updates.empty())
            return TUpdateOutcome::Done;
        const TUpdateOutcome outcome = Updates.front();
        Updates.pop_front();
        return outcome;
    }
    void ReloadProductList() override
    {
        if (!ListEmptyAfterReload.empty()) {
            listEmpty = ListEmptyAfterReload.front();
            ListEmptyAfterReload.pop_front();
        }
    }
    bool ProductListEmpty() override { return listEmpty; }
    bool ProductListHasShopName() override { return ShopName; }
    bool ClosePending() override { return false; }
};

} // namespace

// Each row gives the section appended after [INFO], the yes/no answer, whether the start should
// end, and the dialogs expected. DISABLED=0, or DISABLEDTAG=0, shows nothing. DISABLED=2 shows the
// tag's text and lets the start go on; 3 shows it and ends the start; 5 ends the start with no
// dialog. Without a URL the placeholder becomes empty and an error is shown. With a URL the user
// is asked, and a yes opens the address. Section and key names match without case.
TEST(StartupSequence, DisableSection)
{
    struct Case
    {
        const char *section;
        bool yes;
        bool endsStart;
        QStringList shown;
    } cases[] = {
        {"", true, false, {}},
        {"[DISABLE]\nDISABLED=0\nDISABLEDTAG=7\n", true, false, {}},
        {"[DISABLE]\nDISABLED=2\nDISABLEDTAG=0\n", true, false, {}},
        {"[DISABLE]\nDISABLED=2\nDISABLEDTAG=7\n", true, false, {"error:Closed. See "}},
        {"[DISABLE]\nDISABLED=3\nDISABLEDTAG=7\n", true, true, {"error:Closed. See "}},
        {"[disable]\nDisabled=2\nDisabledTag=7\nDisabledUrl=https://dealer.example/\n",
         true,
         false,
         {"ask:Closed. See https://dealer.example/", "open:https://dealer.example/"}},
        {"[DISABLE]\nDISABLED=3\nDISABLEDTAG=7\nDISABLEDURL=https://d.example/\n",
         false,
         true,
         {"ask:Closed. See https://d.example/"}},
        {"[DISABLE]\nDISABLED=5\n", true, true, {}},
    };
    for (const Case &c : cases) {
        TTestFolders folders;
        const QString path = folders.WriteFile(QStringLiteral("data/net/Formate.inf"),
                                               QByteArray("[INFO]\nshopname=Foto\n") + c.section);
        TScriptedHost host;
        host.YesAnswer = c.yes;
        EXPECT_EQ(CheckProductListDisabled(path, host), c.endsStart) << c.section;
        EXPECT_EQ(host.Shown, c.shown) << c.section;
    }
    TScriptedHost host;
    // A missing file never ends the start.
    EXPECT_FALSE(CheckProductListDisabled(QStringLiteral("/nonexistent/Formate.inf"), host));
}

// Each row gives LabId, list empty, update required, storefront, chosen vendor and whether a fetch
// is expected; the configured vendor is always "1". LabId 99, an empty list or a required update
// each force a fetch. With storefront set, a chosen vendor other than the configured one also
// forces a fetch. Without storefront, a different vendor is ignored.
TEST(StartupSequence, WhenDataMustBeFetched)
{
    struct Case
    {
        int labId;
        bool empty;
        bool updateRequired;
        bool storefront;
        const char *chosen;
        bool fetch;
    } cases[] = {
        {1, false, false, false, "1", false}, {99, false, false, false, "1", true},
        {1, true, false, false, "1", true},   {1, false, true, false, "1", true},
        {1, false, false, true, "2", true},   {1, false, false, true, "1", false},
        {1, false, false, false, "2", false},
    };
    for (const Case &c : cases) {
        TFetchDecision decision;
        decision.LabId = c.labId;
        decision.ProductListEmpty = c.empty;
        decision.UpdateRequired = c.updateRequired;
        decision.Storefront = c.storefront;
        decision.ChosenVendor = QLatin1String(c.chosen);
        decision.ConfiguredVendor = QStringLiteral("1");
        EXPECT_EQ(NeedsDataFetch(decision), c.fetch)
            << c.labId << c.empty << c.updateRequired << c.storefront;
    }
}

// Each row names a scenario and scripts the connection answers, the update outcomes and the list
// state after each reload. It expects a result and a number of RunUpdate calls. In "second round
// brings it", the first reload leaves the list empty, so a second update runs, giving Ready after
// 2 updates. A cancelled connection dialog stops before any update. A failed update with the old
// list still there still yields Ready. Without the connection dialog, a failed or empty round is
// not retried. NoContingent counts only in contingent mode.
TEST(StartupSequence, DataFetchEndsInEveryCase)
{
    using O = TUpdateOutcome;
    using R = TFetchResult;
    struct Case
    {
        const char *what;
        TFetchOptions options;
        std::deque<bool> connection;
        std::deque<O> updates;
        std::deque<bool> emptyAfterReload;
        R result;
        int updatesRun;
    } cases[] = {
        {"list arrives", {}, {}, {O::Done}, {false}, R::Ready, 1},
        {"second round brings it", {}, {}, {O::Done, O::Done}, {true, false}, R::Ready, 2},
        {"connection dialog cancelled", {}, {false}, {}, {}, R::Cancelled, 0},
        {"cancelled in the second round", {}, {true, false}, {O::Done}, {true}, R::Cancelled, 1},
        {"offline, list empty", {}, {}, {O::Failed}, {true}, R::Failed, 1},
        {"offline without dialog",
         {.ShowConnectionSettings = false},
         {},
         {O::Failed, O::Failed},
         {true},
         R::Failed,
         1},
        {"update ran but brought nothing, nobody asked",
         {.ShowConnectionSettings = false},
         {},
         {O::Done},
         {true},
         R::Failed,
         1},
        {"update dialog cancelled, list empty", {}, {}, {O::Cancelled}, {true}, R::Cancelled, 1},
        {"offline, old list still there", {}, {}, {O::Failed}, {false}, R::Ready, 1},
        {"no contingent", {.ContingentMode = true}, {}, {O::NoContingent}, {false}, R::NoContingent, 1},
        {"no contingent outside contingent mode", {}, {}, {O::NoContingent}, {false}, R::Ready, 1},
    };
    for (const Case &c : cases) {
        TScriptedHost host;
        host.ConnectionAnswers = c.connection;
        host.Updates = c.updates;
        host.ListEmptyAfterReload = c.emptyAfterReload;
        EXPECT_EQ(RunDataFetch(c.options, host), c.result) << c.what;
        EXPECT_EQ(host.updates, c.updatesRun) << c.what;
    }
}

// With storefront and contingent mode on, the storefront choice comes after the connection dialog,
// and the missing contingent is reported with text 26155. A list without a shop name produces text
// 21200 yet still ends Ready.
TEST(StartupSequence, DataFetchMessages)
{
    TScriptedHost host;
    host.Updates = {TUpdateOutcome::NoContingent};
    EXPECT_EQ(RunDataFetch({.Storefront = true, .ContingentMode = true}, host), TFetchResult::NoContingent);
    EXPECT_EQ(host.Shown, (QStringList{"connection", "storefront", "message:text 26155"}));

    TScriptedHost noShop;
    noShop.ShopName = false;
    noShop.ListEmptyAfterReload = {false};
    EXPECT_EQ(RunDataFetch({}, noShop), TFetchResult::Ready);
    EXPECT_EQ(noShop.Shown, (QStringList{"connection", "message:text 21200"}));
}

// Each row pairs a query with its expected action. The tray option minimises unless the program
// itself asked to close, even when AskBeforeClose is set with order items. AskBeforeClose leads to
// Ask only when there is at least one order item.
TEST(StartupSequence, CloseQuery)
{
    struct Case
    {
        TCloseQuery query;
        TCloseAction action;
    } cases[] = {
        {{}, TCloseAction::Close},
        {{.TrayOption = true}, TCloseAction::Minimise},
        {{.TrayOption = true, .ProgramAsked = true}, TCloseAction::Close},
        {{.AskBeforeClose = true, .OrderItems = 0}, TCloseAction::Close},
        {{.AskBeforeClose = true, .OrderItems = 3}, TCloseAction::Ask},
        {{.TrayOption = true, .ProgramAsked = true, .AskBeforeClose = true, .OrderItems = 1},
         TCloseAction::Ask},
        {{.TrayOption = true, .AskBeforeClose = true, .OrderItems = 1}, TCloseAction::Minimise},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecideClose(c.query), c.action);
}

// The installed picture is taken over a downloaded one of the same name. A name found only among
// downloads is still served. In both cases the returned path lies in data/tmp. An unknown name, or
// a path climbing out with "..", gives an empty result.
TEST(StartupSequence, ProgramPicturesAreCopiedToTmp)
{
    TTestFolders folders;
    folders.WriteFile(QStringLiteral("install/img/btn1.bmp"), "installed");
    folders.WriteFile(QStringLiteral("data/files/img/back.jpg"), "downloaded");
    folders.WriteFile(QStringLiteral("data/files/img/btn1.bmp"), "not this one");

    const QString button = ProgramPicture(QStringLiteral("img/btn1.bmp"));
    EXPECT_EQ(button, folders.DataFolder() + QStringLiteral("tmp/btn1.bmp"));
    QFile copy(button);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("installed"));
    EXPECT_EQ(ProgramPicture(QStringLiteral("img/back.jpg")),
              folders.DataFolder() + QStringLiteral("tmp/back.jpg"));
    EXPECT_TRUE(ProgramPicture(QStringLiteral("img/btn1d.bmp")).isEmpty());
    EXPECT_TRUE(ProgramPicture(QStringLiteral("img/../../etc/passwd")).isEmpty());
}
