#pragma once

#include <QString>

#include <memory>

class QTranslator;

// Qt's own texts (the buttons of message boxes, the file dialog, the context menus of edit
// fields) in the program's language: Qt's "qtbase_<language>" translation, swapped when the
// language changes. Without it a German window shows "Yes", "Cancel" and "Look in".
class TQtTranslations
{
public:
    // folder: where Qt's translations lie; empty means Qt's own translations folder.
    explicit TQtTranslations(const QString &folder = QString());
    ~TQtTranslations();
    TQtTranslations(const TQtTranslations &) = delete;
    TQtTranslations &operator=(const TQtTranslations &) = delete;

    // Qt's name of the language of a program language code ("DE" → "de", "CZ" → "cs",
    // "JP" → "ja"); empty for a code the program does not know.
    static QString QtLanguageName(const QString &code);

    // Installs Qt's translation for the language code in place of the one before. A language
    // without a translation (or an unknown code) leaves Qt's built-in English texts; false then.
    bool Follow(const QString &code);
    // The Qt language name now in force; empty for Qt's built-in texts.
    QString Current() const { return m_current; }

private:
    void Remove();

    QString m_folder;
    QString m_current;
    std::unique_ptr<QTranslator> m_translator;
};

// The process-wide translations for Qt's own texts, for Qt's translations folder.
TQtTranslations &QtTranslations();
// The program's language code: the user setting "Options"/"LANG", else the configured client
// language.
QString ProgramLanguageCode();
// Lets Qt's own texts follow the program's language.
void FollowProgramLanguage();
