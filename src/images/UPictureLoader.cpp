/*
 * Brings pictures into the pool or straight into the order. Unusable TIFFs are refused first. In
 * pool mode, thumbnails for new paths are made by a background pipeline while the window is kept
 * responsive. The loaded items end selected and can then go to the order in one step. Folders and
 * drops are expanded into file lists. Scanned pages are saved as numbered JPEGs and loaded the
 * same way. The file-dialog filter is built from the formats the library can read.
 */
#include "UPictureLoader.h"

#include "UImageLibrary.h"
#include "UImagesHost.h"
#include "frame/UFolderPictures.h"
#include "platform/UCodePage.h"
#include "platform/UPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace {

constexpr int UnusableTiffText = 650;
constexpr int AllPicturesText = 620;
constexpr int AllFilesText = 621;
constexpr int MaxRefusedNames = 40;
// How long one wait for the next thumbnail lasts before the window gets its events.
constexpr int KeepAliveMs = 30;

void Log(const QString &step, const QString &message)
{
    ImagesLog(QStringLiteral("TPictureLoader"), step, message);
}

} // namespace

TPictureLoader::TPictureLoader(TImagePoolModel *pool, IPictureLoadFeedback &feedback, IOrderSink *order)
    : m_pool(pool), m_feedback(feedback), m_order(order)
{
    // The pool's own messages (a picture that cannot be read) reach the customer through the window.
    if (m_pool)
        m_messages = QObject::connect(m_pool, &TImagePoolModel::MessageRequested,
                                      [this](const QString &text) { m_feedback.ShowMessage(text); });
}

TPictureLoader::~TPictureLoader()
{
    QObject::disconnect(m_messages);
}

bool TPictureLoader::IsAcceptedFileName(const QString &fileName)
{
    return IsFolderPicture(fileName);
}

QStringList TPictureLoader::CollectFolder(const QString &folder)
{
    QStringList paths;
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir())
        return paths;
    QDir dir(folder);
    // Regular files only: a FIFO named like a picture would block its reader, a device never ends.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries)
        if (entry.isFile() && IsAcceptedFileName(entry.fileName()))
            paths << dir.absoluteFilePath(entry.fileName());
    return paths;
}

QString TPictureLoader::RefuseUnusablePictures(QStringList &paths)
{
    QString names;
    int refused = 0;
    // Walks backwards so removeAt doesn't shift paths not yet checked. After the 40th refusal the
    // walk stops, and the remaining earlier paths are not checked.
    for (int i = int(paths.size()) - 1; i >= 0; --i) {
        if (!IsUnusableTiff(TImageLibrary::TiffColour(paths[i])))
            continue;
        names += paths[i] + QLatin1Char('\n');
        paths.removeAt(i);
        if (++refused >= MaxRefusedNames) {
            names += QStringLiteral("...\n");
            break;
        }
    }
    if (refused == 0)
        return {};
    const QString message = ImagesText(UnusableTiffText) + QLatin1Char('\n') + names;
    m_feedback.ShowMessage(message);
    return message;
}

void TPictureLoader::AddPictures(QStringList paths)
{
    RefuseUnusablePictures(paths);
    if (paths.isEmpty())
        return;
    // Without pool mode or a pool, the paths go to the order as given, with no thumbnails and no
    // duplicate check.
    if (!PoolMode || !m_pool) {
        if (m_order)
            m_order->AddPicturesToOrder(paths);
        return;
    }
    const bool progress = paths.size() > ProgressThreshold;
    if (progress)
        m_feedback.ShowProgress(int(paths.size()));
    try {
        // Clearing first means that afterwards only the items of this load are selected, which
        // MovePoolPicturesToOrder relies on.
        m_pool->ClearSelection();
        m_pool->BeginUpdate();
        // Thumbnails of the new pictures are made in the background, in list order.
        QStringList toDecode;
        QSet<QString> scheduled;
        // Only paths new to the pool are decoded, and a path listed twice is decoded once.
        for (const QString &path : paths)
            if (m_pool->IndexOfPath(path) < 0 && !scheduled.contains(path)) {
                scheduled.insert(path);
                toDecode << path;
            }
        TThumbnailPipeline pipeline(toDecode, PoolCell(), 0, m_pool->ThumbnailSource());
        int first = -1;
        int last = -1;
        for (int i = 0; i < paths.size(); ++i) {
            if (progress && m_feedback.ProgressCancelled())
                break;
            const QString &path = paths[i];
            try {
                TImagePoolEntryPtr entry;
                // Results come in toDecode order, and scheduled paths are reached here in that
                // same order. So the next result always belongs to this path. Remove is true only
                // at a path's first occurrence.
                if (scheduled.remove(path)) {
                    std::optional<TThumbnailResult> made;
                    // Waits in 30 ms steps and lets the window process events between them. A
                    // cancel leaves made empty and ends the whole load.
                    while (!(made = pipeline.TakeNext(KeepAliveMs))) {
                        m_feedback.KeepAlive();
                        if (progress && m_feedback.ProgressCancelled())
                            break;
                    }
                    if (!made)
                        break;
                    entry = m_pool->AddPicture(path, *made, false);
                } else if (m_pool->IndexOfPath(path) >= 0) {
                    // A later repeat of a path, or a path already in the pool, only selects its
                    // existing item.
                    entry = m_pool->AddPicture(path, false); // selects the item already there
                }
                const int row = entry ? m_pool->IndexOfEntry(entry.get()) : -1;
                if (row >= 0) {
                    if (first < 0)
                        first = row;
                    last = row;
                }
            } catch (const std::exception &e) {
                Log(QStringLiteral("AddPictures"),
                    path + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
            }
            if (progress)
                m_feedback.SetProgress(i + 1);
            m_feedback.KeepAlive();
        }
        m_pool->Arrange();
        // The view is asked for the last item first, then the first, so it ends at the start of
        // the loaded range.
        if (last >= 0)
            Q_EMIT m_pool->ScrollToRequested(last);
        if (first >= 0)
            Q_EMIT m_pool->ScrollToRequested(first);
        // Closes the batch opened above: one arrangement and one count signal for the whole load.
        m_pool->EndUpdate();
        if (DirectLoad)
            MovePoolPicturesToOrder();
    } catch (const std::exception &e) {
        Log(QStringLiteral("AddPictures"), QString::fromLocal8Bit(e.what()));
    }
    if (progress)
        m_feedback.HideProgress();
    if (m_order)
        m_order->FocusOrderList();
}

void TPictureLoader::LoadPicFolder2(const QString &folder)
{
    PendingPictures << CollectFolder(folder);
}

void TPictureLoader::DropFiles(const QStringList &paths)
{
    PendingPictures.clear();
    for (const QString &path : paths) {
        if (QFileInfo(path).isDir())
            LoadPicFolder2(path);
        else
            PendingPictures << path;
    }
    // Copied and cleared before loading, so PendingPictures is empty again while AddPictures runs.
    const QStringList pending = PendingPictures;
    PendingPictures.clear();
    AddPictures(pending);
}

void TPictureLoader::MovePoolPicturesToOrder()
{
    if (!m_pool || !m_order)
        return;
    const QList<TImagePoolEntryPtr> entries = m_pool->Entries(true);
    if (!entries.isEmpty())
        m_order->MovePicturesToOrder(entries);
    m_order->FocusOrderList();
}

QString TPictureLoader::NextScanFileName()
{
    const QString folder = Paths().DataSubfolder(QStringLiteral("Temp"));
    // Tries Scan1.jpg, Scan2.jpg and so on, and returns the first name not yet taken.
    for (int n = 1;; ++n) {
        const QString path = folder + QStringLiteral("Scan%1.jpg").arg(n);
        if (!QFileInfo::exists(path))
            return path;
    }
}

QString TPictureLoader::AddScannedPage(const QImage &page)
{
    const QString path = NextScanFileName();
    try {
        TImageLibrary::SaveJpeg(page, path, 100);
    } catch (const std::exception &e) {
        Log(QStringLiteral("AddScannedPage"), QString::fromLocal8Bit(e.what()));
        // A page that can't be saved is not loaded; the caller gets an empty path.
        m_feedback.ShowMessage(ImagesText(10010) + QLatin1Char('\n') + path);
        return {};
    }
    AddPictures({path});
    return path;
}

QList<TOpenFilterEntry> TPictureLoader::OpenDialogEntries()
{
    struct TFormat
    {
        const char *Format;
        const char *Caption;
        const char *Patterns;
    };
    static const TFormat formats[] = {
        {"jpeg", "JPEG (*.jpg;*.jpeg)", "*.jpg;*.jpeg"},
        {"bmp", "BMP (*.bmp)", "*.bmp"},
        {"pict", "Pict-Datei (*.pct;*.pic)", "*.pct;*.pic"},
        {"pcd", "Kodak Photo-CD (*.pcd)", "*.pcd"},
        {"pcx", "PCX (*.pcx)", "*.pcx"},
        {"png", "PNG (*.png)", "*.png"},
        {"psd", "Photoshop-Datei (*.psd)", "*.psd"},
        {"tga", "TGA (*.tga)", "*.tga"},
        {"heif", "HEIF (*.heic;*.heif;*.hif)", "*.heic;*.heif;*.hif"},
        {"avif", "AVIF (*.avif)", "*.avif"},
        {"webp", "WebP (*.webp)", "*.webp"},
        {"jxl", "JPEG XL (*.jxl)", "*.jxl"},
        {"raw", "", ""}, // camera RAW: the folder filter's suffixes
        {"tiff", "TIFF (*.tif;*.tiff)", "*.tif;*.tiff"},
    };
    QStringList raw;
    // Suffixes x and y give "*.x;*.y", used as both caption text and pattern for the RAW row.
    for (const QString &suffix : CameraRawSuffixes())
        raw << QStringLiteral("*.") + suffix;
    const QString rawPatterns = raw.join(QLatin1Char(';'));
    QList<TOpenFilterEntry> entries;
    for (const TFormat &f : formats) {
        // Formats the image library can't read are left out of the dialog.
        if (!TImageLibrary::CanRead(QString::fromLatin1(f.Format)))
            continue;
        if (QLatin1String(f.Format) == QLatin1String("raw"))
            entries.append(TOpenFilterEntry{QStringLiteral("Kamera-RAW (%1)").arg(rawPatterns), rawPatterns});
        else
            entries.append(TOpenFilterEntry{QString::fromLatin1(f.Caption), QString::fromLatin1(f.Patterns)});
    }
    return entries;
}

QString TPictureLoader::OpenDialogFilter()
{
    QString entries;
    QString patterns;
    for (const TOpenFilterEntry &e : OpenDialogEntries()) {
        entries += e.Caption + QLatin1Char('|') + e.Patterns + QLatin1Char('|');
        patterns += e.Patterns + QLatin1Char(';');
    }
    // Drops the trailing separators. With JPEG and PNG the result is: all-pictures
    // text|*.jpg;*.jpeg;*.png|all-files text (*.*)|*.*|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG
    // (*.png)|*.png.
    patterns.chop(1);
    entries.chop(1);
    return ImagesText(AllPicturesText) + QLatin1Char('|') + patterns + QLatin1Char('|') +
           ImagesText(AllFilesText) + QStringLiteral(" (*.*)|*.*|") + entries;
}
