#pragma once

#include "ui/UBasicMainWindow.h"

class TDImageEditor;
#include "frame/ULanguage.h"

#include <memory>

class TEditPicForm;
class TOptionsDlg;

// The edition of the main window in use. It adds its own last steps to the first show.
class TDMainWindow : public TDBasicMainWindow
{
    Q_OBJECT

public:
    explicit TDMainWindow(const QStringList &arguments, QWidget *parent = nullptr);

    // The dialogs of the edition (options, picture editing, order store, how-to window).
    void OpenOptionsDialog(int tab = -1) override;
    void OpenEditDialog() override;
    void OpenOrderStoreDialog() override;
    void ShowHowToWindow() override;
    TOptionsDlg *OptionsDialog();
    // The image editor (pool's "edit" entry, the editing dialog's "Edit" button).
    TDImageEditor *ImageEditor();
    // The language list ("langs.xml") of the options dialog's language drop-down.
    const TLanguageMaintainer &LanguageList() const { return *m_languages; }

protected:
    void FirstShowEdition() override;
    // First show: the second splash (the how-to window with its box), the connection
    // settings when the product data must be fetched and the computer has no network.
    void ShowSecondSplash() override;
    // The start explanation ("Explanation1"): what the window is for, with the box that
    // switches it off ("POPUPS"/"Explanation1").
    void ShowExplanation() override;
    bool ConfirmConnectionSettings() override;

    // Hides the shop name display (main window controls).
    virtual void HideShopName() {}
    // Shows the external editing button only when the product list allows it
    // (main window controls, product list).
    virtual void ShowExternalEditButton() {}
    // Professional mode: starts a new named order at once (order store).
    virtual void StartNewNamedOrder() {}

private:
    // Settings the order and the loaders hold themselves take the options dialog's values.
    void TakeOverOptions();
    // The language drop-down's choice: asks, lets the update download the new language's
    // files, then translates the window.
    bool SwitchLanguage(int index);

    TOptionsDlg *m_options = nullptr;
    TEditPicForm *m_editPicForm = nullptr; // one instance per program
    TDImageEditor *m_imageEditor = nullptr; // one instance per program
    std::unique_ptr<TLanguageMaintainer> m_languages;
};
