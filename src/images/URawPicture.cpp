/*
 * Reads camera RAW files through LibRaw for four uses: upright size and preview information, the
 * stored preview JPEG, a picture of a requested size, and an Exif payload of camera values. Every
 * public function first calls TImageLibrary::Initialise and then the local Open, which rejects
 * missing or non-regular files and checks the pixel limit before anything is unpacked. Each
 * function owns its own LibRaw object, which is freed on return or throw. DecodeRaw prefers the
 * embedded preview. It demosaics only when the preview is too small or not a JPEG, and only after
 * reserving memory in the decode budget.
 */
#include "URawPicture.h"

#include "UExivBridge.h"
#include "UImageLibrary.h"
#include "frame/UFolderPictures.h"

#include <libraw/libraw.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTransform>

#include <algorithm>
#include <memory>

namespace {

// The preview stands for the whole picture when its long side is at least this share of the
// demosaiced picture's.
constexpr double FullSizePreviewShare = 0.9;
// Memory the demosaic holds per pixel: the raw values (2 bytes), the four-channel working picture
// (8 bytes) and the delivered 8-bit picture (3 bytes).
constexpr qint64 RawBytesPerPixel = 2;
constexpr qint64 WorkingBytesPerPixel = 8;
constexpr qint64 OutputBytesPerPixel = 3;

// Every error message takes the form "path: what", so the report names the file.
[[noreturn]] void Fail(const QString &path, const QString &what)
{
    throw EImageError(QStringLiteral("%1: %2").arg(path, what).toStdString());
}

[[noreturn]] void FailLibRaw(const QString &path, int code)
{
    Fail(path, QString::fromLatin1(libraw_strerror(code)));
}

// Frees LibRaw's processed picture through dcraw_clear_mem when the unique_ptr goes out of scope,
// also when FromProcessed throws.
struct TProcessedFree
{
    void operator()(libraw_processed_image_t *image) const { LibRaw::dcraw_clear_mem(image); }
};
using TProcessedPtr = std::unique_ptr<libraw_processed_image_t, TProcessedFree>;

// LibRaw's flip code (bit 4: transpose, 2: upside down, 1: mirrored) as an Exif orientation.
int OrientationOfFlip(int flip)
{
    // Example: flip 6 gives Exif 6 and flip 5 gives Exif 8; 0 and any value outside 1..7 fall back
    // to 1, the picture as stored.
    switch (flip) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 3;
    case 4:
        return 5;
    case 5:
        return 8;
    case 6:
        return 6;
    case 7:
        return 7;
    default:
        return 1;
    }
}

bool Sideways(int orientation)
{
    // Exif orientations 5 to 8 swap the axes, so width and height trade places in the upright
    // picture.
    return orientation >= 5 && orientation <= 8;
}

// Opens the file (regular files only: a FIFO would block, a device never ends) and checks the
// pixel limit before anything is unpacked.
std::unique_ptr<LibRaw> Open(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        Fail(path, QStringLiteral("the file does not exist"));
    if (!info.isFile())
        Fail(path, QStringLiteral("not a regular file"));
    auto raw = std::make_unique<LibRaw>();
    // LibRaw's own ceiling for one allocation; the pixel limit and the decode budget decide first.
    raw->imgdata.params.max_raw_memory_mb = 2048;
    const int opened = raw->open_file(QFile::encodeName(path).constData());
    if (opened != LIBRAW_SUCCESS)
        FailLibRaw(path, opened);
    const auto &sizes = raw->imgdata.sizes;
    if (sizes.width < 1 || sizes.height < 1)
        Fail(path, QStringLiteral("the file holds no picture"));
    // The larger of the raw frame and the visible size goes to the pixel limit, since unpacking
    // allocates for the raw frame, which can exceed the visible area.
    TImageLibrary::CheckPixels(path, std::max<qint64>(sizes.raw_width, sizes.width),
                               std::max<qint64>(sizes.raw_height, sizes.height));
    return raw;
}

QImage FromProcessed(const QString &path, const libraw_processed_image_t *processed)
{
    if (!processed)
        Fail(path, QStringLiteral("cannot decode the picture"));
    // Only 8-bit bitmaps of three channels or one are accepted; the row copy below assumes exactly
    // that layout.
    if (processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8 || (processed->colors != 3 && processed->colors != 1))
        Fail(path, QStringLiteral("unexpected picture layout"));
    const int w = processed->width;
    const int h = processed->height;
    // LibRaw's rows are packed without padding, so one row is width × channels bytes; a 3000 ×
    // 2000 RGB picture needs 18,000,000 bytes of data_size.
    const qsizetype row = qsizetype(w) * processed->colors;
    if (qsizetype(processed->data_size) < row * h)
        Fail(path, QStringLiteral("the decoded picture is incomplete"));
    const QImage::Format format = processed->colors == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    QImage image(w, h, format);
    if (image.isNull())
        Fail(path, QStringLiteral("not enough memory for %1 x %2 pixels").arg(w).arg(h));
    // Row by row, because QImage scanlines are padded to four bytes and cannot take the packed
    // buffer in one copy.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), processed->data + row * y, size_t(row));
    // Grey pictures are widened here, so every decoded picture comes out as RGB888.
    return image.convertToFormat(QImage::Format_RGB888);
}

// Width and height of the largest embedded preview as stored (whether it is a JPEG shows only once
// it is unpacked).
QSize StoredPreviewSize(const LibRaw &raw)
{
    const libraw_thumbnail_t &thumb = raw.imgdata.thumbnail;
    // A missing length or a zero side means no usable preview; the empty QSize then tells callers
    // to skip it.
    if (thumb.tlength == 0 || thumb.twidth == 0 || thumb.theight == 0)
        return {};
    return QSize(thumb.twidth, thumb.theight);
}

QByteArray PreviewBytes(LibRaw &raw, const QString &path)
{
    if (StoredPreviewSize(raw).isEmpty())
        return {};
    // Only unpacking reveals the preview's format, so a stored size alone does not promise a JPEG.
    const int unpacked = raw.unpack_thumb();
    if (unpacked != LIBRAW_SUCCESS)
        FailLibRaw(path, unpacked);
    const libraw_thumbnail_t &thumb = raw.imgdata.thumbnail;
    // Bitmap previews and previews shorter than four bytes give an empty result, which callers
    // treat as no preview.
    if (thumb.tformat != LIBRAW_THUMBNAIL_JPEG || !thumb.thumb || thumb.tlength < 4)
        return {};
    return QByteArray(thumb.thumb, qsizetype(thumb.tlength));
}

int LongSide(int w, int h)
{
    return std::max(w, h);
}

} // namespace

bool IsRawFileName(const QString &path)
{
    // The suffix is lower-cased first, so "NEF" and "nef" both match.
    return CameraRawSuffixes().contains(QFileInfo(path).suffix().toLower());
}

QImage Oriented(const QImage &image, int orientation)
{
    QTransform turn;
    // Plain mirrors return at once and pure turns fall through to the shared transform; the
    // transposed and transversed cases turn 90 degrees and then mirror horizontally or vertically.
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        turn.rotate(180);
        break;
    case 4:
        return image.mirrored(false, true);
    case 5: // transposed
        turn.rotate(90);
        return image.transformed(turn).mirrored(true, false);
    case 6:
        turn.rotate(90);
        break;
    case 7: // transversed
        turn.rotate(90);
        return image.transformed(turn).mirrored(false, true);
    case 8:
        turn.rotate(270);
        break;
    default:
        return image;
    }
    return image.transformed(turn);
}

TRawFileInfo ReadRawInfo(const QString &path)
{
    TImageLibrary::Initialise();
    const std::unique_ptr<LibRaw> raw = Open(path);
    TRawFileInfo info;
    info.Orientation = OrientationOfFlip(raw->imgdata.sizes.flip);
    const bool sideways = Sideways(info.Orientation);
    const int w = raw->imgdata.sizes.width;
    const int h = raw->imgdata.sizes.height;
    // Example: a 6000 × 4000 frame with flip 6 has orientation 6, so Width is 4000 and Height
    // 6000; the preview's sides swap the same way.
    info.Width = sideways ? h : w;
    info.Height = sideways ? w : h;
    const QSize preview = StoredPreviewSize(*raw);
    info.PreviewWidth = sideways ? preview.height() : preview.width();
    info.PreviewHeight = sideways ? preview.width() : preview.height();
    info.Make = QString::fromLatin1(raw->imgdata.idata.make).trimmed();
    info.Model = QString::fromLatin1(raw->imgdata.idata.model).trimmed();
    return info;
}

QByteArray RawPreviewJpeg(const QString &path)
{
    TImageLibrary::Initialise();
    const std::unique_ptr<LibRaw> raw = Open(path);
    return PreviewBytes(*raw, path);
}

TRawPicture DecodeRaw(const QString &path, int minLongSide)
{
    TImageLibrary::Initialise();
    const std::unique_ptr<LibRaw> raw = Open(path);
    const int orientation = OrientationOfFlip(raw->imgdata.sizes.flip);
    const int w = raw->imgdata.sizes.width;
    const int h = raw->imgdata.sizes.height;
    // With minLongSide 0 the preview must reach nine tenths of the long side: for a 6000 × 4000
    // frame needed is 5400, so a 5472-pixel preview stands for the whole picture.
    const int needed = minLongSide > 0 ? minLongSide : int(LongSide(w, h) * FullSizePreviewShare);

    TRawPicture picture;
    picture.Orientation = orientation;
    const QSize stored = StoredPreviewSize(*raw);
    // The size check comes first so the preview is unpacked only when it could serve; a preview
    // that proves not to be a JPEG falls through to demosaicing.
    if (!stored.isEmpty() && LongSide(stored.width(), stored.height()) >= needed) {
        picture.PreviewJpeg = PreviewBytes(*raw, path);
        if (!picture.PreviewJpeg.isEmpty())
            return picture;
    }

    // Half size applies only to an explicit request it still meets: long side 6000 and minLongSide
    // 2000 give 3000 ≥ 2000, so LibRaw demosaics at half size.
    const bool half = minLongSide > 0 && LongSide(w, h) / 2 >= minLongSide;
    const qint64 rawPixels = qint64(raw->imgdata.sizes.raw_width) * raw->imgdata.sizes.raw_height;
    // Half size rounds each side up, so 6000 × 4000 reserves 3001 × 2001 output pixels, each
    // costing 11 bytes on top of 2 bytes per raw pixel.
    const qint64 outPixels = half ? qint64(w / 2 + 1) * (h / 2 + 1) : qint64(w) * h;
    // The reservation stays in this local until the function returns, covering unpack, demosaic
    // and the copy into the QImage.
    const TDecodeBudget::TReservation reservation = TImageLibrary::ReserveDecode(
        path, rawPixels * RawBytesPerPixel + outPixels * (WorkingBytesPerPixel + OutputBytesPerPixel));

    auto &params = raw->imgdata.params;
    params.half_size = half ? 1 : 0;
    params.use_camera_wb = 1;
    params.output_bps = 8;
    params.output_color = 1; // sRGB
    // Because LibRaw turns the picture itself, Image comes out upright, while Orientation still
    // carries the camera's value for the preview path.
    params.user_flip = -1;   // the camera's orientation, applied by LibRaw
    int status = raw->unpack();
    if (status != LIBRAW_SUCCESS)
        FailLibRaw(path, status);
    status = raw->dcraw_process();
    if (status != LIBRAW_SUCCESS)
        FailLibRaw(path, status);
    int error = LIBRAW_SUCCESS;
    // error receives LibRaw's code when no memory image is made, and the failure reports that
    // code.
    const TProcessedPtr processed(raw->dcraw_make_mem_image(&error));
    if (!processed)
        FailLibRaw(path, error);
    picture.Image = FromProcessed(path, processed.get());
    return picture;
}

QByteArray RawExifPayload(const QString &path)
{
    TImageLibrary::Initialise();
    const std::unique_ptr<LibRaw> raw = Open(path);
    const auto &other = raw->imgdata.other;
    TCameraValues values;
    values.Make = QString::fromLatin1(raw->imgdata.idata.make).trimmed();
    values.Model = QString::fromLatin1(raw->imgdata.idata.model).trimmed();
    // A zero timestamp means LibRaw read no time, so Taken stays unset.
    if (other.timestamp > 0)
        values.Taken = QDateTime::fromSecsSinceEpoch(qint64(other.timestamp));
    values.ExposureTime = other.shutter;
    values.FNumber = other.aperture;
    values.FocalLength = other.focal_len;
    // LibRaw keeps ISO as a float; adding 0.5 before truncation rounds positive speeds to the
    // nearest whole value.
    values.Iso = int(other.iso_speed + 0.5f);
    values.Orientation = OrientationOfFlip(raw->imgdata.sizes.flip);
    return ExifPayloadFromValues(values);
}
