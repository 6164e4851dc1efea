#include "TestFolders.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"
#include "platform/URegistry.h"
#include "ui/UEditPic.h"
#include "ui/UMainWindow.h"
#include "ui/UOptionsDlg.h"
#include "ui/UOrderStoreDlg.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The edition's window with the real dialogs; only the message dialog and the start-up
// dialogs are scripted.
class TDialogsWindow : public TDMainWindow
{
public:
    TDialogsWindow() : TDMainWindow({}) {}
    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &, QMessageBox::StandardButtons buttons) override
    {
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }

protected:
    void ShowSecondSplash() override {}
    bool ConfirmConnectionSettings() override { return true; }
    TUpdateOutcome RunUpdate() override { return TUpdateOutcome::Failed; }
};

// Runs action on the next modal dialog of type T once it is shown.
template <typename T> void OnNextDialog(const std::function<void(T *)> &action)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            action(dialog);
        }
    });
    timer->start();
}

bool WaitFor(const std::function<bool()> &done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

struct MainWindowDialogs : ::testing::Test
{
    TTestFolders folders;
    QStringList pictures;

    void SetUp() override
    {
        ResetIndividualization();
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        QDir().mkpath(folders.DataFolder() + QStringLiteral("net"));
        QFile::copy(SourcePath(QStringLiteral("data/demo/Formate.inf")),
                    folders.DataFolder() + QStringLiteral("net/Formate.inf"));
        ResetCatalogue();
        for (int i = 0; i < 2; ++i) {
            QImage image(1800, 1200, QImage::Format_RGB32);
            image.fill(QColor(60 * i, 120, 200));
            const QString path = folders.Root() + QStringLiteral("/p%1.jpg").arg(i);
            ASSERT_TRUE(image.save(path, "JPG"));
            pictures << path;
        }
    }
    void TearDown() override
    {
        ResetCatalogue();
        ResetIndividualization();
    }
    std::unique_ptr<TDialogsWindow> Open()
    {
        auto window = std::make_unique<TDialogsWindow>();
        window->Create();
        window->resize(1200, 800);
        window->QueuePicturesForOrder(pictures);
        EXPECT_TRUE(WaitFor([&] { return window->PicturesWaiting() == 0 && window->OrderList().Count() == 2; }));
        return window;
    }
};

} // namespace

// "Info" opens the options on "Hilfe" and leaves them on the tab that was active before.
TEST_F(MainWindowDialogs, InfoOpensHelpAndRestoresTheTab)
{
    auto window = Open();
    TOptionsDlg *options = window->OptionsDialog();
    const int connection = options->TabIndex(TOptionsTab::Connection);
    options->Tabs()->setCurrentIndex(connection);
    int shown = -1;
    OnNextDialog<TOptionsDlg>([&](TOptionsDlg *dialog) {
        shown = dialog->Tabs()->currentIndex();
        dialog->reject();
    });
    window->ShowInfo();
    EXPECT_EQ(shown, options->TabIndex(TOptionsTab::Help));
    EXPECT_EQ(options->Tabs()->currentIndex(), connection);
}

// Edit a crop, save the order, clear it and load it back through the dialogs.
TEST_F(MainWindowDialogs, EditSaveAndReloadAPartialOrder)
{
    auto window = Open();
    TOrderList &order = window->OrderList();
    order.SetSelection({1});
    OnNextDialog<TEditPicForm>([](TEditPicForm *dialog) {
        dialog->RotateRight();
        dialog->Ok();
    });
    window->OpenEditDialog();
    EXPECT_EQ(order.Line(1)->Rotation, 90);
    const TCropRect crop = order.Line(1)->CropRect;
    EXPECT_GT(crop.Height(), crop.Width()); // the crop turned with the picture

    OnNextDialog<TOrderStoreDlg>([](TOrderStoreDlg *dialog) {
        OnNextDialog<TOrderNameDlg>([](TOrderNameDlg *name) {
            name->NameEdit()->setText(QStringLiteral("Teilauftrag Demo"));
            name->accept();
        });
        dialog->SaveOrder();
        dialog->accept();
    });
    window->OpenOrderStoreDialog();
    ASSERT_EQ(window->OrderStore().List().size(), 1);

    order.Clear();
    OnNextDialog<TOrderStoreDlg>([](TOrderStoreDlg *dialog) {
        dialog->SelectRow(dialog->RowOf(QStringLiteral("Teilauftrag Demo")));
        dialog->LoadOrder();
    });
    window->OpenOrderStoreDialog();
    ASSERT_EQ(order.Count(), 2);
    EXPECT_EQ(order.Line(1)->Rotation, 90);
    EXPECT_EQ(order.Line(1)->CropRect, crop);
    EXPECT_EQ(order.CurrentOrderName, QStringLiteral("Teilauftrag Demo"));
}
