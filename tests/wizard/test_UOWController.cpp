// The page loop of the order wizard: every rule of the page arithmetic as a table, and the
// controller's frame around it (copies, the question before the pages, the hourly service check).

#include "wizard/UOWController.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// One row of the page table: starting from page with result under config, the row gives the
// expected next page and direction, or says the wizard ended.
struct TFlowCase
{
    const char *name;
    int page;
    int result;
    TOWFlowConfig config;
    int nextPage;
    int direction;
    bool ended;
};

// Going by the case names, the first field marks the professional flow, the second the CD choice,
// and the third the terms mode, where 0 leaves out the terms page.
const TOWFlowConfig kPlain{false, true, 3};
const TOWFlowConfig kNoCd{false, false, 3};
const TOWFlowConfig kNoAgb{false, true, 0};
const TOWFlowConfig kNoCdNoAgb{false, false, 0};
const TOWFlowConfig kPro{true, true, 3};
const TOWFlowConfig kProNoCd{true, false, 3};
const TOWFlowConfig kProNoCdNoAgb{true, false, 0};

// Going by the case names, pages 0 to 6 are customer, delivery, shipping, payment, transmission
// choice, terms and transmission. Result 1 is next, 2 is back, 3 is abort, and 10 and 11 are the
// skip forms; direction 1 is forward and 2 is backward. For example, with kNoCdNoAgb, result 1 on
// payment (3) leads to page 6, passing both 4 and 5.
const TFlowCase kFlow[] = {
    {"customer next with separate delivery", 0, 1, kPlain, 1, 1, false},
    {"customer next without separate delivery passes the delivery page", 0, 10, kPlain, 2, 1, false},
    {"delivery next", 1, 1, kPlain, 2, 1, false},
    {"delivery back", 1, 2, kPlain, 0, 2, false},
    {"shipping back with separate delivery", 2, 2, kPlain, 1, 2, false},
    {"shipping back without separate delivery skips to the customer", 2, 11, kPlain, 0, 2, false},
    {"shipping skipped forward", 2, 1, kPlain, 3, 1, false},
    {"payment next with CD choice", 3, 1, kPlain, 4, 1, false},
    {"payment next without CD choice passes the transmission choice", 3, 1, kNoCd, 5, 1, false},
    {"payment back", 3, 2, kPlain, 2, 2, false},
    {"transmission choice next", 4, 1, kPlain, 5, 1, false},
    {"transmission choice back", 4, 2, kPlain, 3, 2, false},
    {"terms back with CD choice", 5, 2, kPlain, 4, 2, false},
    {"terms back without CD choice passes the transmission choice", 5, 2, kNoCd, 3, 2, false},
    {"terms next", 5, 1, kPlain, 6, 1, false},
    {"terms mode 0 passed forward", 4, 1, kNoAgb, 6, 1, false},
    {"terms mode 0 passed backward", 6, 2, kNoAgb, 4, 2, false},
    {"terms mode 0 and no CD: payment leads to the transmission", 3, 1, kNoCdNoAgb, 6, 1, false},
    {"terms mode 0 and no CD: back from the transmission lands on payment", 6, 2, kNoCdNoAgb, 3, 2, false},
    {"transmission done ends the wizard", 6, 1, kPlain, 7, 1, true},
    {"abort ends the wizard", 2, 3, kPlain, 2, 1, true},
    {"abort on the customer page", 0, 3, kPro, 0, 1, true},
    {"back on the first page stays there", 0, 2, kPlain, 0, 2, false},
    {"back-skip below the first page stays on it", 1, 11, kPlain, 0, 2, false},
    {"professional: customer leads to the transmission choice", 0, 1, kPro, 4, 1, false},
    {"professional: the skip result counts as next", 0, 10, kPro, 4, 1, false},
    {"professional without CD: customer leads to the terms", 0, 10, kProNoCd, 5, 1, false},
    {"professional without CD and terms: customer leads to the transmission", 0, 1, kProNoCdNoAgb, 6, 1, false},
    {"professional: back from the transmission choice to the customer", 4, 2, kPro, 0, 2, false},
    {"professional: back from the payment page to the customer", 3, 2, kProNoCd, 2, 2, false},
    {"professional without CD: back from the terms to the customer", 5, 2, kProNoCd, 0, 2, false},
    {"professional without CD and terms: back from the transmission to the customer", 6, 2, kProNoCdNoAgb, 0, 2,
     false},
};

TEST(OWPageFlow, EveryRuleOfThePageLoop)
{
    for (const TFlowCase &c : kFlow) {
        const TOWStep step = NextPage(c.page, c.result, c.config);
        EXPECT_EQ(step.Ended, c.ended) << c.name;
        // Page and direction are compared only while the wizard goes on; the values in the ending
        // rows are not checked.
        if (!c.ended) {
            EXPECT_EQ(step.Page, c.nextPage) << c.name;
            EXPECT_EQ(step.Direction, c.direction) << c.name;
        }
    }
}

TEST(OWPageFlow, CardAndTermsBoxesAreNeverRemembered)
{
    // The card number, the card CSC and the terms box are never remembered, while ordinary fields
    // such as the name edit and the separate-delivery box are.
    EXPECT_FALSE(IsRememberedControl(QStringLiteral("ccNumber")));
    EXPECT_FALSE(IsRememberedControl(QStringLiteral("ccCSC")));
    EXPECT_FALSE(IsRememberedControl(QStringLiteral("ccAGB")));
    EXPECT_TRUE(IsRememberedControl(QStringLiteral("custNameEdt")));
    EXPECT_TRUE(IsRememberedControl(QStringLiteral("cbSeperateDelivery")));
}

// Pages that answer from a script and record where they were entered from.
struct TScriptedPages : IOWPages
{
    // Results are used front first, and every call logs its (page, direction). When the script
    // runs out, the call throws, and the error test shows that Run then ends Failed, so an extra
    // page visit cannot pass as Finished.
    QList<int> results;
    QList<QPair<int, int>> entered;
    int RunPage(int page, int direction) override
    {
        entered.append({page, direction});
        if (results.isEmpty())
            throw std::runtime_error("no more answers");
        return results.takeFirst();
    }
};

struct TRecordingUi : IOWUi
{
    QStringList messages, errors;
    // The answer given to AskContinueOnline; true unless a case sets it otherwise.
    bool continueOnline = true;
    void ShowMessage(const QString &text) override { messages.append(text); }
    void ShowError(const QString &text) override { errors.append(text); }
    bool AskContinueOnline(const QString &) override { return continueOnline; }
};

TOWController Controller(const TOWFlowConfig &flow)
{
    TOWController c;
    c.Flow = flow;
    // Text turns a number n into "T<n>", so the tests can see which text the controller showed;
    // for example, 67 gives "T67".
    c.Text = [](int n) { return QStringLiteral("T%1").arg(n); };
    return c;
}

TEST(OWController, RunsThePagesWithTheirDirections)
{
    TOWController c = Controller(kNoCd);
    TScriptedPages pages;
    // customer (no separate delivery), shipping, back to customer, again, shipping, payment, terms, transmission.
    pages.results = {10, 11, 10, 1, 1, 1, 1};
    TRecordingUi ui;
    EXPECT_EQ(c.Run(3, pages, ui), TOWOutcome::Finished);
    const QList<QPair<int, int>> expected = {{0, 1}, {2, 1}, {0, 2}, {2, 1}, {3, 1}, {5, 1}, {6, 1}};
    EXPECT_EQ(pages.entered, expected);
    EXPECT_TRUE(ui.errors.isEmpty());
}

TEST(OWController, StopsBeforeThePages)
{
    struct TCase
    {
        const char *name;
        int copies;
        bool showContinue;
        bool continueAnswer;
        bool serviceOk;
        QString message;
    };
    // Each case stops Run before any page: no copies shows text 67, the customer declines to
    // continue online, or the service check fails.
    const TCase cases[] = {
        {"no copies shows text 67", 0, false, true, true, QStringLiteral("T67")},
        {"the customer does not continue online", 2, true, false, true, QString()},
        {"the service refuses the order", 2, false, true, false, QString()},
    };
    for (const TCase &tc : cases) {
        TOWController c = Controller(kPlain);
        c.ShowContinueOnlineOrder = tc.showContinue;
        c.ServiceCheck = [&] { return tc.serviceOk; };
        TScriptedPages pages;
        TRecordingUi ui;
        ui.continueOnline = tc.continueAnswer;
        EXPECT_EQ(c.Run(tc.copies, pages, ui), TOWOutcome::NoPages) << tc.name;
        EXPECT_TRUE(pages.entered.isEmpty()) << tc.name;
        // value(0) gives an empty QString when no message was shown, so the last two cases require
        // that nothing was shown at all.
        EXPECT_EQ(ui.messages.value(0), tc.message) << tc.name;
    }
}

TEST(OWController, ChecksTheServiceAtMostOnceAnHour)
{
    TOWController c = Controller(kPlain);
    QDateTime now(QDate(2026, 5, 1), QTime(10, 0));
    // A fixed clock through Now makes the hourly check independent of the real time.
    c.Now = [&] { return now; };
    int checks = 0;
    c.ServiceCheck = [&] {
        ++checks;
        return true;
    };
    TRecordingUi ui;
    // The check runs at minute 0. At 30 and 59 less than an hour has passed, so it is skipped; at
    // 61 it runs again; at 62 only one minute has passed since 61, so it is skipped. That gives
    // two checks.
    for (const int minutes : {0, 30, 59, 61, 62}) {
        now = QDateTime(QDate(2026, 5, 1), QTime(10, 0)).addSecs(minutes * 60);
        TScriptedPages pages;
        // Result 3 aborts on the first page, so each Run is just the service check plus one page.
        pages.results = {3};
        EXPECT_EQ(c.Run(1, pages, ui), TOWOutcome::Aborted);
    }
    EXPECT_EQ(checks, 2); // at 10:00 and at 11:01
}

TEST(OWController, ErrorsOfThePagesEndTheWizardWithTheirText)
{
    struct TThrowingPages : IOWPages
    {
        std::function<void()> fail;
        int RunPage(int, int) override
        {
            fail();
            return 1;
        }
    };
    struct TCase
    {
        const char *name;
        std::function<void()> fail;
        QString shown;
    };
    // A parse error with 4 or 5 and any other exception show their own texts, while a connection
    // error and a silent exception show nothing. All of them end Run with Failed.
    const TCase cases[] = {
        {"a list that cannot be read", [] { throw EXMLParseException(4); }, QStringLiteral("T24040")},
        {"no country offered", [] { throw EXMLParseException(5); }, QStringLiteral("T24501")},
        {"connection errors are shown by the request itself", [] { throw EInternetConnectionException(1); },
         QString()},
        {"silent", [] { throw ESilentException(); }, QString()},
        {"anything else", [] { throw std::runtime_error("x"); }, QStringLiteral("T21355")},
    };
    for (const TCase &tc : cases) {
        TOWController c = Controller(kPlain);
        TThrowingPages pages;
        pages.fail = tc.fail;
        TRecordingUi ui;
        EXPECT_EQ(c.Run(1, pages, ui), TOWOutcome::Failed) << tc.name;
        // value(0) is empty when no error was shown, which is what the connection and silent cases
        // expect.
        EXPECT_EQ(ui.errors.value(0), tc.shown) << tc.name;
    }
}

} // namespace
