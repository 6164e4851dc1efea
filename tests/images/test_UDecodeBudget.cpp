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
