/*
 * Implements the pool entry copy, the display-name lookup, the process-wide directory of
 * thumbnailed entries and a layout product's own thumbnail list. The directory keys entries in a
 * multimap ordered without regard to case, so lookups take the equal range and then look for an
 * exact match. ImageDirectory creates the directory on first use, and ResetImageDirectory destroys
 * it so that the next call starts empty. TImagePoolList keeps thumbnails indexed by ImageIndex, a
 * map for lookup by path, and the order of addition for Paths.
 */
#include "UImagePoolEntry.h"

#include <QDir>
#include <QFileInfo>

TImagePoolEntry::TImagePoolEntry(const QString &path) : Path(path), DisplayName(DisplayNameOf(path)) {}

void TImagePoolEntry::CopyFrom(const TImagePoolEntry &other)
{
    ImageIndex = other.ImageIndex;
    Path = other.Path;
    DisplayName = other.DisplayName;
    PixelWidth = other.PixelWidth;
    PixelHeight = other.PixelHeight;
}

QString DisplayNameOf(const QString &path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists())
        return path;
    // The name as the folder lists it (the file system's spelling, not the caller's).
    const QStringList names = info.dir().entryList(QStringList() << info.fileName(), QDir::AllEntries | QDir::Hidden
                                                                                          | QDir::System);
    return names.isEmpty() ? info.fileName() : names.first();
}

bool TImageDirectory::TLess::operator()(const QString &a, const QString &b) const
{
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

void TImageDirectory::Register(const TImagePoolEntryPtr &entry)
{
    if (!entry || entry->ImageIndex < 0)
        return;
    // The range holds every key equal when case is ignored, and only an exact match counts as
    // already registered, so "a.jpg" and "A.JPG" both get an entry.
    const auto range = m_entries.equal_range(entry->Path);
    for (auto it = range.first; it != range.second; ++it)
        if (it->first == entry->Path)
            return;
    m_entries.emplace(entry->Path, entry);
}

TImagePoolEntryPtr TImageDirectory::Find(const QString &path, bool thorough) const
{
    // The sorted lookup ignores case; a hit counts only when the path matches exactly.
    const auto range = m_entries.equal_range(path);
    for (auto it = range.first; it != range.second; ++it)
        if (it->first == path)
            return it->second;
    // The scan checks each entry's current Path, not the key it was stored under.
    if (thorough)
        for (const auto &[key, entry] : m_entries)
            if (entry->Path == path)
                return entry;
    return nullptr;
}

namespace {
std::unique_ptr<TImageDirectory> &DirectorySlot()
{
    static std::unique_ptr<TImageDirectory> directory;
    return directory;
}
} // namespace

TImageDirectory &ImageDirectory()
{
    auto &slot = DirectorySlot();
    if (!slot)
        slot = std::make_unique<TImageDirectory>();
    return *slot;
}

void ResetImageDirectory()
{
    DirectorySlot().reset();
}

TImagePoolEntryPtr TImagePoolList::Add(const TImagePoolEntry &entry, const QImage &bitmap)
{
    const auto it = m_byPath.find(entry.Path);
    // A path that is already listed returns its copy and drops the new bitmap, so each thumbnail
    // has exactly one entry.
    if (it != m_byPath.end())
        return it->second;
    auto copy = std::make_shared<TImagePoolEntry>();
    copy->CopyFrom(entry);
    m_thumbnails.push_back(bitmap);
    // This replaces the index that CopyFrom copied, which pointed into another pool's list.
    copy->ImageIndex = int(m_thumbnails.size()) - 1;
    m_byPath.emplace(copy->Path, copy);
    m_order.push_back(copy);
    return copy;
}

TImagePoolEntryPtr TImagePoolList::Find(const QString &path) const
{
    const auto it = m_byPath.find(path);
    return it == m_byPath.end() ? nullptr : it->second;
}

QImage TImagePoolList::Thumbnail(int index) const
{
    // An index out of range, including the default -1, gives a null image.
    if (index < 0 || index >= int(m_thumbnails.size()))
        return {};
    return m_thumbnails[size_t(index)];
}

QStringList TImagePoolList::Paths() const
{
    QStringList paths;
    for (const auto &entry : m_order)
        paths << entry->Path;
    return paths;
}
