/*
 * Turns an order's requests into files in one folder, ready to send. Each request yields either a
 * byte-for-byte copy of the picture, a freshly encoded JPEG, or the layout parts a callback
 * writes. The re-encoded JPEG may be turned, scaled, cropped and converted into the lab's colour
 * profile, and it carries the customer's Exif and colour profile. Prepare runs a pool of threads
 * that take request indices from a shared counter and store each item's files in a slot for its
 * index. The calling thread reports progress as items finish and watches for cancelling. The
 * result holds the files in request order and removes them, and the emptied folder, when it is
 * cleared or destroyed.
 */
#include "service/UImagePreparation.h"

#include "frame/ULogging.h"
#include "images/UExivBridge.h"
#include "images/UImageLibrary.h"
#include "images/UJpegSegments.h"
#include "images/UTransmissionPicture.h"
#include "service/ICCProfiling.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

const QString kSource = QStringLiteral("TImagePreparation");
// Copies go in 1 MiB blocks, so a large picture is never held in memory whole.
constexpr qint64 kCopyBlock = 1 << 20;

// std::lround rounds halves away from zero: 2.5 gives 3, -2.5 gives -3.
int Round(double value)
{
    return int(std::lround(value));
}

bool IsTurnedSideways(int rotation)
{
    // Brings any rotation into 0..359, negative ones too: -90 gives ((-90 % 360) + 360) % 360 =
    // 270, which counts as sideways.
    const int turn = ((rotation % 360) + 360) % 360;
    return turn == 90 || turn == 270;
}

bool IsTurned(int rotation)
{
    // Any multiple of 360 counts as unturned, for example 720 or -360.
    return ((rotation % 360) + 360) % 360 != 0;
}

// The largest rectangle of the product's aspect centred in a w × h picture; the product's sides
// are turned when the picture and the product lie differently (a square counts as differing).
TCropRect DefaultTransmissionCrop(const QSizeF &product, int w, int h)
{
    double a = product.width();
    double b = product.height();
    // The negated comparisons also catch a NaN side. Without a usable product or picture size, the
    // whole picture is the crop.
    if (!(a > 0) || !(b > 0) || w <= 0 || h <= 0)
        return TCropRect{0, 0, w, h};
    const bool bothWide = w > h && a > b;
    const bool bothTall = w < h && a < b;
    if (!bothWide && !bothTall)
        std::swap(a, b);
    // Example: a 15 × 10 product on a 4000 × 3000 picture. Both are wide, and 4000/3000 = 1.33 <
    // 1.5, so the height branch runs: height = min(3000, round(10·4000/15) = 2667) = 2667, top =
    // 166, giving {0, 166, 4000, 2833}.
    if (double(w) / h >= a / b) {
        // std::min keeps rounding from pushing the width past the picture's own.
        const int width = std::min(w, Round(a * h / b));
        const int left = (w - width) / 2;
        return TCropRect{left, 0, left + width, h};
    }
    const int height = std::min(h, Round(b * w / a));
    const int top = (h - height) / 2;
    return TCropRect{0, top, w, top + height};
}

// Each edge is divided by the scale factor, so the crop is given in pixels of the scaled picture.
// With f = 2, {0, 166, 4000, 2833} becomes {0, 83, 2000, 1417}.
TCropRect Scaled(const TCropRect &crop, double f)
{
    return TCropRect{Round(crop.Left / f), Round(crop.Top / f), Round(crop.Right / f), Round(crop.Bottom / f)};
}

QByteArray Md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw EImageError(QStringLiteral("%1: cannot write the file (%2)").arg(path, out.errorString()).toStdString());
}

// Copies byte for byte and returns the MD5 of what was copied.
QByteArray CopyWithMd5(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw EImageError(QStringLiteral("%1: cannot read the file").arg(from).toStdString());
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        throw EImageError(QStringLiteral("%1: cannot write the file").arg(to).toStdString());
    // The hash is taken over the same blocks that are written, so the MD5 matches the copy without
    // the file being read back.
    QCryptographicHash md5(QCryptographicHash::Md5);
    while (!in.atEnd()) {
        const QByteArray block = in.read(kCopyBlock);
        // An empty block counts as a failure only with a device error; an empty block without one
        // just goes round the loop again.
        if (block.isEmpty() && in.error() != QFileDevice::NoError)
            throw EImageError(QStringLiteral("%1: cannot read the file").arg(from).toStdString());
        md5.addData(block);
        if (out.write(block) != block.size())
            throw EImageError(QStringLiteral("%1: cannot write the file").arg(to).toStdString());
    }
    if (!out.commit())
        throw EImageError(QStringLiteral("%1: cannot write the file").arg(to).toStdString());
    return md5.result().toHex();
}

QByteArray FileMd5(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw EImageError(QStringLiteral("%1: cannot read the file").arg(path).toStdString());
    QCryptographicHash md5(QCryptographicHash::Md5);
    // addData reads the device to its end and returns false on a read error.
    if (!md5.addData(&in))
        throw EImageError(QStringLiteral("%1: cannot read the file").arg(path).toStdString());
    return md5.result().toHex();
}

bool HasJpegSuffix(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

bool IsModernFormat(const QString &format)
{
    // These are compared exactly, as picture.Format() names them.
    static const QStringList modern = {QStringLiteral("heif"), QStringLiteral("webp"), QStringLiteral("jxl"),
                                       QStringLiteral("raw")};
    return modern.contains(format);
}

void RemoveFiles(const std::vector<TPreparedFile> &files)
{
    // A file that cannot be removed is passed over silently.
    for (const TPreparedFile &file : files)
        QFile::remove(file.Path);
}

// The customer's metadata put into a freshly encoded JPEG: Exif without the stale preview (a HEIF,
// WebP, JPEG XL or camera RAW file's from wherever the imaging layer finds it), and the colour
// profile when it describes RGB pixels like the ones written.
QByteArray WithCustomerMetadata(QByteArray jpeg, const QString &sourcePath, const TJpegHeader &sourceHeader,
                                const QByteArray &readerProfile, int width, int height,
                                const QByteArray &targetProfile)
{
    // Exif comes from the JPEG header when the source is a JPEG or not a modern picture file;
    // otherwise the imaging library extracts it from the file.
    const QByteArray sourceExif = sourceHeader.IsJpeg || !IsModernPictureFile(sourcePath)
                                      ? ExifPayload(sourceHeader)
                                      : TImageLibrary::ModernExifPayload(sourcePath);
    // The payload is made for the size of the frame actually written.
    const QByteArray exif = ExifPayloadForResavedPicture(sourceExif, width, height);
    if (!exif.isEmpty()) {
        const QByteArray withExif = JpegWithExifPayload(jpeg, exif);
        // An empty result means the Exif could not be inserted; the JPEG is then kept without it.
        if (!withExif.isEmpty())
            jpeg = withExif;
    }
    // Other files: what their reader found (a PNG keeps its profile compressed), else the signature.
    const QByteArray profile = !targetProfile.isEmpty()        ? targetProfile
                               : sourceHeader.IsJpeg             ? IccProfileOfJpegHeader(sourceHeader)
                               : IsWholeIccProfile(readerProfile) ? readerProfile
                                                                  : IccProfileOfFile(sourcePath);
    // The ICC colour-space field is four bytes, hence the trailing space. Any other colour space
    // is left out.
    if (!profile.isEmpty() && IccColourSpace(profile) == "RGB ") {
        const QByteArray withProfile = JpegWithIccProfile(jpeg, profile);
        if (!withProfile.isEmpty())
            jpeg = withProfile;
    }
    return jpeg;
}

} // namespace

int JpegQualityForFactor(int qualityFactor)
{
    // A straight line from the finest factor (2 → 100) to the coarsest (255 → 1).
    const int factor = std::clamp(qualityFactor, FinestQualityFactor, 255);
    // Example: factor 128 gives round(100 − 126·99/253) = round(50.7) = 51. Factors outside the
    // range are clamped first, so 0 acts like the finest and 300 like 255.
    return std::clamp(Round(100.0 - (factor - FinestQualityFactor) * 99.0 / 253.0), 1, 100);
}

// Rewrites the whole target with the source's Exif, matched to the target's frame size. Returns
// false, leaving the target untouched, when the source is no JPEG or the target cannot be read. It
// does the same when there is no Exif, the frame size is empty, or insertion or writing fails.
bool CopyExifData(const QString &sourceJpeg, const QString &targetJpeg)
{
    const TJpegHeader source = ReadJpegHeader(sourceJpeg, {JpegMarker::APP1});
    QFile in(targetJpeg);
    if (!source.IsJpeg || !in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray target = in.readAll();
    in.close();
    const QSize size = ReadJpegHeader(target, {}, true).FrameSize();
    const QByteArray exif = ExifPayloadForResavedPicture(ExifPayload(source), size.width(), size.height());
    if (exif.isEmpty() || size.isEmpty())
        return false;
    const QByteArray result = JpegWithExifPayload(target, exif);
    if (result.isEmpty())
        return false;
    try {
        WriteFile(targetJpeg, result);
    } catch (const EImageError &) {
        return false;
    }
    return true;
}

// The object owns the prepared files on disk: destroying it deletes them.
TPreparedFiles::~TPreparedFiles()
{
    Clear();
}

TPreparedFiles::TPreparedFiles(TPreparedFiles &&other) noexcept
    : m_folder(std::move(other.m_folder)), m_files(std::move(other.m_files))
{
    // The moved-from object is emptied so that its destructor deletes nothing.
    other.m_files.clear();
    other.m_folder.clear();
}

TPreparedFiles &TPreparedFiles::operator=(TPreparedFiles &&other) noexcept
{
    if (this != &other) {
        // The files this object held are deleted before it takes over the other's.
        Clear();
        m_folder = std::move(other.m_folder);
        m_files = std::move(other.m_files);
        other.m_files.clear();
        other.m_folder.clear();
    }
    return *this;
}

void TPreparedFiles::Clear()
{
    RemoveFiles(m_files);
    m_files.clear();
    // Only an emptied folder goes; whatever else lies in it stays.
    if (!m_folder.isEmpty())
        QDir().rmdir(m_folder);
}

TImagePreparation::TImagePreparation(const TPreparationSettings &settings, const QString &folder)
    : m_settings(settings), m_folder(QDir::cleanPath(folder) + QLatin1Char('/'))
{
}

void TImagePreparation::PrepareOne(const TPrepareRequest &request, int index,
                                   std::vector<TPreparedFile> &files) const
{
    // A request with no copies yields no file and no error.
    if (request.Copies <= 0)
        return;
    if (request.LayoutParts) {
        PrepareLayout(request, index, files);
        return;
    }
    const QFileInfo source(request.PicturePath);
    if (!source.isFile())
        throw EPreparationError(
            QStringLiteral("%1: the picture is missing").arg(request.PicturePath).toStdString(), index,
            request.PicturePath, true);
    try {
        // Only EImageError becomes a preparation error that names the index and the picture; other
        // exceptions pass through unchanged.
        files.push_back(PreparePicture(request, index));
    } catch (const EImageError &e) {
        throw EPreparationError(e.what(), index, request.PicturePath);
    }
}

void TImagePreparation::PrepareLayout(const TPrepareRequest &request, int index,
                                      std::vector<TPreparedFile> &files) const
{
    // Item 12, for example, gets "LAYOUT_PART_12-".
    const QString prefix = QStringLiteral("LAYOUT_PART_%1-").arg(request.ItemNumber);
    QStringList parts;
    try {
        // The callback writes the parts into the folder and returns their paths. Any
        // std::exception it throws is reported under the layout's name.
        parts = request.LayoutParts(m_folder, prefix);
    } catch (const std::exception &e) {
        throw EPreparationError(e.what(), index, request.LayoutName);
    }
    for (const QString &path : parts) {
        TPreparedFile file;
        file.Request = index;
        file.Path = path;
        const QFileInfo info(path);
        // Only .xml files are the layout part itself; every other file is auxiliary and filed
        // under the layout's name.
        file.LayoutPart = info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0;
        if (!file.LayoutPart) {
            file.Auxiliary = true;
            file.FolderText = request.LayoutName;
            file.SourceName = info.fileName();
        }
        file.FileSize = info.size();
        file.SourceFileSize = info.size();
        try {
            file.Md5 = FileMd5(path);
        } catch (const EImageError &e) {
            files.push_back(file); // still removed with the others
            throw EPreparationError(e.what(), index, path);
        }
        files.push_back(file);
    }
}

TPreparedFile TImagePreparation::PreparePicture(const TPrepareRequest &request, int index) const
{
    const QString path = request.PicturePath;
    const QFileInfo source(path);
    TPreparedFile file;
    file.Request = index;
    file.SourceFileSize = source.size();

    TTransmissionPicture picture(path);
    const bool sideways = IsTurnedSideways(request.Rotation);
    // Width and height are those after turning: a 4000 × 3000 picture turned 90 comes out as w =
    // 3000, h = 4000.
    const int w = sideways ? picture.Height() : picture.Width();
    const int h = sideways ? picture.Width() : picture.Height();
    file.Width = w;
    file.Height = h;

    const bool cropped = m_settings.AlwaysCrop || request.CropToFormat;
    TCropRect crop = request.CropRect;
    // A crop whose right or bottom edge is below 1 counts as unset and is replaced by the centred
    // crop in the turned size.
    if (crop.Right < 1 || crop.Bottom < 1)
        crop = DefaultTransmissionCrop(request.ProductSize, w, h);

    const bool isJpeg = picture.Format() == QLatin1String("jpeg");
    const TJpegHeader header =
        isJpeg ? ReadJpegHeader(path, {JpegMarker::APP1, JpegMarker::APP2}) : TJpegHeader{};
    const bool exifJpeg = isJpeg && !ExifPayload(header).isEmpty();

    // The item number in front keeps equal file names of different items apart.
    QString name = QString::number(request.ItemNumber) + QLatin1Char('-') + source.fileName();
    int factor = FinestQualityFactor;
    bool clientCrop = false;
    bool unchanged = false;
    double f = 1.0;
    if (m_settings.ForCd) {
        file.TransmissionQuality = TransmissionCustomerQuality;
        // For a CD, any file with a JPEG suffix goes out unchanged when it is unturned and no
        // target profile is set, Exif or not.
        unchanged = HasJpegSuffix(path) && !IsTurned(request.Rotation) && m_settings.TargetProfile.isEmpty();
        if (!HasJpegSuffix(path))
            name += QStringLiteral(".jpg");
    } else if (!m_settings.TransmissionOptimizer) {
        if (m_settings.ClientSideCropping && cropped) {
            file.TransmissionQuality = TransmissionCustomerQualityCropped;
            clientCrop = true;
        } else {
            file.TransmissionQuality = TransmissionCustomerQuality;
            // A turned picture is never sent unturned: the lab would print it as stored.
            unchanged = exifJpeg && !IsTurned(request.Rotation) && m_settings.TargetProfile.isEmpty();
        }
    } else {
        file.TransmissionQuality =
            m_settings.ClientSideCropping ? TransmissionOptimisedCropped : TransmissionOptimised;
        clientCrop = m_settings.ClientSideCropping && cropped;
        factor = m_settings.QualityFactor;
        const int longSide = request.LongSide;
        const int measuredW = cropped ? crop.Width() : w;
        const int measuredH = cropped ? crop.Height() : h;
        // Example: long side 2000 with a 4000 × 2667 crop gives f = max(2, 1.33) = 2. The 4000 ×
        // 3000 picture is then encoded at 2000 × 1500.
        if (longSide > 0 && (longSide < measuredW || longSide < measuredH)) {
            f = std::max(double(measuredW) / longSide, double(measuredH) / longSide);
            LogFile().LogTrace(kSource, QStringLiteral("Prepare"), QStringLiteral("image will be scaled"));
        }
    }
    // HEIC, WebP, JPEG XL and camera RAW files always go out re-encoded: the lab gets them under
    // a name that says JPEG. The classic formats keep the customer's name, as the lab knows them.
    if (!unchanged && IsModernFormat(picture.Format()) && !HasJpegSuffix(name))
        name += QStringLiteral(".jpg");
    file.Path = m_folder + name;

    // Each side stays at least 1 pixel, however large f is.
    const int scaledW = std::max(1, Round(w / f));
    const int scaledH = std::max(1, Round(h / f));
    if (f != 1.0)
        crop = Scaled(crop, f);

    if (unchanged) {
        file.Md5 = CopyWithMd5(path, file.Path);
        file.CopiedUnchanged = true;
        file.SentWidth = w;
        file.SentHeight = h;
    } else {
        // The encoder is given the size before turning, so the scaled sides are swapped back for a
        // sideways rotation. The crop is applied only when cropping happens here; otherwise the
        // whole picture is encoded and the crop is passed on with the file.
        QByteArray jpeg = picture.EncodeJpeg(sideways ? scaledH : scaledW, sideways ? scaledW : scaledH,
                                             request.Rotation, clientCrop ? crop : TCropRect{},
                                             JpegQualityForFactor(factor));
        // The sent size is read from the encoded frame rather than taken from the requested size.
        const QSize sent = ReadJpegHeader(jpeg, {}, true).FrameSize();
        file.SentWidth = sent.width();
        file.SentHeight = sent.height();
        // The lab's colour profile: the pixels are converted from the customer's profile (sRGB when none).
        QByteArray target;
        if (!m_settings.TargetProfile.isEmpty()) {
            // The source profile comes from the JPEG header first, then from the reader's whole
            // profile, then from the file itself.
            const QByteArray own = header.IsJpeg ? IccProfileOfJpegHeader(header)
                                   : IsWholeIccProfile(picture.EmbeddedProfile()) ? picture.EmbeddedProfile()
                                                                                   : IccProfileOfFile(path);
            QByteArray converted =
                JpegInTargetProfile(jpeg, own, m_settings.TargetProfile, JpegQualityForFactor(factor));
            // When conversion fails, the unconverted JPEG is kept and target stays empty, so the
            // customer's own profile is embedded instead.
            if (!converted.isEmpty()) {
                jpeg = std::move(converted);
                target = m_settings.TargetProfile;
            } else {
                LogFile().LogError(kSource, QStringLiteral("Prepare"),
                                   QStringLiteral("not converted into the target profile: ") + path);
            }
        }
        jpeg = WithCustomerMetadata(std::move(jpeg), path, header, picture.EmbeddedProfile(), sent.width(),
                                    sent.height(), target);
        WriteFile(file.Path, jpeg);
        // The hash is of the bytes just written, so it matches the file.
        file.Md5 = Md5Hex(jpeg);
    }
    file.FileSize = QFileInfo(file.Path).size();
    if (clientCrop) {
        // A picture already cropped here carries no crop for the lab.
        file.CropToFormat = false;
        file.CropRect = TCropRect{};
    } else {
        file.CropToFormat = cropped;
        file.CropRect = crop;
    }
    LogFile().LogTrace(kSource, QStringLiteral("Prepare"),
                       QStringLiteral("file compelted ... storing it in PCSFiles Object"));
    LogFile().LogTrace(kSource, QStringLiteral("Prepare"), QStringLiteral("stored as: ") + file.Path);
    return file;
}

void TImagePreparation::EmptyFolder() const
{
    // A missing folder is created. In an existing one, plain files (hidden and system ones too)
    // are deleted, and subfolders stay.
    QDir folder(m_folder);
    if (!folder.exists()) {
        if (!QDir().mkpath(m_folder))
            throw EPreparationError(QStringLiteral("%1: cannot create the folder").arg(m_folder).toStdString(), -1,
                                    m_folder);
        return;
    }
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(entry.absoluteFilePath());
}

TPreparedFiles TImagePreparation::Prepare(const std::vector<TPrepareRequest> &requests, const TProgress &progress)
{
    // The imaging library is initialised before any worker thread uses it.
    TImageLibrary::Initialise();
    EmptyFolder();
    const int total = int(requests.size());
    // One slot per request index, so the result keeps request order whatever order the items
    // finish in.
    std::vector<std::vector<TPreparedFile>> slots(requests.size());
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> finished; // indices in the order they finished, not yet reported
    std::exception_ptr failure;
    // total stands for "no failure yet"; any real index is smaller.
    int failedIndex = total;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};

    auto worker = [&] {
        for (;;) {
            // Stop and cancel are checked only before an item starts; an item already under way
            // runs to its end.
            if (stop.load() || m_cancel.load())
                return;
            const int i = next.fetch_add(1);
            if (i >= total)
                return;
            std::vector<TPreparedFile> files;
            std::exception_ptr error;
            try {
                PrepareOne(requests[size_t(i)], i, files);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            // The slot is filled even after an error, so partly prepared files are still removed
            // later.
            slots[size_t(i)] = std::move(files);
            // Of several failures the one of the earliest item is reported, as one thread would.
            if (error && i < failedIndex) {
                failure = error;
                failedIndex = i;
            }
            // After an error no worker starts a new item.
            if (error)
                stop.store(true);
            finished.push_back(i);
            changed.notify_all();
        }
    };

    // Example: Threads 0, an ideal thread count of 8 and 3 requests give 3 threads. Even with no
    // requests there is 1 thread, which finds nothing to do.
    const int threads = std::clamp(m_settings.Threads > 0 ? m_settings.Threads : QThread::idealThreadCount(), 1,
                                   std::max(1, total));
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(worker);

    int done = 0;
    {
        std::unique_lock lock(mutex);
        while (done < total && !stop.load() && !m_cancel.load()) {
            // Cancel() does not know this wait: look at the flag now and then.
            changed.wait_for(lock, std::chrono::milliseconds(50),
                             [&] { return !finished.empty() || stop.load() || m_cancel.load(); });
            std::vector<int> now;
            now.swap(finished);
            for (int i : now) {
                ++done;
                if (!progress)
                    continue;
                const QString picture = requests[size_t(i)].PicturePath;
                // The lock is released around the callback so that workers can store results while
                // it runs.
                lock.unlock();
                bool goOn = false;
                try {
                    goOn = progress(done, total, picture);
                } catch (...) {
                    // The workers must still be joined before anything leaves this function.
                    lock.lock();
                    failure = std::current_exception();
                    // An index of -1 ensures no worker failure replaces this one, since no index
                    // is below -1.
                    failedIndex = -1;
                    stop.store(true);
                    // The remaining finished indices go unreported; the loop then ends because
                    // stop is set.
                    break;
                }
                lock.lock();
                // A progress callback that returns false cancels the whole preparation.
                if (!goOn)
                    m_cancel.store(true);
            }
        }
    }
    // Setting stop before joining lets each worker finish only its current item.
    stop.store(true);
    for (std::thread &t : pool)
        t.join();

    // The result takes every file, partial ones included, so Clear removes them all on failure or
    // cancel.
    TPreparedFiles result(m_folder);
    for (auto &slot : slots)
        for (TPreparedFile &file : slot)
            result.m_files.push_back(std::move(file));
    // A failure is reported ahead of a cancel.
    if (failure) {
        result.Clear();
        std::rethrow_exception(failure);
    }
    if (m_cancel.load()) {
        result.Clear();
        LogFile().LogTrace(kSource, QStringLiteral("Prepare"), QStringLiteral("user requested abort ... ok"));
        throw EPreparationCancelled();
    }
    return result;
}
