/*
 * Decides which file names count as pictures and collects them from a folder, either by listing
 * them or by claiming them for the watched folder. FolderPictures and ClaimWatchedFolderPictures
 * both go through PictureNames, which applies IsFolderPicture, so both see the same files in name
 * order. The claim renames a file to "~" plus its name, and IsFolderPicture refuses that prefix,
 * so a claimed file is not picked up twice.
 */
#include "frame/UFolderPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

// Regular files only (links to them count): a FIFO named like a picture would block its reader
// and a device never ends.
QStringList PictureNames(const QDir &dir)
{
    QStringList names;
    // Hidden files are included, sorted by name. isFile is true for a link to a regular file and
    // false for a broken link.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries)
        if (entry.isFile() && IsFolderPicture(entry.fileName()))
            names << entry.fileName();
    return names;
}

} // namespace

const QStringList &CameraRawSuffixes()
{
    // Built once on the first call and shared afterwards.
    static const QStringList suffixes = {
        QStringLiteral("cr2"), QStringLiteral("cr3"), QStringLiteral("crw"), QStringLiteral("nef"),
        QStringLiteral("nrw"), QStringLiteral("arw"), QStringLiteral("srf"), QStringLiteral("sr2"),
        QStringLiteral("dng"), QStringLiteral("orf"), QStringLiteral("raf"), QStringLiteral("rw2"),
        QStringLiteral("pef"), QStringLiteral("srw"), QStringLiteral("rwl"), QStringLiteral("3fr"),
        QStringLiteral("iiq"), QStringLiteral("erf"), QStringLiteral("mrw"), QStringLiteral("kdc"),
        QStringLiteral("dcr")};
    return suffixes;
}

const QStringList &ModernPictureSuffixes()
{
    static const QStringList suffixes = QStringList{QStringLiteral("heic"), QStringLiteral("heif"),
                                                    QStringLiteral("hif"),  QStringLiteral("avif"),
                                                    QStringLiteral("webp"), QStringLiteral("jxl")} +
                                        CameraRawSuffixes();
    return suffixes;
}

bool IsFolderPicture(const QString &fileName)
{
    // Only the last path component is tested, so a "~" in a folder name does not matter.
    const QString name = QFileInfo(fileName).fileName();
    if (name.isEmpty() || name.startsWith(QLatin1Char('~')))
        return false;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    // The suffix after the last dot is lower-cased, so "IMG_1.HEIC" matches "heic" and "a.tar.jpg"
    // is judged by "jpg".
    if (ModernPictureSuffixes().contains(name.mid(dot + 1).toLower()))
        return true;
    const QString extension = name.mid(dot).toUpper();
    // The dot is counted, so ".JPEG" (5 characters) is refused while "x.jpg" becomes ".JPG" and
    // passes. A name ending in "." gives "." and is refused.
    if (extension.size() != 4)
        return false;
    static const QStringList known = {QStringLiteral(".BMP"), QStringLiteral(".JPG"), QStringLiteral(".PCX"),
                                      QStringLiteral(".TIF"), QStringLiteral(".PNG"), QStringLiteral(".GIF"),
                                      QStringLiteral(".PCD")};
    return known.contains(extension);
}

QStringList FolderPictures(const QString &folder)
{
    const QDir dir(folder);
    // A blank name is refused before QDir sees it, because an empty QDir path means the current
    // folder.
    if (folder.trimmed().isEmpty() || !dir.exists())
        throw std::runtime_error(
            QStringLiteral("The folder \"%1\" does not exist.").arg(folder).toStdString());
    QStringList paths;
    for (const QString &name : PictureNames(dir))
        paths << dir.absoluteFilePath(name);
    return paths;
}

QStringList ClaimWatchedFolderPictures(const QString &folder, QStringList *skipped)
{
    QStringList claimed;
    const QDir dir(folder);
    if (folder.trimmed().isEmpty() || !dir.exists())
        return claimed;
    for (const QString &name : PictureNames(dir)) {
        // The "~" name stays in the same folder.
        const QString target = dir.absoluteFilePath(QLatin1Char('~') + name);
        // QFile::rename refuses an existing target; the explicit check keeps the rule visible.
        if (QFileInfo::exists(target) || !QFile::rename(dir.absoluteFilePath(name), target)) {
            if (skipped)
                *skipped << dir.absoluteFilePath(name);
            continue;
        }
        claimed << target;
    }
    return claimed;
}
