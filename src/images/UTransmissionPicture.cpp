// vips (through glib) must come before any Qt header.
#include <vips/vips.h>

#include "UTransmissionPicture.h"
#include "UVipsSupport.h"

#include "UImageLibrary.h"
#include "URawPicture.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using VipsSupport::TVipsImagePtr;
using VipsSupport::IsPhotoCd;

// These three wrappers fix the exception type of the shared VipsSupport helpers to EImageError, so
// the code below calls them without naming it.
[[noreturn]] void Fail(const QString &path, const char *what)
{
    VipsSupport::Fail<EImageError>(path, what);
}

template <typename Op> void Step(TVipsImagePtr &image, const QString &path, const char *what, Op op)
{
    VipsSupport::Step<EImageError>(image, path, what, op);
}

TVipsImagePtr FromQImage(const QImage &source, const QString &path)
{
    return VipsSupport::FromQImage<EImageError>(source, path);
}

// The largest JPEG shrink-on-load factor that still decodes at least the size asked for; the rest
// of the way is a proper resample.
int JpegShrink(int width, int height, int scaledWidth, int scaledHeight)
{
    // Example: a 4000 × 3000 JPEG wanted at 900 × 675 gives 2000 × 1500 at 2 and 1000 × 750 at 4,
    // but 500 × 375 at 8. The result is 4. Sides are counted rounded up. A target larger than the
    // picture keeps 1.
    int shrink = 1;
    for (int s : {2, 4, 8}) {
        const int w = (width + s - 1) / s;
        const int h = (height + s - 1) / s;
        if (w >= scaledWidth && h >= scaledHeight)
            shrink = s;
    }
    return shrink;
}

// 8-bit sRGB with three bands, transparent parts on white.
void ToRgb8(TVipsImagePtr &image, const QString &path)
{
    // The cast follows the colour conversion so the format ends at 8 bits whatever that conversion
    // produced. A picture that is already 8-bit sRGB skips both steps.
    if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB ||
        vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        Step(image, path, "colour conversion failed", [](VipsImage *in, VipsImage **out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        });
        Step(image, path, "cast failed", [](VipsImage *in, VipsImage **out) { return vips_cast_uchar(in, out, nullptr); });
    }
    if (vips_image_hasalpha(image.get())) {
        // Flattening lays the alpha over white (255) and drops the alpha band. The background
        // array belongs to this lambda and is unreferenced after the call, whether or not it
        // failed.
        Step(image, path, "flatten failed", [](VipsImage *in, VipsImage **out) {
            VipsArrayDouble *white = vips_array_double_newv(1, 255.0);
            const int failed = vips_flatten(in, out, "background", white, nullptr);
            vips_area_unref(VIPS_AREA(white));
            return failed;
        });
    }
    // Bands past the third are dropped. Joining a single grey band with itself three times gives
    // three equal bands.
    if (image->Bands > 3)
        Step(image, path, "band extraction failed",
             [](VipsImage *in, VipsImage **out) { return vips_extract_band(in, out, 0, "n", 3, nullptr); });
    else if (image->Bands == 1 || image->Bands == 2)
        Step(image, path, "band join failed", [](VipsImage *in, VipsImage **out) {
            VipsImage *bands[3] = {in, in, in};
            return vips_bandjoin(bands, out, 3, nullptr);
        });
}

// A camera RAW file's picture with at least longSide pixels on its long side, upright: the embedded
// preview (shrunk on load, its colour profile into profile) or the demosaiced picture.
TVipsImagePtr RawPicture(const QString &path, int longSide, TDecodeBudget::TReservation &reservation,
                         QByteArray &profile)
{
    // Without an embedded preview, the demosaiced picture is used. In that case profile is left as
    // the caller passed it.
    const TRawPicture raw = DecodeRaw(path, longSide);
    if (raw.PreviewJpeg.isEmpty())
        return FromQImage(raw.Image, path);
    profile.clear();
    // vips_jpegload_buffer takes a non-const pointer. The buffer belongs to raw, which lives only
    // until this function returns, so the copy into memory below decodes the pixels while it still
    // exists.
    char *jpeg = const_cast<char *>(raw.PreviewJpeg.constData());
    const size_t length = size_t(raw.PreviewJpeg.size());
    VipsImage *out = nullptr;
    // libvips loads lazily, so this first full-size load gives the preview's size for the pixel
    // check and the shrink choice without decoding it.
    if (vips_jpegload_buffer(jpeg, length, &out, nullptr))
        Fail(path, "the embedded preview cannot be read");
    TVipsImagePtr image(out);
    const int w = vips_image_get_width(image.get());
    const int h = vips_image_get_height(image.get());
    TImageLibrary::CheckPixels(path, w, h);
    // Example: a 6000 × 4000 preview with longSide 1200 gives 3000 at 2 and 1500 at 4, but 750 at
    // 8. It is reloaded at 4. A longSide of 0 keeps 1.
    int shrink = 1;
    for (int s : {2, 4, 8})
        if (longSide > 0 && std::max((w + s - 1) / s, (h + s - 1) / s) >= longSide)
            shrink = s;
    if (shrink > 1) {
        out = nullptr;
        if (vips_jpegload_buffer(jpeg, length, &out, "shrink", shrink, nullptr))
            Fail(path, "the embedded preview cannot be read");
        image.reset(out);
    }
    // Turning needs the decoded pixels at hand (and the JPEG decoder its rows).
    reservation = TImageLibrary::ReserveDecode(
        path, qint64(vips_image_get_width(image.get())) * vips_image_get_height(image.get()) * 3);
    // The preview's own colour profile (a camera set to Adobe RGB) travels with it.
    const void *data = nullptr;
    size_t profileLength = 0;
    // The profile is copied only when the field exists and libvips hands back its bytes (a return
    // of 0 with data set).
    if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) &&
        !vips_image_get_blob(image.get(), VIPS_META_ICC_NAME, &data, &profileLength) && data)
        profile = QByteArray(static_cast<const char *>(data), qsizetype(profileLength));
    // The preview is stored as the sensor lies: turned here, once, like the demosaiced picture.
    Step(image, path, "not enough memory", [](VipsImage *in, VipsImage **result) {
        *result = vips_image_copy_memory(in);
        return *result ? 0 : -1;
    });
    // vips_autorot turns by the orientation tag, so the RAW file's own orientation is written over
    // whatever tag the preview carried.
    vips_image_set_int(image.get(), VIPS_META_ORIENTATION, raw.Orientation);
    Step(image, path, "rotation failed",
         [](VipsImage *in, VipsImage **result) { return vips_autorot(in, result, nullptr); });
    return image;
}


} // namespace

TTransmissionPicture::TTransmissionPicture(const QString &path) : m_path(path)
{
    TImageLibrary::Initialise();
    // RAW files take their size from ReadRawInfo, and libvips never opens them here. m_raw sends
    // EncodeJpeg to RawPicture.
    if (IsRawFileName(path)) {
        const TRawFileInfo info = ReadRawInfo(path);
        m_format = QStringLiteral("raw");
        m_width = info.Width;
        m_height = info.Height;
        m_raw = true;
        TImageLibrary::CheckPixels(path, m_width, m_height);
        return;
    }
    const QByteArray native = QFile::encodeName(path);
    // Photo CD files and files with no libvips loader go through the imaging layer. The error left
    // by the failed loader search is cleared so a later Fail does not report it.
    const char *loader = IsPhotoCd(path) ? nullptr : vips_foreign_find_load(native.constData());
    if (!loader) {
        vips_error_clear();
        // The 4 is the same value EncodeJpeg later passes to Load for these files.
        const TImageFileInfo info = TImageLibrary::FileInfo(path, 4);
        m_format = info.Format;
        m_width = info.Width;
        m_height = info.Height;
        m_viaQImage = true;
    } else {
        // Opening with sequential access reads the header here. The pixels are decoded only in
        // EncodeJpeg.
        TVipsImagePtr image(vips_image_new_from_file(native.constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
        if (!image)
            Fail(path, "cannot read the picture");
        m_width = vips_image_get_width(image.get());
        m_height = vips_image_get_height(image.get());
        const QString name = QString::fromLatin1(loader).toLower();
        // The format is the last known name found in the loader's name, for example "jpegload"
        // gives "jpeg". With no match, the whole lowercased loader name is kept.
        for (const char *known : {"jpeg", "png", "tiff", "gif", "webp", "heif", "jxl", "magick"})
            if (name.contains(QLatin1String(known)))
                m_format = QString::fromLatin1(known);
        if (m_format.isEmpty())
            m_format = name;
        const void *data = nullptr;
        size_t length = 0;
        if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) &&
            !vips_image_get_blob(image.get(), VIPS_META_ICC_NAME, &data, &length) && data)
            m_profile = QByteArray(static_cast<const char *>(data), qsizetype(length));
    }
    TImageLibrary::CheckPixels(path, m_width, m_height);
}

TTransmissionPicture::~TTransmissionPicture() = default;

QByteArray TTransmissionPicture::EncodeJpeg(int scaledWidth, int scaledHeight, int rotation, const TCropRect &crop,
                                            int quality)
{
    // Sizes of 0 or less throw before anything is decoded or reserved.
    if (scaledWidth <= 0 || scaledHeight <= 0)
        throw EImageError(QStringLiteral("%1: nothing left to save").arg(m_path).toStdString());
    TVipsImagePtr image;
    // The decoder's working memory is held in the shared budget while the picture is encoded
    // (Load holds its own for the formats it reads).
    TDecodeBudget::TReservation reservation;
    if (m_raw) {
        // The larger scaled side is the least RAW decoding must deliver. RawPicture replaces
        // m_profile with the preview's profile, or clears it.
        image = RawPicture(m_path, std::max(scaledWidth, scaledHeight), reservation, m_profile);
    } else if (m_viaQImage) {
        image = FromQImage(TImageLibrary::Load(m_path, {}, 4).Image, m_path);
    } else {
        reservation = TImageLibrary::ReserveDecode(m_path, TImageLibrary::DecoderWorkingBytes(m_path));
        const QByteArray native = QFile::encodeName(m_path);
        VipsImage *out = nullptr;
        // Only JPEG gets shrink-on-load. For other formats a null image counts as failure (1)
        // through the comparison.
        const int failed =
            m_format == QLatin1String("jpeg")
                ? vips_jpegload(native.constData(), &out, "shrink", JpegShrink(m_width, m_height, scaledWidth, scaledHeight),
                                "access", VIPS_ACCESS_SEQUENTIAL, nullptr)
                : (out = vips_image_new_from_file(native.constData(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr)) == nullptr;
        if (failed || !out)
            Fail(m_path, "cannot read the picture");
        image.reset(out);
    }
    ToRgb8(image, m_path);

    const int decodedWidth = vips_image_get_width(image.get());
    const int decodedHeight = vips_image_get_height(image.get());
    // The two factors are applied separately. Example: a 1000 × 750 decode wanted at 900 × 675
    // gives 0.9 and 0.9. A decode already at the asked size is not resampled.
    if (decodedWidth != scaledWidth || decodedHeight != scaledHeight) {
        const double h = double(scaledWidth) / decodedWidth;
        const double v = double(scaledHeight) / decodedHeight;
        Step(image, m_path, "scaling failed",
             [h, v](VipsImage *in, VipsImage **out) { return vips_resize(in, out, h, "vscale", v, nullptr); });
        // The resampler may round a side the other way; the size asked for is what the order records.
        if (vips_image_get_width(image.get()) != scaledWidth || vips_image_get_height(image.get()) != scaledHeight)
            Step(image, m_path, "scaling failed", [scaledWidth, scaledHeight](VipsImage *in, VipsImage **out) {
                // Embedding at 0,0 at the asked size pads a side that came out short by repeating
                // its edge pixels, and cuts one that came out long.
                return vips_embed(in, out, 0, 0, scaledWidth, scaledHeight, "extend", VIPS_EXTEND_COPY, nullptr);
            });
    }

    // Negative and over-full turns wrap, for example -90 gives 270 and 450 gives 90. Any angle
    // that is not a multiple of 90 is not turned.
    const int turn = ((rotation % 360) + 360) % 360;
    if (turn == 90 || turn == 180 || turn == 270) {
        // Turning reads the picture out of order: hold the (already scaled) pixels first.
        Step(image, m_path, "not enough memory", [](VipsImage *in, VipsImage **out) {
            *out = vips_image_copy_memory(in);
            return *out ? 0 : -1;
        });
        const VipsAngle angle = turn == 90 ? VIPS_ANGLE_D90 : turn == 180 ? VIPS_ANGLE_D180 : VIPS_ANGLE_D270;
        Step(image, m_path, "rotation failed",
             [angle](VipsImage *in, VipsImage **out) { return vips_rot(in, out, angle, nullptr); });
    }

    // Example: a crop of Left -10, Top 50, Right 900, Bottom 700 on an 800 × 600 picture becomes
    // 0, 50, 800, 600. That is an 800 × 550 extract. A crop that is empty after clamping, or that
    // covers the whole picture, is skipped.
    if (!crop.IsNull()) {
        const int w = vips_image_get_width(image.get());
        const int h = vips_image_get_height(image.get());
        const int left = std::clamp(crop.Left, 0, w);
        const int top = std::clamp(crop.Top, 0, h);
        const int right = std::clamp(crop.Right, left, w);
        const int bottom = std::clamp(crop.Bottom, top, h);
        if (right - left > 0 && bottom - top > 0 && (right - left != w || bottom - top != h))
            Step(image, m_path, "crop failed", [&](VipsImage *in, VipsImage **out) {
                return vips_extract_area(in, out, left, top, right - left, bottom - top, nullptr);
            });
    }

    void *buffer = nullptr;
    size_t length = 0;
    // Quality outside 1..100 is clamped, and "strip" drops all metadata. The libvips buffer is
    // copied into the QByteArray and then freed with g_free.
    if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", std::clamp(quality, 1, 100), "strip", TRUE,
                             nullptr))
        Fail(m_path, "cannot write the picture");
    QByteArray jpeg(static_cast<const char *>(buffer), qsizetype(length));
    g_free(buffer);
    return jpeg;
}
