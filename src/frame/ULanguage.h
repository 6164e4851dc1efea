#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

// One entry of the language list "langs.xml".
struct TLanguage
{
    QString Code; // "DE", "EN", ...
    QString Name; // display name, text references resolved
};

// What switching the language needs from the rest of the program: the questions and
// messages of the interface, the service host list, the update dialog, the settings.
class TLanguageSwitchHost
{
public:
    virtual ~TLanguageSwitchHost() = default;
    // A Yes/No question; true for Yes.
    virtual bool Confirm(const QString &text) = 0;
    virtual void ShowError(const QString &text) = 0;
    virtual void ShowWait(bool visible) = 0;
    // Loads the list of service hosts when it is still empty; false on failure.
    virtual bool EnsureServiceHosts() = 0;
    // The user setting "Options"/"LANG".
    virtual void SetLanguageSetting(const QString &code) = 0;
    // Lets the update dialog download the language files; false on failure.
    virtual bool DownloadLanguageFiles() = 0;
    // After a successful switch (the text manager is new already): reload the product
    // list, translate and repaint the main window, save the user settings.
    virtual void LanguageSwitched() = 0;
};

// The language list and the choice of language.
class TLanguageMaintainer
{
public:
    // Reads "langs.xml" from the "net" data subfolder; the current language is the
    // configured client language until SetCurrentCode says otherwise.
    TLanguageMaintainer();

    void Load();
    const QList<TLanguage> &LanguageList() const { return m_languages; }
    // The display names in file order, for the language drop-down.
    QStringList DisplayNames() const;
    QString CurrentCode() const { return m_currentCode; }
    void SetCurrentCode(const QString &code) { m_currentCode = code; }
    // Index of the current language in the list, -1 when it is not listed.
    int CurrentIndex() const;

    // Switches to the language at index: asks first (text 11002), downloads the
    // language files and recreates the text manager. On No or any failure the current
    // language, and the language setting, stay as they were; false is returned.
    bool SwitchLanguage(int index, TLanguageSwitchHost &host);

    // The language code of the system's user language, or the configured client
    // language ("CS_CLIENTLANGUAGE") when the language is not in the program's table.
    static QString SystemLanguageCode(const QLocale &locale = QLocale::system());
    // First run: when the "net" data subfolder has no "lang.def" yet but the
    // installation folder has "lang.def." + the system language code, copy it there
    // and recreate the text manager. Returns the code when it copied (the caller
    // stores it as the language setting), else an empty text.
    static QString FirstRunLanguageCopy(const QLocale &locale = QLocale::system());

private:
    QList<TLanguage> m_languages;
    QString m_currentCode;
};
