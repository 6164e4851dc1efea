#pragma once

#include "frame/UUserSettings.h"

#include <QDialog>
#include <QList>

#include <functional>

class QComboBox;
class QTabWidget;
class TDesktopPalette;
class TLanguageMaintainer;

// The options dialog: its tabs and controls are built from the user settings table (each
// control named and captioned as the table says). It shows the settings when opened and,
// on OK, takes them back and applies the shell integration; the settings are written
// when the program closes.
class TOptionsDlg : public QDialog
{
    Q_OBJECT

public:
    // Tabs in the order they are shown (TOptionsTab::General .. Help).
    static constexpr int TabCount = 5;

    explicit TOptionsDlg(TUserSettings &settings, QWidget *parent = nullptr);
    // A dialog with only some of the tabs (the connection dialog at start).
    TOptionsDlg(TUserSettings &settings, const QList<TOptionsTab> &tabs, QWidget *parent = nullptr);

    // The language drop-down: the list to show and what switches the language (answers
    // whether it switched). Without them the drop-down shows the language setting only.
    void SetLanguages(const TLanguageMaintainer *languages, std::function<bool(int index)> switchLanguage);
    // Runs after OK took the values over (shell links, tray icon).
    void SetApplyShellIntegration(std::function<void()> apply) { m_applyShell = std::move(apply); }
    // The palette that OK hands the colour scheme ("Options"/"ColorScheme") to; without one the
    // application's own palette follows the choice.
    void SetPalette(TDesktopPalette *palette) { m_palette = palette; }

    // Shows the dialog modally; tab >= 0 opens it on that tab (see TabIndex) and selects
    // the tab that was active before once it closes ("Info" opens "Hilfe").
    int Execute(int tab = -1);

    void ShowSettings();
    void TakeSettings();

    QTabWidget *Tabs() const { return m_tabs; }
    // The index of a tab in this dialog; -1 when it does not show it.
    int TabIndex(TOptionsTab tab) const;

private:
    void BuildTabs(const QList<TOptionsTab> &tabs);
    QWidget *BuildHelpPage();
    void BindEnabling();
    void AddColorScheme(QWidget *page);
    void ApplyColorScheme(int choice);

    TUserSettings &m_settings;
    QTabWidget *m_tabs = nullptr;
    const TLanguageMaintainer *m_languages = nullptr;
    std::function<bool(int)> m_switchLanguage;
    std::function<void()> m_applyShell;
    QComboBox *m_colorScheme = nullptr;
    TDesktopPalette *m_palette = nullptr;
};
