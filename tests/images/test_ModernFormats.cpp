// Pictures from today's phones and cameras: HEIF, WebP, JPEG XL and camera RAW through the imaging
// layer, the thumbnails, the Exif reader and the folder filter. Every picture is made here.

#include "ModernPictures_support.h"
#include "images_support.h"

#include "frame/UFolderPictures.h"
#include "images/UDecodeBudget.h"
#include "images/UExifManager.h"
#include "images/UImageLibrary.h"
#include "images/UPictureLoader.h"
#include "images/UThumbnailEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// 0 top-left, 1 top-right: a landscape picture turned a quarter clockwise has its red corner
// at the top right.
constexpr int TopLeft = 0;
constexpr int TopRight = 1;

class ModernFormatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        TImageLibrary::Initialise();
    }
    void TearDown() override { TImageLibrary::SetMaxPixels(m_maxPixels); }

    QString Path(const QString &name) const { return m_dir.filePath(name); }

    // A picture with camera Exif, converted by libvips into the format of name's suffix.
    QString Converted(const QString &name, const QImage &image, int exifOrientation = 0)
    {
        const QString jpeg = WriteBytes(Path(name + QStringLiteral(".source.jpg")),
                                        JpegOf(image, CameraExifTiff("Kivo", "Phone", "2024:01:02 03:04:05",
                                                                     exifOrientation)));
        ConvertWithVips(jpeg, Path(name));
        QFile::remove(jpeg);
        return Path(name);
    }

    QTemporaryDir m_dir;
    const qint64 m_maxPixels = TImageLibrary::MaxPixels();
};

QString ExifValue(const QString &path, int tag)
{
    const auto list = ExifManager().ReadExif(path);
    if (!list)
        return {};
    const auto it = list->find(QString::number(tag));
    return it == list->end() ? QString() : it->second.Value;
}

} // namespace

TEST_F(ModernFormatsTest, EachFormatLoadsThumbnailsAndShowsItsExif)
{
    struct TCase
    {
        const char *Name;
        const char *Format;
        const char *Make; // "" when the file carries no Exif
    };
    const TCase cases[] = {
        {"phone.heic", "heif", "Kivo"},
        {"web.webp", "webp", "Kivo"},
        {"new.jxl", "jxl", ""},
        {"camera.dng", "raw", "Kivo"},
    };
    const QImage source = CornerPicture(96, 64);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name);
        QString path;
        if (name.endsWith(QLatin1String(".heic")))
            WriteHeif(path = Path(name), {source}, 0, 0, 1, CameraExifTiff("Kivo", "Phone", "2024:01:02 03:04:05"));
        else if (name.endsWith(QLatin1String(".dng")))
            WriteDng(path = Path(name), source);
        else
            path = Converted(name, source);

        const TImageFileInfo info = TImageLibrary::FileInfo(path);
        EXPECT_EQ(info.Format, QLatin1String(c.Format));
        EXPECT_EQ(info.Width, 96);
        EXPECT_EQ(info.Height, 64);

        const TDecodedPicture whole = TImageLibrary::Load(path);
        EXPECT_EQ(whole.Image.size(), QSize(96, 64));
        EXPECT_EQ(RedCorner(whole.Image), TopLeft);

        const TThumbnailResult thumb = MakeThumbnail(path);
        ASSERT_FALSE(thumb.Bitmap.isNull()) << thumb.Message.toStdString();
        EXPECT_EQ(thumb.PixelWidth, 96);
        EXPECT_EQ(thumb.PixelHeight, 64);
        // The cell holds the picture centred: its top-left quarter is red.
        EXPECT_EQ(thumb.Bitmap.pixelColor(20, 25).red() > 140, true);

        EXPECT_EQ(ExifValue(path, 271), QLatin1String(c.Make));
        EXPECT_EQ(ExifManager().ExifMenuLines(path).isEmpty(), *c.Make == 0);
    }
}

TEST_F(ModernFormatsTest, TheFilesOwnOrientationIsAppliedOnce)
{
    const QImage landscape = CornerPicture(96, 64);
    // The HEIF container turns the picture; the Exif orientation inside says the same and must not
    // turn it a second time.
    const QString heif = Path(QStringLiteral("turned.heic"));
    WriteHeif(heif, {landscape}, 0, 32, 6, CameraExifTiff("Kivo", "Phone", "2024:01:02 03:04:05", 6));
    // An Exif orientation alone (no container transform) is not applied, as for JPEG files.
    const QString exifOnly = Path(QStringLiteral("exif-only.heic"));
    WriteHeif(exifOnly, {landscape}, 0, 0, 1, CameraExifTiff("Kivo", "Phone", "2024:01:02 03:04:05", 6));
    // A camera turned on its side: the preview and the raw values are both stored as the sensor
    // lies.
    const QString withPreview = Path(QStringLiteral("preview.dng"));
    WriteDng(withPreview, landscape, 6, JpegOf(CornerPicture(96, 64)));
    const QString withoutPreview = Path(QStringLiteral("plain.dng"));
    WriteDng(withoutPreview, landscape, 6);

    struct TCase
    {
        QString Path;
        QSize Size;
        int Corner;
    };
    const TCase cases[] = {
        {heif, QSize(64, 96), TopRight},
        {exifOnly, QSize(96, 64), TopLeft},
        {withPreview, QSize(64, 96), TopRight},
        {withoutPreview, QSize(64, 96), TopRight},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        const TImageFileInfo info = TImageLibrary::FileInfo(c.Path);
        EXPECT_EQ(QSize(info.Width, info.Height), c.Size);
        const TDecodedPicture whole = TImageLibrary::Load(c.Path);
        EXPECT_EQ(whole.Image.size(), c.Size);
        EXPECT_EQ(RedCorner(whole.Image), c.Corner);
        const TDecodedPicture small = TImageLibrary::Load(c.Path, [](int w, int h) { return QSize(w / 2, h / 2); });
        EXPECT_EQ(small.Image.size(), c.Size / 2);
        EXPECT_EQ(RedCorner(small.Image), c.Corner);
        const QImage stamp = TImageLibrary::PreviewStamp(c.Path);
        if (!stamp.isNull())
            EXPECT_EQ(RedCorner(stamp), c.Corner);
    }
}

TEST_F(ModernFormatsTest, EmbeddedPreviewsServeWhenTheyFit)
{
    // The preview is yellow where the picture is blue: the colour tells which one was used.
    QImage yellow = CornerPicture(96, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            if (x >= 48 || y >= 32)
                yellow.setPixelColor(x, y, QColor(240, 230, 20));
    const auto isYellow = [](const QImage &image) {
        const QColor c = image.pixelColor(image.width() * 3 / 4, image.height() * 3 / 4);
        return c.red() > 150 && c.green() > 150 && c.blue() < 110;
    };

    // HEIF: the stored thumbnail is the stamp, like a JPEG's Exif thumbnail.
    const QString heif = Path(QStringLiteral("thumb.heic"));
    WriteHeif(heif, {CornerPicture(128, 64)}, 0, 64);
    const QImage stamp = TImageLibrary::PreviewStamp(heif);
    EXPECT_EQ(stamp.size(), QSize(64, 32));
    EXPECT_TRUE(MakeThumbnail(heif).FromStamp);
    const QString bare = Path(QStringLiteral("bare.heic"));
    WriteHeif(bare, {CornerPicture(128, 64)});
    EXPECT_TRUE(TImageLibrary::PreviewStamp(bare).isNull());
    EXPECT_FALSE(MakeThumbnail(bare).FromStamp);

    // RAW: a full-size preview serves every size; a small one serves what it covers, the raw
    // values the rest.
    const QString full = Path(QStringLiteral("full.dng"));
    WriteDng(full, CornerPicture(96, 64), 1, JpegOf(yellow));
    EXPECT_TRUE(isYellow(TImageLibrary::Load(full).Image));
    EXPECT_TRUE(isYellow(TImageLibrary::PreviewStamp(full)));

    const QString half = Path(QStringLiteral("half.dng"));
    WriteDng(half, CornerPicture(192, 128), 1, JpegOf(yellow));
    const TDecodedPicture thumbnail = TImageLibrary::Load(half, [](int, int) { return QSize(48, 32); });
    EXPECT_TRUE(isYellow(thumbnail.Image));
    EXPECT_EQ(thumbnail.Width, 192);
    const TDecodedPicture whole = TImageLibrary::Load(half);
    EXPECT_FALSE(isYellow(whole.Image));
    EXPECT_EQ(whole.Image.size(), QSize(192, 128));
    EXPECT_EQ(RedCorner(whole.Image), TopLeft);
}

TEST_F(ModernFormatsTest, AHeifWithSeveralImagesGivesItsPrimaryImage)
{
    QImage green(80, 40, QImage::Format_RGB888);
    green.fill(QColor(20, 200, 40));
    const QString path = Path(QStringLiteral("burst.heic"));
    WriteHeif(path, {CornerPicture(64, 64), green}, 1);
    const TImageFileInfo info = TImageLibrary::FileInfo(path);
    EXPECT_EQ(QSize(info.Width, info.Height), QSize(80, 40));
    const QImage image = TImageLibrary::Load(path).Image;
    ASSERT_EQ(image.size(), QSize(80, 40));
    EXPECT_GT(image.pixelColor(40, 20).green(), 150);
    const TThumbnailResult thumb = MakeThumbnail(path);
    EXPECT_EQ(QSize(thumb.PixelWidth, thumb.PixelHeight), QSize(80, 40));
    // The picture's green, not the cell's pure green background, and not the first image's colours.
    const QColor middle = thumb.Bitmap.pixelColor(35, 35);
    EXPECT_GT(middle.green(), 150);
    EXPECT_LT(middle.green(), 240);
    EXPECT_LT(middle.red(), 100);
}

TEST_F(ModernFormatsTest, BrokenAndOversizedFilesAreRefusedWithTheUsualMessage)
{
    const QImage source = CornerPicture(96, 64);
    QStringList paths;
    WriteHeif(Path(QStringLiteral("a.heic")), {source});
    WriteDng(Path(QStringLiteral("d.dng")), source);
    paths << Path(QStringLiteral("a.heic")) << Converted(QStringLiteral("b.webp"), source)
          << Converted(QStringLiteral("c.jxl"), source) << Path(QStringLiteral("d.dng"));
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray bytes = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        // Cut short, and cut to its first bytes only.
        for (const QByteArray &broken : {bytes.left(bytes.size() * 2 / 3), bytes.left(40)}) {
            const QString brokenPath = WriteBytes(Path(QStringLiteral("broken.") + QFileInfo(path).suffix()), broken);
            EXPECT_THROW(TImageLibrary::Load(brokenPath), EImageError);
            const TThumbnailResult thumb = MakeThumbnail(brokenPath);
            EXPECT_TRUE(thumb.Bitmap.isNull());
            EXPECT_FALSE(thumb.Message.isEmpty());
        }
        TImageLibrary::SetMaxPixels(1000);
        EXPECT_THROW(TImageLibrary::Load(path), EImageTooLarge);
        EXPECT_THROW(TImageLibrary::Load(path, [](int, int) { return QSize(8, 8); }), EImageTooLarge);
        TImageLibrary::SetMaxPixels(m_maxPixels);
    }
}

TEST_F(ModernFormatsTest, ADemosaicStaysWithinTheDecodeBudget)
{
    const QString path = Path(QStringLiteral("raw.dng"));
    WriteDng(path, CornerPicture(192, 128));
    TDecodeBudget &budget = TDecodeBudget::Shared();
    const qint64 per = budget.PerDecode(), total = budget.Total();
    budget.SetLimits(100 * 1000, 100 * 1000);
    EXPECT_THROW(TImageLibrary::Load(path), EImageTooLarge);
    budget.SetLimits(per, total);
    budget.ResetPeak();
    EXPECT_NO_THROW(TImageLibrary::Load(path));
    EXPECT_GE(budget.Peak(), 192 * 128 * 10);
    EXPECT_EQ(budget.InUse(), 0);
}

TEST(FolderFilter, TakesTodaysFormatsInAnyCase)
{
    struct TCase
    {
        const char *Name;
        bool Taken;
    };
    const TCase cases[] = {
        {"IMG_0001.HEIC", true}, {"img.heif", true},  {"a.avif", true},    {"b.WebP", true},
        {"c.jxl", true},         {"d.CR2", true},     {"e.cr3", true},     {"f.nef", true},
        {"g.ARW", true},         {"h.dng", true},     {"i.orf", true},     {"j.raf", true},
        {"k.rw2", true},         {"l.JPG", true},     {"~IMG_0001.HEIC", false},
        {"m.heic.txt", false},   {"heic", false},     {"n.jpeg", false},   {"o.xmp", false},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(IsFolderPicture(QString::fromLatin1(c.Name)), c.Taken) << c.Name;
        EXPECT_EQ(TPictureLoader::IsAcceptedFileName(QString::fromLatin1(c.Name)), c.Taken) << c.Name;
    }
}

TEST_F(ModernFormatsTest, ACameraRawFileIsNeverTakenForAnUnusableTiff)
{
    // A raw file whose first directory is an uncompressed YCbCr preview, as some cameras write it.
    const QString path = WriteBytes(Path(QStringLiteral("camera.nef")), TinyTiff(6, 1));
    ASSERT_TRUE(IsUnusableTiff(TImageLibrary::TiffColour(WriteBytes(Path(QStringLiteral("a.tif")), TinyTiff(6, 1)))));
    EXPECT_FALSE(IsUnusableTiff(TImageLibrary::TiffColour(path)));
}

TEST(FolderFilter, TheOpenDialogOffersTodaysFormats)
{
    const QString filter = TPictureLoader::OpenDialogFilter();
    for (const char *pattern : {"*.heic", "*.webp", "*.jxl", "*.dng", "*.cr3", "*.nef"})
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
}
