/*
 * Makes the fitted thumbnail bitmaps for the picture pool and the order. MakeThumbnail and
 * RebuildOrderThumbnail ask a picture source (the image library by default) for size information
 * and a preview stamp. They use the stamp when its aspect matches the picture's, else decode
 * straight to the fitted size, and paint the result on a cell of the thumbnail background.
 * TThumbnailPipeline runs MakeThumbnail on worker threads and hands results out strictly in list
 * order through TakeNext, with workers at most a window ahead of the taker. TThumbnailProducer
 * stores finished bitmaps in a TThumbnailList and appends the pool entry.
 */
#include "UThumbnailEngine.h"

#include "UImagesHost.h"

#include <QPainter>
#include <QThread>

#include <chrono>
#include <cmath>

namespace {

constexpr int PhotoCdInfoResolution = 4;
constexpr int PhotoCdSmallest = 0;
constexpr int UnreadableText = 10010;

class TLibrarySource : public IThumbnailSource
{
public:
    TImageFileInfo FileInfo(const QString &path, int photoCdResolution) override
    {
        return TImageLibrary::FileInfo(path, photoCdResolution);
    }
    QImage PreviewStamp(const QString &path) override { return TImageLibrary::PreviewStamp(path); }
    TDecodedPicture Load(const QString &path, const std::function<QSize(int, int)> &targetSize,
                         int photoCdResolution) override
    {
        return TImageLibrary::Load(path, targetSize, photoCdResolution);
    }
};

// Half-way values go to the even neighbour: 74.5 becomes 74 and 75.5 becomes 76.
int RoundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which is round-half-to-even unless changed.
    return int(std::nearbyint(value));
}

double Ratio(int w, int h)
{
    // A zero height gives ratio 0, which a real stamp's ratio never equals.
    return h == 0 ? 0.0 : double(w) / double(h);
}

// Paints picture into target on a cell filled with the thumbnail background; what falls outside the
// cell is cut off.
QImage PaintCell(const QSize &cell, const QImage &picture, const QRect &target)
{
    QImage bitmap(cell, QImage::Format_RGB32);
    bitmap.fill(ThumbnailBackground());
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A picture of exactly the target size is drawn unscaled; any other is scaled into the target
    // with smooth filtering.
    if (picture.size() == target.size())
        painter.drawImage(target.topLeft(), picture);
    else
        painter.drawImage(target, picture);
    painter.end();
    return bitmap;
}

QString UnreadableMessage(const QString &path, const QString &reason = {})
{
    QString text = ImagesText(UnreadableText) + QLatin1Char('\n') + path;
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

// Decodes straight to the painted size: the rectangle fitted into cell, one pixel wider and higher.
TDecodedPicture DecodeFitted(IThumbnailSource *source, const QString &path, const QRect &cell)
{
    return source->Load(
        path,
        [&](int w, int h) {
            // The source calls this with the picture's own size; the extra pixel each way matches
            // the target PaintCell later receives.
            const QRect fit = FitRect(cell, w, h);
            return QSize(fit.width() + 1, fit.height() + 1);
        },
        PhotoCdSmallest);
}

} // namespace

QColor ThumbnailBackground()
{
    return QColor(0, 255, 0);
}

std::shared_ptr<IThumbnailSource> LibraryThumbnailSource()
{
    static const std::shared_ptr<IThumbnailSource> source = std::make_shared<TLibrarySource>();
    return source;
}

QRect FitRect(const QRect &cell, int pictureWidth, int pictureHeight)
{
    const int L = cell.left(), T = cell.top(), W = cell.width(), H = cell.height();
    const double a = pictureWidth, b = pictureHeight;
    // A zero side on either the picture or the cell returns the cell itself, avoiding a division
    // by zero.
    if (a == 0 || b == 0 || W == 0 || H == 0)
        return cell;
    // Cell wider than the picture: the picture takes the full height and is centred across.
    // Example: cell 100 × 100 and picture 200 × 400 give w = round(200 / 4) = 50, at x 25.
    if (double(W) / double(H) >= a / b) {
        const int w = RoundHalfEven(a / (b / H));
        return QRect(L + (W - w) / 2, T, w, H);
    }
    // Otherwise the picture takes the full width and is centred down. Example: cell 100 × 80 and
    // picture 400 × 300 give h = round(300 / 4) = 75 and top (80 − 75) / 2 = 2.
    const int h = RoundHalfEven(b / (a / W));
    return QRect(L, T + (H - h) / 2, W, h);
}

TThumbnailResult MakeThumbnail(const QString &path, const QSize &cell, IThumbnailSource *source)
{
    if (!source)
        source = LibraryThumbnailSource().get();
    TThumbnailResult result;
    const QRect cellRect(QPoint(0, 0), cell);
    // Only an empty picture leads to another attempt; a failed decode returns at once with its
    // message.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        result.Attempts = attempt;
        TImageFileInfo info;
        bool infoRead = false;
        QImage stamp;
        try {
            info = source->FileInfo(path, PhotoCdInfoResolution);
            infoRead = true;
            stamp = source->PreviewStamp(path);
        } catch (const std::exception &) {
            // Unreadable information or stamp: the whole picture decides.
        }
        QImage picture;
        int pictureWidth = 0, pictureHeight = 0;
        // The stamp replaces decoding only when the information was read and the aspects agree
        // within 0.0001: a 160 × 120 stamp of a 4000 × 3000 picture passes, a 160 × 160 one does
        // not.
        const bool stampFits =
            infoRead && !stamp.isNull() && info.Height > 0 && stamp.height() > 0 &&
            std::fabs(Ratio(info.Width, info.Height) - Ratio(stamp.width(), stamp.height())) <= 0.0001;
        if (stampFits) {
            picture = stamp;
            pictureWidth = stamp.width();
            pictureHeight = stamp.height();
        } else {
            try {
                const TDecodedPicture decoded = DecodeFitted(source, path, cellRect);
                picture = decoded.Image;
                pictureWidth = decoded.Width;
                pictureHeight = decoded.Height;
            } catch (const EImageTooLarge &e) {
                result.Message = UnreadableMessage(path, QString::fromLocal8Bit(e.what()));
                return result;
            } catch (const std::exception &e) {
                ImagesLog(QStringLiteral("TThumbnailProducer"), QStringLiteral("MakeThumbnail"),
                          QString::fromLocal8Bit(e.what()));
                result.Message = UnreadableMessage(path);
                return result;
            }
        }
        if (picture.isNull() || pictureWidth < 1 || pictureHeight < 1)
            continue;
        result.PixelWidth = info.Width;
        result.PixelHeight = info.Height;
        // The pixel size comes from the information when it was read and is non-zero, else from
        // the decoded picture, which may be smaller than the file.
        if (info.Width == 0 || info.Height == 0 || !infoRead) {
            result.PixelWidth = pictureWidth;
            result.PixelHeight = pictureHeight;
        }
        const QRect fit = FitRect(cellRect, pictureWidth, pictureHeight);
        // The target is one pixel wider and higher than the fitted rectangle; PaintCell clips
        // whatever passes the cell's edge.
        result.Bitmap = PaintCell(cellRect.size(), picture,
                                  QRect(fit.left(), fit.top(), fit.width() + 1, fit.height() + 1));
        result.FromStamp = stampFits;
        return result;
    }
    // Three attempts gave an empty picture: tell the customer like for an unreadable file.
    result.Message = UnreadableMessage(path);
    return result;
}

TOrderThumbnail RebuildOrderThumbnail(const QString &path, const QSize &cell, int rotation, bool wholeOnly,
                                      IThumbnailSource *source)
{
    if (!source)
        source = LibraryThumbnailSource().get();
    TOrderThumbnail result;
    QImage stamp;
    // A failure here leaves Width and Height 0 and no stamp, so the picture is decoded; wholeOnly
    // skips the stamp the same way.
    try {
        const TImageFileInfo info = source->FileInfo(path, PhotoCdInfoResolution);
        result.Width = info.Width;
        result.Height = info.Height;
        if (!wholeOnly)
            stamp = source->PreviewStamp(path);
    } catch (const std::exception &) {
        stamp = QImage();
    }
    // Fitting into a cell one pixel smaller and painting one pixel larger makes the picture reach
    // the cell's right or bottom edge exactly.
    const QRect fitCell(0, 0, cell.width() - 1, cell.height() - 1);
    const bool turned = rotation == 90 || rotation == 270;
    // A turn of 90 or 270 degrees swaps the sides, so a 4000 × 3000 picture shown turned compares
    // with ratio 0.75.
    const double itemRatio = turned ? Ratio(result.Height, result.Width) : Ratio(result.Width, result.Height);
    const double stampRatio = stamp.isNull() ? 0.0 : Ratio(stamp.width(), stamp.height());
    // Same orientation and the same aspect; square pictures never pass and are always decoded.
    const bool stampFits = !stamp.isNull() && result.Width > 0 && result.Height > 0 &&
                           ((itemRatio > 1 && stampRatio > 1) || (itemRatio < 1 && stampRatio < 1)) &&
                           std::fabs(itemRatio - stampRatio) <= 0.0001;
    QImage picture;
    int pictureWidth = 0, pictureHeight = 0;
    if (stampFits) {
        picture = stamp;
        pictureWidth = stamp.width();
        pictureHeight = stamp.height();
    } else {
        try {
            const TDecodedPicture decoded = DecodeFitted(source, path, fitCell);
            picture = decoded.Image;
            pictureWidth = decoded.Width;
            pictureHeight = decoded.Height;
        } catch (const std::exception &e) {
            ImagesLog(QStringLiteral("TThumbnailEngine"), QStringLiteral("RebuildOrderThumbnail"),
                      QString::fromLocal8Bit(e.what()));
            // A failed decode returns the file's size, when it was read, with a null bitmap.
            return result;
        }
    }
    if (picture.isNull() || pictureWidth < 1 || pictureHeight < 1)
        return result;
    if (result.Width <= 0 || result.Height <= 0) {
        result.Width = pictureWidth;
        result.Height = pictureHeight;
    }
    // Only the fitted size counts; the picture sits in the top-left corner.
    const QRect fit = FitRect(fitCell, pictureWidth, pictureHeight);
    result.Bitmap = PaintCell(cell, picture, QRect(0, 0, fit.width() + 1, fit.height() + 1));
    result.FromStamp = stampFits;
    return result;
}

// ---------------------------------------------------------------------------------------------------

int TThumbnailList::Add(const QImage &bitmap)
{
    // Returns the new bitmap's position, the index Replace and At take.
    m_images.push_back(bitmap);
    return int(m_images.size()) - 1;
}

void TThumbnailList::Replace(int index, const QImage &bitmap)
{
    // Out-of-range indexes are ignored, just as At returns a null image for them.
    if (index >= 0 && index < Count())
        m_images[size_t(index)] = bitmap;
}

QImage TThumbnailList::At(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return m_images[size_t(index)];
}

// ---------------------------------------------------------------------------------------------------

TThumbnailPipeline::TThumbnailPipeline(const QStringList &paths, const QSize &cell, int threads,
                                       std::shared_ptr<IThumbnailSource> source, int window)
    : m_paths(paths), m_cell(cell), m_source(source ? std::move(source) : LibraryThumbnailSource()),
      m_window(std::max(1, window)), m_results(size_t(paths.size()))
{
    // Zero or negative means the ideal thread count; no more workers start than there are paths,
    // but at least one even for an empty list.
    if (threads <= 0)
        threads = std::max(1, QThread::idealThreadCount());
    threads = std::min(threads, std::max(1, int(paths.size())));
    try {
        TImageLibrary::Initialise();
    } catch (const std::exception &) {
        // Every picture then fails on its own and is reported.
    }
    // Workers start running here, so every member they use must already be set up.
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Work(); });
}

TThumbnailPipeline::~TThumbnailPipeline()
{
    // Cancel stops workers from taking further paths; each finishes the picture in hand before
    // join returns.
    Cancel();
    for (std::thread &t : m_threads)
        t.join();
}

void TThumbnailPipeline::Cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

void TThumbnailPipeline::Work()
{
    while (true) {
        int index = 0;
        QString path;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(
                lock, [this] { return m_cancelled || m_next >= Count() || m_next - m_taken < m_window; });
            if (m_cancelled || m_next >= Count())
                return;
            index = m_next++;
            // at(): the list is shared by every worker, and a non-const access would detach it.
            path = m_paths.at(index);
        }
        // Made outside the lock so workers decode in parallel; only storing the result is locked.
        TThumbnailResult result = MakeThumbnail(path, m_cell, m_source.get());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results[size_t(index)] = std::move(result);
        }
        // Wakes a TakeNext waiting for this index as well as idle workers.
        m_changed.notify_all();
    }
}

std::optional<TThumbnailResult> TThumbnailPipeline::TakeNext(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Once every path has been taken this always gives nullopt; a timeout also gives nullopt while
    // results remain.
    if (m_taken >= Count())
        return std::nullopt;
    const size_t index = size_t(m_taken);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_results[index].has_value(); }))
        return std::nullopt;
    std::optional<TThumbnailResult> result = std::move(m_results[index]);
    // The slot is emptied so the bitmap is not held twice; taking moves the window, so waiting
    // workers are woken.
    m_results[index].reset();
    ++m_taken;
    lock.unlock();
    m_changed.notify_all();
    return result;
}

// ---------------------------------------------------------------------------------------------------

TThumbnailProducer::TThumbnailProducer(TThumbnailList &thumbnails, TAppendItem appendItem,
                                       TShowMessage showMessage)
    : m_thumbnails(thumbnails), m_appendItem(std::move(appendItem)), m_showMessage(std::move(showMessage))
{}

bool TThumbnailProducer::AddThumbnailItem(const TImagePoolEntryPtr &entry, const TThumbnailResult &made)
{
    // The lock makes the list update and the stored pixel size one step for concurrent callers.
    std::lock_guard<std::mutex> lock(m_lock);
    // Without a bitmap the entry is left untouched and any message is shown; false tells the
    // caller nothing was appended.
    if (made.Bitmap.isNull()) {
        if (!made.Message.isEmpty() && m_showMessage)
            m_showMessage(made.Message);
        return false;
    }
    m_pixelWidth = made.PixelWidth;
    m_pixelHeight = made.PixelHeight;
    entry->PixelWidth = m_pixelWidth;
    entry->PixelHeight = m_pixelHeight;
    // An entry without an image gets a new list slot; one that has an image keeps its index and
    // has its bitmap replaced.
    if (entry->ImageIndex < 0)
        entry->ImageIndex = m_thumbnails.Add(made.Bitmap);
    else
        m_thumbnails.Replace(entry->ImageIndex, made.Bitmap);
    m_appendItem(entry);
    return true;
}
