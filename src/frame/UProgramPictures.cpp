/*
 * Copies a named built-in picture into the temporary data folder and returns the copy's path. It
 * looks in the installation's "img" folder first and then in the downloaded "files/img" folder.
 */
#include "frame/UProgramPictures.h"

#include "platform/UPaths.h"

#include <QFile>
#include <QFileInfo>

QString ProgramPicture(const QString &name)
{
    // Only a plain file name below "img/": a name from a dealer file must not leave the folders.
    QString fileName = name;
    if (fileName.startsWith(QLatin1String("img/"), Qt::CaseInsensitive) ||
        fileName.startsWith(QLatin1String("img\\"), Qt::CaseInsensitive))
        fileName = fileName.mid(4);
    fileName = SafeFileNamePart(fileName);
    if (fileName.isEmpty())
        return QString();
    QString source = Paths().InstallFile(QStringLiteral("img/") + fileName);
    if (!QFileInfo(source).isFile()) {
        source = Paths().DataFolder() + QStringLiteral("files/img/") + fileName;
        if (!QFileInfo(source).isFile())
            return QString();
    }
    const QString copy = Paths().DataFile(QStringLiteral("tmp"), fileName);
    // QFile::copy does not overwrite, so an older copy is made writable and removed first.
    if (QFileInfo::exists(copy)) {
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::WriteOwner);
        QFile::remove(copy);
    }
    if (!QFile::copy(source, copy))
        return QFileInfo(copy).isFile() ? copy : QString();
    // Owner write lets the next call remove or replace the copy.
    QFile::setPermissions(copy, QFile::permissions(copy) | QFile::WriteOwner);
    return copy;
}
