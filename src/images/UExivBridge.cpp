#include "UExivBridge.h"

#include <QFile>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace {

std::string NativePath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

void InitialiseExiv()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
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
        if (std::string(thumb.mimeType()) != "image/jpeg")
            return {};
        const Exiv2::DataBuf buf = thumb.copy();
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
        if (!QFileInfo(path).isFile())
            throw std::runtime_error("not a regular file");
        auto image = Exiv2::ImageFactory::open(NativePath(path));
        if (!image.get())
            throw std::runtime_error("cannot open the picture");
        image->readMetadata();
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

QByteArray ExifPayloadWithSize(const QByteArray &payload, int width, int height)
{
    InitialiseExiv();
    static const QByteArray header("Exif\0\0", 6);
    if (!payload.startsWith(header))
        return payload;
    try {
        Exiv2::ExifData exif;
        const auto *tiff = reinterpret_cast<const Exiv2::byte *>(payload.constData() + header.size());
        const Exiv2::ByteOrder order =
            Exiv2::ExifParser::decode(exif, tiff, uint32_t(payload.size() - header.size()));
        if (order == Exiv2::invalidByteOrder)
            return payload;
        exif["Exif.Photo.PixelXDimension"] = uint32_t(width);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(height);
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, order, exif);
        if (blob.empty())
            return payload;
        return header + QByteArray(reinterpret_cast<const char *>(blob.data()), int(blob.size()));
    } catch (const std::exception &) {
        return payload;
    }
}
