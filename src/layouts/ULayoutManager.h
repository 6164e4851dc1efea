#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct TFormatSpecification;
class TCatalogue;

// One layout of the service's layout list ("layoutlist.xml") or of a family's "info.xml".
struct TLayoutListEntry
{
    QString ProductID; // "PRODID": the family's folder below "Layouts"
    QString Version;
    int VersionNumber = 0;
    QString ID; // the layout's number, also the archive's file name
    qint64 Size = 0;
    bool Removed = false;
    int SpecVersion = 0;

    QString Key() const { return ProductID + QLatin1Char('-') + ID; }
};

// Reads a layout list from a file or from text. Entries without a usable product ID or ID
// (each must be one plain path component) are dropped.
QMap<QString, TLayoutListEntry> ReadLayoutList(const QString &fileOrText, bool isFile);

// What an archive may unpack to, against zip bombs.
struct TArchiveLimits
{
    qint64 MaxEntrySize = 256LL * 1024 * 1024;
    qint64 MaxTotalSize = 1024LL * 1024 * 1024;
    // Unpacked size / packed size above this is refused: for each entry above one megabyte, and for
    // the whole archive, counted as it is written, once it has written more than one megabyte.
    qint64 MaxRatio = 200;
    int MaxEntries = 20000;
};

// One layout archive (its "layout.xml" and pictures) is at most this large, packed or unpacked. A
// package of n layouts may therefore write at most n times this (and never more than 1 GiB).
constexpr qint64 MaxLayoutBytes = 256LL * 1024 * 1024;

// Unpacks a zip archive into folder: with keepPaths the inner folders are kept, else every file
// lands in folder by its name alone. Absolute names, ".." steps, drive names, links and entries
// above the limits refuse the whole archive (ELayoutError) and nothing of it stays on disk.
// Returns the files written.
QStringList UnpackArchive(const QString &archive, const QString &folder, bool keepPaths,
                          const TArchiveLimits &limits = {});
// The bytes of the archive's first entry whose file name is name (any case, any folder); empty
// when there is none. Throws ELayoutError for an unreadable archive or an entry above the limits.
QByteArray ReadArchiveEntry(const QString &archive, const QString &name, const TArchiveLimits &limits = {});

// How the update run reaches the order service for the layout step.
struct TLayoutUpdateSource
{
    // Writes the current layout list (plain XML) to the file.
    std::function<void(const QString &outputFile)> FetchList;
    // Writes the package holding the requested layouts (the "<ITEM PID=... LID=.../>" lines).
    std::function<void(const QString &requestLines, const QString &outputFile)> FetchPackage;
};

// The layout catalogue: the archives in "Layouts", the layout products made from them, and their
// download. One per program (LayoutInterface()).
class TLayoutInterface
{
public:
    // The data subfolder "Layouts".
    QString LayoutsDirectory() const;

    // The product a layout archive makes of its family's product; none when the archive or its
    // summary cannot be read, its specification version is not understood, or its pictures lie
    // outside the archive.
    std::unique_ptr<TFormatSpecification> LayoutProduct(const QString &archive, const TFormatSpecification &family,
                                                        const std::function<QString(const QString &)> &translate = {});
    // Files one product per archive of the family's folder into the catalogue; returns them.
    QList<TFormatSpecification *> ExpandLayoutFamily(const TFormatSpecification &family, TCatalogue &catalogue,
                                                     const std::function<QString(const QString &)> &translate = {});
    // Every family of the catalogue, in list order.
    void ExpandLayoutFamilies(TCatalogue &catalogue, const std::function<QString(const QString &)> &translate = {});
    // Unpacks the product's archive flat into directory (created).
    bool UnpackLayout(const TFormatSpecification &product, const QString &directory);

    // The update run's layout step. Returns false when nothing could be updated: without a layout
    // list quietly (logged); when the package of new layouts failed, LastError() says why and the
    // installed layouts and their list stay as they were. progress gets 0..100.
    bool UpdateLayouts(const TLayoutUpdateSource &source, const std::function<void(int)> &progress = {});
    // Unpacks a downloaded package of layouts (the number requested) into a folder of its own and,
    // only when all of it is sound, moves its files into the layouts folder, each by one rename.
    // A package that fails anywhere changes nothing; false, and the reason in LastError().
    bool InstallPackage(const QString &package, int layouts = 1);
    // Why the last layout package failed (empty when none did).
    QString LastError() const { return m_lastError; }

    static QString BasicsPath(const QString &archive) { return archive + QStringLiteral(".basics"); }

private:
    QString m_lastError;
};

TLayoutInterface &LayoutInterface();
void ResetLayoutInterface();

// The catalogue's layout families made into the layout products of the installed archives, their
// captions through the language texts: the window and kivo-cli hand it to LoadProductList, so both
// list the same products.
void ExpandInstalledLayouts(TCatalogue &catalogue);
