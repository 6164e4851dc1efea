/*
 * Tests the thumbnail engine: FitRect's centred fitting, when a stored preview may replace
 * decoding, the pool and order thumbnails, messages for unreadable, oversized and special files,
 * retries against a stub source, the pipeline's delivery order, and formats written through
 * ImageMagick. Thumbnails are painted on a green background, and IsGreen and PaintedColumns
 * measure where a picture was painted. The fixture maps text number n to "T<n>". Picture writes a
 * red JPEG, optionally with a blue stored preview, so the colour shows which source was painted.
 */
#include "images_support.h"

#include "TestFolders.h"
#include "images/UExivBridge.h"
#include "images/UImageLibrary.h"
#include "images/UImagesHost.h"
#include "images/UThumbnailEngine.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Cell is the target rectangle, A × B the picture size, and Expected what FitRect must return.
struct TFitCase
{
    QRect Cell;
    int A, B;
    QRect Expected;
};

TEST(FitRect, FitsCentredAndRoundsHalfToEven)
{
    // The short side is scaled, e.g. 70 × 2000 / 3000 = 46.67, which rounds to 47. The offset is
    // half the leftover, rounded down: (70 − 47) / 2 = 11.5 gives 11. Every offset below follows
    // this rule.
    const TFitCase cases[] = {
        // The portrait worked example: 2000 × 3000 in a pool cell and in a 100 × 100 order cell (99 × 99).
        {QRect(0, 0, 70, 70), 2000, 3000, QRect(11, 0, 47, 70)},
        {QRect(0, 0, 99, 99), 2000, 3000, QRect(16, 0, 66, 99)},
        {QRect(0, 0, 70, 70), 3000, 2000, QRect(0, 11, 70, 47)},
        {QRect(10, 20, 70, 70), 3000, 2000, QRect(10, 31, 70, 47)},
        {QRect(0, 0, 70, 70), 500, 500, QRect(0, 0, 70, 70)},
        // Ties: 2.5 rounds to 2, 3.5 to 4.
        {QRect(0, 0, 5, 5), 1, 2, QRect(1, 0, 2, 5)},
        {QRect(0, 0, 7, 7), 1, 2, QRect(1, 0, 4, 7)},
        // Any size 0 returns the cell.
        {QRect(3, 4, 70, 70), 0, 100, QRect(3, 4, 70, 70)},
        {QRect(3, 4, 70, 70), 100, 0, QRect(3, 4, 70, 70)},
        {QRect(3, 4, 0, 70), 100, 50, QRect(3, 4, 0, 70)},
    };
    for (const TFitCase &c : cases)
        EXPECT_EQ(FitRect(c.Cell, c.A, c.B), c.Expected) << c.A << "x" << c.B << " in " << c.Cell.width();
}

bool IsGreen(QRgb pixel)
{
    // Thresholds leave room for small colour shifts in the drawn background.
    return qRed(pixel) < 40 && qGreen(pixel) > 215 && qBlue(pixel) < 40;
}

// Columns [first, last] of row y that are not background.
std::pair<int, int> PaintedColumns(const QImage &image, int y)
{
    // Both stay -1 when the whole row is background.
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if (!IsGreen(image.pixel(x, y))) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

class ThumbnailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ImagesHost().Text = [](int n) { return QStringLiteral("T%1").arg(n); };
    }
    void TearDown() override { ResetImagesHost(); }

    // A JPEG of w × h in red, with a stored preview of sw × sh when sw > 0.
    QString Picture(const QString &name, int w, int h, int sw = 0, int sh = 0)
    {
        const QString path = WriteBytes(m_folders.Root() + QLatin1Char('/') + name, SolidJpeg(w, h, Qt::red));
        if (sw > 0) {
            EXPECT_TRUE(WriteStoredPreview(path, SolidJpeg(sw, sh, Qt::blue)));
        }
        return path;
    }

    TTestFolders m_folders;
};

// The 150 × 100 preview has the picture's 3 : 2 shape, so it is painted in blue and FromStamp is
// set. PixelWidth and PixelHeight still report the full 300 × 200 picture.
TEST_F(ThumbnailTest, StoredPreviewIsUsedOnlyWhenItsAspectMatches)
{
    const TThumbnailResult good = MakeThumbnail(Picture("good.jpg", 300, 200, 150, 100));
    ASSERT_FALSE(good.Bitmap.isNull());
    EXPECT_TRUE(good.FromStamp);
    EXPECT_EQ(good.PixelWidth, 300);
    EXPECT_EQ(good.PixelHeight, 200);
    EXPECT_LT(qRed(good.Bitmap.pixel(35, 35)), 60); // the blue preview was painted
    EXPECT_GT(qBlue(good.Bitmap.pixel(35, 35)), 180);

    // 160 × 120 preview of a 3 : 2 picture: the whole picture is decoded instead.
    const TThumbnailResult misleading = MakeThumbnail(Picture("bad.jpg", 300, 200, 160, 120));
    ASSERT_FALSE(misleading.Bitmap.isNull());
    EXPECT_FALSE(misleading.FromStamp);
    EXPECT_GT(qRed(misleading.Bitmap.pixel(35, 35)), 180);
    EXPECT_EQ(misleading.PixelWidth, 300);
}

// A 200 × 300 portrait in the 70 × 70 pool cell fits to 47 columns from x = 11. The painted span
// runs from row 35 to the bottom row 69.
TEST_F(ThumbnailTest, PortraitFillsItsFittedColumnsOnGreen)
{
    const QString path = Picture("portrait.jpg", 200, 300);
    const TThumbnailResult pool = MakeThumbnail(path);
    ASSERT_EQ(pool.Bitmap.size(), QSize(70, 70));
    EXPECT_TRUE(IsGreen(pool.Bitmap.pixel(0, 0)));
    // 47 fitted plus one: 48 pixels from x = 11, over the full height.
    EXPECT_EQ(PaintedColumns(pool.Bitmap, 35), std::make_pair(11, 58));
    EXPECT_EQ(PaintedColumns(pool.Bitmap, 69), std::make_pair(11, 58));

    // The order thumbnail fills the whole 100 × 100 bitmap and reports the picture's own 200 × 300
    // size, not the bitmap's.
    const TOrderThumbnail order = RebuildOrderThumbnail(path, QSize(100, 100));
    ASSERT_EQ(order.Bitmap.size(), QSize(100, 100));
    EXPECT_EQ(order.Width, 200);
    EXPECT_EQ(order.Height, 300);
    // 67 × 100 at the left edge.
    EXPECT_EQ(PaintedColumns(order.Bitmap, 50), std::make_pair(0, 66));
    EXPECT_FALSE(IsGreen(order.Bitmap.pixel(30, 99)));
}

// The preview stamp is taken only when it matches the picture's aspect ratio, the picture is not
// square, and the rotation does not turn the picture's orientation against the stamp's.
TEST_F(ThumbnailTest, OrderListStampRuleRejectsSquareAndTurnedPictures)
{
    struct TCase
    {
        int W, H, Sw, Sh, Rotation;
        bool Stamp;
    } cases[] = {
        {300, 200, 150, 100, 0, true},
        {300, 200, 150, 100, 90, false}, // turned: portrait item, landscape stamp
        {200, 200, 100, 100, 0, false},  // square pictures are always decoded
        {300, 200, 160, 120, 0, false},
    };
    int n = 0;
    for (const TCase &c : cases) {
        const QString path = Picture(QStringLiteral("o%1.jpg").arg(n++), c.W, c.H, c.Sw, c.Sh);
        const TOrderThumbnail t = RebuildOrderThumbnail(path, QSize(100, 100), c.Rotation);
        ASSERT_FALSE(t.Bitmap.isNull());
        EXPECT_EQ(t.FromStamp, c.Stamp) << c.W << "x" << c.H << " rot " << c.Rotation;
    }
    // Layout renderings never take the stamp.
    EXPECT_FALSE(
        RebuildOrderThumbnail(Picture("layout.jpg", 300, 200, 150, 100), QSize(100, 100), 0, true).FromStamp);
}

TEST_F(ThumbnailTest, UnreadableAndOversizedFilesGiveTheMessage)
{
    // The message is "T10010", a newline and the path.
    const QString broken = WriteBytes(m_folders.Root() + "/broken.jpg", "not a picture");
    const TThumbnailResult r = MakeThumbnail(broken);
    EXPECT_TRUE(r.Bitmap.isNull());
    EXPECT_EQ(r.Message, QStringLiteral("T10010\n") + broken);

    const QString png = WriteBytes(m_folders.Root() + "/big.png", [] {
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }());
    // A limit of 10000 pixels is below 200 × 200 = 40000, so the PNG is refused with a message
    // naming its size. The old limit is restored right away so the last check reads the same file
    // successfully.
    const qint64 old = TImageLibrary::MaxPixels();
    TImageLibrary::SetMaxPixels(10000);
    const TThumbnailResult refused = MakeThumbnail(png);
    TImageLibrary::SetMaxPixels(old);
    EXPECT_TRUE(refused.Bitmap.isNull());
    EXPECT_TRUE(refused.Message.startsWith(QStringLiteral("T10010\n") + png + "\n"))
        << refused.Message.toStdString();
    EXPECT_TRUE(refused.Message.contains("200 x 200")) << refused.Message.toStdString();
    EXPECT_FALSE(MakeThumbnail(png).Bitmap.isNull());
}

// A FIFO named like a picture hung "kivo-cli thumbnail" for ever; a link to /dev/zero kept a
// processor busy. Each read runs beside a watchdog that frees a blocked reader by opening the
// FIFO's other end, so a regression fails instead of hanging.
TEST_F(ThumbnailTest, FifosAndDevicesAreRefusedWithoutReading)
{
    const QString fifo = m_folders.Root() + "/fifo.jpg";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = m_folders.Root() + "/zero.bmp";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString &path : {fifo, zero}) {
        // Each of the four reads is expected to return its failure value (a message, a null bitmap
        // or an empty format) without reading the file.
        const std::function<bool()> reads[] = {
            [&] { return MakeThumbnail(path).Message == QStringLiteral("T10010\n") + path; },
            [&] { return RebuildOrderThumbnail(path, QSize(100, 100)).Bitmap.isNull(); },
            [&] { return TImageLibrary::TiffColour(path).Format.isEmpty(); },
            [&] { return TImageLibrary::PreviewStamp(path).isNull(); },
        };
        int n = 0;
        for (const auto &read : reads) {
            // Runs the read on its own thread so a blocked read cannot stall the test.
            auto done = std::async(std::launch::async, read);
            bool hung = false;
            // Every 60 s without a result marks the read as hung and opens the FIFO's write end
            // without blocking, which releases a reader stuck opening the FIFO. The loop waits
            // until the read finishes.
            while (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                hung = true;
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            EXPECT_FALSE(hung) << path.toStdString() << " read " << n;
            EXPECT_TRUE(done.get()) << path.toStdString() << " read " << n;
            ++n;
        }
    }
    // The lower-level Load and FileInfo throw EImageError for these files instead of returning
    // empty results.
    EXPECT_THROW(TImageLibrary::Load(fifo), EImageError);
    EXPECT_THROW(TImageLibrary::FileInfo(zero), EImageError);
}

// A source whose decodes come out empty, to see the attempts.
class TEmptySource : public IThumbnailSource
{
public:
    int Loads = 0;
    TImageFileInfo FileInfo(const QString &, int) override
    {
        return {QStringLiteral("jpeg"), 10, 10, -1, -1};
    }
    QImage PreviewStamp(const QString &) override { return {}; }
    TDecodedPicture Load(const QString &, const std::function<QSize(int, int)> &, int) override
    {
        ++Loads;
        return {};
    }
};

// MakeThumbnail makes three decode attempts, then gives up with a null bitmap.
TEST_F(ThumbnailTest, ThreeEmptyDecodesGiveNoThumbnail)
{
    TEmptySource source;
    const TThumbnailResult r = MakeThumbnail(QStringLiteral("/x.jpg"), PoolCell(), &source);
    EXPECT_TRUE(r.Bitmap.isNull());
    EXPECT_EQ(r.Attempts, 3);
    EXPECT_EQ(source.Loads, 3);
}

// Picture i is 40 + 10 × i wide, so widths identify positions. The missing file sits at index 5.
// TakeNext waits up to 10 s for each result, and results must arrive in list order.
TEST_F(ThumbnailTest, PipelineDeliversInListOrder)
{
    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths << Picture(QStringLiteral("p%1.jpg").arg(i), 40 + i * 10, 60);
    paths.insert(5, m_folders.Root() + "/missing.jpg");
    TThumbnailPipeline pipeline(paths, PoolCell(), 3, {}, 2);
    for (int i = 0; i < paths.size(); ++i) {
        const auto r = pipeline.TakeNext(10000);
        ASSERT_TRUE(r.has_value());
        // The missing file still takes its place in the order, with a null bitmap.
        if (i == 5) {
            EXPECT_TRUE(r->Bitmap.isNull());
            continue;
        }
        // Indexes after the inserted missing file are one past the picture number.
        const int n = i < 5 ? i : i - 1;
        EXPECT_EQ(r->PixelWidth, 40 + n * 10);
    }
    // Once every path has been delivered, TakeNext returns no value.
    EXPECT_FALSE(pipeline.TakeNext(10).has_value());
}

} // namespace

#include <wand/MagickWand.h>

namespace {

// Writes a red 768 × 512 picture in the format the file name's extension names, through ImageMagick.
bool WriteWithMagick(const QString &path)
{
    // The library is set up before the wand is created. The size set before reading "xc:red"
    // becomes the canvas size, and the file extension picks the written format.
    TImageLibrary::Initialise();
    MagickWand *wand = NewMagickWand();
    MagickSetSize(wand, 768, 512);
    bool ok = MagickReadImage(wand, "xc:red") == MagickTrue &&
              MagickWriteImage(wand, QFile::encodeName(path).constData()) == MagickTrue;
    DestroyMagickWand(wand);
    return ok;
}

// Every 3 : 2 result fills the cell's full width (columns 0 to 69) at row 35 and leaves green at
// the top. The PCD case is read back at 3072 × 2048.
TEST_F(ThumbnailTest, OtherFormatsIncludingPhotoCd)
{
    struct TCase
    {
        const char *Name;
        int Width, Height;
    } cases[] = {{"g.bmp", 768, 512}, {"g.pcx", 768, 512}, {"g.gif", 768, 512},
                 {"g.tif", 768, 512}, {"g.png", 768, 512}, {"g.pcd", 3072, 2048}};
    for (const TCase &c : cases) {
        const QString path = m_folders.Root() + QLatin1Char('/') + c.Name;
        ASSERT_TRUE(WriteWithMagick(path)) << c.Name;
        const TThumbnailResult r = MakeThumbnail(path);
        ASSERT_FALSE(r.Bitmap.isNull()) << c.Name << ": " << r.Message.toStdString();
        EXPECT_EQ(r.PixelWidth, c.Width) << c.Name;
        EXPECT_EQ(r.PixelHeight, c.Height) << c.Name;
        EXPECT_EQ(PaintedColumns(r.Bitmap, 35), std::make_pair(0, 69)) << c.Name;
        EXPECT_TRUE(IsGreen(r.Bitmap.pixel(35, 0))) << c.Name; // 3 : 2 leaves green above and below
    }
}

} // namespace
