// Preparing pictures of today's formats for the lab: every HEIF, WebP, JPEG XL and camera RAW
// picture becomes an upright Exif JPEG with the customer's Exif and colour profile, and its decode
// goes through the decode budget.

#include "ModernPictures_support.h"
#include "Preparation_support.h"
#include "TestFolders.h"
#include "images/UDecodeBudget.h"
#include "images/UImageLibrary.h"
#include "images/UJpegSegments.h"
#include "service/ICCProfiling.h"
#include "service/UImagePreparation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

namespace {

QString Pcs(const TTestFolders &folders)
{
    return folders.DataFolder() + QStringLiteral("PCSFiles");
}

const QByteArray Camera = CameraExifTiff("Kivo", "Phone", "2024:01:02 03:04:05", 6);

// One profile for the whole run: a profile made later carries another creation time.
const QByteArray &Profile()
{
    static const QByteArray profile = TestRgbProfile();
    return profile;
}

// A picture converted by libvips from a JPEG with camera Exif and a colour profile.
QString Converted(const TTestFolders &folders, const QString &name, const QImage &image)
{
    const QString jpeg = folders.WriteFile(name + QStringLiteral(".jpg"),
                                           JpegWithIccProfile(JpegOf(image, Camera), Profile()));
    const QString target = folders.Root() + QLatin1Char('/') + name;
    ConvertWithVips(jpeg, target);
    return target;
}

Exiv2::ExifData ExifOf(const QString &path)
{
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    return image->exifData();
}

} // namespace

TEST(ModernPreparation, TurnsEveryFormatIntoAnUprightExifJpeg)
{
    TTestFolders folders;
    const QImage landscape = CornerPicture(96, 64);
    struct TCase
    {
        const char *Name;
        QString Path;
        QSize Sent;        // at a long side of 48
        int Corner; // where the red corner of the prepared file lies (0 top-left, 1 top-right, 3 bottom-left)
        bool Exif;
        int Profile; // 0: none; 1: the customer's, byte for byte; 2: one describing the same colours
    };
    const QString heic = folders.Root() + QStringLiteral("/phone.heic");
    WriteHeif(heic, {landscape}, 0, 32, 6, Camera);
    const QString dngPreview = folders.Root() + QStringLiteral("/preview.dng");
    WriteDng(dngPreview, landscape, 6, JpegOf(CornerPicture(96, 64)));
    const QString dng = folders.Root() + QStringLiteral("/plain.dng");
    WriteDng(dng, landscape, 8);
    const TCase cases[] = {
        // The HEIF container turns the picture; the Exif orientation inside must not turn it again.
        {"heic", heic, QSize(32, 48), 1, true, 0},
        {"webp", Converted(folders, QStringLiteral("web.webp"), landscape), QSize(48, 32), 0, true, 1},
        // JPEG XL stores the profile in its own encoding: what comes back is an equivalent one.
        {"jxl", Converted(folders, QStringLiteral("new.jxl"), landscape), QSize(48, 32), 0, false, 2},
        {"dng with preview", dngPreview, QSize(32, 48), 1, true, 0},
        {"dng", dng, QSize(32, 48), 3, true, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TPrepareRequest request;
        request.ItemNumber = 1;
        request.PicturePath = c.Path;
        request.LongSide = 48;
        TImagePreparation preparation(TPreparationSettings{}, Pcs(folders));
        const TPreparedFiles files = preparation.Prepare({request});
        ASSERT_EQ(files.Count(), 1);
        const QString out = files[0].Path;
        // The content is a JPEG, and the name says so: the lab got "1-phone.heic" holding a JPEG.
        EXPECT_EQ(out, Pcs(folders) + QStringLiteral("/1-") + QFileInfo(c.Path).fileName() + QStringLiteral(".jpg"));
        EXPECT_TRUE(ReadJpegHeader(out, {}).IsJpeg) << out.toStdString();
        const QImage decoded(out, "JPEG");
        ASSERT_FALSE(decoded.isNull());
        EXPECT_EQ(decoded.size(), c.Sent);
        EXPECT_EQ(QSize(files[0].SentWidth, files[0].SentHeight), c.Sent);
        EXPECT_EQ(RedCorner(decoded), c.Corner);
        Exiv2::ExifData exif = ExifOf(out);
        if (c.Exif) {
            const auto make = exif.findKey(Exiv2::ExifKey("Exif.Image.Make"));
            ASSERT_NE(make, exif.end());
            EXPECT_EQ(make->toString(), "Kivo");
            const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            if (orientation != exif.end())
                EXPECT_EQ(orientation->toLong(), 1) << "the pixels are upright already";
            EXPECT_EQ(exif["Exif.Photo.PixelXDimension"].toLong(), c.Sent.width());
        }
        const QByteArray profile = IccProfileOfJpeg(out);
        if (c.Profile == 1)
            EXPECT_EQ(profile.toHex(), Profile().toHex());
        EXPECT_EQ(profile.isEmpty(), c.Profile == 0);
        if (c.Profile == 2)
            EXPECT_EQ(IccColourSpace(profile), QByteArray("RGB "));
    }
}

TEST(ModernPreparation, AHeifWithSeveralImagesSendsItsPrimaryImage)
{
    TTestFolders folders;
    QImage green(80, 40, QImage::Format_RGB888);
    green.fill(QColor(20, 200, 40));
    const QString path = folders.Root() + QStringLiteral("/burst.heic");
    WriteHeif(path, {CornerPicture(64, 64), green, CornerPicture(32, 32)}, 1);
    TPrepareRequest request;
    request.ItemNumber = 1;
    request.PicturePath = path;
    TImagePreparation preparation(TPreparationSettings{}, Pcs(folders));
    const TPreparedFiles files = preparation.Prepare({request});
    const QImage decoded(files[0].Path, "JPEG");
    ASSERT_EQ(decoded.size(), QSize(80, 40));
    EXPECT_GT(decoded.pixelColor(40, 20).green(), 150);
}

TEST(ModernPreparation, DecodesGoThroughTheDecodeBudget)
{
    TTestFolders folders;
    const QImage picture = CornerPicture(192, 128);
    const QString heic = folders.Root() + QStringLiteral("/a.heic");
    WriteHeif(heic, {picture});
    const QString dng = folders.Root() + QStringLiteral("/b.dng");
    WriteDng(dng, picture);
    const QString webp = Converted(folders, QStringLiteral("c.webp"), picture);
    TDecodeBudget &budget = TDecodeBudget::Shared();
    const qint64 per = budget.PerDecode(), total = budget.Total();
    for (const QString &path : {heic, dng, webp}) {
        SCOPED_TRACE(path.toStdString());
        TPrepareRequest request;
        request.ItemNumber = 1;
        request.PicturePath = path;
        budget.SetLimits(10000, 10000);
        {
            TImagePreparation preparation(TPreparationSettings{}, Pcs(folders));
            EXPECT_THROW(preparation.Prepare({request}), EPreparationError);
        }
        budget.SetLimits(per, total);
        budget.ResetPeak();
        TImagePreparation preparation(TPreparationSettings{}, Pcs(folders));
        EXPECT_NO_THROW(preparation.Prepare({request}));
        EXPECT_GE(budget.Peak(), qint64(picture.width()) * picture.height() * 3);
        EXPECT_EQ(budget.InUse(), 0);
    }
    EXPECT_EQ(QDir(Pcs(folders)).entryList(QDir::Files).size(), 0);
}
