#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// One loaded picture of an image pool.
class TImagePoolEntry
{
public:
    TImagePoolEntry() = default;
    explicit TImagePoolEntry(const QString &path);

    // Copies ImageIndex, Path, DisplayName, PixelWidth and PixelHeight (not ListIndex or DragItem).
    void CopyFrom(const TImagePoolEntry &other);

    QString Path;        // identifies the entry; compared exactly
    QString DisplayName; // the file's name as the file system gives it; Path when not found
    int ImageIndex = -1; // thumbnail in the list of the pool that made it
    int PixelWidth = -1;
    int PixelHeight = -1;
    int ListIndex = -1;     // position in the pool, set by the lookup by path
    int DragItem = -1;      // the pool item showing the entry while a drag is prepared
};

using TImagePoolEntryPtr = std::shared_ptr<TImagePoolEntry>;

// The file's name as a directory search returns it; the path itself when nothing is found.
QString DisplayNameOf(const QString &path);

// Every picture that got a thumbnail in this process, by path (one per process, made on first use).
class TImageDirectory
{
public:
    // Registers entries with a thumbnail (ImageIndex >= 0) whose path is not registered yet.
    void Register(const TImagePoolEntryPtr &entry);
    // The entry of an exact hit of the case-insensitive sorted lookup; with thorough, the list is
    // then scanned comparing paths exactly.
    TImagePoolEntryPtr Find(const QString &path, bool thorough = false) const;
    int Count() const { return int(m_entries.size()); }
    void Clear() { m_entries.clear(); }

private:
    struct TLess
    {
        bool operator()(const QString &a, const QString &b) const;
    };
    std::multimap<QString, TImagePoolEntryPtr, TLess> m_entries;
};

TImageDirectory &ImageDirectory();
void ResetImageDirectory();

// A layout product's own thumbnails: a thumbnail list and copies of pool entries by path.
class TImagePoolList
{
public:
    // Adds a copy of entry with bitmap as its thumbnail unless the path is listed already.
    // Returns the listed copy (the existing one when the path was listed).
    TImagePoolEntryPtr Add(const TImagePoolEntry &entry, const QImage &bitmap);
    TImagePoolEntryPtr Find(const QString &path) const;
    QImage Thumbnail(int index) const;
    // Paths in the order they were added.
    QStringList Paths() const;
    int Count() const { return int(m_order.size()); }

private:
    std::vector<QImage> m_thumbnails;
    std::map<QString, TImagePoolEntryPtr> m_byPath;
    std::vector<TImagePoolEntryPtr> m_order;
};
