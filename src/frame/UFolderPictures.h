#pragma once

#include <QString>
#include <QStringList>

// Today's picture formats by suffix (lower case, without the dot): HEIF and AVIF ("heic",
// "heif", "hif", "avif"), WebP, JPEG XL, and camera RAW (CameraRawSuffixes).
const QStringList &ModernPictureSuffixes();
// Camera RAW suffixes: "cr2", "cr3", "nef", "arw", "dng", "orf", "raf", "rw2" and the other
// formats LibRaw reads.
const QStringList &CameraRawSuffixes();

// A folder's picture files: the extension, upper-cased, is one of ".BMP", ".JPG",
// ".PCX", ".TIF", ".PNG", ".GIF", ".PCD" (four characters with the dot) or one of
// the modern picture suffixes (any case), and the name does not begin with "~" (the
// mark of a picture the watched folder already handed to the order).
bool IsFolderPicture(const QString &fileName);

// The picture files of a folder (regular files or links to them; never FIFOs or devices),
// not recursive, sorted by name, as full paths.
// Throws std::runtime_error when the folder does not exist.
QStringList FolderPictures(const QString &folder);

// The watched folder: every picture file is renamed to "~" + its name and the new
// paths are returned, to be added to the order. An existing file of the new name is
// never overwritten; that picture (or one that cannot be renamed) is skipped for
// this round and listed in skipped, if given. A missing folder gives an empty list.
QStringList ClaimWatchedFolderPictures(const QString &folder, QStringList *skipped = nullptr);
