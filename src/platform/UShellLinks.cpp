/*
 * Creates and removes launcher files for the program in the desktop's folders. TShellFolders
 * resolves the applications, autostart and desktop folders from the XDG variables and
 * user-dirs.dirs. FolderOf and ShellLinkFileName place each link kind; the start menu and send-to
 * entries share the applications folder under different file names. ShellLinkContent builds a
 * desktop entry, escaping values with EntryValue and the program with DesktopExecArgument, and
 * ApplyShellLink writes or deletes that file.
 */
#include "platform/UShellLinks.h"

#include "platform/UPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace {

QString EnvironmentFolder(const char *variable, const QString &fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG base directory rules say a relative value is to be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackBelowHome);
}

// XDG_DESKTOP_DIR="$HOME/Schreibtisch" in user-dirs.dirs of the configuration folder.
QString DesktopFolder(const QString &configHome)
{
    QFile file(configHome + QStringLiteral("/user-dirs.dirs"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Only a line that assigns XDG_DESKTOP_DIR a double-quoted value matches. The quotes are
        // dropped, and the first match that yields an absolute path wins.
        static const QRegularExpression line(QStringLiteral("^\\s*XDG_DESKTOP_DIR\\s*=\\s*\"(.*)\"\\s*$"));
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QRegularExpressionMatch match = line.match(in.readLine());
            if (!match.hasMatch())
                continue;
            QString path = match.captured(1);
            // Only a leading $HOME is expanded. A value that is still not absolute is skipped and
            // the search continues, ending at ~/Desktop.
            if (path.startsWith(QStringLiteral("$HOME")))
                path = QDir::homePath() + path.mid(5);
            if (QDir::isAbsolutePath(path))
                return QDir::cleanPath(path);
        }
    }
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/Desktop"));
}

// Values of a desktop entry are one line; backslash, line breaks and tabs are escaped.
QString EntryValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

} // namespace

TShellFolders TShellFolders::FromEnvironment()
{
    TShellFolders folders;
    const QString dataHome = EnvironmentFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
    const QString configHome = EnvironmentFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
    folders.Applications = dataHome + QStringLiteral("/applications");
    folders.Autostart = configHome + QStringLiteral("/autostart");
    folders.Desktop = DesktopFolder(configHome);
    return folders;
}

QString TShellFolders::FolderOf(TShellLink link) const
{
    switch (link) {
    case TShellLink::Desktop:
        return Desktop;
    case TShellLink::StartMenu:
    case TShellLink::SendTo:
        return Applications;
    case TShellLink::StartUp:
        return Autostart;
    }
    // Reached only for a value outside the enumeration; the empty folder makes ApplyShellLink
    // return false.
    return {};
}

QString ShellLinkFileName(const QString &desktopName, TShellLink link)
{
    // Example: "My/App" gives "MyApp.desktop", or "MyApp-sendto.desktop" for SendTo, which keeps
    // it apart from the start menu entry in the same folder. A name that cleans to nothing becomes
    // "Kivo".
    QString base = SafeFileNamePart(desktopName).trimmed();
    if (base.isEmpty())
        base = QStringLiteral("Kivo");
    if (link == TShellLink::SendTo)
        base += QStringLiteral("-sendto");
    return base + QStringLiteral(".desktop");
}

QString ShellLinkPath(const TShellFolders &folders, const QString &desktopName, TShellLink link)
{
    return folders.FolderOf(link) + QLatin1Char('/') + ShellLinkFileName(desktopName, link);
}

QString DesktopExecArgument(const QString &argument)
{
    // Field codes: a literal percent sign is doubled in any case.
    QString text = argument;
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted so it survives as an argument, as is any text containing a
    // reserved character.
    bool quote = text.isEmpty();
    for (const QChar c : text)
        quote = quote || reserved.contains(c);
    if (!quote)
        return text;
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        // Inside double quotes only these four characters need a backslash. Example: a\b becomes
        // "a\\b" here, and EntryValue in ShellLinkContent doubles each backslash again, so the
        // file holds four.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

QByteArray ShellLinkContent(const TShellTarget &target, TShellLink link)
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + EntryValue(target.Name) + QLatin1Char('\n');
    // Exec is read with its own quoting; the escape rules of values apply on top of it.
    text += QStringLiteral("Exec=") + EntryValue(DesktopExecArgument(target.Program)) + QStringLiteral(" %F\n");
    if (!target.WorkingFolder.isEmpty())
        text += QStringLiteral("Path=") + EntryValue(target.WorkingFolder) + QLatin1Char('\n');
    if (!target.Icon.isEmpty())
        text += QStringLiteral("Icon=") + EntryValue(target.Icon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\nCategories=Graphics;Photography;\n");
    // The send-to entry is hidden from menus, and file managers offer it for the listed image
    // types.
    if (link == TShellLink::SendTo)
        text += QStringLiteral("NoDisplay=true\nMimeType=image/jpeg;image/png;image/tiff;image/gif;image/bmp;"
                               "image/x-pcx;image/x-photo-cd;\n");
    return text.toUtf8();
}

bool ApplyShellLink(const TShellFolders &folders, const TShellTarget &target, TShellLink link, bool on)
{
    const QString folder = folders.FolderOf(link);
    if (folder.isEmpty())
        return false;
    const QString path = ShellLinkPath(folders, target.Name, link);
    const QFileInfo info(path);
    if (!on)
        return !info.exists() || QFile::remove(path);
    // An existing file is kept as it is, not rewritten with the current target.
    if (info.exists())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray content = ShellLinkContent(target, link);
    // A short write counts as failure.
    if (file.write(content) != content.size())
        return false;
    file.close();
    // Desktops start launchers from the desktop folder only when they are executable.
    if (link == TShellLink::Desktop)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return true;
}
