/*
 * The main window's edition-specific part. On first show it runs named steps that hide the shop
 * name, show the external edit button, start a named order in pro mode, and give the image pool an
 * editing callback. The image editor, the options dialog with its language maintainer, and the
 * picture edit form are built on first use, kept, and wired back into the window through lambdas.
 * A language switch goes through a local host object that turns the maintainer's requests into the
 * window's prompts, update run and reload steps. Options the user accepts are copied into the
 * order environment and the picture loader.
 */
#include "ui/UMainWindow.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UBuiltInTexts.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "images/UPictureLoader.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"
#include "platform/UShellLinks.h"
#include "service/UInternetConnectThread.h"
#include "ui/ImagePool.h"
#include "ui/UDImageEditor.h"
#include "ui/UEditPic.h"
#include "ui/UOptionsDlg.h"
#include "ui/UOrderListView.h"
#include "ui/UOrderStoreDlg.h"
#include "ui/USplash.h"

#include <QCoreApplication>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>

#include <functional>

TDMainWindow::TDMainWindow(const QStringList &arguments, QWidget *parent)
    : TDBasicMainWindow(arguments, parent)
{}

void TDMainWindow::FirstShowEdition()
{
    Step("HideShopName", [this] { HideShopName(); });
    Step("ExternalEdit", [this] { ShowExternalEditButton(); });
    if (Config().UseProMode)
        Step("NewNamedOrder", [this] { StartNewNamedOrder(); });
    // The pool gets its editing callback only if it exists when this step runs; the callback
    // fetches the shared image editor each time it is called.
    Step("ImageEditor", [this] {
        if (MainImagePool())
            MainImagePool()->EditPicture = [this](const QString &path) { return ImageEditor()->Execute(path); };
    });
}

// Created on the first call with the window as parent and reused afterwards, so the pool and the
// edit form share one editor.
TDImageEditor *TDMainWindow::ImageEditor()
{
    if (!m_imageEditor)
        m_imageEditor = new TDImageEditor(this);
    return m_imageEditor;
}

namespace {

// What a language switch asks of the window.
class TWindowLanguageHost : public TLanguageSwitchHost
{
public:
    TWindowLanguageHost(std::function<bool(const QString &)> confirm, std::function<void(const QString &)> error,
                        std::function<bool()> download, std::function<void()> switched)
        : m_confirm(std::move(confirm)), m_error(std::move(error)), m_download(std::move(download)),
          m_switched(std::move(switched))
    {}
    bool Confirm(const QString &text) override { return m_confirm(text); }
    void ShowError(const QString &text) override { m_error(text); }
    // Each call with true pushes an override cursor and each call with false pops one, so calls
    // must come in pairs or the wait cursor stays.
    void ShowWait(bool visible) override
    {
        if (visible)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    // The update dialog finds the service hosts itself.
    bool EnsureServiceHosts() override { return true; }
    void SetLanguageSetting(const QString &code) override { UserSettings().Set(TUserSetting::Language, code); }
    bool DownloadLanguageFiles() override { return m_download(); }
    void LanguageSwitched() override { m_switched(); }

private:
    std::function<bool(const QString &)> m_confirm;
    std::function<void(const QString &)> m_error;
    std::function<bool()> m_download;
    std::function<void()> m_switched;
};

} // namespace

// The host lives only for this call. After a switch, products are reloaded before the skin, window
// texts and prices so that they show the new language, and settings are saved last. m_languages
// must already exist; OptionsDialog creates it, and this method is reached through that dialog's
// callback.
bool TDMainWindow::SwitchLanguage(int index)
{
    TWindowLanguageHost host([this](const QString &text) { return AskYesNo(text); },
                             [this](const QString &text) { ShowError(text); },
                             [this] { return RunUpdate() == TUpdateOutcome::Done; },
                             [this] {
                                 ReloadProductList();
                                 // The skin's texts are language texts too.
                                 ApplySkin();
                                 TranslateWindow();
                                 RefreshOrderAndPrices();
                                 UserSettings().Save();
                             });
    return m_languages->SwitchLanguage(index, host);
}

TOptionsDlg *TDMainWindow::OptionsDialog()
{
    // The maintainer is created once and starts from the saved language code, before the dialog
    // that lists its languages is built.
    if (!m_languages) {
        m_languages = std::make_unique<TLanguageMaintainer>();
        m_languages->SetCurrentCode(UserSettings().Text(TUserSetting::Language));
    }
    if (!m_options) {
        m_options = new TOptionsDlg(UserSettings(), this);
        // The shell links are rebuilt from the settings and environment as they stand when the
        // dialog calls this, not when it is set.
        m_options->SetApplyShellIntegration([] {
            ApplyShellLinks(UserSettings(), TShellFolders::FromEnvironment(), ProgramShellTarget(Individualization()));
        });
        m_options->SetLanguages(m_languages.get(), [this](int index) { return SwitchLanguage(index); });
    }
    return m_options;
}

void TDMainWindow::OpenOptionsDialog(int tab)
{
    // OptionsDialog also guarantees that m_languages exists, which the next step relies on.
    TOptionsDlg *dialog = OptionsDialog();
    // The list as the last update left it.
    m_languages->Load();
    // OptionsHelpTab is turned into the dialog's own index of the Help tab; any other value is
    // passed on as the tab index.
    const int index = tab == OptionsHelpTab ? dialog->TabIndex(TOptionsTab::Help) : tab;
    if (dialog->Execute(index) == QDialog::Accepted)
        TakeOverOptions();
}

// Accepted settings take effect in the running order environment and loader without a restart.
void TDMainWindow::TakeOverOptions()
{
    const TUserSettings &u = UserSettings();
    TOrderEnvironment &env = OrderList().Environment();
    env.DefaultCropType = u.Int(TUserSetting::IntelligentAlwaysCrop);
    env.FullImageStandard = u.Bool(TUserSetting::FullImgStd);
    env.AlwaysAskFormat = u.Bool(TUserSetting::ShowAppDlg);
    Loader().DirectLoad = u.Bool(TUserSetting::DirectLoad);
    TakeStartupSettings();
    ApplyTrayOption();
}

void TDMainWindow::OpenEditDialog()
{
    // Only the first selected line is edited; with nothing selected, no form opens.
    const QList<int> selection = OrderList().Selection();
    if (selection.isEmpty())
        return;
    // The form is built once. Its pool callbacks look up the pool each time they run, so a missing
    // pool means no-op or an empty list.
    if (!m_editPicForm) {
        m_editPicForm = new TEditPicForm(this);
        m_editPicForm->OpenImageEditor = [this](const QString &path) { return ImageEditor()->Execute(path); };
        // The sibling editing program beside this one, when the configuration and the product list allow it.
        if (Catalogue().Info().Ldcr)
            m_editPicForm->ExternalEditor = QCoreApplication::applicationDirPath() + QStringLiteral("/kivo-photoedit");
        m_editPicForm->AddToPool = [this](const QString &path) {
            if (MainImagePool())
                MainImagePool()->AddPicture(path, true);
        };
        m_editPicForm->PoolPictures = [this] {
            QStringList paths;
            if (MainImagePool())
                for (const TImagePoolEntryPtr &entry : MainImagePool()->Model().Entries(false))
                    paths.append(entry->Path);
            return paths;
        };
    }
    // Read on every opening so the form follows the list view's current style.
    m_editPicForm->SetVisualizeWhiteFrame(OrderListView()->Style().VisualizeWhiteFrame);
    m_editPicForm->Execute(OrderList(), selection.first());
    RefreshDetailControls();
}

void TDMainWindow::OpenOrderStoreDialog()
{
    TOrderStoreDlg dialog(OrderStore(), OrderList(), Config().UseProMode, this);
    dialog.exec();
    // Prices are recalculated after the dialog closes, whatever its result.
    RecalculatePrices();
}

void TDMainWindow::ShowHowToWindow()
{
    THowToDlg dialog(Config().AppCaption, QString(), false, this);
    dialog.exec();
}

void TDMainWindow::ShowSecondSplash()
{
    THowToDlg dialog(Config().AppCaption, QString(), true, this);
    dialog.exec();
    // Unticking the option in the dialog turns the second splash off for later starts.
    if (!dialog.ShowAgain())
        UserSettings().Set(TUserSetting::ShowSplash2, false);
}

void TDMainWindow::ShowExplanation()
{
    QString text = Languages().Text(3356);
    // When the language has no text for this entry, a fixed German explanation is shown instead.
    if (text.isEmpty())
        text = QStringLiteral("Willkommen! Links stehen die Bilder Ihres Auftrags. Markieren Sie Bilder und "
                              "wählen Sie rechts Bildformat oder Artikel und die Anzahl; die Preisliste darunter "
                              "zeigt, was Ihr Auftrag kostet. \"Bild bearbeiten\" legt den Ausschnitt fest, "
                              "\"Bestellen\" schickt den Auftrag ab.");
    QMessageBox box(QMessageBox::Information, Config().AppCaption, text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("Explanation1"));
    // The box owns the checkbox, which is read after exec returns and before the box goes out of
    // scope.
    auto *check = new QCheckBox(ProgramText(TextDontShowAgain), &box);
    check->setObjectName(QStringLiteral("cbDontShowAgain"));
    box.setCheckBox(check);
    box.exec();
    if (check->isChecked())
        UserSettings().Set(TUserSetting::Explanation1, false);
}

bool TDMainWindow::ConfirmConnectionSettings()
{
    // Only a computer without network needs its connection settings looked at first.
    if (SystemNetworkState().HasConnection())
        return true;
    TOptionsDlg dialog(UserSettings(), {TOptionsTab::Connection}, this);
    return dialog.Execute() == QDialog::Accepted;
}
