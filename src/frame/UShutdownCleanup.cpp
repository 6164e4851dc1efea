/*
 * Deletes whole folder trees and single files, forcing owner permissions when a first removal
 * fails, and collects the paths that still could not be removed. CloseCleanup applies this to the
 * data folder's temporary subfolders and a few files in "net".
 */
#include "frame/UShutdownCleanup.h"

#include "platform/UPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

void MakeWritable(const QString &path, bool folder)
{
    QFile::Permissions permissions = QFile::permissions(path) | QFile::WriteOwner | QFile::ReadOwner;
    if (folder)
        permissions |= QFile::ExeOwner;
    QFile::setPermissions(path, permissions);
}

bool RemoveFile(const QString &path)
{
    if (QFile::remove(path))
        return true;
    MakeWritable(path, false);
    return QFile::remove(path);
}

} // namespace

bool RemoveFolderTree(const QString &folder, QStringList *failed)
{
    const QFileInfo info(folder);
    // A dangling symbolic link reports that it does not exist, yet it is still removed below.
    if (!info.exists() && !info.isSymLink())
        return true;
    // Links are removed themselves and never followed into their target.
    if (info.isSymLink() || !info.isDir()) {
        const bool ok = RemoveFile(folder);
        if (!ok && failed)
            *failed << folder;
        return ok;
    }
    // A read-only folder can neither be listed fully nor have entries removed.
    MakeWritable(folder, true);
    bool ok = true;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir() && !entry.isSymLink()) {
            // The call comes before "&& ok" so the remaining subfolders are still cleared after a
            // failure.
            ok = RemoveFolderTree(path, failed) && ok;
        } else if (!RemoveFile(path)) {
            ok = false;
            if (failed)
                *failed << path;
        }
    }
    // The folder is removed only when all its entries are gone.
    if (ok && !QDir().rmdir(folder)) {
        ok = false;
        if (failed)
            *failed << folder;
    }
    return ok;
}

QStringList CloseCleanup()
{
    QStringList failed;
    const QString data = Paths().DataFolder();
    for (const char *name : {"PCSFiles", "Temp", "Tmp"})
        RemoveFolderTree(Paths().DataSubfolderPath(QLatin1String(name)), &failed);
    for (const char *name : {"update.inf", "UpdateF.inf", "UpdateH.inf", "test.txt"}) {
        const QString path = data + QStringLiteral("net/") + QLatin1String(name);
        if (QFileInfo::exists(path) && !RemoveFile(path))
            failed << path;
    }
    // An empty list means everything was removed or absent.
    return failed;
}
