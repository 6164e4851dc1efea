// vips (through glib) must come before any Qt header.
#include <vips/vips.h>

#include "ModernPictures_support.h"

#include "images_support.h"

#include <libheif/heif.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <stdexcept>

// The red block covers x < w/2 and y < h/2, so with odd sizes it is the smaller part: 5×3 gives a
// red block of 2×1.
QImage CornerPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(30, 60, 220));
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            image.setPixelColor(x, y, QColor(230, 30, 30));
    return image;
}

// Samples the centre of each quadrant in the order 0 to 3; for 64×48 these are (16,12), (48,12),
// (48,36), (16,36). The loose thresholds accept the red (230, 30, 30) and reject the blue (30, 60,
// 220) even after lossy coding. A second red sample makes the result unclear and gives -1.
int RedCorner(const QImage &image)
{
    if (image.isNull())
        return -1;
    const int w = image.width(), h = image.height();
    const QPoint points[] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {3 * w / 4, 3 * h / 4}, {w / 4, 3 * h / 4}};
    int found = -1;
    for (int i = 0; i < 4; ++i) {
        const QColor c = image.pixelColor(points[i]);
        if (c.red() > 140 && c.blue() < 110) {
            if (found >= 0)
                return -1;
            found = i;
        }
    }
    return found;
}

// Builds a little-endian block with make and model in the main directory. An orientation short is
// added only when orientation > 0. The time taken and a fixed short value go in the Exif
// sub-directory.
QByteArray CameraExifTiff(const QByteArray &make, const QByteArray &model, const QByteArray &taken, int orientation)
{
    const TExifBuilder b(true);
    QList<TTestTag> main = {b.Ascii(271, make), b.Ascii(272, model)};
    if (orientation > 0)
        main.append(b.Short(274, {quint16(orientation)}));
    return b.Tiff(main, {b.Ascii(36867, taken), b.Short(34855, {400})});
}

QByteArray JpegOf(const QImage &image, const QByteArray &exifTiff, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    // Without Exif the JPEG is returned exactly as Qt wrote it.
    if (exifTiff.isEmpty())
        return bytes;
    // Qt writes SOI and a JFIF APP0 first; the Exif segment replaces both.
    int at = 2;
    // The APP0 length at bytes 4–5 counts its own two bytes, so the next segment starts at 4 +
    // length; a 16-byte JFIF segment gives at = 20. Without APP0 only the 2-byte SOI is skipped,
    // since JpegWithExif writes its own SOI.
    if (bytes.size() > 6 && quint8(bytes[2]) == 0xFF && quint8(bytes[3]) == 0xE0)
        at = 4 + ((quint8(bytes[4]) << 8) | quint8(bytes[5]));
    return JpegWithExif(exifTiff, bytes.mid(at));
}

void ConvertWithVips(const QString &source, const QString &target)
{
    // VIPS_INIT returns non-zero when libvips cannot start.
    if (VIPS_INIT("kivo-tests"))
        throw std::runtime_error("vips does not start");
    VipsImage *image = vips_image_new_from_file(QFile::encodeName(source).constData(), nullptr);
    if (!image)
        throw std::runtime_error(vips_error_buffer());
    // libvips chooses the output format from the target's suffix.
    const int failed = vips_image_write_to_file(image, QFile::encodeName(target).constData(), nullptr);
    // The image is released before the result is checked, so it is freed on both paths.
    g_object_unref(image);
    if (failed) {
        // The text is copied before vips_error_clear empties the buffer.
        const std::string error = vips_error_buffer();
        vips_error_clear();
        throw std::runtime_error(error);
    }
}

namespace {

// Turns every libheif failure into std::runtime_error, with a fixed text when libheif gives no
// message.
void Check(const heif_error &error)
{
    if (error.code != heif_error_Ok)
        throw std::runtime_error(error.message ? error.message : "libheif failed");
}

// Copies a QImage into a new interleaved 8-bit RGB heif_image; the caller releases the result with
// heif_image_release.
heif_image *HeifImageOf(const QImage &source)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_image *image = nullptr;
    Check(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
    Check(heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8));
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Rows are copied one by one because both the plane's stride and Qt's scanline length, which
    // is padded to four bytes, can exceed width × 3.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    return image;
}

} // namespace

// The context is freed by its unique_ptr even when Check throws. Every image is encoded with one
// HEVC encoder at quality 90 and the same options, so all share the container orientation. Only
// the primary image gets the thumbnail, and the Exif block is attached after the primary is set.
// Handles, options and encoder are released before writing, which uses only the context. primary
// must be a valid index into images.
void WriteHeif(const QString &path, const QList<QImage> &images, int primary, int thumbnailSide, int orientation,
               const QByteArray &exifTiff)
{
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(), heif_context_free);
    heif_encoder *encoder = nullptr;
    Check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder));
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_encoding_options *options = heif_encoding_options_alloc();
    // The 1..8 value is cast straight to libheif's orientation enum.
    options->image_orientation = heif_orientation(orientation);
    QList<heif_image_handle *> handles;
    for (int i = 0; i < images.size(); ++i) {
        heif_image *image = HeifImageOf(images[i]);
        heif_image_handle *handle = nullptr;
        Check(heif_context_encode_image(context.get(), image, encoder, options, &handle));
        if (i == primary && thumbnailSide > 0)
            Check(heif_context_encode_thumbnail(context.get(), image, handle, encoder, options, thumbnailSide,
                                               nullptr));
        heif_image_release(image);
        handles << handle;
    }
    Check(heif_context_set_primary_image(context.get(), handles[primary]));
    if (!exifTiff.isEmpty()) {
        // libheif's Exif item starts with the offset of the TIFF header; it adds it itself.
        Check(heif_context_add_exif_metadata(context.get(), handles[primary], exifTiff.constData(),
                                             int(exifTiff.size())));
    }
    for (heif_image_handle *h : handles)
        heif_image_handle_release(h);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    Check(heif_context_write_to_file(context.get(), QFile::encodeName(path).constData()));
}

namespace {

// A little-endian TIFF directory with its values, written at a known offset.
class TIfd
{
public:
    // Tags are kept in insertion order and sorted only when written. Write must produce exactly
    // Size() bytes, or the offsets WriteDng computes no longer hold.
    void Add(quint16 tag, quint16 type, quint32 count, const QByteArray &data) { m_tags.append({tag, type, count, data}); }
    void Short(quint16 tag, QList<quint16> values)
    {
        QByteArray d;
        for (quint16 v : values)
            d += m_b.U16(v);
        Add(tag, 3, quint32(values.size()), d);
    }
    void Long(quint16 tag, QList<quint32> values)
    {
        QByteArray d;
        for (quint32 v : values)
            d += m_b.U32(v);
        Add(tag, 4, quint32(values.size()), d);
    }
    // The count includes the terminating NUL, so "Kivo" is stored as 5 bytes.
    void Ascii(quint16 tag, const QByteArray &text) { Add(tag, 2, quint32(text.size() + 1), text + '\0'); }
    void Bytes(quint16 tag, const QByteArray &bytes) { Add(tag, 1, quint32(bytes.size()), bytes); }
    // Each value is a numerator/denominator pair of 32-bit words. Type 5 or 10 tells the reader
    // whether to read them as unsigned or signed.
    void Rationals(quint16 tag, quint16 type, QList<std::pair<qint32, qint32>> values)
    {
        QByteArray d;
        for (auto [n, den] : values)
            d += m_b.U32(quint32(n)) + m_b.U32(quint32(den));
        Add(tag, type, quint32(values.size()), d);
    }

    // Counts 2 bytes for the entry count, 12 per entry and 4 for the next-directory offset. Every
    // value longer than 4 bytes is added, padded to even length: three tags with one 5-byte text
    // give 2 + 36 + 4 + 6 = 48.
    int Size() const
    {
        int size = 2 + 12 * int(m_tags.size()) + 4;
        for (const TTestTag &t : m_tags)
            size += t.Data.size() > 4 ? int(t.Data.size() + (t.Data.size() & 1)) : 0;
        return size;
    }

    QByteArray Write(quint32 at) const
    {
        QList<TTestTag> tags = m_tags;
        // Entries are written in ascending tag order, as TIFF readers expect.
        std::sort(tags.begin(), tags.end(), [](const TTestTag &a, const TTestTag &b) { return a.Tag < b.Tag; });
        QByteArray ifd = m_b.U16(quint16(tags.size()));
        QByteArray extra;
        const quint32 dataAt = at + 2 + 12 * quint32(tags.size()) + 4;
        for (const TTestTag &t : tags) {
            ifd += m_b.U16(t.Tag) + m_b.U16(t.Type) + m_b.U32(t.Count);
            // Values of up to 4 bytes sit in the entry, zero-padded. Longer values go after the
            // directory, at absolute offsets counted from at.
            if (t.Data.size() <= 4) {
                ifd += t.Data + QByteArray(4 - t.Data.size(), '\0');
            } else {
                ifd += m_b.U32(dataAt + quint32(extra.size()));
                extra += t.Data;
                if (t.Data.size() & 1)
                    extra += '\0';
            }
        }
        // The next-directory offset is always 0; directories here are reached only through pointer
        // tags.
        return ifd + m_b.U32(0) + extra;
    }

private:
    TExifBuilder m_b{true};
    QList<TTestTag> m_tags;
};

} // namespace

// Layout: an 8-byte header, the main directory, the Exif directory, then (with a preview) its
// directory and the JPEG, and last the mosaic at an even offset. Offsets are found first by sizing
// directories built with placeholder offsets. Everything is then built again with the real ones.
void WriteDng(const QString &path, const QImage &image, int orientation, const QByteArray &previewJpeg,
              const QByteArray &make, const QByteArray &model, const QByteArray &taken)
{
    const TExifBuilder b(true);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    // RGGB mosaic, 12-bit values in 16-bit words, linear.
    QByteArray mosaic;
    mosaic.reserve(w * h * 2);
    for (int y = 0; y < h; ++y) {
        const uchar *line = rgb.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            // Even rows alternate R, G and odd rows G, B, so (0,0) takes red, (1,0) and (0,1)
            // green, and (1,1) blue.
            const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            // Multiplying by 16 maps 0..255 to 0..4080, inside the 4095 recorded in the main
            // directory.
            const quint16 value = quint16(line[3 * x + channel] * 16);
            mosaic += b.U16(value);
        }
    }
    QImage previewImage;
    if (!previewJpeg.isEmpty())
        previewImage.loadFromData(previewJpeg, "JPEG");

    auto buildMain = [&](quint32 exifAt, quint32 previewAt, quint32 rawAt) {
        TIfd ifd;
        ifd.Long(254, {0});
        ifd.Long(256, {quint32(w)});
        ifd.Long(257, {quint32(h)});
        ifd.Short(258, {16});
        ifd.Short(259, {1});
        ifd.Short(262, {32803});
        ifd.Ascii(271, make);
        ifd.Ascii(272, model);
        ifd.Long(273, {rawAt});
        ifd.Short(274, {quint16(orientation)});
        ifd.Short(277, {1});
        ifd.Long(278, {quint32(h)});
        ifd.Long(279, {quint32(mosaic.size())});
        ifd.Short(284, {1});
        ifd.Ascii(306, taken);
        if (previewAt)
            ifd.Long(330, {previewAt});
        ifd.Short(33421, {2, 2});
        ifd.Bytes(33422, QByteArray("\x00\x01\x01\x02", 4));
        ifd.Long(34665, {exifAt});
        ifd.Bytes(50706, QByteArray("\x01\x04\x00\x00", 4));
        ifd.Ascii(50708, make + ' ' + model);
        ifd.Long(50717, {4095});
        // XYZ (D65) to linear sRGB: the mosaic's colours are sRGB primaries.
        ifd.Rationals(50721, 10,
                      {{32406, 10000}, {-15372, 10000}, {-4986, 10000}, {-9689, 10000}, {18758, 10000},
                       {415, 10000}, {557, 10000}, {-2040, 10000}, {10570, 10000}});
        ifd.Rationals(50728, 5, {{1, 1}, {1, 1}, {1, 1}});
        ifd.Short(50778, {21});
        return ifd;
    };
    auto buildExif = [&] {
        TIfd ifd;
        ifd.Rationals(33434, 5, {{1, 125}});
        ifd.Rationals(33437, 5, {{28, 10}});
        ifd.Short(34855, {200});
        ifd.Ascii(36867, taken);
        return ifd;
    };
    auto buildPreview = [&](quint32 jpegAt) {
        TIfd ifd;
        ifd.Long(254, {1});
        ifd.Long(256, {quint32(previewImage.width())});
        ifd.Long(257, {quint32(previewImage.height())});
        ifd.Short(258, {8, 8, 8});
        ifd.Short(259, {7});
        ifd.Short(262, {6});
        ifd.Long(273, {jpegAt});
        ifd.Short(277, {3});
        ifd.Long(278, {quint32(previewImage.height())});
        ifd.Long(279, {quint32(previewJpeg.size())});
        return ifd;
    };
    // A preview is written only if previewJpeg decodes; otherwise neither its pointer tag nor its
    // bytes appear.
    const bool hasPreview = !previewImage.isNull();
    const quint32 mainAt = 8;
    // Directory sizes depend only on which tags exist and how long their data is, not on the
    // offset values, so placeholder 1 measures correctly. The previewAt argument must still be
    // non-zero exactly when a preview exists, because it decides whether the preview pointer tag
    // is added.
    const quint32 exifAt = mainAt + quint32(buildMain(1, hasPreview ? 1 : 0, 1).Size());
    const quint32 previewAt = exifAt + quint32(buildExif().Size());
    const quint32 jpegAt = previewAt + (hasPreview ? quint32(buildPreview(1).Size()) : 0);
    quint32 rawAt = jpegAt + (hasPreview ? quint32(previewJpeg.size()) : 0);
    // The mosaic starts at an even offset, so 1001 becomes 1002.
    rawAt += rawAt & 1;

    QByteArray file = QByteArray("II") + b.U16(42) + b.U32(mainAt);
    file += buildMain(exifAt, hasPreview ? previewAt : 0, rawAt).Write(mainAt);
    file += buildExif().Write(exifAt);
    if (hasPreview) {
        file += buildPreview(jpegAt).Write(previewAt);
        file += previewJpeg;
    }
    // Pads the 0 or 1 byte between the last written part and rawAt.
    file.append(QByteArray(int(rawAt) - int(file.size()), '\0'));
    file += mosaic;
    WriteBytes(path, file);
}
