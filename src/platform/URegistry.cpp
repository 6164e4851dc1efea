/*
 * Keeps the program's settings in an INI file through QSettings while giving callers
 * registry-style access. Reads, existence tests and deletes first resolve the section and value
 * name against what the file already holds, level by level and without case, through
 * ExistingSection and ExistingName. Writes go through Path, which reuses any spelling found.
 * Registry() lazily opens one process-wide TRegistry for "Software\" plus the current application
 * name; SetRegistryAppName and ResetRegistry drop it so the next call reopens.
 */
#include "platform/URegistry.h"

#include "platform/UPaths.h"

#include <QSettings>

namespace {

const QString kDefaultName = QStringLiteral("Kivo");

// Registry sub-keys are separated by backslashes; QSettings groups by '/'.
QString GroupName(QString section)
{
    // Example: "\Start\\Sub\" becomes "/Start//Sub/" and then "Start/Sub". A section made only of
    // separators becomes empty.
    section.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (section.contains(QLatin1String("//")))
        section.replace(QLatin1String("//"), QLatin1String("/"));
    while (section.startsWith(QLatin1Char('/')))
        section.remove(0, 1);
    while (section.endsWith(QLatin1Char('/')))
        section.chop(1);
    return section;
}

// Value names may hold any character but the group separator.
QString ValueName(QString name)
{
    // QSettings would read a '/' in a name as a group boundary, so it is stored as a backslash
    // instead.
    name.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return name;
}

QString MatchIgnoringCase(const QStringList &candidates, const QString &wanted)
{
    for (const QString &c : candidates)
        if (QString::compare(c, wanted, Qt::CaseInsensitive) == 0)
            return c;
    return QString();
}

struct TRegistryState
{
    QString appName = kDefaultName;
    std::unique_ptr<TRegistry> instance;
};

TRegistryState &State()
{
    static TRegistryState state;
    return state;
}

} // namespace

// Example: "Software\A\B\C" gives the parts A, B and C, so the organisation is "A" and the
// application "B-C". "Software\B" gives "B" for both. Parts that SafeFileNamePart empties are left
// out.
void TRegistry::SplitKey(const QString &key, QString &organisation, QString &application)
{
    QString rest = key;
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (rest.startsWith(QLatin1String("Software\\"), Qt::CaseInsensitive))
        rest = rest.mid(9);
    const QStringList parts = rest.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QStringList safe;
    for (const QString &p : parts) {
        const QString s = SafeFileNamePart(p);
        if (!s.isEmpty())
            safe << s;
    }
    if (safe.isEmpty())
        safe << kDefaultName;
    organisation = safe.first();
    application = safe.size() == 1 ? safe.first() : safe.mid(1).join(QLatin1Char('-'));
}

TRegistry::TRegistry(const QString &key) : m_key(key)
{
    SplitKey(key, m_organisation, m_application);
    // The file is organisation/application.ini below the settings folder as read at construction.
    // Later changes to the Paths overrides do not move an open registry.
    m_settings = std::make_unique<QSettings>(Paths().SettingsFolder() + m_organisation + QLatin1Char('/') +
                                                 m_application + QStringLiteral(".ini"),
                                             QSettings::IniFormat);
}

TRegistry::~TRegistry()
{
    m_settings->sync();
}

QString TRegistry::FileName() const
{
    return m_settings->fileName();
}

QString TRegistry::ExistingSection(const QString &section) const
{
    // Walk the groups one level at a time so every level matches without case.
    QString found;
    // An empty section, or any level with no existing group, gives an empty result, which every
    // caller treats as "not there".
    const QStringList levels = GroupName(section).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &level : levels) {
        // On the first step found is empty, so beginGroup opens the root. Each later step looks
        // only among the children of the groups matched so far.
        m_settings->beginGroup(found);
        const QString match = MatchIgnoringCase(m_settings->childGroups(), level);
        m_settings->endGroup();
        if (match.isEmpty())
            return QString();
        found = found.isEmpty() ? match : found + QLatin1Char('/') + match;
    }
    return found;
}

QString TRegistry::ExistingName(const QString &section, const QString &name) const
{
    const QString group = ExistingSection(section);
    if (group.isEmpty())
        return QString();
    m_settings->beginGroup(group);
    const QString match = MatchIgnoringCase(m_settings->childKeys(), ValueName(name));
    m_settings->endGroup();
    return match.isEmpty() ? QString() : group + QLatin1Char('/') + match;
}

QString TRegistry::Path(const QString &section, const QString &name) const
{
    const QString existing = ExistingName(section, name);
    if (!existing.isEmpty())
        return existing;
    // A new value in an existing section takes that section's stored spelling. The caller's
    // spelling, normalised by GroupName, is used only when the section is new.
    QString group = ExistingSection(section);
    if (group.isEmpty())
        group = GroupName(section);
    return group + QLatin1Char('/') + ValueName(name);
}

QString TRegistry::ReadString(const QString &section, const QString &name, const QString &defaultValue) const
{
    const QString path = ExistingName(section, name);
    if (path.isEmpty())
        return defaultValue;
    const QVariant value = m_settings->value(path);
    // A value edited by hand with commas reads back as a list; keep it as written.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

int TRegistry::ReadInteger(const QString &section, const QString &name, int defaultValue) const
{
    bool ok = false;
    // Any text toInt rejects yields defaultValue, including the empty string returned for a
    // missing value. Surrounding blanks are allowed.
    const int value = ReadString(section, name, QString()).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

bool TRegistry::ReadBool(const QString &section, const QString &name, bool defaultValue) const
{
    const QString text = ReadString(section, name, QString()).trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Text other than true or false is read as an integer, with nonzero meaning true. So "2" is
    // true, and "yes" gives the default.
    return ReadInteger(section, name, defaultValue ? 1 : 0) != 0;
}

void TRegistry::WriteString(const QString &section, const QString &name, const QString &value)
{
    m_settings->setValue(Path(section, name), value);
}

void TRegistry::WriteInteger(const QString &section, const QString &name, int value)
{
    m_settings->setValue(Path(section, name), value);
}

void TRegistry::WriteBool(const QString &section, const QString &name, bool value)
{
    WriteInteger(section, name, value ? 1 : 0);
}

bool TRegistry::SectionExists(const QString &section) const
{
    return !ExistingSection(section).isEmpty();
}

bool TRegistry::ValueExists(const QString &section, const QString &name) const
{
    return !ExistingName(section, name).isEmpty();
}

QStringList TRegistry::Sections() const
{
    return m_settings->childGroups();
}

void TRegistry::DeleteKey(const QString &section, const QString &name)
{
    const QString path = ExistingName(section, name);
    if (!path.isEmpty())
        m_settings->remove(path);
}

void TRegistry::EraseSection(const QString &section)
{
    const QString group = ExistingSection(section);
    if (!group.isEmpty())
        m_settings->remove(group);
}

bool TRegistry::Flush()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

void SetRegistryAppName(const QString &appName)
{
    TRegistryState &state = State();
    const QString name = appName.isEmpty() ? kDefaultName : appName;
    // The same name keeps the open registry. Another name drops it, so Registry() opens the new
    // key on its next call. An empty name means the default.
    if (name == state.appName)
        return;
    state.appName = name;
    state.instance.reset();
}

TRegistry &Registry()
{
    TRegistryState &state = State();
    // Built on first use from the current name. References from earlier calls die with it when
    // SetRegistryAppName or ResetRegistry drops it.
    if (!state.instance)
        state.instance = std::make_unique<TRegistry>(QStringLiteral("Software\\") + state.appName);
    return *state.instance;
}

void ResetRegistry()
{
    State().instance.reset();
    State().appName = kDefaultName;
}
