/*
 * Tests the voucher dialog TDTokenDlg against a TVoucherManager, then the main-window paths that
 * open it, and the product-line dialog TDChangeUseCase. Server answers are literal strings
 * returned by fetch lambdas, and messages are captured by callbacks, so every outcome can be
 * checked right after a button click. Each test first builds TTestFolders so files and settings go
 * to a scratch tree. Window tests also call PrepareDemoWindow and reset the global voucher
 * manager, catalogue, product lines and individualization through a TScopeGuard, so the next test
 * starts from the same state. Dialogs opened by a window action are answered by a handler that is
 * set up before the action is triggered.
 */
#include "TestFolders.h"
#include "TestSupport.h"

#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "order/UContingent.h"
#include "order/UOrderList.h"
#include "order/UVoucher.h"
#include "frame/UIndividualization.h"
#include "platform/URegistry.h"
#include "ui/UChangeUseCase.h"
#include "ui/UMainWindow.h"
#include "ui/UTokenDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds an XML voucher answer where %1 fills both FREEPRINTS fields and %2 the VALID flag. For
// example, FreePrintsAnswer(5, 0) gives 5 free prints with VALID 0. DESCRIPTION is fixed at 21040,
// which the window tests expect back as "text 21040" through TVoucherWindow::Text.
QString FreePrintsAnswer(int freePrints, int valid = 1)
{
    // QString::arg replaces the lowest-numbered marker first, so .arg(freePrints) fills %1 and
    // .arg(valid) fills %2, even though %2 appears first in the text.
    return QStringLiteral("<DATA><STATUS><CODE>0</CODE></STATUS><VOUCHER><CLASS USECASE=\"1\">5</CLASS><ID>9</ID>"
                          "<VALID>%2</VALID><DESCRIPTION>21040</DESCRIPTION><PRODUCT><FREEPRINTS>%1</FREEPRINTS>"
                          "<AVAIL><FREEPRINTS>%1</FREEPRINTS></AVAIL></PRODUCT></VOUCHER></DATA>")
        .arg(freePrints)
        .arg(valid);
}

// One row of the table-driven OK test. The inputs are the mode, the checkbox, the code and the
// server answer. The expectations are acceptance, an active voucher, the message kinds in order
// and the number of fetch calls.
struct TTokenCase
{
    const char *name;
    bool contingentMode;
    bool haveNoVoucher;
    const char *code;
    QString answer;
    bool accepted;
    bool active;
    QStringList messages;
    int fetches;
};

TEST(TokenDialog, OkFetchesInNormalModeAndOnlyKeepsTheCodeInContingentMode)
{
    TTestFolders folders;
    // In normal mode each row fetches once and reports one message, which is an error unless the
    // answer is a valid voucher. In contingent mode nothing is fetched or reported, and the dialog
    // accepts only with a non-empty code and the checkbox unchecked.
    const TTokenCase cases[] = {
        {"valid voucher", false, false, "DEMO", FreePrintsAnswer(5), true, true, {"information"}, 1},
        {"voucher not valid", false, false, "DEMO", FreePrintsAnswer(5, 0), false, false, {"error"}, 1},
        {"unreadable answer", false, false, "DEMO", QStringLiteral("<nothing"), false, false, {"error"}, 1},
        {"contingent mode with a code", true, false, "LINE-7", QString(), true, false, {}, 0},
        {"contingent mode without voucher", true, true, "LINE-7", QString(), false, false, {}, 0},
        {"contingent mode without code", true, false, "", QString(), false, false, {}, 0},
    };
    for (const TTokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager per row keeps a voucher activated by one row from affecting the next.
        TVoucherManager manager;
        QStringList messages;
        int fetches = 0;
        QString pinSeen;
        TDTokenDlg dialog(manager);
        dialog.SetContingentMode(c.contingentMode);
        // isVisibleTo checks visibility relative to the dialog, which works without showing it.
        // The checkbox is expected in contingent mode only.
        EXPECT_EQ(dialog.HaveNoVoucher()->isVisibleTo(&dialog), c.contingentMode);
        EXPECT_EQ(dialog.PinEdit()->echoMode(), QLineEdit::Password);
        // The fetch lambda captures by reference, counting calls and keeping the PIN it was given.
        // This lets the test check that the typed PIN reached the server call.
        dialog.SetFetch([&](const QString &, const QString &pin) {
            ++fetches;
            pinSeen = pin;
            return c.answer;
        });
        dialog.SetMessage([&](bool error, const QString &text) {
            (void)text;
            messages << (error ? QStringLiteral("error") : QStringLiteral("information"));
        });
        dialog.CodeEdit()->setText(QString::fromLatin1(c.code));
        dialog.PinEdit()->setText(QStringLiteral("4711"));
        dialog.HaveNoVoucher()->setChecked(c.haveNoVoucher);
        // The click runs the whole OK path synchronously, so result() and the manager state can be
        // checked on the next lines.
        dialog.OkButton()->click();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(manager.Active(), c.active);
        EXPECT_EQ(fetches, c.fetches);
        if (fetches > 0) {
            EXPECT_EQ(pinSeen, QStringLiteral("4711"));
            // After any fetch the PIN field must be empty again.
            EXPECT_TRUE(dialog.PinEdit()->text().isEmpty());
        }
        if (c.contingentMode && c.accepted) {
            // In contingent mode an accepted code is stored as the product-line code rather than
            // redeemed as a voucher.
            EXPECT_EQ(manager.ProductLineCode(), QString::fromLatin1(c.code));
        }
        EXPECT_EQ(messages, c.messages);
    }
}

TEST(TokenDialog, AbortLeavesTheVoucherAsItWas)
{
    TTestFolders folders;
    TVoucherManager manager;
    // Redeeming directly with a valid 3-print answer makes the manager active before the dialog
    // exists.
    manager.Redeem(QStringLiteral("A"), QStringLiteral("1"),
                   [](const QString &, const QString &) { return FreePrintsAnswer(3); });
    TDTokenDlg dialog(manager);
    // A new dialog is prefilled with the code of the active voucher.
    EXPECT_EQ(dialog.CodeEdit()->text(), QStringLiteral("A"));
    int fetches = 0;
    dialog.SetFetch([&](const QString &, const QString &) {
        ++fetches;
        return QString();
    });
    dialog.AbortButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Abort neither fetches nor changes the active voucher.
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(manager.Active());
}

// An older free-print voucher under the older protocol: activated with its code, its counters shown
// when the dialog opens again; a used-up one is refused.
TEST(TokenDialog, OlderFreePrintVoucherIsActivatedAndShowsItsCounters)
{
    TTestFolders folders;
    TVoucherManager manager;
    const auto run = [&](const QString &code, const QString &answer, QStringList &messages) {
        TDTokenDlg dialog(manager);
        // The older form takes a key=value answer with CRLF lines instead of XML.
        dialog.SetOlderForm(true);
        dialog.SetFetch([answer](const QString &, const QString &) { return answer; });
        dialog.SetMessage([&](bool error, const QString &) { messages << (error ? "error" : "information"); });
        dialog.CodeEdit()->setText(code);
        dialog.OkButton()->click();
        return dialog.result() == QDialog::Accepted;
    };
    QStringList messages;
    // count=10 with used=10 leaves nothing free, so the voucher is refused with one error and no
    // voucher becomes active.
    EXPECT_FALSE(run(QStringLiteral("103-10-4711-1-4"), QStringLiteral("status=1\r\ncount=10\r\nused=10"), messages));
    EXPECT_FALSE(manager.Active());
    EXPECT_EQ(messages, QStringList{"error"});

    messages.clear();
    ASSERT_TRUE(run(QStringLiteral("103-10-4711-1-4"), QStringLiteral("status=1\r\ncount=10\r\nused=3"), messages));
    EXPECT_EQ(messages, QStringList{"information"});
    EXPECT_EQ(manager.Kind(), 2);
    // A new dialog on the same manager shows the stored counters: 10 free prints, 3 used, 0 in
    // this order.
    TDTokenDlg again(manager);
    EXPECT_TRUE(again.CountersLabel()->isVisibleTo(&again));
    EXPECT_EQ(again.CountersLabel()->text(), QStringLiteral("Gratisabzüge: 10 · verbraucht: 3 · in dieser Bestellung: 0"));

    // Another voucher shows no counters.
    manager.Redeem(QStringLiteral("A"), QString(), [](const QString &, const QString &) { return FreePrintsAnswer(3); });
    // After redeeming an XML voucher the counters label is hidden.
    TDTokenDlg other(manager);
    EXPECT_FALSE(other.CountersLabel()->isVisibleTo(&other));
}

// The main window: the menu entry and the voucher label open the dialog; the description label and
// the total follow the voucher.
class TVoucherWindow : public TDMainWindow
{
public:
    TVoucherWindow() : TDMainWindow({}) {}
    QStringList Dialogs;
    // Instead of showing a message box, records its text and answers Yes when Yes is offered,
    // otherwise Ok. This keeps tests unattended and lets them check which text numbers were shown.
    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &text,
                                              QMessageBox::StandardButtons buttons) override
    {
        Dialogs << text;
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }

protected:
    // Every text becomes "text N", so tests can tell which text number the window used.
    QString Text(int number) override { return QStringLiteral("text %1").arg(number); }
    void ShowSecondSplash() override {}
    bool ConfirmConnectionSettings() override { return true; }
    void ShowExplanation() override {}
    // Updates report Failed here; TUpdatingWindow overrides this to choose the outcome.
    TUpdateOutcome RunUpdate() override { return TUpdateOutcome::Failed; }
};

// Fills in the voucher dialog that open() shows and presses OK, or Abort. A dialog that does not
// come, or stays, fails the test and is closed.
void AnswerNextDialog(const QString &code, bool ok, const std::function<void()> &open)
{
    // The handler types the code and PIN 4711, then clicks OK or Abort. Its result is held in a
    // named local, so it lives until open() has returned.
    const auto answer = AnswerNextDialogOf<TDTokenDlg>([code, ok](TDTokenDlg *dialog) {
        dialog->CodeEdit()->setText(code);
        dialog->PinEdit()->setText(QStringLiteral("4711"));
        (ok ? dialog->OkButton() : dialog->AbortButton())->click();
    });
    open();
}

// A window's folders with the demo product list, in contingent mode or not.
void PrepareDemoWindow(TTestFolders &folders, bool contingentMode)
{
    // locale.inf switches contingent mode on with CS_KONTINGENTMODE=1 and leaves it off otherwise.
    folders.WriteFile(QStringLiteral("install/locale.inf"),
                      contingentMode ? "[SETTINGS]\r\nCS_KONTINGENTMODE=1\r\n" : "[SETTINGS]\r\n");
    // The reset comes after the settings file is written, so the new locale.inf is the one in
    // place for the window.
    ResetIndividualization();
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
    QDir().mkpath(folders.DataFolder() + QStringLiteral("net"));
    // The demo format list is copied into the data folder's net directory before the catalogue is
    // reset.
    QFile::copy(SourcePath(QStringLiteral("data/demo/Formate.inf")),
                folders.DataFolder() + QStringLiteral("net/Formate.inf"));
    ResetCatalogue();
}

TEST(TokenDialog, WindowMenuAndLabelRedeemAndDropTheVoucher)
{
    TTestFolders folders;
    PrepareDemoWindow(folders, false);
    // The voucher manager is global. It is reset before the test and again by the guard
    // afterwards, so its Fetch and voucher do not leak.
    ResetVoucherManager();
    const TScopeGuard restore([] {
        ResetVoucherManager();
        ResetCatalogue();
    });
    // Only the code DEMO yields a valid voucher, with 100 free prints. Any other code gets VALID
    // 0.
    VoucherManager().Fetch = [](const QString &code, const QString &) {
        return code == QLatin1String("DEMO") ? FreePrintsAnswer(100) : FreePrintsAnswer(1, 0);
    };
    {
        TVoucherWindow window;
        window.Create();
        const auto openVoucher = [&window] { window.Action(QStringLiteral("actVoucher"))->trigger(); };
        // An 1800×1200 JPEG is queued. The test waits until it is the single order line and
        // nothing is still waiting, so there is a price for the voucher to reduce.
        const QString picture = folders.Root() + QStringLiteral("/p.jpg");
        QImage image(1800, 1200, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        ASSERT_TRUE(image.save(picture, "JPG"));
        window.QueuePicturesForOrder({picture});
        ASSERT_TRUE(WaitFor([&] { return window.OrderList().Count() == 1 && window.PicturesWaiting() == 0; }));
        // Three copies and a forced recalculation give the positive total that later totals are
        // compared with.
        window.OrderList().Line(0)->SetCopies(3);
        window.Prices().MarkPricesOutdated();
        window.Prices().RecalculatePrices();
        const double before = window.Prices().Total();
        ASSERT_GT(before, 0);
        auto *description = window.findChild<QLabel *>(QStringLiteral("lblVoucherDescription"));
        ASSERT_NE(description, nullptr);

        // An accepted voucher shows its description number through Text, lowers the total and
        // makes the window show text 24201.
        AnswerNextDialog(QStringLiteral("DEMO"), true, openVoucher);
        EXPECT_TRUE(VoucherManager().Active());
        EXPECT_EQ(description->text(), QStringLiteral("text 21040"));
        EXPECT_LT(window.Prices().Total(), before);
        EXPECT_TRUE(window.Dialogs.contains(QStringLiteral("text 24201")));

        // The label "Sie haben einen Gutschein ...?" opens the dialog too; a code that is not valid
        // leaves no voucher and the prices as without one.
        auto *label = window.findChild<QLabel *>(QStringLiteral("lblVoucher"));
        ASSERT_NE(label, nullptr);
        AnswerNextDialog(QStringLiteral("WRONG"), true, [label] {
            // A left-button release on the label is enough to open the dialog.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(label, &release);
        });
        EXPECT_FALSE(VoucherManager().Active());
        EXPECT_TRUE(description->text().isEmpty());
        // An invalid code removes any voucher, and the total returns exactly to the value before.
        EXPECT_DOUBLE_EQ(window.Prices().Total(), before);
        EXPECT_TRUE(window.Dialogs.contains(QStringLiteral("text 24202")));

        // Abort on a voucher kept for this order only drops it.
        AnswerNextDialog(QStringLiteral("DEMO"), true, openVoucher);
        ASSERT_TRUE(VoucherManager().Active());
        // Abort on an active voucher drops it, and the total returns to the value without a
        // voucher.
        AnswerNextDialog(QStringLiteral("DEMO"), false, openVoucher);
        EXPECT_FALSE(VoucherManager().Active());
        EXPECT_DOUBLE_EQ(window.Prices().Total(), before);
    }
}

// A voucher description longer than the panel is wide wraps instead of being cut.
class TLongTextWindow : public TVoucherWindow
{
protected:
    // Only description number 21040 is replaced with a long text; every other number falls back to
    // "text N".
    QString Text(int number) override
    {
        return number == 21040 ? QStringLiteral("Gutschein: 100 Gratisabzüge in jedem Format, einzulösen bis zum "
                                                "Jahresende in allen teilnehmenden Fotofachgeschäften der Region")
                               : TVoucherWindow::Text(number);
    }
};

TEST(TokenDialog, ALongDescriptionWrapsInTheWindow)
{
    TTestFolders folders;
    PrepareDemoWindow(folders, false);
    ResetVoucherManager();
    const TScopeGuard restore([] {
        ResetVoucherManager();
        ResetCatalogue();
    });
    VoucherManager().Fetch = [](const QString &, const QString &) { return FreePrintsAnswer(100); };
    {
        TLongTextWindow window;
        window.Create();
        // The window is sized and shown so the label gets a real width for the wrap check.
        window.resize(1000, 700);
        window.show();
        const auto openVoucher = [&window] { window.Action(QStringLiteral("actVoucher"))->trigger(); };
        AnswerNextDialog(QStringLiteral("DEMO"), true, openVoucher);
        // Pending events are processed so the layout settles before the label is measured.
        QCoreApplication::processEvents();
        auto *description = window.findChild<QLabel *>(QStringLiteral("lblVoucherDescription"));
        ASSERT_NE(description, nullptr);
        ASSERT_TRUE(description->text().startsWith(QStringLiteral("Gutschein: 100")));
        EXPECT_TRUE(description->wordWrap());
        // The whole text is shown on several lines within the label's width.
        const QFontMetrics metrics(description->font());
        // The text is measured word-wrapped within the label's width in a very tall rectangle. A
        // result taller than one line proves the text wraps, and the label must be at least that
        // tall.
        const QRect needed = metrics.boundingRect(QRect(0, 0, description->width(), 10000),
                                                  Qt::TextWordWrap, description->text());
        EXPECT_LE(needed.width(), description->width());
        EXPECT_GE(description->height(), needed.height());
        EXPECT_GT(needed.height(), metrics.height());
    }
}

// In contingent mode a price update that leaves no contingent closes the window; outside it the
// window stays.
class TUpdatingWindow : public TVoucherWindow
{
public:
    // Outcome defaults to NoContingent and is what RunUpdate reports. Update exposes the protected
    // RunPriceUpdate to the test.
    TUpdateOutcome Outcome = TUpdateOutcome::NoContingent;
    void Update() { RunPriceUpdate(); }

protected:
    TUpdateOutcome RunUpdate() override { return Outcome; }
};

TEST(ContingentWindow, PriceUpdateWithoutContingentClosesTheWindow)
{
    // Both modes run with their own folders and guard, so settings from one pass do not reach the
    // other.
    for (const bool contingentMode : {true, false}) {
        SCOPED_TRACE(contingentMode ? "contingent mode" : "plain");
        TTestFolders folders;
        PrepareDemoWindow(folders, contingentMode);
        const TScopeGuard restore([] {
            ResetCatalogue();
            ResetProductLines();
            ResetIndividualization();
        });
        {
            TUpdatingWindow window;
            window.Create();
            window.show();
            ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
            // The product-line choice is offered in contingent mode only.
            EXPECT_EQ(window.Action(QStringLiteral("actUseCase"))->isVisible(), contingentMode);
            window.Update();
            // The NoContingent outcome closes the window only in contingent mode.
            EXPECT_EQ(window.isVisible(), !contingentMode);
        }
    }
}

// "Produktlinie wählen" in the main window: the chosen line's products are offered, each limited to
// what its contingent leaves free; abort keeps the line.
TEST(ChangeUseCase, TheMenuEntryChangesTheLineAndTheProductsFollow)
{
    TTestFolders folders;
    PrepareDemoWindow(folders, true);
    ResetProductLines();
    const TScopeGuard restore([] {
        ResetCatalogue();
        ResetProductLines();
        ResetIndividualization();
    });
    ProductLines().LoadProductLinesFromAnswer(
        QStringLiteral("<DATA><ProductLines>"
                       "<ProductLine><ID>1</ID><Name>Schule</Name><ContingentList><Contingent><ID>5</ID>"
                       "<Available>9</Available><Product>101</Product><Customer><Free>3</Free></Customer>"
                       "</Contingent></ContingentList></ProductLine>"
                       "<ProductLine><ID>2</ID><Name>Verein</Name><ContingentList><Contingent><ID>6</ID>"
                       "<Available>9</Available><Product>103</Product><Customer><Free>4</Free></Customer>"
                       "</Contingent></ContingentList></ProductLine>"
                       "</ProductLines></DATA>"),
        [](int n) { return QString::number(n); });
    ProductLines().SetCurrentLine(1);
    {
        TVoucherWindow window;
        window.Create();
        // Only the current line's products are in the catalogue: 101 is found, 103 is not.
        ASSERT_NE(FindProduct(QStringLiteral("101")), nullptr);
        EXPECT_EQ(FindProduct(QStringLiteral("103")), nullptr);

        const auto choose = [&window](const QString &line, bool ok) {
            const auto answer = AnswerNextDialogOf<TDChangeUseCase>([line, ok](TDChangeUseCase *dialog) {
                // The line name must match exactly one entry. Otherwise the test fails and rejects
                // the dialog so it does not stay open.
                const auto items = dialog->List()->findItems(line, Qt::MatchExactly);
                if (items.size() != 1) {
                    ADD_FAILURE() << "the list does not offer one " << line.toStdString();
                    dialog->reject();
                    return;
                }
                dialog->List()->setCurrentItem(items.first());
                if (ok)
                    dialog->OkButton()->click();
                else
                    dialog->reject();
            });
            window.Action(QStringLiteral("actUseCase"))->trigger();
        };
        choose(QStringLiteral("Verein"), false);
        EXPECT_EQ(ProductLines().CurrentLine(), 1);
        choose(QStringLiteral("Verein"), true);
        EXPECT_EQ(ProductLines().CurrentLine(), 2);
        const TFormatSpecification *offered = FindProduct(QStringLiteral("103"));
        ASSERT_NE(offered, nullptr);
        EXPECT_EQ(offered->MaxCopies, 4);
        EXPECT_EQ(FindProduct(QStringLiteral("101")), nullptr);
    }
}

TEST(ChangeUseCase, ListsTheLinesAndKeepsAUsedUpLineUnchosen)
{
    TProductLineManager lines;
    lines.LoadProductLinesFromAnswer(
        QStringLiteral("<DATA><ProductLines>"
                       "<ProductLine><ID>1</ID><Name>Schule</Name><ContingentList><Contingent><ID>5</ID>"
                       "<Available>9</Available><Product>11</Product><Customer><Free>2</Free></Customer>"
                       "</Contingent></ContingentList></ProductLine>"
                       "<ProductLine><ID>2</ID><Name>Verein</Name><ContingentList><Contingent><ID>6</ID>"
                       "<Available>9</Available><Product>12</Product><Customer><Free>0</Free></Customer>"
                       "<ExpiredUrl>https://x.example/</ExpiredUrl></Contingent></ContingentList></ProductLine>"
                       "</ProductLines></DATA>"),
        [](int n) { return QString::number(n); });
    lines.SetCurrentLine(1);
    TDChangeUseCase dialog(lines);
    QStringList messages, opened;
    // Callbacks stand in for the message box, the question and opening an address, and every
    // question is answered yes.
    dialog.OnMessage = [&](const QString &text) { messages << text; };
    dialog.OnQuestion = [](const QString &) { return true; };
    dialog.OnOpen = [&](const QString &url) { opened << url; };
    ASSERT_EQ(dialog.List()->count(), 2);
    EXPECT_EQ(dialog.List()->currentItem()->text(), QStringLiteral("Schule"));

    // Choosing the used-up line is not accepted and the current line stays 1. One message is
    // shown, and with the question answered yes the contingent's ExpiredUrl is opened.
    dialog.List()->setCurrentRow(1);
    dialog.OkButton()->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(lines.CurrentLine(), 1);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://x.example/")});

    // Choosing the current line accepts the dialog without changing the line.
    dialog.List()->setCurrentRow(0);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(lines.CurrentLine(), 1);
}

} // namespace
