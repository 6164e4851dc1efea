// vips (through glib) must come before any Qt header.
#include <vips/vips.h>

#include <wand/MagickWand.h>

#include "UImageLibrary.h"
#include "UVipsSupport.h"

#include "UDecodeBudget.h"
#include "UExifManager.h"
#include "UExivBridge.h"
#include "UJpegSegments.h"
#include "URawPicture.h"
#include "frame/UFolderPictures.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace {

using VipsSupport::TVipsImagePtr;
using VipsSupport::IsPhotoCd;

[[noreturn]] void ThrowVipsError(const QString &path, const char *what)
{
    VipsSupport::Fail<EImageError>(path, what);
}

std::atomic<qint64> g_maxPixels{qint64(250) * 1000 * 1000};

struct TWandDestroy
{
    void operator()(MagickWand *wand) const
    {
        if (wand)
            DestroyMagickWand(wand);
    }
};
using TWandPtr = std::unique_ptr<MagickWand, TWandDestroy>;

QByteArray NativePath(const QString &path)
{
    return QFile::encodeName(path);
}

QString FormatOfLoader(const char *loader)
{
    const QString name = QString::fromLatin1(loader ? loader : "").toLower();
    static const char *const known[][2] = {{"jpeg", "jpeg"},    {"png", "png"},   {"tiff", "tiff"},
                                           {"gif", "gif"},      {"webp", "webp"}, {"heif", "heif"},
                                           {"jxl", "jxl"},      {"magick", "magick"}};
    for (const auto &k : known)
        if (name.contains(QLatin1String(k[0])))
            return QString::fromLatin1(k[1]);
    return name;
}

// ImageMagick's name for a file read through it ("BMP", "PCX", ...), lower-cased.
QString MagickFormat(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pct") || suffix == QLatin1String("pic"))
        return QStringLiteral("pict");
    if (suffix == QLatin1String("tif"))
        return QStringLiteral("tiff");
    if (suffix == QLatin1String("jpg"))
        return QStringLiteral("jpeg");
    return suffix;
}

// The tags of a classic TIFF's first directory that decoding cares about.
struct TTiffDirectory
{
    bool Tiff = false;     // a classic TIFF header (not BigTIFF)
    bool Complete = false; // the whole directory was read
    std::optional<int> Photometric, Compression;
    std::optional<qint64> RowsPerStrip, TileWidth, TileHeight;
};

TTiffDirectory ReadTiffDirectory(const QString &path)
{
    TTiffDirectory dir;
    try {
        TmdFileStream s(path);
        const quint16 order = s.ReadWord();
        if (order != 0x4949 && order != 0x4D4D)
            return dir;
        s.BigEndian = order == 0x4D4D;
        if (s.ReadWord() != 42)
            return dir;
        dir.Tiff = true;
        s.Seek(s.ReadDWord());
        const quint16 count = s.ReadWord();
        for (quint16 i = 0; i < count; ++i) {
            const quint16 tag = s.ReadWord();
            const quint16 type = s.ReadWord();
            s.ReadDWord();
            const quint32 v = s.ReadDWord();
            // A SHORT value sits in the first two bytes of the value field.
            const qint64 value = type == 3 ? qint64(s.BigEndian ? v >> 16 : v & 0xFFFF) : qint64(v);
            if (tag == 259)
                dir.Compression = int(value);
            else if (tag == 262)
                dir.Photometric = int(value);
            else if (tag == 278)
                dir.RowsPerStrip = value;
            else if (tag == 322)
                dir.TileWidth = value;
            else if (tag == 323)
                dir.TileHeight = value;
        }
        dir.Complete = true;
    } catch (const EExifRead &) {
        // What was read stands; decoding reports the file.
    }
    return dir;
}

// Photometric interpretation and compression of a TIFF's first directory.
void ReadTiffColourTags(const QString &path, TImageFileInfo &info)
{
    const TTiffDirectory dir = ReadTiffDirectory(path);
    if (!dir.Tiff)
        return;
    info.Format = QStringLiteral("tiff");
    if (dir.Photometric)
        info.Photometric = *dir.Photometric;
    if (dir.Compression)
        info.Compression = *dir.Compression;
}

// 8-bit sRGB, three bands, no alpha (flattened on white) as a QImage.
QImage ToQImage(VipsImage *in, const QString &path)
{
    VipsImage *out = nullptr;
    if (vips_colourspace(in, &out, VIPS_INTERPRETATION_sRGB, nullptr))
        ThrowVipsError(path, "colour conversion failed");
    TVipsImagePtr srgb(out);
    if (vips_cast_uchar(srgb.get(), &out, nullptr))
        ThrowVipsError(path, "cast failed");
    TVipsImagePtr bytes(out);
    if (vips_image_hasalpha(bytes.get())) {
        VipsArrayDouble *white = vips_array_double_newv(1, 255.0);
        const int failed = vips_flatten(bytes.get(), &out, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (failed)
            ThrowVipsError(path, "flatten failed");
        bytes.reset(out);
    }
    if (bytes->Bands > 3) {
        if (vips_extract_band(bytes.get(), &out, 0, "n", 3, nullptr))
            ThrowVipsError(path, "band extraction failed");
        bytes.reset(out);
    } else if (bytes->Bands < 3) {
        if (vips_bandjoin_const1(bytes.get(), &out, 0, nullptr)) // should not happen after sRGB
            ThrowVipsError(path, "band join failed");
        bytes.reset(out);
    }
    size_t size = 0;
    void *memory = vips_image_write_to_memory(bytes.get(), &size);
    if (!memory)
        ThrowVipsError(path, "decoding failed");
    const int w = vips_image_get_width(bytes.get());
    const int h = vips_image_get_height(bytes.get());
    QImage image(w, h, QImage::Format_RGB888);
    if (image.isNull()) {
        g_free(memory);
        throw EImageError(
            QStringLiteral("%1: not enough memory for %2 x %3 pixels").arg(path).arg(w).arg(h).toStdString());
    }
    const auto *src = static_cast<const uchar *>(memory);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), src + size_t(y) * w * 3, size_t(w) * 3);
    g_free(memory);
    return image;
}

// Pictures come from folders, lists and saved orders: a FIFO would block the first read for ever and
// a device (a link to /dev/zero) never ends, so only regular files are opened.
void RequireRegularFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        throw EImageError(QStringLiteral("%1: not a regular file").arg(path).toStdString());
}

// The size of a JPEG the JPEG reader opens, read from its frame header: what the reader's header would
// say (the stored size, no Exif turn), without the loader search, which opens the file once for every
// loader it asks. False for anything else and for what the reader might refuse (damage, no scan,
// lossless or arithmetic coding, other than 8 bits, an unusual number of components): those go the
// reader's way.
bool JpegFrameInfo(const QString &path, TImageFileInfo &info)
{
    static const std::vector<quint8> kFrames = {0xC0, 0xC1, 0xC2};
    const TJpegHeader header = ReadJpegHeader(path, kFrames);
    if (!header.IsJpeg || header.Damaged || header.ScanOffset < 0)
        return false;
    const TJpegSegment *frame = nullptr;
    for (const TJpegSegment &segment : header.Segments) {
        if (!IsStartOfFrame(segment.Marker))
            continue;
        if (frame || std::find(kFrames.begin(), kFrames.end(), segment.Marker) == kFrames.end())
            return false;
        frame = &segment;
    }
    if (!frame || frame->Payload.size() < 6)
        return false;
    const QByteArray &p = frame->Payload;
    const int components = quint8(p[5]);
    if (quint8(p[0]) != 8 || (components != 1 && components != 3 && components != 4) ||
        p.size() < 6 + 3 * components)
        return false;
    const QSize size = header.FrameSize();
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    info.Format = QStringLiteral("jpeg");
    info.Width = size.width();
    info.Height = size.height();
    return true;
}

// The coefficient memory libjpeg keeps for the whole picture when its scans each carry only part
// of it (progressive, or components in separate scans); 0 for one interleaved scan, which decodes
// row by row and shrinks on load. -1 when the header cannot be walked.
qint64 JpegBufferedBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = file.size();
    const auto readAt = [&file](qint64 position, qint64 n) {
        return file.seek(position) ? file.read(n) : QByteArray();
    };
    if (readAt(0, 2) != QByteArray("\xFF\xD8", 2))
        return -1;
    bool progressive = false;
    qint64 width = 0, height = 0;
    QList<std::pair<int, int>> sampling; // per component
    qint64 position = 2;
    for (int segments = 0; segments < 65536 && position + 4 <= size; ++segments) {
        const QByteArray head = readAt(position, 4);
        if (head.size() < 4 || quint8(head[0]) != 0xFF)
            return -1;
        const quint8 marker = quint8(head[1]);
        if (marker == 0xFF) { // fill byte
            position += 1;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            position += 2;
            continue;
        }
        const qint64 length = (quint8(head[2]) << 8) | quint8(head[3]);
        if (length < 2 || marker == 0xD9)
            return -1;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const QByteArray body = readAt(position + 4, length - 2);
            if (body.size() < 6)
                return -1;
            progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            height = (quint8(body[1]) << 8) | quint8(body[2]);
            width = (quint8(body[3]) << 8) | quint8(body[4]);
            const int components = quint8(body[5]);
            if (components < 1 || body.size() < 6 + 3 * components)
                return -1;
            sampling.clear();
            for (int c = 0; c < components; ++c) {
                const quint8 factors = quint8(body[6 + 3 * c + 1]);
                sampling.append({std::max(1, factors >> 4), std::max(1, factors & 0x0F)});
            }
        } else if (marker == 0xDA) {
            const QByteArray scan = readAt(position + 4, 1);
            if (scan.isEmpty() || sampling.isEmpty())
                return -1;
            if (!progressive && quint8(scan[0]) >= sampling.size())
                return 0;
            int hMax = 1, vMax = 1;
            for (const auto &[h, v] : sampling) {
                hMax = std::max(hMax, h);
                vMax = std::max(vMax, v);
            }
            const auto blocks = [](qint64 pixels, int factor, int maxFactor) {
                const qint64 samples = (pixels * factor + maxFactor - 1) / maxFactor;
                const qint64 n = (samples + 7) / 8;
                return (n + factor - 1) / factor * factor;
            };
            qint64 bytes = 0;
            for (const auto &[h, v] : sampling)
                bytes += blocks(width, h, hMax) * blocks(height, v, vMax) * 64 * 2;
            return bytes;
        }
        position += 2 + length;
    }
    return -1;
}

bool IsInterlacedPng(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(29);
    return head.size() == 29 && head.mid(12, 4) == "IHDR" && head[28] != 0;
}

// Bytes a pixel takes in ImageMagick's pixel cache (four 16-bit channels).
constexpr qint64 MagickBytesPerPixel = 8;
// libjxl decodes the whole picture into a buffer of its own before libvips copies it: twice the
// picture's pixels, measured 6 bytes a pixel for 8-bit RGB. Above 8 bits it works in 32-bit float
// planes besides (measured 20 bytes a pixel for 16-bit RGB; a 2.8 KB file of 9000 x 9000 took
// 1.3 GB for one thumbnail).
constexpr qint64 JxlFloatBytesPerPixel = 12;

// What libtiff holds for one strip (or one row of tiles) of the first directory: the decoded
// strip and its packed bytes. A file whose one strip is the whole picture costs the picture.
qint64 TiffStripBytes(const QString &path, qint64 width, qint64 height, qint64 pixelBytes)
{
    const TTiffDirectory dir = ReadTiffDirectory(path);
    if (!dir.Complete)
        return width * height * pixelBytes; // BigTIFF and others: the whole picture
    const qint64 tileWidth = dir.TileWidth.value_or(0), tileHeight = dir.TileHeight.value_or(0);
    if (tileWidth > 0 && tileHeight > 0) {
        const qint64 across = (width + tileWidth - 1) / tileWidth;
        return 2 * across * tileWidth * std::min(tileHeight, std::max<qint64>(height, 1)) * pixelBytes;
    }
    const qint64 rows = std::clamp<qint64>(dir.RowsPerStrip.value_or(height), 1, std::max<qint64>(height, 1));
    return 2 * width * rows * pixelBytes;
}

// What decoding the picture holds in memory beyond the picture it delivers. target is the size a
// thumbnail is decoded to (empty for the whole picture); formats that shrink while decoding use it.
qint64 WorkingBytesOf(const QString &path, const QString &format, VipsImage *header, QSize target = {})
{
    const qint64 w = vips_image_get_width(header);
    const qint64 h = vips_image_get_height(header);
    const qint64 pixelBytes = qint64(VIPS_IMAGE_SIZEOF_PEL(header));
    if (format == QLatin1String("jpeg")) {
        const qint64 buffered = JpegBufferedBytes(path);
        return buffered >= 0 ? buffered : w * h * header->Bands * 2;
    }
    if (format == QLatin1String("png"))
        return IsInterlacedPng(path) ? w * h * pixelBytes : 0;
    if (format == QLatin1String("tiff"))
        return TiffStripBytes(path, w, h, pixelBytes);
    if (format == QLatin1String("jxl")) {
        const bool deep = vips_format_sizeof(header->BandFmt) > 1;
        return w * h * (2 * pixelBytes + (deep ? JxlFloatBytesPerPixel : 0));
    }
    if (format == QLatin1String("webp")) {
        // libwebp scales while it decodes: a thumbnail holds only its own pixels.
        const bool shrinks = target.width() > 0 && target.height() > 0 && target.width() <= w && target.height() <= h;
        return shrinks ? qint64(target.width()) * target.height() * 4 : w * h * 4;
    }
    if (format == QLatin1String("gif"))
        return w * h * 4 * 2; // the frame and the one before it
    if (format == QLatin1String("magick"))
        return w * h * MagickBytesPerPixel;
    if (format == QLatin1String("heif")) // the decoded planes, their RGB form and libvips' copy
        return w * h * (2 * pixelBytes + 2);
    return w * h * pixelBytes;
}

TDecodeBudget::TReservation ReserveDecodeBytes(const QString &path, qint64 bytes)
{
    if (bytes <= 0)
        return {};
    TDecodeBudget &budget = TDecodeBudget::Shared();
    if (!budget.Fits(bytes))
        throw EImageTooLarge(
            QStringLiteral("%1: decoding the picture needs %2 MB of memory; at most %3 MB are "
                           "used for one picture")
                .arg(path)
                .arg((bytes + (1 << 20) - 1) >> 20)
                .arg(budget.PerDecode() >> 20)
                .toStdString());
    return budget.Reserve(bytes);
}

void CheckPixelCount(const QString &path, qint64 w, qint64 h)
{
    const qint64 limit = TImageLibrary::MaxPixels();
    if (w * h > limit)
        throw EImageTooLarge(QStringLiteral("%1: the picture has %2 x %3 pixels; pictures of more than %4 "
                                            "pixels are not opened")
                                 .arg(path)
                                 .arg(w)
                                 .arg(h)
                                 .arg(limit)
                                 .toStdString());
}

// Reads a file through ImageMagick (Photo CD and formats libvips has no reader for) as 8-bit sRGB.
QImage MagickLoad(const QString &path, const QString &subImage, bool pingOnly, int *width, int *height)
{
    TDecodeBudget::TReservation reservation;
    if (!pingOnly) {
        // The size first: the whole picture is read into memory.
        int w = 0, h = 0;
        MagickLoad(path, subImage, true, &w, &h);
        CheckPixelCount(path, w, h);
        reservation = ReserveDecodeBytes(path, qint64(w) * h * MagickBytesPerPixel);
    }
    TWandPtr wand(NewMagickWand());
    const QByteArray spec =
        NativePath(path) + (subImage.isEmpty() ? QByteArray() : ("[" + subImage.toLatin1() + "]"));
    const MagickBooleanType ok = pingOnly ? MagickPingImage(wand.get(), spec.constData())
                                          : MagickReadImage(wand.get(), spec.constData());
    if (ok == MagickFalse) {
        ExceptionType severity;
        char *text = MagickGetException(wand.get(), &severity);
        const QString detail = QString::fromLocal8Bit(text ? text : "cannot read the picture");
        MagickRelinquishMemory(text);
        throw EImageError(QStringLiteral("%1: %2").arg(path, detail).toStdString());
    }
    MagickSetFirstIterator(wand.get());
    *width = int(MagickGetImageWidth(wand.get()));
    *height = int(MagickGetImageHeight(wand.get()));
    if (pingOnly)
        return {};
    CheckPixelCount(path, *width, *height);
    MagickTransformImageColorspace(wand.get(), sRGBColorspace);
    QImage image(*width, *height, QImage::Format_RGB888);
    if (image.isNull())
        throw EImageError(QStringLiteral("%1: not enough memory").arg(path).toStdString());
    for (int y = 0; y < *height; ++y)
        if (MagickExportImagePixels(wand.get(), 0, y, size_t(*width), 1, "RGB", CharPixel,
                                    image.scanLine(y)) == MagickFalse)
            throw EImageError(QStringLiteral("%1: cannot export the pixels").arg(path).toStdString());
    return image;
}

// A camera RAW file's embedded preview up to this long side counts as its stamp.
constexpr int RawStampLongSide = 640;

// The thumbnail image a HEIF file stores for its primary image (turned like it); null when none.
QImage HeifThumbnail(const QString &path)
{
    const QByteArray native = NativePath(path);
    TVipsImagePtr main(vips_image_new_from_file(native.constData(), nullptr));
    VipsImage *out = nullptr;
    if (!main || vips_heifload(native.constData(), &out, "thumbnail", TRUE, nullptr)) {
        vips_error_clear();
        return {};
    }
    TVipsImagePtr thumb(out);
    // Without a thumbnail the reader gives the picture itself.
    if (vips_image_get_width(thumb.get()) == vips_image_get_width(main.get()) &&
        vips_image_get_height(thumb.get()) == vips_image_get_height(main.get()))
        return {};
    CheckPixelCount(path, vips_image_get_width(thumb.get()), vips_image_get_height(thumb.get()));
    return ToQImage(thumb.get(), path);
}

bool IsHeifLoader(const char *loader)
{
    return FormatOfLoader(loader) == QLatin1String("heif");
}

// A JPEG held in memory (a camera RAW file's preview) decoded to target (as stored; an empty size:
// whole) and turned by orientation, within the pixel limit and the decode budget.
QImage DecodeJpegBytes(const QString &path, const QByteArray &jpeg, int orientation, QSize target)
{
    TVipsImagePtr header(vips_image_new_from_buffer(jpeg.constData(), size_t(jpeg.size()), "", nullptr));
    if (!header)
        ThrowVipsError(path, "the embedded preview cannot be read");
    const int w = vips_image_get_width(header.get());
    const int h = vips_image_get_height(header.get());
    CheckPixelCount(path, w, h);
    const TDecodeBudget::TReservation reservation =
        ReserveDecodeBytes(path, WorkingBytesOf(path, QStringLiteral("jpeg-buffer"), header.get()));
    VipsImage *out = nullptr;
    if (target.width() > 0 && target.height() > 0) {
        if (vips_thumbnail_buffer(const_cast<char *>(jpeg.constData()), size_t(jpeg.size()), &out, target.width(),
                                  "height", target.height(), "size", VIPS_SIZE_FORCE, "no_rotate", TRUE, nullptr))
            ThrowVipsError(path, "the embedded preview cannot be decoded");
    } else {
        out = header.release();
    }
    TVipsImagePtr image(out);
    return Oriented(ToQImage(image.get(), path), orientation);
}

bool IsSideways(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// A camera RAW file through LibRaw: its embedded preview when it is large enough, else demosaiced.
TDecodedPicture LoadRaw(const QString &path, const std::function<QSize(int, int)> &targetSize)
{
    const TRawFileInfo info = ReadRawInfo(path);
    TDecodedPicture picture;
    picture.Width = info.Width;
    picture.Height = info.Height;
    const QSize target = targetSize ? targetSize(info.Width, info.Height) : QSize();
    const bool scaled = target.width() > 0 && target.height() > 0;
    const QSize whole(info.Width, info.Height);
    const QSize wanted = scaled ? target : whole;
    const TRawPicture raw = DecodeRaw(path, scaled ? std::max(target.width(), target.height()) : 0);
    if (!raw.PreviewJpeg.isEmpty()) {
        // The preview as stored: the size asked for is turned back with it.
        const QSize stored = IsSideways(raw.Orientation) ? wanted.transposed() : wanted;
        picture.Image = DecodeJpegBytes(path, raw.PreviewJpeg, raw.Orientation, stored);
    } else {
        picture.Image = raw.Image;
    }
    if (!picture.Image.isNull() && picture.Image.size() != wanted)
        picture.Image = picture.Image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

QString PhotoCdScene(int resolution)
{
    // The reader numbers the stored images from 1 (192 × 128) to 6 (6144 × 4096).
    return QString::number(qBound(0, resolution, 5) + 1);
}

} // namespace

void TImageLibrary::Initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (VIPS_INIT("kivo"))
            throw EImageError("the imaging library cannot start");
        // Callers run one decode per core themselves; decoded pictures are never reused.
        vips_concurrency_set(1);
        vips_cache_set_max(0);
        vips_cache_set_max_mem(0);
        MagickWandGenesis();
        InitialiseExiv();
    });
}

qint64 TImageLibrary::MaxPixels()
{
    return g_maxPixels.load();
}

void TImageLibrary::SetMaxPixels(qint64 pixels)
{
    g_maxPixels.store(pixels);
}

void TImageLibrary::CheckPixels(const QString &path, qint64 width, qint64 height)
{
    CheckPixelCount(path, width, height);
}

TImageFileInfo TImageLibrary::FileInfo(const QString &path, int photoCdResolution)
{
    RequireRegularFile(path);
    TImageFileInfo info;
    // A JPEG's size needs no imaging library (whose start loads all its format modules).
    if (!IsPhotoCd(path) && !IsRawFileName(path) && JpegFrameInfo(path, info))
        return info;
    Initialise();
    if (IsPhotoCd(path)) {
        int w = 0, h = 0;
        MagickLoad(path, PhotoCdScene(0), false, &w, &h);
        const int factor = 1 << (qBound(0, photoCdResolution, 5));
        info.Format = QStringLiteral("pcd");
        info.Width = w * factor;
        info.Height = h * factor;
        return info;
    }
    if (IsRawFileName(path)) {
        const TRawFileInfo raw = ReadRawInfo(path);
        info.Format = QStringLiteral("raw");
        info.Width = raw.Width;
        info.Height = raw.Height;
        return info;
    }
    const QByteArray native = NativePath(path);
    const char *loader = vips_foreign_find_load(native.constData());
    if (!loader) {
        vips_error_clear();
        int w = 0, h = 0;
        MagickLoad(path, QStringLiteral("0"), true, &w, &h);
        info.Format = MagickFormat(path);
        info.Width = w;
        info.Height = h;
        return info;
    }
    TVipsImagePtr image(vips_image_new_from_file(native.constData(), nullptr));
    if (!image)
        ThrowVipsError(path, "cannot read the picture");
    info.Format = FormatOfLoader(loader);
    if (info.Format == QLatin1String("magick"))
        info.Format = MagickFormat(path);
    info.Width = vips_image_get_width(image.get());
    info.Height = vips_image_get_height(image.get());
    if (info.Format == QLatin1String("tiff"))
        ReadTiffColourTags(path, info);
    return info;
}

TImageFileInfo TImageLibrary::TiffColour(const QString &path)
{
    TImageFileInfo info;
    // Camera RAW files are TIFF files whose first directory is a preview, not the picture.
    if (QFileInfo(path).isFile() && !IsRawFileName(path))
        ReadTiffColourTags(path, info);
    return info;
}

QImage TImageLibrary::PreviewStamp(const QString &path)
{
    Initialise();
    if (IsRawFileName(path)) {
        // Only a thumbnail-sized preview is a stamp; a larger one serves Load.
        const TRawFileInfo info = ReadRawInfo(path);
        if (info.PreviewWidth <= 0 || std::max(info.PreviewWidth, info.PreviewHeight) > RawStampLongSide)
            return {};
        const QByteArray jpeg = RawPreviewJpeg(path);
        return jpeg.isEmpty() ? QImage() : DecodeJpegBytes(path, jpeg, info.Orientation, QSize());
    }
    if (QFileInfo(path).isFile()) {
        const QByteArray native = NativePath(path);
        const char *loader = vips_foreign_find_load(native.constData());
        vips_error_clear();
        if (loader && IsHeifLoader(loader))
            return HeifThumbnail(path);
    }
    const QByteArray jpeg = ReadStoredPreview(path);
    if (jpeg.isEmpty())
        return {};
    QImage image;
    image.loadFromData(jpeg, "JPEG");
    return image;
}

TDecodedPicture TImageLibrary::Load(const QString &path, const std::function<QSize(int, int)> &targetSize,
                                    int photoCdResolution)
{
    Initialise();
    RequireRegularFile(path);
    TDecodedPicture picture;
    if (IsRawFileName(path))
        return LoadRaw(path, targetSize);
    if (IsPhotoCd(path)) {
        picture.Image =
            MagickLoad(path, PhotoCdScene(photoCdResolution), false, &picture.Width, &picture.Height);
    } else {
        const QByteArray native = NativePath(path);
        const char *loader = vips_foreign_find_load(native.constData());
        if (!loader) {
            vips_error_clear();
            picture.Image = MagickLoad(path, QStringLiteral("0"), false, &picture.Width, &picture.Height);
        } else {
            TVipsImagePtr image(
                vips_image_new_from_file(native.constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
            if (!image)
                ThrowVipsError(path, "cannot read the picture");
            picture.Width = vips_image_get_width(image.get());
            picture.Height = vips_image_get_height(image.get());
            CheckPixelCount(path, picture.Width, picture.Height);
            const QSize target = targetSize ? targetSize(picture.Width, picture.Height) : QSize();
            const TDecodeBudget::TReservation reservation =
                ReserveDecodeBytes(path, WorkingBytesOf(path, FormatOfLoader(loader), image.get(), target));
            if (target.width() > 0 && target.height() > 0) {
                VipsImage *thumb = nullptr;
                if (vips_thumbnail(native.constData(), &thumb, target.width(), "height", target.height(),
                                   "size", VIPS_SIZE_FORCE, "no_rotate", TRUE, nullptr))
                    ThrowVipsError(path, "cannot decode the picture");
                TVipsImagePtr scaled(thumb);
                picture.Image = ToQImage(scaled.get(), path);
                return picture;
            }
            picture.Image = ToQImage(image.get(), path);
            return picture;
        }
    }
    const QSize target = targetSize ? targetSize(picture.Width, picture.Height) : QSize();
    if (target.width() > 0 && target.height() > 0 && !picture.Image.isNull())
        picture.Image = picture.Image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return picture;
}

void TImageLibrary::SaveJpeg(const QImage &image, const QString &path, int quality)
{
    Initialise();
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        throw EImageError(QStringLiteral("%1: nothing to write").arg(path).toStdString());
    QByteArray packed;
    packed.resize(qsizetype(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(packed.data() + qsizetype(y) * rgb.width() * 3, rgb.constScanLine(y),
                    size_t(rgb.width()) * 3);
    TVipsImagePtr im(vips_image_new_from_memory_copy(packed.constData(), size_t(packed.size()), rgb.width(),
                                                     rgb.height(), 3, VIPS_FORMAT_UCHAR));
    if (!im)
        ThrowVipsError(path, "cannot prepare the picture");
    if (vips_jpegsave(im.get(), NativePath(path).constData(), "Q", qBound(1, quality, 100), nullptr))
        ThrowVipsError(path, "cannot write the picture");
}

bool TImageLibrary::CanRead(const QString &format)
{
    Initialise();
    const QString f = format.toLower();
    auto vipsHas = [](const char *operation) { return vips_type_find("VipsOperation", operation) != 0; };
    auto magickHas = [](const QString &name) {
        size_t n = 0;
        char **formats = MagickQueryFormats(name.toUpper().toLatin1().constData(), &n);
        if (formats)
            MagickRelinquishMemory(formats);
        return n > 0;
    };
    if (f == QLatin1String("jpeg"))
        return vipsHas("jpegload");
    if (f == QLatin1String("png"))
        return vipsHas("pngload");
    if (f == QLatin1String("tiff"))
        return vipsHas("tiffload");
    if (f == QLatin1String("gif"))
        return vipsHas("gifload");
    if (f == QLatin1String("heif") || f == QLatin1String("heic") || f == QLatin1String("avif"))
        return vipsHas("heifload");
    if (f == QLatin1String("webp"))
        return vipsHas("webpload");
    if (f == QLatin1String("jxl"))
        return vipsHas("jxlload");
    if (f == QLatin1String("raw"))
        return true; // LibRaw is linked in
    return magickHas(f);
}

TDecodeBudget::TReservation TImageLibrary::ReserveDecode(const QString &path, qint64 bytes)
{
    return ReserveDecodeBytes(path, bytes);
}

qint64 TImageLibrary::DecoderWorkingBytes(const QString &path)
{
    Initialise();
    RequireRegularFile(path);
    const QByteArray native = NativePath(path);
    const char *loader = vips_foreign_find_load(native.constData());
    if (!loader)
        ThrowVipsError(path, "cannot read the picture");
    TVipsImagePtr header(vips_image_new_from_file(native.constData(), nullptr));
    if (!header)
        ThrowVipsError(path, "cannot read the picture");
    return WorkingBytesOf(path, FormatOfLoader(loader), header.get());
}

QByteArray TImageLibrary::ModernExifPayload(const QString &path)
{
    Initialise();
    if (!QFileInfo(path).isFile())
        return {};
    QByteArray payload = ReadExifPayload(path);
    if (!payload.isEmpty())
        return payload;
    if (IsRawFileName(path)) {
        try {
            return RawExifPayload(path);
        } catch (const EImageError &) {
            return {};
        }
    }
    // The block the picture's reader found (JPEG XL, and HEIF or WebP files the Exif library
    // cannot parse).
    TVipsImagePtr image(vips_image_new_from_file(NativePath(path).constData(), nullptr));
    const void *data = nullptr;
    size_t length = 0;
    if (!image || !vips_image_get_typeof(image.get(), VIPS_META_EXIF_NAME) ||
        vips_image_get_blob(image.get(), VIPS_META_EXIF_NAME, &data, &length) || !data || length < 8) {
        vips_error_clear();
        return {};
    }
    payload = QByteArray(static_cast<const char *>(data), qsizetype(length));
    static const QByteArray header("Exif\0\0", 6);
    if (payload.startsWith(header))
        return payload;
    // Some writers store the TIFF block alone, or after a few bytes of their own.
    for (const char *order : {"II*\0", "MM\0*"}) {
        const qsizetype at = payload.indexOf(QByteArray(order, 4));
        if (at >= 0 && at < 16)
            return header + payload.mid(at);
    }
    return {};
}

bool IsModernPictureFile(const QString &path)
{
    return ModernPictureSuffixes().contains(QFileInfo(path).suffix().toLower());
}

bool IsUnusableTiff(const TImageFileInfo &info)
{
    if (info.Format != QLatin1String("tiff"))
        return false;
    const bool cmykOrYCbCr = info.Photometric == 5 || info.Photometric == 6;
    // A TIFF without the compression tag is uncompressed.
    const int compression = info.Compression < 0 ? 1 : info.Compression;
    const bool plainCompression = compression == 1 || compression == 5 || compression == 32773;
    return cmykOrYCbCr && plainCompression;
}
