/*
 * Keeps at most one Qt base translation installed, matching the program's language code. Follow
 * maps the code to Qt's language name, removes the previous translator, then loads and installs
 * the new one. A process-wide instance serves FollowProgramLanguage.
 */
#include "frame/UQtTranslations.h"

#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

TQtTranslations::TQtTranslations(const QString &folder)
    : m_folder(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder)
{}

TQtTranslations::~TQtTranslations()
{
    Remove();
}

QString TQtTranslations::QtLanguageName(const QString &code)
{
    // The program's codes are partly country codes; Qt names its files by ISO 639 language.
    static const struct
    {
        const char *code;
        const char *language;
    } table[] = {
        {"CZ", "cs"}, {"DA", "da"}, {"DE", "de"}, {"GR", "el"}, {"EN", "en"}, {"ES", "es"},
        {"FI", "fi"}, {"FR", "fr"}, {"HU", "hu"}, {"IS", "is"}, {"IT", "it"}, {"JP", "ja"},
        {"NL", "nl"}, {"NW", "nb"}, {"PL", "pl"}, {"PT", "pt"}, {"RO", "ro"}, {"RU", "ru"},
        {"CR", "hr"}, {"SK", "sk"}, {"SW", "sv"}, {"UA", "uk"}, {"SI", "sl"}, {"ET", "et"},
    };
    const QString wanted = code.trimmed();
    // The comparison ignores case and surrounding blanks: " de " finds "DE" and gives "de".
    for (const auto &entry : table)
        if (wanted.compare(QLatin1String(entry.code), Qt::CaseInsensitive) == 0)
            return QLatin1String(entry.language);
    return QString();
}

void TQtTranslations::Remove()
{
    // Without an application instance there is nothing to remove from, as can happen for the
    // static instance, which is destroyed after main returns.
    if (m_translator && QCoreApplication::instance())
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
    m_current.clear();
}

bool TQtTranslations::Follow(const QString &code)
{
    const QString language = QtLanguageName(code);
    // Asking again for the language in force keeps the loaded translator.
    if (!language.isEmpty() && language == m_current)
        return true;
    // Removing first means a failed load or an unknown code leaves Qt's built-in texts, with
    // Current() empty.
    Remove();
    if (language.isEmpty())
        return false;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_") + language, m_folder))
        return false;
    if (QCoreApplication::instance())
        QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    m_current = language;
    return true;
}

TQtTranslations &QtTranslations()
{
    static TQtTranslations translations;
    return translations;
}

QString ProgramLanguageCode()
{
    const QString code = UserSettings().Text(TUserSetting::Language).trimmed();
    // A blank setting falls back to the configured client language.
    return code.isEmpty() ? Individualization().CS_CLIENTLANGUAGE : code;
}

void FollowProgramLanguage()
{
    QtTranslations().Follow(ProgramLanguageCode());
}
