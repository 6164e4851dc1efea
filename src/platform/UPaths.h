#pragma once

#include <QString>
#include <QStringList>

// The one place that knows where the installation folder and the user's data
// folder are. Both roots can be overridden (command line or environment) so that
// tests and portable runs never touch the real home folder.
class TPaths
{
public:
    TPaths();

    // Applies "--data-dir DIR" / "--install-dir DIR" (also "--data-dir=DIR") from
    // the arguments and removes them from the list; then KIVO_DATA_DIR and
    // KIVO_INSTALL_DIR for whatever the arguments did not set.
    void ConfigureFromArguments(QStringList &arguments);
    void SetDataFolder(const QString &folder);
    void SetInstallFolder(const QString &folder);

    // The caption becomes part of the default data folder name ("My " + caption + " Files").
    // It comes from downloaded files, so it is made safe for a file name first.
    void SetAppCaption(const QString &caption);
    QString AppCaption() const { return m_appCaption; }

    bool DataFolderOverridden() const { return !m_dataOverride.isEmpty(); }

    // Folders end with '/'.
    QString InstallFolder() const;
    QString DataFolder() const;
    // The named data subfolder ("net", "tmp", "PCSFiles", "a/b"), created with all
    // missing parents on first request. "tmp" and "Tmp" (any case) name one folder, "tmp",
    // as they do on a file system that ignores case.
    QString DataSubfolder(const QString &name) const;
    // The same path, without creating anything.
    QString DataSubfolderPath(const QString &name) const;
    // A file inside a data subfolder; the subfolder is created, the file is not.
    QString DataFile(const QString &subfolder, const QString &fileName) const;
    QString InstallFile(const QString &relativePath) const;
    // Where the per-user settings file lives (see TRegistry): KIVO_CONFIG_DIR, else beside an
    // overridden data folder, else the XDG configuration folder. Without an override the data
    // folder lies in the XDG documents folder ("XDG_DOCUMENTS_DIR" of user-dirs.dirs).
    QString SettingsFolder() const;
    // The installation folder of a program in programFolder: PREFIX/share/kivo for PREFIX/bin
    // when that exists, else programFolder itself.
    static QString InstallFolderOf(const QString &programFolder);

    // True when the canonical form of path lies inside the data folder (or is it).
    bool IsInsideDataFolder(const QString &path) const;

private:
    QString m_dataOverride;
    QString m_installOverride;
    QString m_appCaption;
};

TPaths &Paths();
// Tests start from a fresh instance.
void ResetPaths();

// Removes path separators, "..", control characters and characters that are not
// allowed in file names, so that a downloaded name can become one folder name.
QString SafeFileNamePart(const QString &text);
