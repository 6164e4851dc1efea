#include "ModernPictures_support.h"
#include "images_support.h"

#include "TestFolders.h"
#include "images/UDecodeBudget.h"
#include "images/UImageLibrary.h"
#include "images/UImagesHost.h"
#include "images/UThumbnailEngine.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A small JPEG whose frame header claims width × height: the decoder sizes its buffers by the
// header, whatever little data follows.
QByteArray JpegClaiming(int width, int height, bool progressive)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    const QByteArray frame(progressive ? "\xFF\xC2" : "\xFF\xC0", 2);
    const qsizetype at = bytes.indexOf(frame);
    EXPECT_GT(at, 0);
    bytes[at + 5] = char(height >> 8);
    bytes[at + 6] = char(height & 0xFF);
    bytes[at + 7] = char(width >> 8);
    bytes[at + 8] = char(width & 0xFF);
    return bytes;
}

class DecodeBudgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ImagesHost().Text = [](int n) { return QStringLiteral("T%1").arg(n); };
        TImageLibrary::Initialise();
    }
    void TearDown() override
    {
        TDecodeBudget::Shared().SetLimits(TDecodeBudget::DefaultPerDecode, TDecodeBudget::DefaultTotal);
        ResetImagesHost();
    }
    QString Write(const QString &name, const QByteArray &bytes)
    {
        return WriteBytes(m_folders.Root() + QLatin1Char('/') + name, bytes);
    }

    TTestFolders m_folders;
};

} // namespace

TEST(DecodeBudget, DecodesShareTheTotalAndOneDecodeHasItsLimit)
{
    TDecodeBudget budget(60, 100);
    EXPECT_TRUE(budget.Fits(60));
    EXPECT_FALSE(budget.Fits(61));
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&budget, i] {
            for (int round = 0; round < 2000; ++round) {
                const TDecodeBudget::TReservation held = budget.Reserve(30 + (i + round) % 31);
                std::this_thread::yield();
            }
        });
    for (std::thread &t : workers)
        t.join();
    EXPECT_EQ(budget.InUse(), 0);
    EXPECT_LE(budget.Peak(), 100);
    EXPECT_GE(budget.Peak(), 60); // two ran side by side at some time

    // A total below one decode's share is raised to it.
    budget.SetLimits(80, 10);
    EXPECT_EQ(budget.Total(), 80);
}

// A 4 KB progressive JPEG claiming 15000 × 15000 made the thumbnail decode hold 1.4 GB of
// coefficients; here the same shape at 3000 × 3000 (4:2:0, 26 MB) against a 16 MB budget.
TEST_F(DecodeBudgetTest, ProgressiveJpegAboveTheBudgetIsRefusedWithTheUsualMessage)
{
    TDecodeBudget::Shared().SetLimits(16 << 20, 32 << 20);
    const QString progressive = Write(QStringLiteral("progressive.jpg"), JpegClaiming(3000, 3000, true));
    const TThumbnailResult refused = MakeThumbnail(progressive);
    EXPECT_TRUE(refused.Bitmap.isNull());
    EXPECT_TRUE(refused.Message.startsWith(QStringLiteral("T10010\n") + progressive + "\n"))
        << refused.Message.toStdString();
    EXPECT_TRUE(refused.Message.contains(QStringLiteral("needs 26 MB"))) << refused.Message.toStdString();
    EXPECT_THROW(TImageLibrary::Load(progressive), EImageTooLarge);
    EXPECT_TRUE(RebuildOrderThumbnail(progressive, QSize(100, 100)).Bitmap.isNull());
    EXPECT_EQ(TDecodeBudget::Shared().InUse(), 0);

    // A baseline JPEG of the same size shrinks on load and needs no budget.
    const QString baseline = Write(QStringLiteral("baseline.jpg"), JpegClaiming(3000, 3000, false));
    const TThumbnailResult made = MakeThumbnail(baseline);
    EXPECT_FALSE(made.Bitmap.isNull()) << made.Message.toStdString();
    EXPECT_EQ(made.PixelWidth, 3000);

    // Within the budget the progressive picture is decoded.
    TDecodeBudget::Shared().SetLimits(32 << 20, 32 << 20);
    EXPECT_FALSE(MakeThumbnail(progressive).Bitmap.isNull());
}

// Four workers on pictures that each need most of the total take turns.
TEST_F(DecodeBudgetTest, WorkersTakeTurnsWithinTheTotal)
{
    TDecodeBudget::Shared().SetLimits(30 << 20, 40 << 20);
    TDecodeBudget::Shared().ResetPeak();
    QStringList paths;
    for (int i = 0; i < 6; ++i)
        paths << Write(QStringLiteral("p%1.jpg").arg(i), JpegClaiming(3000, 3000, true));
    TThumbnailPipeline pipeline(paths, PoolCell(), 4);
    for (int i = 0; i < paths.size(); ++i) {
        const auto r = pipeline.TakeNext(120000);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->Bitmap.isNull()) << r->Message.toStdString();
    }
    EXPECT_GE(TDecodeBudget::Shared().Peak(), 20 << 20);
    EXPECT_LE(TDecodeBudget::Shared().Peak(), 40 << 20);
}

namespace {

// An uncompressed 8-bit RGB TIFF of width × height (black) in strips of rowsPerStrip rows.
QByteArray StripTiff(int width, int height, int rowsPerStrip)
{
    const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    const qint64 rowBytes = qint64(width) * 3;
    QByteArray tiff("II*\0", 4);
    const auto dword = [](QByteArray &b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto word = [](QByteArray &b, quint16 v) {
        b.append(char(v & 0xFF));
        b.append(char(v >> 8));
    };
    const int entries = 11;
    const quint32 ifd = 8;
    const quint32 extra = ifd + 2 + entries * 12 + 4; // bits per sample, then the strip tables
    const quint32 offsets = extra + 6;
    const quint32 counts = offsets + 4 * strips;
    const quint32 pixels = counts + 4 * strips;
    dword(tiff, ifd);
    word(tiff, entries);
    const auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        word(tiff, tag);
        word(tiff, type);
        dword(tiff, count);
        if (type == 3 && count == 1) {
            word(tiff, quint16(value));
            word(tiff, 0);
        } else {
            dword(tiff, value);
        }
    };
    entry(256, 4, 1, quint32(width));
    entry(257, 4, 1, quint32(height));
    entry(258, 3, 3, extra);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    entry(273, 4, quint32(strips), strips == 1 ? pixels : offsets);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, quint32(rowsPerStrip));
    entry(279, 4, quint32(strips), strips == 1 ? quint32(rowBytes * height) : counts);
    entry(284, 3, 1, 1);
    entry(296, 3, 1, 1);
    dword(tiff, 0);
    for (int i = 0; i < 3; ++i)
        word(tiff, 8);
    for (int s = 0; s < strips; ++s)
        dword(tiff, quint32(pixels + s * rowBytes * rowsPerStrip));
    for (int s = 0; s < strips; ++s)
        dword(tiff, quint32(rowBytes * std::min(rowsPerStrip, height - s * rowsPerStrip)));
    tiff.append(QByteArray(rowBytes * height, '\0'));
    return tiff;
}

} // namespace

// A 2.8 KB JPEG XL of 9000 x 9000 took 1.3 GB for one thumbnail (libjxl holds the picture besides
// libvips' copy, and float planes above 8 bits) while 3 bytes a pixel were reserved; a TIFF whose one strip is the whole picture was not counted
// at all; a WebP thumbnail was charged its whole picture though libwebp shrinks while decoding.
// Each against a budget that the decoder's real working memory exceeds, or keeps within.
TEST_F(DecodeBudgetTest, EveryFormatIsChargedWhatItsDecoderHolds)
{
    const QString jpeg = Write(QStringLiteral("source.jpg"), SolidJpeg(1200, 1200, Qt::blue));
    const QString jxl = m_folders.Root() + QStringLiteral("/big.jxl");
    const QString webp = m_folders.Root() + QStringLiteral("/big.webp");
    ConvertWithVips(jpeg, jxl);
    ConvertWithVips(jpeg, webp);
    const QString oneStrip = Write(QStringLiteral("one-strip.tif"), StripTiff(1200, 1200, 1200));
    const QString strips = Write(QStringLiteral("strips.tif"), StripTiff(1200, 1200, 16));
    const struct
    {
        const char *name;
        QString path;
        qint64 budget;
        bool thumbnail; // else the whole picture is decoded
        bool refused;
    } cases[] = {
        // 1.44 megapixels of 8-bit RGB, decoded and copied: 8.6 MB (3 bytes a pixel were reserved).
        {"JPEG XL above the budget", jxl, 6 << 20, true, true},
        {"JPEG XL within the budget", jxl, 12 << 20, true, false},
        // 4.3 MB in its one strip, held decoded and packed.
        {"TIFF in one strip", oneStrip, 6 << 20, false, true},
        {"TIFF in strips of 16 rows", strips, 6 << 20, false, false},
        // The thumbnail is decoded small; the whole picture needs 5.8 MB (4.3 MB were reserved).
        {"WebP thumbnail", webp, 4 << 20, true, false},
        {"WebP whole", webp, 4 << 20, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDecodeBudget::Shared().SetLimits(c.budget, c.budget);
        if (c.thumbnail) {
            const TThumbnailResult result = MakeThumbnail(c.path);
            EXPECT_EQ(result.Bitmap.isNull(), c.refused) << result.Message.toStdString();
            if (c.refused) {
                EXPECT_TRUE(result.Message.contains(QStringLiteral("at most %1 MB").arg(c.budget >> 20)))
                    << result.Message.toStdString();
            }
        } else if (c.refused) {
            EXPECT_THROW(TImageLibrary::Load(c.path), EImageTooLarge);
            EXPECT_THROW(TImageLibrary::ReserveDecode(c.path, TImageLibrary::DecoderWorkingBytes(c.path)),
                         EImageTooLarge)
                << "the preparation asks the same";
        } else {
            EXPECT_EQ(TImageLibrary::Load(c.path).Width, 1200);
        }
        EXPECT_EQ(TDecodeBudget::Shared().InUse(), 0);
    }
}
