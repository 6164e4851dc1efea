#pragma once

#include "UImageLibrary.h"
#include "UImagePoolEntry.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The size of a pool thumbnail cell, fixed for every pool.
constexpr int PoolThumbnailSize = 70;
inline QSize PoolCell()
{
    return QSize(PoolThumbnailSize, PoolThumbnailSize);
}
// Background and transparent colour of every thumbnail cell.
QColor ThumbnailBackground();

// The largest rectangle of the picture's aspect (pictureWidth × pictureHeight) centred in cell;
// the cell unchanged when any size is 0. Rounds half to even.
QRect FitRect(const QRect &cell, int pictureWidth, int pictureHeight);

// Where thumbnails get their pictures from; the imaging library unless a test says otherwise.
class IThumbnailSource
{
public:
    virtual ~IThumbnailSource() = default;
    virtual TImageFileInfo FileInfo(const QString &path, int photoCdResolution) = 0;
    virtual QImage PreviewStamp(const QString &path) = 0;
    virtual TDecodedPicture Load(const QString &path, const std::function<QSize(int, int)> &targetSize,
                                 int photoCdResolution) = 0;
};

std::shared_ptr<IThumbnailSource> LibraryThumbnailSource();

// A pool thumbnail as MakeThumbnail makes it.
struct TThumbnailResult
{
    QImage Bitmap; // null: no thumbnail
    int PixelWidth = -1;
    int PixelHeight = -1;
    bool FromStamp = false;
    int Attempts = 0;
    // What to tell the customer when no thumbnail was made (empty when nothing is to be said).
    QString Message;
};

// A pool cell: the stored preview when its aspect matches the picture's, else
// the whole picture; three attempts. Never throws.
TThumbnailResult MakeThumbnail(const QString &path, const QSize &cell = PoolCell(),
                               IThumbnailSource *source = nullptr);

// An order-list cell for a picture shown with the given rotation (0, 90, 180, 270).
struct TOrderThumbnail
{
    QImage Bitmap;  // null: keep the old thumbnail
    int Width = -1; // the picture's size as the file reports it; -1 when unreadable
    int Height = -1;
    bool FromStamp = false;
};

// wholeOnly skips the stored preview (layout renderings are always loaded whole).
TOrderThumbnail RebuildOrderThumbnail(const QString &path, const QSize &cell, int rotation = 0,
                                      bool wholeOnly = false, IThumbnailSource *source = nullptr);

// The thumbnails of one list (a pool's or the order list's), by index.
class TThumbnailList
{
public:
    explicit TThumbnailList(const QSize &cellSize = QSize(PoolThumbnailSize, PoolThumbnailSize))
        : m_cellSize(cellSize)
    {}
    QSize CellSize() const { return m_cellSize; }
    void SetCellSize(const QSize &size) { m_cellSize = size; }
    QColor TransparentColor() const { return ThumbnailBackground(); }

    int Add(const QImage &bitmap);
    void Replace(int index, const QImage &bitmap);
    QImage At(int index) const;
    int Count() const { return int(m_images.size()); }
    void Clear() { m_images.clear(); }

private:
    QSize m_cellSize;
    std::vector<QImage> m_images;
};

// Makes pool thumbnails for a list of pictures on one thread per core and hands them out in the
// order of the list. Workers run at most a window ahead of the reader, so a long load holds only a
// few finished cells in memory.
class TThumbnailPipeline
{
public:
    explicit TThumbnailPipeline(const QStringList &paths, const QSize &cell = PoolCell(), int threads = 0,
                                std::shared_ptr<IThumbnailSource> source = {}, int window = 64);
    ~TThumbnailPipeline();
    TThumbnailPipeline(const TThumbnailPipeline &) = delete;
    TThumbnailPipeline &operator=(const TThumbnailPipeline &) = delete;

    int Count() const { return int(m_paths.size()); }
    // The result for the next picture in list order; nothing when it is not ready within timeoutMs
    // (or every result was taken).
    std::optional<TThumbnailResult> TakeNext(int timeoutMs);
    // Stops the workers after the pictures they are on.
    void Cancel();

private:
    void Work();

    QStringList m_paths;
    QSize m_cell;
    std::shared_ptr<IThumbnailSource> m_source;
    int m_window;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<TThumbnailResult>> m_results;
    int m_next = 0;  // next picture a worker takes
    int m_taken = 0; // results handed out
    bool m_cancelled = false;
    std::vector<std::thread> m_threads;
};

// The pool's thumbnail maker: adds an item for an entry whose thumbnail could be made.
class TThumbnailProducer
{
public:
    using TAppendItem = std::function<void(const TImagePoolEntryPtr &entry)>;
    using TShowMessage = std::function<void(const QString &text)>;

    TThumbnailProducer(TThumbnailList &thumbnails, TAppendItem appendItem, TShowMessage showMessage);

    // Adds an item with a thumbnail made beforehand (by the pool or a pipeline); true when an item was
    // added.
    bool AddThumbnailItem(const TImagePoolEntryPtr &entry, const TThumbnailResult &made);

    int PixelWidth() const { return m_pixelWidth; }
    int PixelHeight() const { return m_pixelHeight; }

private:
    TThumbnailList &m_thumbnails;
    TAppendItem m_appendItem;
    TShowMessage m_showMessage;
    int m_pixelWidth = -1;
    int m_pixelHeight = -1;
    std::mutex m_lock;
};
