/*
 * Wraps the exiv2 library for the image code. It reads and replaces a picture's stored JPEG
 * preview, and builds Exif APP1 payloads ("Exif\0\0" followed by a TIFF block) from a file, an
 * existing payload or loose camera values. Each exported function configures the library through
 * InitialiseExiv before using it and catches the library's exceptions, turning them into an empty
 * array or false. EditedExifPayload and EncodedPayload add or strip the six-byte header around
 * exiv2's encoder, so payloads pass between functions in one form.
 */
#include "UExivBridge.h"

#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

namespace {

// Paths reach exiv2 in the local file-system encoding QFile uses.
std::string NativePath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// An Exif APP1 payload ("Exif\0\0" + TIFF block) decoded, changed by edit and encoded again in its
// byte order; empty when it cannot be parsed or written.
QByteArray EditedExifPayload(const QByteArray &payload, const std::function<void(Exiv2::ExifData &)> &edit)
{
    InitialiseExiv();
    static const QByteArray header("Exif\0\0", 6);
    if (!payload.startsWith(header))
        return {};
    try {
        Exiv2::ExifData exif;
        const auto *tiff = reinterpret_cast<const Exiv2::byte *>(payload.constData() + header.size());
        // decode reports the byte order found in the TIFF header, and the payload is encoded back
        // in that same order.
        const Exiv2::ByteOrder order =
            Exiv2::ExifParser::decode(exif, tiff, uint32_t(payload.size() - header.size()));
        if (order == Exiv2::invalidByteOrder)
            return {};
        // edit may throw; like a decode or encode failure, that yields an empty result.
        edit(exif);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, exif);
        if (blob.empty())
            return {};
        return header + QByteArray(reinterpret_cast<const char *>(blob.data()), int(blob.size()));
    } catch (const std::exception &) {
        return {};
    }
}

QByteArray EncodedPayload(const Exiv2::ExifData &exif, Exiv2::ByteOrder order)
{
    // An empty data set yields an empty array, the same result as a failure.
    if (exif.empty())
        return {};
    Exiv2::Blob blob;
    // Data whose byte order is unknown is written little-endian.
    Exiv2::ExifParser::encode(blob, order == Exiv2::invalidByteOrder ? Exiv2::littleEndian : order, exif);
    if (blob.empty())
        return {};
    return QByteArray("Exif\0\0", 6) + QByteArray(reinterpret_cast<const char *>(blob.data()), int(blob.size()));
}

// The main directory's tags that describe the picture rather than how the file stores it.
bool IsDescriptiveImageTag(uint16_t tag)
{
    // Linear search over twelve fixed tag numbers; ReadExifPayload keeps only these from the Image
    // group.
    static const uint16_t kept[] = {270, 271, 272, 274, 282, 283, 296, 305, 306, 315, 531, 33432};
    return std::find(std::begin(kept), std::end(kept), tag) != std::end(kept);
}

Exiv2::Rational ToRational(double value)
{
    // Example: 0.004 s gives 1/250, and values of 1 or more keep one decimal, e.g. 2.8 gives 28/10
    // and 5.25 gives 53/10. Zero and negatives give 0/1.
    if (value <= 0)
        return {0, 1};
    if (value < 1) // exposure times: 1/n
        return {1, int32_t(std::lround(1.0 / value))};
    return {int32_t(std::lround(value * 10)), 10};
}

} // namespace

void InitialiseExiv()
{
    static std::once_flag once;
    // call_once makes concurrent first callers wait for a single run.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        // HEIF, AVIF and CR3 are read only when asked for.
        Exiv2::enableBMFF(true);
    });
}

QByteArray ReadStoredPreview(const QString &path)
{
    InitialiseExiv();
    // A FIFO or device named like a picture would block or never end.
    if (!QFileInfo(path).isFile())
        return {};
    try {
        auto image = Exiv2::ImageFactory::open(NativePath(path));
        if (!image.get())
            return {};
        image->readMetadata();
        Exiv2::ExifThumbC thumb(image->exifData());
        // Only a JPEG preview is returned; other preview kinds give an empty array.
        if (std::string(thumb.mimeType()) != "image/jpeg")
            return {};
        const Exiv2::DataBuf buf = thumb.copy();
        // A size of 0 or less means there is no preview.
        if (buf.size_ <= 0)
            return {};
        return QByteArray(reinterpret_cast<const char *>(buf.pData_), int(buf.size_));
    } catch (const std::exception &) {
        return {};
    }
}

bool WriteStoredPreview(const QString &path, const QByteArray &jpeg, QString *error)
{
    InitialiseExiv();
    try {
        // Errors are thrown here only to pass a reason to *error through the catch below.
        if (!QFileInfo(path).isFile())
            throw std::runtime_error("not a regular file");
        auto image = Exiv2::ImageFactory::open(NativePath(path));
        if (!image.get())
            throw std::runtime_error("cannot open the picture");
        image->readMetadata();
        // The preview is set on a copy of the data, which then replaces the picture's data before
        // writeMetadata rewrites the file.
        Exiv2::ExifData exif = image->exifData();
        Exiv2::ExifThumb thumb(exif);
        thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(jpeg.constData()), long(jpeg.size()));
        image->setExifData(exif);
        image->writeMetadata();
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

QByteArray ExifPayloadForResavedPicture(const QByteArray &payload, int width, int height)
{
    // The lambda runs between decode and encode in EditedExifPayload; Orientation is changed only
    // when it is present, never added.
    return EditedExifPayload(payload, [&](Exiv2::ExifData &exif) {
        Exiv2::ExifThumb(exif).erase();
        exif["Exif.Photo.PixelXDimension"] = uint32_t(width);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(height);
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != exif.end())
            *orientation = uint16_t(1);
    });
}

QByteArray ReadExifPayload(const QString &path)
{
    InitialiseExiv();
    if (!QFileInfo(path).isFile())
        return {};
    try {
        auto image = Exiv2::ImageFactory::open(NativePath(path));
        if (!image.get())
            return {};
        image->readMetadata();
        const Exiv2::ExifData &all = image->exifData();
        Exiv2::ExifData kept;
        // Keeps the descriptive Image tags plus all Photo, GPSInfo and Iop data; every other group
        // is left out.
        for (const Exiv2::Exifdatum &datum : all) {
            const std::string group = datum.groupName();
            const bool keep = (group == "Image" && IsDescriptiveImageTag(datum.tag())) || group == "Photo" ||
                              group == "GPSInfo" || group == "Iop";
            // The maker note's own bytes only make sense with its offsets in the original file.
            if (keep && datum.key() != "Exif.Photo.MakerNote")
                kept.add(datum);
        }
        // Written in the file's own byte order, or little-endian when exiv2 reports none.
        return EncodedPayload(kept, image->byteOrder());
    } catch (const std::exception &) {
        return {};
    }
}

QByteArray ExifPayloadFromValues(const TCameraValues &values)
{
    InitialiseExiv();
    try {
        Exiv2::ExifData exif;
        // Only known values are set, so an all-unknown set gives an empty data set and thus an
        // empty payload.
        if (!values.Make.isEmpty())
            exif["Exif.Image.Make"] = values.Make.toStdString();
        if (!values.Model.isEmpty())
            exif["Exif.Image.Model"] = values.Model.toStdString();
        if (values.Orientation >= 1 && values.Orientation <= 8)
            exif["Exif.Image.Orientation"] = uint16_t(values.Orientation);
        // Exif writes dates with colons between year, month and day.
        if (values.Taken.isValid())
            exif["Exif.Photo.DateTimeOriginal"] =
                values.Taken.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toStdString();
        if (values.ExposureTime > 0)
            exif["Exif.Photo.ExposureTime"] = ToRational(values.ExposureTime);
        if (values.FNumber > 0)
            exif["Exif.Photo.FNumber"] = ToRational(values.FNumber);
        if (values.FocalLength > 0)
            exif["Exif.Photo.FocalLength"] = ToRational(values.FocalLength);
        if (values.Iso > 0)
            exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(std::min(values.Iso, 65535));
        return EncodedPayload(exif, Exiv2::littleEndian);
    } catch (const std::exception &) {
        return {};
    }
}
