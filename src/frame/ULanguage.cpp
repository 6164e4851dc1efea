/*
 * Keeps the list of languages read from "langs.xml" and the code of the current language, which
 * starts as the configured client language. SwitchLanguage works only through a
 * TLanguageSwitchHost: it asks, shows a wait state, stores the setting, downloads, and on success
 * recreates the text manager and tells the host. The static helpers map the system locale to a
 * program code and, on a first run, copy the matching "lang.def" into the "net" data subfolder.
 */
#include "frame/ULanguage.h"

#include "frame/LanguageManager.h"
#include "frame/PXmlModel.h"
#include "frame/UIndividualization.h"
#include "platform/UPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

// Load runs at once, so the list is filled (or empty) by the time construction ends.
TLanguageMaintainer::TLanguageMaintainer() : m_currentCode(Individualization().CS_CLIENTLANGUAGE)
{
    Load();
}

void TLanguageMaintainer::Load()
{
    // Clearing first means a missing file, a failed parse or a missing "/DATA/LANGUAGES" node each
    // leave an empty list, never entries from an earlier load.
    m_languages.clear();
    const QString path = Paths().DataFile(QStringLiteral("net"), QStringLiteral("langs.xml"));
    if (!QFileInfo::exists(path))
        return;
    TPXmlLanguageParser parser;
    if (!parser.ParseFile(path))
        return;
    const TPXmlNode *list = parser.Document()->NodeAt(QStringLiteral("/DATA/LANGUAGES"));
    if (!list)
        return;
    for (const TPXmlNode *lang : list->Children(QStringLiteral("LANG"))) {
        const QString code = lang->GetValue(QStringLiteral("CODE")).trimmed();
        // Entries without a code are skipped, so every listed language can be matched and switched
        // to.
        if (code.isEmpty())
            continue;
        m_languages.append(TLanguage{code, Languages().Resolve(lang->GetValue(QStringLiteral("DESCR")))});
    }
}

QStringList TLanguageMaintainer::DisplayNames() const
{
    QStringList names;
    for (const TLanguage &l : m_languages)
        names.append(l.Name);
    return names;
}

int TLanguageMaintainer::CurrentIndex() const
{
    // The match ignores case, so a current code "de" finds the entry "DE"; the first match wins.
    for (int i = 0; i < m_languages.size(); ++i)
        if (QString::compare(m_languages.at(i).Code, m_currentCode, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TLanguageMaintainer::SwitchLanguage(int index, TLanguageSwitchHost &host)
{
    // An index outside the list fails before the user is asked anything.
    if (index < 0 || index >= m_languages.size())
        return false;
    if (!host.Confirm(Languages().Text(11002)))
        return false;
    // The wait state starts only after the user said Yes, and the destructor ends it on every
    // later return, the early false ones included.
    struct TWait
    {
        TLanguageSwitchHost &host;
        explicit TWait(TLanguageSwitchHost &h) : host(h) { host.ShowWait(true); }
        ~TWait() { host.ShowWait(false); }
    } wait(host);
    if (!host.EnsureServiceHosts())
        return false;
    const QString code = m_languages.at(index).Code;
    // The setting is written before the download and written back to the old code if the download
    // fails, so only a successful switch keeps it.
    host.SetLanguageSetting(code);
    if (!host.DownloadLanguageFiles()) {
        // The setting goes back too, so the next start does not ask the service for a
        // language it could not deliver.
        host.SetLanguageSetting(m_currentCode);
        host.ShowError(Languages().Text(21355));
        return false;
    }
    // The current code changes only after the download succeeded; then the text manager is
    // recreated before the host reloads and repaints.
    m_currentCode = code;
    Languages(QString(), true);
    host.LanguageSwitched();
    return true;
}

QString TLanguageMaintainer::SystemLanguageCode(const QLocale &locale)
{
    // The program's language table; Norwegian and the languages of the Serbo-Croatian
    // group share one code each.
    static const struct
    {
        QLocale::Language language;
        const char *code;
    } table[] = {
        {QLocale::Czech, "CZ"},     {QLocale::Danish, "DA"},          {QLocale::German, "DE"},
        {QLocale::Greek, "GR"},     {QLocale::English, "EN"},         {QLocale::Spanish, "ES"},
        {QLocale::Finnish, "FI"},   {QLocale::French, "FR"},          {QLocale::Hungarian, "HU"},
        {QLocale::Icelandic, "IS"}, {QLocale::Italian, "IT"},         {QLocale::Japanese, "JP"},
        {QLocale::Dutch, "NL"},     {QLocale::NorwegianBokmal, "NW"}, {QLocale::NorwegianNynorsk, "NW"},
        {QLocale::Polish, "PL"},    {QLocale::Portuguese, "PT"},      {QLocale::Romanian, "RO"},
        {QLocale::Russian, "RU"},   {QLocale::Croatian, "CR"},        {QLocale::Serbian, "CR"},
        {QLocale::Bosnian, "CR"},   {QLocale::Slovak, "SK"},          {QLocale::Swedish, "SW"},
        {QLocale::Ukrainian, "UA"}, {QLocale::Slovenian, "SI"},       {QLocale::Estonian, "ET"},
    };
    // Only the language counts, not the country: a Swiss German locale gives "DE"; a language not
    // in the table falls back to CS_CLIENTLANGUAGE.
    for (const auto &entry : table)
        if (entry.language == locale.language())
            return QLatin1String(entry.code);
    return Individualization().CS_CLIENTLANGUAGE;
}

QString TLanguageMaintainer::FirstRunLanguageCopy(const QLocale &locale)
{
    const QString target = Paths().DataFile(QStringLiteral("net"), QStringLiteral("lang.def"));
    // An existing "lang.def" means this is not a first run; nothing is copied.
    if (QFileInfo::exists(target))
        return QString();
    const QString code = SystemLanguageCode(locale);
    // The configured code comes from a downloaded file and becomes part of a file name.
    static const QRegularExpression plainCode(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    // One to eight letters or digits: "DE" passes, while a code with a dot or slash yields an
    // empty result.
    if (!plainCode.match(code).hasMatch())
        return QString();
    const QString source = Paths().InstallFile(QStringLiteral("lang.def.") + code);
    if (!QFileInfo::exists(source) || !QFile::copy(source, target))
        return QString();
    // The text manager is recreated so the copied "lang.def" takes effect now.
    Languages(QString(), true);
    return code;
}
