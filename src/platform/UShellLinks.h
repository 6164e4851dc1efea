#pragma once

#include <QString>
#include <QStringList>

// The program's entries in the desktop's folders, as freedesktop.org ".desktop" files:
// the desktop folder, the application menu, the "open with" list of picture files (the
// send-to menu of other desktops) and the autostart folder.
enum class TShellLink
{
    Desktop,   // setting "Desktop": the desktop folder
    StartMenu, // "Startmen": $XDG_DATA_HOME/applications
    SendTo,    // "SendTo": $XDG_DATA_HOME/applications, hidden from the menu, offered for pictures
    StartUp    // "StartUp": $XDG_CONFIG_HOME/autostart
};

// Where the entries go. FromEnvironment() follows XDG_DATA_HOME, XDG_CONFIG_HOME and the
// desktop folder of user-dirs.dirs (XDG_DESKTOP_DIR), each with its freedesktop default.
struct TShellFolders
{
    QString Desktop;
    QString Applications;
    QString Autostart;

    static TShellFolders FromEnvironment();
    QString FolderOf(TShellLink link) const;
};

// What an entry points to.
struct TShellTarget
{
    QString Name;          // DesktopName of the client configuration
    QString Program;       // the program file
    QString WorkingFolder; // the program's folder
    QString Icon;          // ICONPATH in the installation folder, when it exists
};

// The file of an entry: the desktop name made safe for a file name, ".desktop"; the
// send-to entry adds "-sendto".
QString ShellLinkFileName(const QString &desktopName, TShellLink link);
QString ShellLinkPath(const TShellFolders &folders, const QString &desktopName, TShellLink link);
// The file's content.
QByteArray ShellLinkContent(const TShellTarget &target, TShellLink link);
// One argument of an "Exec" line, quoted by the desktop entry rules when needed.
QString DesktopExecArgument(const QString &argument);

// On: writes the entry when the folder holds none of that name. Off: deletes an existing
// one. Answers false when a file could not be written or removed.
bool ApplyShellLink(const TShellFolders &folders, const TShellTarget &target, TShellLink link, bool on);
