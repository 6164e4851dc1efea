/*
 * Resolves the program's folders. TPaths holds optional overrides for the data and install roots,
 * plus the caption used in the default data folder name, and derives every other path from them on
 * each call, so results obtained before an override still show the defaults.
 * ConfigureFromArguments fills the overrides from the command line or environment. Paths() hands
 * out one lazily created instance, and SafeFileNamePart cleans outside text before it becomes part
 * of a path.
 */
#include "platform/UPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace {

// Makes folder absolute against the current directory, drops "." and ".." steps and adds the
// trailing '/' every folder here carries, so callers can append a file name directly.
QString WithSlash(QString folder)
{
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Removes every occurrence of name from arguments, in both the "name value" and "name=value"
// forms, and returns the last value seen. A bare name as the final argument has no value and stays
// in the list.
QString TakeOption(QStringList &arguments, const QString &name)
{
    QString value;
    for (int i = 0; i < arguments.size();) {
        const QString &a = arguments.at(i);
        if (a == name && i + 1 < arguments.size()) {
            value = arguments.at(i + 1);
            arguments.remove(i, 2);
        } else if (a.startsWith(name + QLatin1Char('='))) {
            value = a.mid(name.size() + 1);
            arguments.remove(i);
        } else {
            ++i;
        }
    }
    return value;
}

std::unique_ptr<TPaths> &Instance()
{
    static std::unique_ptr<TPaths> instance;
    return instance;
}

} // namespace

QString SafeFileNamePart(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() < 32 || QStringLiteral("/\\:*?\"<>|").contains(c))
            continue;
        result += c;
    }
    // Example: "../a..b" loses its '/' and becomes "..a..b". This loop collapses it to ".a.b", and
    // the leading dot is then removed, giving "a.b".
    while (result.contains(QLatin1String("..")))
        result.replace(QLatin1String(".."), QLatin1String("."));
    result = result.trimmed();
    while (result.startsWith(QLatin1Char('.')))
        result.remove(0, 1);
    return result;
}

TPaths::TPaths() = default;

void TPaths::ConfigureFromArguments(QStringList &arguments)
{
    const QString data = TakeOption(arguments, QStringLiteral("--data-dir"));
    const QString install = TakeOption(arguments, QStringLiteral("--install-dir"));
    if (!data.isEmpty())
        SetDataFolder(data);
    else if (qEnvironmentVariableIsSet("KIVO_DATA_DIR"))
        SetDataFolder(qEnvironmentVariable("KIVO_DATA_DIR"));
    if (!install.isEmpty())
        SetInstallFolder(install);
    else if (qEnvironmentVariableIsSet("KIVO_INSTALL_DIR"))
        SetInstallFolder(qEnvironmentVariable("KIVO_INSTALL_DIR"));
}

void TPaths::SetDataFolder(const QString &folder)
{
    // An empty folder clears the override, so the default location applies again.
    m_dataOverride = folder.isEmpty() ? QString() : WithSlash(folder);
}

void TPaths::SetInstallFolder(const QString &folder)
{
    m_installOverride = folder.isEmpty() ? QString() : WithSlash(folder);
}

void TPaths::SetAppCaption(const QString &caption)
{
    m_appCaption = SafeFileNamePart(caption);
}

QString TPaths::InstallFolder() const
{
    if (!m_installOverride.isEmpty())
        return m_installOverride;
    // InstallFolderOf needs applicationDirPath, which requires an application object; before one
    // exists the current directory is used.
    if (QCoreApplication::instance())
        return InstallFolderOf(QCoreApplication::applicationDirPath());
    return WithSlash(QDir::currentPath());
}

QString TPaths::InstallFolderOf(const QString &programFolder)
{
    // An installed program (PREFIX/bin) finds its defaults in PREFIX/share/kivo; a program run
    // from its build or a portable folder keeps them beside itself.
    const QDir folder(programFolder);
    if (folder.dirName() == QLatin1String("bin")) {
        const QString shared = QDir::cleanPath(folder.absoluteFilePath(QStringLiteral("../share/kivo")));
        if (QFileInfo(shared).isDir())
            return WithSlash(shared);
    }
    return WithSlash(programFolder);
}

QString TPaths::DataFolder() const
{
    if (!m_dataOverride.isEmpty())
        return m_dataOverride;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return WithSlash(documents + QStringLiteral("/My ") + m_appCaption + QStringLiteral(" Files"));
}

QString TPaths::DataSubfolderPath(const QString &name) const
{
    QString relative = name;
    const qsizetype slash = relative.indexOf(QLatin1Char('/'));
    // Only the first segment is compared, so "TMP/x" becomes "tmp/x" while "a/Tmp" keeps its
    // spelling. Replacing three characters is exact because a match is always three long.
    if (relative.left(slash < 0 ? relative.size() : slash).compare(QLatin1String("tmp"), Qt::CaseInsensitive) == 0)
        relative.replace(0, 3, QStringLiteral("tmp"));
    return WithSlash(DataFolder() + relative);
}

QString TPaths::DataSubfolder(const QString &name) const
{
    const QString folder = DataSubfolderPath(name);
    QDir().mkpath(folder);
    return folder;
}

QString TPaths::DataFile(const QString &subfolder, const QString &fileName) const
{
    return DataSubfolder(subfolder) + fileName;
}

QString TPaths::InstallFile(const QString &relativePath) const
{
    return QDir::cleanPath(InstallFolder() + relativePath);
}

QString TPaths::SettingsFolder() const
{
    if (qEnvironmentVariableIsSet("KIVO_CONFIG_DIR"))
        return WithSlash(qEnvironmentVariable("KIVO_CONFIG_DIR"));
    // A run on its own data folder (demo, tests, portable use) keeps its settings there too.
    if (!m_dataOverride.isEmpty())
        return WithSlash(m_dataOverride + QStringLiteral(".settings"));
    // $XDG_CONFIG_HOME, else ~/.config; a relative value is ignored, as the XDG base directory
    // rules say.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configHome.isEmpty() && QDir::isAbsolutePath(configHome))
        return WithSlash(configHome);
    return WithSlash(QDir::homePath() + QStringLiteral("/.config"));
}

bool TPaths::IsInsideDataFolder(const QString &path) const
{
    // Both sides are compared in canonical form, so symbolic links and ".." steps cannot move a
    // path in or out. A data folder that does not exist yet has no canonical form, and then
    // nothing counts as inside.
    const QString root = QFileInfo(DataFolder()).canonicalFilePath();
    if (root.isEmpty())
        return false;
    QFileInfo info(path);
    // A file that no longer exists is judged by its folder.
    QString canonical = info.exists() ? info.canonicalFilePath() : QFileInfo(info.absolutePath()).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    // The added '/' keeps a sibling such as /home/u/Data2 from counting as inside /home/u/Data.
    return canonical == root || canonical.startsWith(root + QLatin1Char('/'));
}

TPaths &Paths()
{
    auto &instance = Instance();
    // Created on first use. ResetPaths replaces it, so references taken earlier point to a
    // destroyed object.
    if (!instance)
        instance = std::make_unique<TPaths>();
    return *instance;
}

void ResetPaths()
{
    Instance() = std::make_unique<TPaths>();
}
