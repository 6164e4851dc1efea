// The size of a JPEG as the imaging layer reports it: read from the frame header, it must say what the
// JPEG reader itself says, and a file the reader refuses must still be refused.

#include "ModernPictures_support.h"
#include "images_support.h"

#include "images/UImageLibrary.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <vips/vips.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

// What the JPEG reader's header says, the loader named; nothing when it refuses the file.
std::optional<QSize> ReaderSize(const QString &path)
{
    // Returns the size the libvips JPEG loader reports, or nothing when it refuses the file; on
    // refusal the libvips error buffer is cleared so that a refused case leaves no error text
    // behind for the next case.
    VipsImage *image = nullptr;
    if (vips_jpegload(QFile::encodeName(path).constData(), &image, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    const QSize size(vips_image_get_width(image), vips_image_get_height(image));
    g_object_unref(image);
    return size;
}

// Saves a grey one-channel picture as a JPEG at quality 90, so that the frame header declares a
// single component.
QByteArray GreyJpeg(int w, int h)
{
    QImage grey(w, h, QImage::Format_Grayscale8);
    grey.fill(128);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    grey.save(&buffer, "JPEG", 90);
    return bytes;
}

// bytes with the first start-of-frame segment's marker or precision replaced.
QByteArray WithFrame(QByteArray bytes, int marker, int precision)
{
    // The scan starts after the two SOI bytes. Bytes i and i+1 are the FF C0 marker, i+2 and i+3
    // the segment length, and i+4 the precision, so the bound keeps i+4 inside the array. Only the
    // marker and the precision byte change; the coded data stays baseline.
    for (qsizetype i = 2; i + 4 < bytes.size(); ++i) {
        if (quint8(bytes[i]) == 0xFF && quint8(bytes[i + 1]) == 0xC0) {
            bytes[i + 1] = char(marker);
            bytes[i + 4] = char(precision);
            return bytes;
        }
    }
    // Without a baseline frame the test is marked failed but goes on with the bytes unchanged.
    ADD_FAILURE() << "no baseline frame";
    return bytes;
}

} // namespace

TEST(JpegFileInfo, SaysWhatTheJpegReaderSays)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The library is initialised before any FileInfo call below.
    TImageLibrary::Initialise();
    const QByteArray plain = SolidJpeg(120, 80, Qt::red);
    const QString progressive = dir.filePath(QStringLiteral("progressive.jpg"));
    // The progressive case is a libvips conversion with the interlace save option, not a
    // Qt-written file.
    ConvertWithVips(WriteBytes(dir.filePath(QStringLiteral("source.jpg")), SolidJpeg(90, 140, Qt::blue)),
                    progressive + QStringLiteral("[interlace]"));
    struct TCase
    {
        const char *Name;
        QString Path;
    };
    const auto file = [&](const char *name, const QByteArray &bytes) {
        return TCase{name, WriteBytes(dir.filePath(QString::fromLatin1(name) + QStringLiteral(".jpg")), bytes)};
    };
    // The last case keeps 6 bytes from the frame marker on: marker (2), length (2), precision (1)
    // and the high byte of the height, so the file ends inside the height field.
    const TCase cases[] = {
        file("baseline", plain),
        file("turned by Exif (the stored size counts)",
             JpegOf(CornerPicture(160, 100), CameraExifTiff("Kivo", "Phone", "2024:01:02 03:04:05", 6))),
        file("grey", GreyJpeg(33, 17)),
        {"progressive", progressive},
        file("extended sequential", WithFrame(plain, 0xC1, 8)),
        file("twelve bits", WithFrame(plain, 0xC1, 12)),
        file("lossless", WithFrame(plain, 0xC3, 8)),
        file("arithmetic coding", WithFrame(plain, 0xC9, 8)),
        file("cut before the scan", plain.left(plain.indexOf(QByteArray("\xFF\xDA", 2)))),
        file("cut inside the frame header", plain.left(plain.indexOf(QByteArray("\xFF\xC0", 2)) + 6)),
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The reader decides each case: a file it refuses must make FileInfo throw EImageError,
        // and any other file must be reported as "jpeg" with exactly the reader's size.
        const std::optional<QSize> expected = ReaderSize(c.Path);
        if (!expected) {
            EXPECT_THROW(TImageLibrary::FileInfo(c.Path), EImageError);
            continue;
        }
        const TImageFileInfo info = TImageLibrary::FileInfo(c.Path);
        EXPECT_EQ(info.Format, QStringLiteral("jpeg"));
        EXPECT_EQ(QSize(info.Width, info.Height), *expected);
    }
}
