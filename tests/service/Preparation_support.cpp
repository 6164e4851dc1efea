/*
 * Builds picture and colour-profile bytes for the preparation tests and reads results back.
 * MarkedImage draws the grey picture with its red top-left block, which MarkedJpeg and MarkedPng
 * encode into memory through a QBuffer. The lcms helpers build a profile and serialise it through
 * SaveProfile, and WithTestExif rewrites a JPEG's Exif block in memory with Exiv2. IccChunkSegment
 * and JpegWithSegments assemble APP2 segments by hand and splice them in after the start marker.
 * RedCorner loads a prepared file through TImageLibrary and samples one pixel near each corner
 * with IsRed.
 */
#include "Preparation_support.h"

#include "images/UImageLibrary.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <exiv2/exiv2.hpp>
#include <lcms2.h>

#include <vector>

namespace {

QImage MarkedImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    // The block covers a quarter of each side but is never smaller than 2 × 2, so the pixel (1, 1)
    // that RedCorner samples is red even in tiny pictures; for 16 × 16 the block is 4 × 4.
    painter.fillRect(0, 0, std::max(2, width / 4), std::max(2, height / 4), QColor(255, 0, 0));
    return image;
}

bool IsRed(QRgb p)
{
    // Wide thresholds, so a red that JPEG compression has shifted still counts while the grey
    // (128) never does.
    return qRed(p) > 200 && qGreen(p) < 70 && qBlue(p) < 70;
}

QByteArray SaveProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // The first call only reports the needed size; the second fills the buffer. The profile handle
    // is closed here, so callers must not use it afterwards.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(int(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

} // namespace

QByteArray MarkedJpeg(int width, int height, int quality)
{
    // Qt writes a JFIF file without Exif, unlike libvips.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    MarkedImage(width, height).save(&buffer, "JPEG", quality);
    return bytes;
}

QByteArray MarkedPng(int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    MarkedImage(width, height).save(&buffer, "PNG");
    return bytes;
}

QByteArray TestRgbProfile(int extraBytes)
{
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    // Each entry is 16 bits, so extraBytes / 2 entries add about extraBytes bytes: 100000 gives
    // 50000 entries. At least 2 entries keep the ramp's divisor below non-zero; with extraBytes 0
    // the table is unused and a plain 2.2 gamma is taken.
    std::vector<cmsUInt16Number> table(size_t(std::max(2, extraBytes / 2)));
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = cmsUInt16Number(i * 65535 / (table.size() - 1));
    cmsToneCurve *curve = extraBytes > 0 ? cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()),
                                                                       table.data())
                                         : cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return SaveProfile(profile);
}

QByteArray TestGreyProfile()
{
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return SaveProfile(profile);
}

QByteArray WithTestExif(const QByteArray &jpeg)
{
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(jpeg.constData()),
                                           long(jpeg.size()));
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "KivoTestCamera";
    // Orientation 6 is the value the tests look for when they check which corner ends up red.
    exif["Exif.Image.Orientation"] = uint16_t(6);
    // The Exif pixel dimensions are set to 1 whatever the picture's real size.
    exif["Exif.Photo.PixelXDimension"] = uint32_t(1);
    exif["Exif.Photo.PixelYDimension"] = uint32_t(1);
    QByteArray stamp;
    QBuffer buffer(&stamp);
    buffer.open(QIODevice::WriteOnly);
    QImage(32, 24, QImage::Format_RGB888).save(&buffer, "JPEG");
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(stamp.constData()),
                                            long(stamp.size()));
    image->setExifData(exif);
    image->writeMetadata();
    Exiv2::BasicIo &io = image->io();
    // After writeMetadata the in-memory io holds the rewritten file; rewinding is needed so that
    // read returns it from the first byte.
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf all = io.read(long(io.size()));
    return QByteArray(reinterpret_cast<const char *>(all.pData_), int(all.size_));
}

QByteArray IccChunkSegment(int sequence, int count, const QByteArray &bytes)
{
    // The identifier includes its terminating zero (12 bytes). Sequence and count follow as single
    // bytes, so values above 255 wrap.
    QByteArray payload("ICC_PROFILE\0", 12);
    payload.append(char(sequence));
    payload.append(char(count));
    payload.append(bytes);
    // The length field counts itself and the payload but not the marker: 100 profile bytes give a
    // payload of 114 and a length of 116, written big-endian as 0x00 0x74.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xFF\xE2", 2);
    segment.append(char(length >> 8));
    segment.append(char(length & 0xFF));
    return segment + payload;
}

QByteArray JpegWithSegments(const QByteArray &segments)
{
    const QByteArray jpeg = MarkedJpeg(16, 16);
    // left(2) is the start-of-image marker, so the segments come before Qt's JFIF header.
    return jpeg.left(2) + segments + jpeg.mid(2);
}

QString RedCorner(const QString &path)
{
    const QImage image = TImageLibrary::Load(path).Image;
    // A file that cannot be loaded yields the empty string, the same as no red corner.
    if (image.isNull())
        return {};
    // Samples lie one pixel inside each edge, so the outermost border pixels are not looked at.
    const int r = image.width() - 2, b = image.height() - 2;
    const struct
    {
        const char *Name;
        int X, Y;
    } corners[] = {{"TL", 1, 1}, {"TR", r, 1}, {"BL", 1, b}, {"BR", r, b}};
    QString found;
    for (const auto &c : corners) {
        if (!IsRed(image.pixel(c.X, c.Y)))
            continue;
        // A second red corner makes the answer ambiguous, so empty is returned instead.
        if (!found.isEmpty())
            return {};
        found = QString::fromLatin1(c.Name);
    }
    return found;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, which cannot be told apart from an empty
    // file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
