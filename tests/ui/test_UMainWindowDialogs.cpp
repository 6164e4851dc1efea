/*
 * Drives the main window's real options, explanation, picture-edit and order-store dialogs,
 * scripting each one with AnswerDialogOf, which pairs a callback that answers the dialog with one
 * that opens it. Only message boxes, start-up dialogs and the update run are replaced, by
 * TDialogsWindow. Each test gets fresh folders, the demo format list and two generated JPEGs. Open
 * waits until both pictures are order lines before a test works on the order. Individualization
 * and the catalogue are reset before and after each test, so no test sees another's settings.
 */
#include "TestFolders.h"
#include "TestSupport.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"
#include "platform/URegistry.h"
#include "ui/UEditPic.h"
#include "ui/UMainWindow.h"
#include "ui/UOptionsDlg.h"
#include "ui/UOrderStoreDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabWidget>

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
        // Answers every message without a click: Yes when the buttons offer Yes, otherwise Ok.
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }

protected:
    void ShowSecondSplash() override {}
    bool ConfirmConnectionSettings() override { return true; }
    // With no Update set, every update run reports Failed; the language test relies on this to
    // show that a failed update keeps the old language.
    TUpdateOutcome RunUpdate() override { return Update ? Update() : TUpdateOutcome::Failed; }
    // Reporting a tray as present lets the tray option's effect be checked through TrayIcon().
    bool TrayAvailable() const override { return true; }

    // The start explanation waits for a click: the first show goes without it.
    void ShowExplanation() override {}

public:
    // Runs the base explanation that the override above skips, so a test can open it on purpose
    // and answer it.
    void RealExplanation() { TDMainWindow::ShowExplanation(); }
    std::function<TUpdateOutcome()> Update;
};

struct MainWindowDialogs : ::testing::Test
{
    TTestFolders folders;
    QStringList pictures;

    void SetUp() override
    {
        ResetIndividualization();
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        // ResetCatalogue runs after the copy, so the catalogue it rebuilds can see the demo
        // Formate.inf in the data folder's net directory.
        QDir().mkpath(folders.DataFolder() + QStringLiteral("net"));
        QFile::copy(SourcePath(QStringLiteral("data/demo/Formate.inf")),
                    folders.DataFolder() + QStringLiteral("net/Formate.inf"));
        ResetCatalogue();
        // Two 1800x1200 landscape pictures whose red channel differs (0 and 60), so the two order
        // lines come from different files; ASSERT stops the test if a save fails.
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
        // EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
        // returning void.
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
    // Starting on the Connection tab makes both checks meaningful: Help must be shown while the
    // dialog is open, and Connection must come back after reject.
    options->Tabs()->setCurrentIndex(connection);
    int shown = -1;
    AnswerDialogOf<TOptionsDlg>(
        [&](TOptionsDlg *dialog) {
            shown = dialog->Tabs()->currentIndex();
            dialog->reject();
        },
        [&] { window->ShowInfo(); });
    EXPECT_EQ(shown, options->TabIndex(TOptionsTab::Help));
    EXPECT_EQ(options->Tabs()->currentIndex(), connection);
}

// The tray option takes effect when the options dialog is closed with OK, not at the next start.
TEST_F(MainWindowDialogs, TrayOptionTakesEffectAtOnce)
{
    auto window = Open();
    // The sequence on, off, on checks both directions and ends with the icon present, so the
    // Cancel step below can show that unticking and rejecting leaves it.
    for (const bool on : {true, false, true}) {
        AnswerDialogOf<TOptionsDlg>(
            [on](TOptionsDlg *dialog) {
                dialog->findChild<QCheckBox *>(QStringLiteral("SysTrayChk"))->setChecked(on);
                dialog->accept();
            },
            [&] { window->OpenOptionsDialog(); });
        EXPECT_EQ(window->TrayIcon() != nullptr, on);
    }
    // Cancel changes nothing.
    AnswerDialogOf<TOptionsDlg>(
        [](TOptionsDlg *dialog) {
            dialog->findChild<QCheckBox *>(QStringLiteral("SysTrayChk"))->setChecked(false);
            dialog->reject();
        },
        [&] { window->OpenOptionsDialog(); });
    EXPECT_NE(window->TrayIcon(), nullptr);
}

// The start explanation: its box switches it off for the next starts.
TEST_F(MainWindowDialogs, ExplanationCanBeSwitchedOff)
{
    auto window = Open();
    // An unticked box must leave Explanation1 on; a ticked box must switch it off.
    for (const bool tick : {false, true}) {
        QString text;
        AnswerDialogOf<QMessageBox>(
            [&text, tick](QMessageBox *box) {
                EXPECT_EQ(box->objectName(), QStringLiteral("Explanation1"));
                text = box->text();
                box->checkBox()->setChecked(tick);
                box->accept();
            },
            [&] { window->RealExplanation(); });
        EXPECT_FALSE(text.isEmpty());
        EXPECT_EQ(UserSettings().Bool(TUserSetting::Explanation1), !tick);
    }
}

// The options' language drop-down lists "langs.xml"; a new choice lets the update fetch the
// language's texts and the window takes them. A failed update leaves the language as it was.
TEST_F(MainWindowDialogs, LanguageDropDownSwitchesTheTexts)
{
    // DE is written with attributes and EN with child elements, so the drop-down reaches its two
    // entries only if both forms are read.
    folders.WriteFile(QStringLiteral("data/net/langs.xml"),
                      "<?xml version=\"1.0\"?><DATA><LANGUAGES><LANG CODE=\"DE\" DESCR=\"Deutsch\"/>"
                      "<LANG><CODE>EN</CODE><DESCR>English</DESCR></LANG></LANGUAGES></DATA>");
    folders.WriteFile(QStringLiteral("data/net/lang.def"), "3343=Sprache\n");
    ResetLanguages();
    auto window = Open();
    const auto chooseEnglish = [&window] {
        AnswerDialogOf<TOptionsDlg>(
            [](TOptionsDlg *dialog) {
                auto *box = dialog->findChild<QComboBox *>(QStringLiteral("cbLangSelect"));
                EXPECT_EQ(box->count(), 2);
                EXPECT_EQ(box->itemText(1), QStringLiteral("English"));
                box->setCurrentIndex(1);
                dialog->accept();
            },
            [&] { window->OpenOptionsDialog(); });
    };
    // No Update is set yet, so the update fails and both the setting and text 3343 must stay
    // German.
    chooseEnglish();
    EXPECT_EQ(UserSettings().Text(TUserSetting::Language), QStringLiteral("DE"));
    EXPECT_EQ(Languages().Text(3343), QStringLiteral("Sprache"));

    // Stands in for a successful update: the new lang.def the window must load after choosing
    // English.
    window->Update = [&] {
        folders.WriteFile(QStringLiteral("data/net/lang.def"), "3343=Language\n");
        return TUpdateOutcome::Done;
    };
    chooseEnglish();
    EXPECT_EQ(UserSettings().Text(TUserSetting::Language), QStringLiteral("EN"));
    EXPECT_EQ(window->LanguageList().CurrentCode(), QStringLiteral("EN"));
    EXPECT_EQ(Languages().Text(3343), QStringLiteral("Language"));
    // Leaves the language texts as they were before the test.
    ResetLanguages();
}

// Edit a crop, save the order, clear it and load it back through the dialogs.
TEST_F(MainWindowDialogs, EditSaveAndReloadAPartialOrder)
{
    auto window = Open();
    TOrderList &order = window->OrderList();
    // Selects the second line (index 1), the one the edit dialog then rotates.
    order.SetSelection({1});
    AnswerDialogOf<TEditPicForm>(
        [](TEditPicForm *dialog) {
            dialog->RotateRight();
            dialog->Ok();
        },
        [&] { window->OpenEditDialog(); });
    EXPECT_EQ(order.Line(1)->Rotation, 90);
    const TCropRect crop = order.Line(1)->CropRect;
    // The pictures are landscape, so after one right turn the crop must be taller than wide.
    EXPECT_GT(crop.Height(), crop.Width()); // the crop turned with the picture

    AnswerDialogOf<TOrderStoreDlg>(
        [](TOrderStoreDlg *dialog) {
            // The name dialog opens from within the store dialog's save, so it is answered inside
            // the store dialog's callback.
            AnswerDialogOf<TOrderNameDlg>(
                [](TOrderNameDlg *name) {
                    name->NameEdit()->setText(QStringLiteral("Teilauftrag Demo"));
                    name->accept();
                },
                [dialog] { dialog->SaveOrder(); });
            dialog->accept();
        },
        [&] { window->OpenOrderStoreDialog(); });
    ASSERT_EQ(window->OrderStore().List().size(), 1);

    // Clearing first means the two lines checked below can only come from the stored order.
    order.Clear();
    AnswerDialogOf<TOrderStoreDlg>(
        [](TOrderStoreDlg *dialog) {
            dialog->SelectRow(dialog->RowOf(QStringLiteral("Teilauftrag Demo")));
            dialog->LoadOrder();
        },
        [&] { window->OpenOrderStoreDialog(); });
    ASSERT_EQ(order.Count(), 2);
    EXPECT_EQ(order.Line(1)->Rotation, 90);
    EXPECT_EQ(order.Line(1)->CropRect, crop);
    EXPECT_EQ(order.CurrentOrderName, QStringLiteral("Teilauftrag Demo"));
}
