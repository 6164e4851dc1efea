/*
 * Drives the main window through a fixed series of screens and saves a PNG of each. The
 * constructor waits for the first show. WaitForPictures then polls until the command-line pictures
 * are loaded, and PrepareOrder builds the demo order. Next then advances m_step once per call,
 * each call scheduling the following one, until the default case ends the program. ShootDialog
 * arms a timer before it opens a modal dialog, because the dialog's own event loop blocks the
 * caller; the timer shoots and closes the dialog from inside that loop.
 */
#include "UScreenshotTour.h"

#include "frame/UUserSettings.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"
#include "ui/UDImageEditor.h"
#include "ui/UBasicMainWindow.h"
#include "ui/UOrderListView.h"
#include "ui/UOWChooseShop.h"
#include "ui/UOWSFL.h"
#include "ui/UOWWizard.h"
#include "ui/USplash.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <memory>

TScreenshotTour::TScreenshotTour(TDBasicMainWindow &window, const QString &folder)
    : QObject(&window), m_window(window), m_folder(folder)
{
    QDir().mkpath(folder);
    // Half a second after the first show, polling for loaded pictures begins.
    connect(&window, &TDBasicMainWindow::FirstShowFinished, this,
            [this] { QTimer::singleShot(500, this, &TScreenshotTour::WaitForPictures); });
    // The how-to window and the start explanation of the first show wait for the customer:
    // shoot them and close them.
    auto *howTo = new QTimer(this);
    howTo->setInterval(300);
    // Every 300 ms during the first show, whichever of the two modal windows is in front is shot
    // and accepted, so the first show can finish without a customer.
    connect(howTo, &QTimer::timeout, this, [this, howTo] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<THowToDlg *>(modal)) {
            Shoot(QStringLiteral("how-to"));
            dialog->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal);
                   box && box->objectName() == QLatin1String("Explanation1")) {
            Shoot(QStringLiteral("explanation"));
            box->accept();
        }
    });
    // Once the first show is over the polling stops, so later dialogs are left to ShootDialog.
    connect(&window, &TDBasicMainWindow::FirstShowFinished, howTo, &QTimer::stop);
    // The editing dialog is shot without the cropping explanation in front of it.
    connect(&window, &TDBasicMainWindow::FirstShowFinished, this,
            [] { UserSettings().Set(TUserSetting::FrameHelp, false); });
    howTo->start();
}

QString TScreenshotTour::TakeFolder(QStringList &arguments)
{
    const QString name = QStringLiteral("--screenshots");
    QString folder;
    // i is not advanced after a removal, so the next argument moves into place and is checked.
    // When the option is given more than once, the last one wins. A bare "--screenshots" with no
    // following value stays in the arguments.
    for (int i = 0; i < arguments.size();) {
        if (arguments.at(i) == name && i + 1 < arguments.size()) {
            folder = arguments.at(i + 1);
            arguments.remove(i, 2);
        } else if (arguments.at(i).startsWith(name + QLatin1Char('='))) {
            folder = arguments.at(i).mid(name.size() + 1);
            arguments.remove(i);
        } else {
            ++i;
        }
    }
    return folder;
}

void TScreenshotTour::WaitForPictures()
{
    TOrderList &order = m_window.OrderList();
    const bool loaded = order.Count() > 0 && m_window.PicturesWaiting() == 0 &&
                        m_window.ThumbnailQueue().Pending() == 0 && m_window.Queue().Empty();
    // Retries every 250 ms for at most 120 tries, about 30 seconds, then prepares the order even
    // if not everything has loaded.
    if (!loaded && ++m_waits < 120) {
        QTimer::singleShot(250, this, &TScreenshotTour::WaitForPictures);
        return;
    }
    PrepareOrder();
}

void TScreenshotTour::PrepareOrder()
{
    TOrderList &order = m_window.OrderList();
    // Up to 20 lines: the loaded pictures, then copies of the first ones.
    QList<int> first;
    // Collects the first lines to duplicate while the total stays under 20: with 12 pictures,
    // indices 0 to 7 are taken and the order grows to 20 lines; with 7 pictures all 7 are taken,
    // giving 14.
    for (int i = 0; i < order.Count() && order.Count() + first.size() < 20; ++i)
        first.append(i);
    if (!first.isEmpty()) {
        order.SetSelection(first);
        m_window.DuplicateSelected();
    }
    // The first three lines get 3 copies each, so the prices show more than single prints.
    order.SetSelection({0, 1, 2});
    order.ChangeCopiesOfSelected(QStringLiteral("3"));
    order.SetSelection({0});
    m_window.setWindowState(Qt::WindowNoState);
    m_window.move(0, 0);
    m_window.resize(1400, 880);
    m_window.raise();
    m_window.activateWindow();
    m_window.RecalculatePrices();
    // The 1.5 s pause lets the resized window and the new prices settle before the first shot.
    QTimer::singleShot(1500, this, &TScreenshotTour::Next);
}

void TScreenshotTour::Shoot(const QString &name)
{
    // Pending paints are delivered first, so the picture shows the current state.
    QApplication::processEvents();
    const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
    bool taken = false;
    // Under X, ImageMagick's import captures the whole root window, including window frames and
    // dialogs.
    if (QGuiApplication::platformName() == QLatin1String("xcb") &&
        !QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        taken = QProcess::execute(QStringLiteral("import"),
                                  {QStringLiteral("-window"), QStringLiteral("root"), path}) == 0;
    if (!taken) {
        // The fallback draws only the modal dialog in front, or the main window when there is
        // none.
        QWidget *shown = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : &m_window;
        taken = shown->grab().save(path);
    }
    std::fprintf(stderr, "screenshots: %s %s\n", qPrintable(path), taken ? "written" : "FAILED");
}

void TScreenshotTour::ShootDialog(const QString &name, const std::function<void()> &open)
{
    // The flag is shared with the timer's lambda. That lambda runs inside the dialog's event loop,
    // before open() returns.
    auto shown = std::make_shared<bool>(false);
    const int step = m_step;
    // The delay of 1.2 s is longer than the 700 ms between steps. A step whose dialog never opened
    // has therefore moved on by then, and the step check keeps this timer from shooting a later
    // dialog.
    QTimer::singleShot(1200, this, [this, name, shown, step] {
        QWidget *modal = QApplication::activeModalWidget();
        // A dialog of a later step is not this one's.
        if (!modal || step != m_step)
            return;
        *shown = true;
        QApplication::processEvents();
        Shoot(name);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    // Blocks while a modal dialog is open. A screen that is not modal returns at once and counts
    // as skipped.
    open();
    if (!*shown)
        std::fprintf(stderr, "screenshots: %s skipped (no such dialog in this build)\n", qPrintable(name));
}

void TScreenshotTour::Next()
{
    switch (m_step++) {
    case 0:
        Shoot(QStringLiteral("main-thumbnails"));
        break;
    case 1:
        // This step schedules its own follow-up: it shoots after 700 ms, switches back to
        // thumbnails and calls Next directly, so it returns early instead of reaching the timer at
        // the end of the function.
        m_window.SetReportView(true);
        QTimer::singleShot(700, this, [this] {
            Shoot(QStringLiteral("main-details"));
            m_window.SetReportView(false);
            Next();
        });
        return;
    case 2:
        ShootDialog(QStringLiteral("price-list"), [this] { m_window.ShowPriceList(); });
        break;
    case 3:
        m_window.OrderList().SetSelection({0});
        ShootDialog(QStringLiteral("edit-dialog"), [this] { m_window.OpenEditDialog(); });
        break;
    case 4:
        ShootDialog(QStringLiteral("options-dialog"), [this] { m_window.OpenOptionsDialog(); });
        break;
    case 5:
        ShootDialog(QStringLiteral("order-store-dialog"), [this] { m_window.OpenOrderStoreDialog(); });
        break;
    case 6:
        // With an empty order there is no picture to edit, so this screen is left out.
        if (m_window.OrderList().Count() > 0) {
            const QString picture = m_window.OrderList().Line(0)->PicturePath;
            ShootDialog(QStringLiteral("image-editor"), [this, picture] {
                TDImageEditor editor(&m_window);
                // Shown as the customer sees it while working: zoomed in, turned sepia.
                connect(&editor, &TDImageEditor::PreviewLoaded, &editor, [&editor] {
                    editor.ZoomIn();
                    editor.Sepia();
                });
                editor.Execute(picture);
            });
        }
        break;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12: {
        // The order wizard's pages (the transmission page needs the order service).
        static const char *const pages[] = {"wizard-customer", "wizard-delivery", "wizard-shipping",
                                            "wizard-payment", "wizard-transmission-choice", "wizard-terms"};
        // m_step has moved on to the next step already.
        const int page = m_step - 8;
        ShootDialog(QString::fromLatin1(pages[page]), [this, page] { ShowOrderWizardPageForTour(&m_window, page); });
        break;
    }
    case 13:
    case 14: {
        // The storefront locator's pages on the demo dealer's storefronts.
        const int page = m_step - 14;
        // Step 13 gives page 0 and step 14 gives page 1.
        ShootDialog(QString::fromLatin1(page == 0 ? "storefront-start" : "storefront-selection"),
                    [this, page] { ShowStorefrontPageForTour(&m_window, page); });
        break;
    }
    case 15:
        ShootDialog(QStringLiteral("choose-shop"), [this] {
            TChooseShopForm form(&m_window);
            form.ChooseShop();
        });
        break;
    case 16:
        ShootDialog(QStringLiteral("terms-window"), [this] { m_window.ShowTerms(); });
        break;
    case 17:
        ShootLayoutEditor();
        break;
    case 18:
        // The update dialog while it runs (scripts/screenshots holds one answer of its lab back).
        ShootDialog(QStringLiteral("update-dialog"), [this] { m_window.RunPriceUpdate(); });
        break;
    // After the last step the program ends, which also ends the tour.
    default:
        m_window.EndProgram();
        return;
    }
    // Every step that breaks out of the switch gets the next one 700 ms later, including steps
    // that were skipped.
    QTimer::singleShot(700, this, &TScreenshotTour::Next);
}

void TScreenshotTour::ShootLayoutEditor()
{
    // The demo photo book (family 119, layout 1), filled with the first pictures of the order.
    TOrderList &order = m_window.OrderList();
    QStringList pictures;
    // Up to 8 distinct picture paths; lines without a picture and repeated paths are passed over.
    for (int i = 0; i < order.Count() && pictures.size() < 8; ++i)
        if (order.Line(i)->HasPicture() && !pictures.contains(order.Line(i)->PicturePath))
            pictures.append(order.Line(i)->PicturePath);
    TNodeStructure *book = order.AddEmptyLine(QStringLiteral("119S1"), 1, true);
    // Without the product or its layout information there is nothing to edit. The step is only
    // reported, and Next still moves on.
    if (!book || !book->LayoutInfo) {
        std::fprintf(stderr, "screenshots: layout-editor skipped (no demo layout)\n");
        return;
    }
    for (const QString &path : pictures)
        book->LayoutInfo->PlacePicture(path);
    order.RebuildThumbnail(*book);
    order.SetSelection({order.IndexOf(book)});
    ShootDialog(QStringLiteral("layout-editor"), [this] { m_window.OpenEditDialog(); });
}
