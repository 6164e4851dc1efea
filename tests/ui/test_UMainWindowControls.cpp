/*
 * Drives the real main window with the dialogs of other parts replaced by recorders. TWindow logs
 * each seam it reaches in Calls and each message text in Dialogs, answers messages from Answer,
 * renders text number N as "text N" so tests match messages by number, and fails every update.
 * TControlsFixture copies the demo product file into the data folder and writes three JPEGs. It
 * opens a fresh window per case, loads some pictures and waits until lines and thumbnails are
 * done, and Trigger fires a button or action by object name. The tests cover the bindings,
 * enabling rules, keys and mouse, the item menu, price grid sizing, express delivery and loading
 * in cancellable portions.
 */
#include "TestFolders.h"
#include "TestSupport.h"

#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "catalogue/UPriceGrid.h"
#include "images/UPictureLoader.h"
#include "order/UOrderList.h"
#include "platform/URegistry.h"
#include "ui/UMainWindow.h"
#include "ui/UOrderListView.h"
#include "ui/UPriceGridWidget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// The real window with the dialogs of other parts and the message dialog scripted.
class TWindow : public TDMainWindow
{
public:
    TWindow() : TDMainWindow({}) {}

    // Names of the seams reached, such as "edit", "order" or "options -1", so a binding's target
    // can be checked without opening anything.
    QStringList Calls;   // dialogs and seams that were opened
    QStringList Dialogs; // message texts
    QStringList FilesToChoose;
    // Preferred answer to every message; used only when the message offers it.
    QMessageBox::StandardButton Answer = QMessageBox::Yes;

    // Records the text, then returns Answer if offered, else Ok if offered, else Yes. Example:
    // with Answer = No and only Ok offered, the result is Ok.
    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &text,
                                              QMessageBox::StandardButtons buttons) override
    {
        Dialogs << text;
        if (buttons.testFlag(Answer))
            return Answer;
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    }
    void OpenOptionsDialog(int tab) override { Calls << QStringLiteral("options %1").arg(tab); }
    void OpenEditDialog() override { Calls << QStringLiteral("edit"); }
    void OpenOrderStoreDialog() override { Calls << QStringLiteral("store"); }
    void ShowHowToWindow() override { Calls << QStringLiteral("howto"); }
    void StartOrder() override { Calls << QStringLiteral("order"); }
    void RedeemVoucher() override { Calls << QStringLiteral("voucher"); }

protected:
    // Texts come out as "text N", so expectations hold whatever language files exist.
    QString Text(int number) override { return QStringLiteral("text %1").arg(number); }
    // The start-up dialogs answer at once.
    void ShowSecondSplash() override {}
    void ShowExplanation() override {}
    bool ConfirmConnectionSettings() override { return true; }
    // Records the call and returns the prepared list; when that list is empty, nothing gets
    // loaded.
    QStringList ChoosePictureFiles() override
    {
        Calls << QStringLiteral("file dialog");
        return FilesToChoose;
    }
    // Records the call and reports failure without doing anything else.
    TUpdateOutcome RunUpdate() override
    {
        Calls << QStringLiteral("update");
        return TUpdateOutcome::Failed;
    }
};

struct TControlsFixture : ::testing::Test
{
    TTestFolders folders;
    QStringList pictures;

    void SetUp() override
    {
        // The update flag is written false before any window of the test is created.
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        QDir().mkpath(folders.DataFolder() + QStringLiteral("net"));
        // The demo product file is copied into the data folder's net subfolder, and ResetCatalogue
        // makes the catalogue read it afresh.
        QFile::copy(SourcePath(QStringLiteral("data/demo/Formate.inf")),
                    folders.DataFolder() + QStringLiteral("net/Formate.inf"));
        ResetCatalogue();
        for (int i = 0; i < 3; ++i) {
            // p0 and p1 are 1800 × 1200 and p2 is 300 × 200; all three share green 120 and blue
            // 200, which the cell test looks for on screen.
            QImage image(i == 2 ? 300 : 1800, i == 2 ? 200 : 1200, QImage::Format_RGB32);
            image.fill(QColor(40 * i, 120, 200));
            const QString path = folders.Root() + QStringLiteral("/p%1.jpg").arg(i);
            ASSERT_TRUE(image.save(path, "JPG"));
            pictures << path;
        }
    }
    // The catalogue built from the test folder is dropped so the next test does not see it.
    void TearDown() override { ResetCatalogue(); }

    // A start of its own: the order a window of the same test kept when it was closed (btnCancel,
    // actQuit) does not come back in it.
    std::unique_ptr<TWindow> Open(int lines = 2)
    {
        Registry().WriteString(QStringLiteral("START"), QStringLiteral("rescue"), QString());
        auto window = std::make_unique<TWindow>();
        window->Create();
        window->resize(1200, 800);
        // The first `lines` pictures are loaded, so a window starts with that many lines.
        if (lines > 0)
            Load(*window, pictures.mid(0, lines));
        return window;
    }

    static void Load(TWindow &window, const QStringList &paths)
    {
        // Waits, with WaitFor's default timeout, until nothing is queued, the list has grown by at
        // least the paths given, and no thumbnail is pending.
        const int before = window.OrderList().Count();
        window.QueuePicturesForOrder(paths);
        EXPECT_TRUE(WaitFor([&] {
            return window.PicturesWaiting() == 0 && window.OrderList().Count() >= before + paths.size() &&
                   window.ThumbnailQueue().Pending() == 0;
        }));
    }

    template <typename T> static T *Child(TWindow &window, const char *name)
    {
        T *child = window.findChild<T *>(QString::fromLatin1(name));
        // A missing child is reported but still returned as null, and the caller then crashes on
        // it.
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    static void Trigger(TWindow &window, const char *name)
    {
        // A push button is preferred and enabled first, so the enabling rules cannot hide a broken
        // binding; otherwise the named action is enabled and triggered, and ASSERT_NE leaves the
        // function if neither exists.
        if (auto *button = window.findChild<QPushButton *>(QString::fromLatin1(name))) {
            button->setEnabled(true);
            button->click();
            return;
        }
        QAction *action = window.Action(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        action->setEnabled(true);
        action->trigger();
    }
};

// Closes the modal dialog that open() shows and remembers its object name; empty when it shows none.
QString CloseNextModal(const std::function<void()> &open)
{
    QString name;
    // Matches whatever modal widget appears; a dialog is rejected, any other widget closed, and
    // its object name kept.
    TDialogAnswer closer([](QWidget *) { return true; },
                         [&name](QWidget *modal) {
                             name = modal->objectName();
                             if (auto *dialog = qobject_cast<QDialog *>(modal))
                                 dialog->reject();
                             else
                                 modal->close();
                         });
    // With Required off, no modal appearing is not a failure of its own.
    closer.Required = false;
    open();
    return name;
}

} // namespace

TEST_F(TControlsFixture, EveryBindingReachesItsOperation)
{
    struct TRow
    {
        const char *control;
        // The effect receives the line count taken just before the trigger.
        std::function<bool(TWindow &, int linesBefore)> effect;
    };
    auto called = [](const char *what) {
        return [what](TWindow &w, int) { return w.Calls.contains(QString::fromLatin1(what)); };
    };
    auto lines = [](int delta) { return [delta](TWindow &w, int before) { return w.OrderList().Count() == before + delta; }; };
    // Cleared means an empty list plus the message with text number 69.
    auto cleared = [](TWindow &w, int) { return w.OrderList().IsEmpty() && w.Dialogs.contains(QStringLiteral("text 69")); };
    // Deleted means one line fewer plus the question with text number 1027.
    auto deleted = [](TWindow &w, int before) {
        return w.OrderList().Count() == before - 1 && w.Dialogs.contains(QStringLiteral("text 1027"));
    };
    const TRow rows[] = {
        {"btnClear", cleared},
        {"actDeleteAll", cleared},
        {"btnHowTo", called("howto")},
        {"btnUpdate", called("update")},
        {"actUpdate", called("update")},
        {"btnOptions", called("options -1")},
        {"actOptions", called("options -1")},
        {"actInfo", called("options -2")},
        {"btnDuplicate", lines(1)},
        {"actCopy", lines(1)},
        {"actDuplicateImage", lines(1)},
        {"btnEdit", called("edit")},
        {"actEditor", called("edit")},
        {"actEditImage", called("edit")},
        {"btnDelete", deleted},
        {"actDelete", deleted},
        {"actDeleteImage", deleted},
        {"btnOrder", called("order")},
        {"actSend", called("order")},
        {"actSend2", called("order")},
        {"btnOrderStore", called("store")},
        {"actOrderStore", called("store")},
        {"actVoucher", called("voucher")},
        {"actFromFile", [](TWindow &w, int before) {
             // The file dialog yields p2, and loading runs off the interface thread, so the new
             // line is waited for.
             return w.Calls.contains(QStringLiteral("file dialog")) &&
                    WaitFor([&] { return w.OrderList().Count() == before + 1; });
         }},
        {"actLoad", called("file dialog")},
        {"btnCancel", [](TWindow &w, int) { return w.Closing(); }},
        {"actQuit", [](TWindow &w, int) { return w.Closing(); }},
        {"actTerms", [](TWindow &w, int) { return !w.Dialogs.isEmpty(); }},
        {"btnTerms", [](TWindow &w, int) { return !w.Dialogs.isEmpty(); }},
        {"actDetails", [](TWindow &w, int) {
             // The details action switches to the report view, disables itself and enables the
             // thumbnails action.
             return w.OrderListView()->ReportView() && !w.Action(QStringLiteral("actDetails"))->isEnabled() &&
                    w.Action(QStringLiteral("actThumbnails"))->isEnabled();
         }},
    };
    for (const TRow &row : rows) {
        auto window = Open(2);
        window->FilesToChoose = {pictures[2]};
        window->OrderList().Select(0);
        const int before = window->OrderList().Count();
        Trigger(*window, row.control);
        EXPECT_TRUE(row.effect(*window, before)) << row.control << " calls: " << window->Calls.join(',').toStdString()
                                                 << " dialogs: " << window->Dialogs.join(',').toStdString();
    }
}

TEST_F(TControlsFixture, PriceListAndThumbnailsView)
{
    auto window = Open(1);
    // The prices button opens a modal named "PriceDlg", closed as soon as it shows.
    EXPECT_EQ(CloseNextModal([&] { Trigger(*window, "btnPrices"); }), QStringLiteral("PriceDlg"));
    // The report view is set first, so the thumbnails action has a view to switch back from.
    window->SetReportView(true);
    Trigger(*window, "actThumbnails");
    EXPECT_FALSE(window->OrderListView()->ReportView());
    EXPECT_FALSE(window->Action(QStringLiteral("actThumbnails"))->isEnabled());
}

TEST_F(TControlsFixture, DetailControlsSetProductCopiesAndCropType)
{
    auto window = Open(2);
    TOrderList &order = window->OrderList();
    order.SetSelection({0, 1});
    // Product drop-down: the chosen entry's product for every selected line.
    auto *format = Child<QComboBox>(*window, "cbFormat");
    const QList<TProductSelectionEntry> &selection = Catalogue().ProductSelection();
    // Picks an entry other than the current one: 1 if the current is 0, else 0; emitting activated
    // acts as a user choice would.
    const int other = format->currentIndex() == 0 ? 1 : 0;
    Q_EMIT format->activated(other);
    EXPECT_EQ(order.Line(0)->ProductCode(), selection.at(other).Product->Code);
    EXPECT_EQ(order.Line(1)->ProductCode(), selection.at(other).Product->Code);

    // Copies: the order clamps, the field follows; the total follows the copies.
    auto *copies = Child<QSpinBox>(*window, "CopiesEdt");
    const int maximum = order.Environment().MaxOrderPerPrint;
    struct
    {
        int typed, expected;
    } const cases[] = {{7, 7}, {maximum + 400, maximum}, {0, 1}};
    for (const auto &c : cases) {
        copies->setValue(c.typed);
        EXPECT_EQ(order.Line(0)->Copies(), c.expected) << c.typed;
        EXPECT_EQ(order.Line(1)->Copies(), c.expected) << c.typed;
        EXPECT_EQ(copies->value(), c.expected) << c.typed;
    }
    // The total label starts with text number 12 and then the amount.
    EXPECT_TRUE(Child<QLabel>(*window, "lblTotal")->text().startsWith(QStringLiteral("text 12: ")));

    // Crop-type boxes: the clicked one alone, the type on every selected line.
    auto *digital = Child<QCheckBox>(*window, "cbCroppingType2");
    // The box is enabled first, since its enabled state depends on the product.
    digital->setEnabled(true);
    digital->click();
    EXPECT_EQ(order.Line(0)->CropType, CropTypeDigital);
    EXPECT_EQ(order.Line(1)->CropType, CropTypeDigital);
    EXPECT_FALSE(Child<QCheckBox>(*window, "cbCroppingType1")->isChecked());
}

TEST_F(TControlsFixture, CopiesFilledByTheWindowAreNoChange)
{
    auto window = Open(2);
    TOrderList &order = window->OrderList();
    order.Line(0)->SetCopies(5);
    order.Select(1);
    order.Select(0); // the field shows 5 without applying anything
    EXPECT_EQ(Child<QSpinBox>(*window, "CopiesEdt")->value(), 5);
    EXPECT_EQ(order.Line(1)->Copies(), 1);
}

TEST_F(TControlsFixture, EnablingRulesFollowTheSelection)
{
    auto window = Open(0);
    auto enabled = [&](const char *name) { return Child<QWidget>(*window, name)->isEnabled(); };
    // Nothing is loaded, so the controls are refreshed by hand to get the empty state.
    window->RefreshDetailControls();
    EXPECT_FALSE(enabled("btnClear"));
    Load(*window, pictures.mid(0, 2));
    window->OrderList().SetSelection({});
    // With lines but no selection, the per-line controls are off while Clear stays on and the
    // picture info is hidden.
    for (const char *name : {"cbFormat", "CopiesEdt", "btnEdit", "btnDelete", "btnDuplicate"})
        EXPECT_FALSE(enabled(name)) << name;
    EXPECT_TRUE(enabled("btnClear"));
    EXPECT_TRUE(Child<QLabel>(*window, "lblPictureInfo")->isHidden());
    window->OrderList().Select(1);
    for (const char *name : {"cbFormat", "CopiesEdt", "btnEdit", "btnDelete", "btnDuplicate"})
        EXPECT_TRUE(enabled(name)) << name;
    EXPECT_FALSE(Child<QLabel>(*window, "lblPictureInfo")->text().isEmpty());
}

TEST_F(TControlsFixture, CtrlADeleteAsksOnceAndDeletesAll)
{
    auto window = Open(3);
    TOrderListView *list = window->OrderListView();
    // Ctrl+A on the list selects all three lines, and one Delete asks a single time for the whole
    // selection.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QApplication::sendEvent(list, &selectAll);
    EXPECT_EQ(window->OrderList().Selection().size(), 3);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(list, &del);
    EXPECT_EQ(window->Dialogs.count(QStringLiteral("text 1027")), 1);
    EXPECT_TRUE(window->OrderList().IsEmpty());

    // "No" keeps the lines.
    Load(*window, pictures.mid(0, 1));
    // Answer No is offered by the question, so MessageDialog returns it and the line stays.
    window->Answer = QMessageBox::No;
    QApplication::sendEvent(list, &selectAll);
    QApplication::sendEvent(list, &del);
    EXPECT_EQ(window->OrderList().Count(), 1);
}

TEST_F(TControlsFixture, DoubleClickAndEnter)
{
    auto window = Open(0);
    TOrderListView *list = window->OrderListView();
    // A double click on the empty list opens the file dialog; FilesToChoose is empty, so nothing
    // is loaded.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dbl);
    EXPECT_EQ(window->Calls, QStringList{"file dialog"});

    Load(*window, pictures.mid(0, 1));
    window->OrderList().Select(0);
    // Return on a selected line opens the editor seam.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    EXPECT_EQ(window->Calls.last(), QStringLiteral("edit"));
}

TEST_F(TControlsFixture, ItemMenuShowsTheInformationLines)
{
    auto window = Open(1);
    QMenu *menu = window->PrepareOrderMenu(0);
    ASSERT_NE(menu, nullptr);
    const QString name = window->findChild<QAction *>(QStringLiteral("actItemInfo1"))->text();
    EXPECT_EQ(name, QStringLiteral("text 70 p0.jpg"));
    EXPECT_EQ(window->findChild<QAction *>(QStringLiteral("actItemInfo2"))->text(), QStringLiteral("text 71 1800x1200"));
    // Only the start is fixed; the rest of this line follows "text 77: ".
    EXPECT_TRUE(window->findChild<QAction *>(QStringLiteral("actItemInfo3"))->text().startsWith("text 72 text 77: "));
    EXPECT_EQ(window->findChild<QAction *>(QStringLiteral("actItemInfo4"))->text(), QStringLiteral("text 73 text 74"));
    EXPECT_FALSE(window->findChild<QAction *>(QStringLiteral("actExif"))->isVisible()); // no Exif in the fixture

    // Empty space: the view menu; a line without picture: text 6005 instead of a menu.
    EXPECT_EQ(window->PrepareOrderMenu(-1)->objectName(), QStringLiteral("OrderViewMenu"));
    // A line without a picture is added at index 1; its menu is refused with message 6005 and null
    // is returned.
    window->OrderList().AddEmptyLine(window->OrderList().Line(0)->ProductCode(), 1, true);
    EXPECT_EQ(window->PrepareOrderMenu(1), nullptr);
    EXPECT_TRUE(window->Dialogs.contains(QStringLiteral("text 6005")));
}

TEST_F(TControlsFixture, CellsAreDrawnFromThumbnailsMadeOffTheInterfaceThread)
{
    auto window = Open(2);
    // The same picture twice in one load, and again in a later load: every line gets its cell.
    Load(*window, {pictures[2], pictures[2]});
    Load(*window, {pictures[0]});
    TOrderList &order = window->OrderList();
    ASSERT_EQ(order.Count(), 5);
    for (int i = 0; i < order.Count(); ++i) {
        const QImage cell = order.Thumbnail(order.Line(i)->ImageIndex);
        ASSERT_FALSE(cell.isNull()) << i;
        EXPECT_EQ(cell.size(), QSize(100, 100));
    }
    // The list draws them: some of the picture's colour reaches the screen.
    window->show();
    QCoreApplication::processEvents();
    const QImage shot = window->OrderListView()->viewport()->grab().toImage();
    int hits = 0;
    // Every second pixel is sampled; the count is of pixels within 20 of green 120 and blue 200,
    // the colours the fixture pictures share.
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if (qAbs(shot.pixelColor(x, y).blue() - 200) < 20 && qAbs(shot.pixelColor(x, y).green() - 120) < 20)
                ++hits;
    EXPECT_GT(hits, 100);
}

TEST_F(TControlsFixture, PriceGridShowsEveryProductAndTheOrderedCount)
{
    auto window = Open(2);
    TPriceGridWidget *grid = window->PriceGridWidget();
    // The widget shows one row fewer than the price grid; widget row r is grid row r + 1.
    EXPECT_EQ(grid->rowCount(), window->PriceGrid().RowCount() - 1);
    const QString code = window->OrderList().Line(0)->ProductCode();
    for (int r = 0; r < grid->rowCount(); ++r)
        if (window->PriceGrid().ProductAt(r + 1) && window->PriceGrid().ProductAt(r + 1)->Code == code) {
            EXPECT_EQ(grid->item(r, 2)->text(), QStringLiteral("2"));
        }
}

// The header texts are not cut off at the window's size: the columns with room give it up.
TEST_F(TControlsFixture, PriceGridHeadersFitTheirColumns)
{
    auto window = Open(1);
    window->show();
    QCoreApplication::processEvents();
    TPriceGridWidget *grid = window->PriceGridWidget();
    ASSERT_GT(grid->viewport()->width(), 0);
    for (int c = 0; c < grid->columnCount(); ++c) {
        // Each caption needs over 20 pixels, and its column must be at least that wide.
        EXPECT_GT(grid->HeaderTextWidth(c), 20) << c;
        EXPECT_GE(grid->columnWidth(c), grid->HeaderTextWidth(c)) << grid->horizontalHeaderItem(c)->text().toStdString();
    }
}

// "Anzah", "Summe E", "Bildformat / Arti": the captions were cut without a sign. At the window's
// size they stand whole; in a narrow grid each one is drawn elided with "…" in the header's bold font.
TEST_F(TControlsFixture, PriceGridHeadersAreWholeOrElidedWithAnEllipsis)
{
    auto window = Open(1);
    window->show();
    QCoreApplication::processEvents();
    TPriceGridWidget *grid = window->PriceGridWidget();
    // Widths are measured with the header's own font, which is asserted to be bold.
    const QFontMetrics bold(grid->horizontalHeader()->font());
    ASSERT_TRUE(grid->horizontalHeader()->font().bold());
    for (int c = 0; c < grid->columnCount(); ++c)
        EXPECT_EQ(grid->ShownHeaderText(c), grid->horizontalHeaderItem(c)->text()) << c;

    const QString ellipsis(QChar(0x2026));
    for (int c = 0; c < grid->columnCount(); ++c) {
        const QString caption = grid->horizontalHeaderItem(c)->text();
        // Half the caption's width forces elision in every column.
        const int width = bold.horizontalAdvance(caption) / 2;
        grid->setColumnWidth(c, width);
        const QString shown = grid->ShownHeaderText(c);
        SCOPED_TRACE(caption.toStdString());
        EXPECT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
        // The shown text without its ellipsis must be a prefix of the caption and narrower than
        // the column.
        EXPECT_TRUE(caption.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_LT(bold.horizontalAdvance(shown), width);
    }
}

TEST(PriceGridColumns, MinimumWidthsTakeRoomFromWiderColumns)
{
    // The fractions add up to 1. Case one: 400 × 0.33 = 132, × 0.36 = 144, × 0.12 = 48, × 0.19 =
    // 76, all above the minima. In case three the minima add up to 338 > 200, so plain fractions
    // are used.
    const QList<double> fractions{0.33, 0.36, 0.12, 0.19};
    const struct
    {
        int total;
        QList<int> minimum;
        QList<int> expected;
    } cases[] = {
        {400, {100, 80, 40, 60}, {132, 144, 48, 76}},      // everything fits: the fractions
        {360, {140, 60, 58, 80}, {140, 80, 58, 80}},      // three headers too wide: column 1 gives the room
        {200, {140, 60, 58, 80}, {66, 72, 24, 38}},       // too narrow for all: the fractions
    };
    for (const auto &c : cases) {
        const QList<int> widths = TPriceGridWidget::ColumnWidths(c.total, fractions, c.minimum);
        EXPECT_EQ(widths, c.expected) << c.total;
        // The sum is checked only when the widths matched; case two adds up to 358 ≤ 360.
        if (widths != c.expected)
            continue;
        int sum = 0;
        for (int w : widths)
            sum += w;
        EXPECT_LE(sum, c.total);
    }
}

TEST_F(TControlsFixture, ExpressDeliveryAsksAndHidesTheProductChoice)
{
    auto window = Open(0);
    auto *express = Child<QCheckBox>(*window, "cbExpress");
    auto *format = Child<QComboBox>(*window, "cbFormat");
    TFormatSpecification *product = FindProduct(window->OrderList().CurrentProductCode);
    ASSERT_NE(product, nullptr);
    // With No offered and chosen, the box unchecks itself and message 10300 is recorded.
    window->Answer = QMessageBox::No;
    express->setChecked(true);
    EXPECT_FALSE(express->isChecked());
    EXPECT_TRUE(window->Dialogs.contains(QStringLiteral("text 10300")));
    window->Answer = QMessageBox::Yes;
    express->setChecked(true);
    // With Yes, the current product's group becomes 1024 and the product choice hides; unchecking
    // returns the group to 0 and shows the choice again.
    EXPECT_EQ(product->ProductGroup, 1024);
    EXPECT_TRUE(format->isHidden());
    express->setChecked(false);
    EXPECT_EQ(product->ProductGroup, 0);
    EXPECT_FALSE(format->isHidden());
}

// A load makes its lines in portions, in the order chosen: the prices, the detail controls and
// the grid follow once for each portion, not once for every picture, and end up showing the
// last line and the whole order.
TEST_F(TControlsFixture, LoadMakesItsLinesInPortions)
{
    auto window = Open(0);
    // The maker is replaced by one that opens no file and returns a green 20 × 10 bitmap with a
    // fixed size, so the 40 paths need not exist.
    window->ThumbnailQueue().SetMaker([](const QString &, int) {
        TOrderThumbnail made;
        made.Bitmap = QImage(20, 10, QImage::Format_RGB32);
        made.Bitmap.fill(Qt::green);
        made.Width = 1800;
        made.Height = 1200;
        return made;
    });
    QStringList paths;
    for (int i = 0; i < 40; ++i)
        paths << folders.Root() + QStringLiteral("/many%1.jpg").arg(i);
    int recalculated = 0;
    // Counts recalculations during the load; from 1 to 9 means they happen per portion, not per
    // picture.
    QObject::connect(&window->Prices(), &TPriceCalculation::PricesRecalculated, [&] { ++recalculated; });
    Load(*window, paths);
    TOrderList &order = window->OrderList();
    ASSERT_EQ(order.Count(), 40);
    for (int i = 0; i < order.Count(); ++i)
        EXPECT_EQ(order.Line(i)->PicturePath, paths.at(i));
    EXPECT_GE(recalculated, 1);
    EXPECT_LT(recalculated, 10);
    // After the load only the last line is selected.
    EXPECT_EQ(order.Selection(), QList<int>{39});
    EXPECT_TRUE(Child<QSpinBox>(*window, "CopiesEdt")->isEnabled());
    // The total shown is the one a fresh computation over the whole order gives.
    const QString shown = Child<QLabel>(*window, "lblTotal")->text();
    // A full recomputation is forced, and its total must equal the one already shown.
    window->Prices().MarkPricesOutdated();
    window->Prices().RecalculatePrices();
    EXPECT_EQ(shown, window->Prices().TotalText());
    EXPECT_TRUE(Child<QProgressBar>(*window, "LoadProgress")->isHidden());
    EXPECT_TRUE(window->Dialogs.isEmpty()) << qPrintable(window->Dialogs.join(QLatin1Char('|')));
}

// A load makes each line once its cell has come, with the size the worker read (the interface
// thread does not open the file again), shows how far it is and stops on "Abbrechen" with the
// lines made so far kept.
TEST_F(TControlsFixture, LoadWaitsForCellsAndCanBeCancelled)
{
    auto window = Open(0);
    // Atomic because the maker runs on the worker thread and reads the flag the test sets.
    std::atomic<bool> release{false};
    const QString held = pictures.at(1);
    // This file does not exist, yet its line is made with the maker's size, so the interface
    // thread never opens the file, and no message appears.
    const QString unreadableHere = folders.Root() + QStringLiteral("/gone-before-its-line.jpg");
    window->ThumbnailQueue().SetMaker([&](const QString &path, int) {
        if (path == held) {
            // The held picture blocks the worker until release is set, for at most 10 s, so a
            // failing test ends instead of hanging.
            QDeadlineTimer deadline(10000);
            while (!release && !deadline.hasExpired())
                QThread::msleep(5);
        }
        TOrderThumbnail made;
        made.Bitmap = QImage(20, 10, QImage::Format_RGB32);
        made.Bitmap.fill(Qt::green);
        made.Width = 4321;
        made.Height = 1234;
        return made;
    });
    // Order: the missing file, the held one, then p2; p2 can only become a line after the held
    // one.
    window->QueuePicturesForOrder({unreadableHere, held, pictures.at(2)});
    auto *progress = Child<QProgressBar>(*window, "LoadProgress");
    auto *cancel = Child<QToolButton>(*window, "LoadCancel");
    ASSERT_TRUE(WaitFor([&] { return window->OrderList().Count() == 1; }));
    EXPECT_EQ(window->OrderList().Line(0)->PixelWidth, 4321);
    EXPECT_EQ(window->OrderList().Line(0)->PixelHeight, 1234);
    EXPECT_TRUE(window->Dialogs.isEmpty()) << qPrintable(window->Dialogs.join(QLatin1Char('|')));
    // The held picture keeps the third one waiting behind it, in order.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(window->OrderList().Count(), 1);
    EXPECT_EQ(window->PicturesWaiting(), 2);
    EXPECT_FALSE(progress->isHidden());
    EXPECT_EQ(progress->value(), 1);
    EXPECT_EQ(progress->maximum(), 3);
    // Cancelling before release means the worker's late results must be dropped: one line remains,
    // nothing waits, and the progress bar and the cancel button are hidden.
    cancel->click();
    release = true;
    EXPECT_TRUE(WaitFor([&] { return window->ThumbnailQueue().Pending() == 0; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(window->OrderList().Count(), 1);
    EXPECT_EQ(window->PicturesWaiting(), 0);
    EXPECT_TRUE(progress->isHidden());
    EXPECT_TRUE(cancel->isHidden());
}
