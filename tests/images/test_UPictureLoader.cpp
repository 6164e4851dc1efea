/*
 * Tests how TPictureLoader collects pictures from folders, adds them to the pool without
 * duplicates, reports unreadable files, refuses CMYK TIFFs, shows and cancels progress, routes
 * pictures to the order, expands drops and stores scanner pages. TScriptedFeedback records
 * messages and progress and can simulate a cancel. TRecordingOrder records what the loader hands
 * to the order. The host text hook maps each text number n to "T<n>", so messages can be compared
 * as plain strings.
 */
#include "images_support.h"

#include "TestFolders.h"
#include "TestSupport.h"
#include "images/UImagePoolModel.h"
#include "images/UImagesHost.h"
#include "images/UPictureLoader.h"
#include "images/UScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class TScriptedFeedback : public IPictureLoadFeedback
{
public:
    QStringList Messages;
    // Stays -1 unless ShowProgress is called, which lets a test see that no progress window was
    // opened.
    int ShownCount = -1;
    int Position = 0;
    bool Hidden = false;
    int CancelAfter = -1; // cancel once this position is reached

    void ShowMessage(const QString &text) override { Messages << text; }
    void ShowProgress(int count) override { ShownCount = count; }
    void SetProgress(int position) override { Position = position; }
    // Reports a cancel once SetProgress has reached CancelAfter. A negative CancelAfter never
    // cancels.
    bool ProgressCancelled() override { return CancelAfter >= 0 && Position >= CancelAfter; }
    void HideProgress() override { Hidden = true; }
};

class TRecordingOrder : public IOrderSink
{
public:
    QStringList Added;
    QStringList Moved;
    void AddPicturesToOrder(const QStringList &paths) override { Added << paths; }
    // Only the paths of the moved entries are recorded, in the order given.
    void MovePicturesToOrder(const QList<TImagePoolEntryPtr> &entries) override
    {
        for (const auto &e : entries)
            Moved << e->Path;
    }
};

class LoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each text number n becomes "T<n>", e.g. 10010 gives "T10010".
        ImagesHost().Text = [](int n) { return QStringLiteral("T%1").arg(n); };
        ResetImageDirectory();
    }
    void TearDown() override
    {
        // Puts the host hooks back so the text stub does not reach other tests.
        ResetImagesHost();
        ResetImageDirectory();
    }

    QString Jpeg(const QString &relative, int w = 12, int h = 8)
    {
        return WriteBytes(m_folders.Root() + QLatin1Char('/') + relative, SolidJpeg(w, h, Qt::red));
    }
    // Names are zero-padded to three digits (p000.jpg, p001.jpg, …), so name order matches
    // creation order.
    QStringList Jpegs(int n, const QString &folder = QStringLiteral("pics"))
    {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << Jpeg(QStringLiteral("%1/p%2.jpg").arg(folder).arg(i, 3, 10, QLatin1Char('0')));
        return paths;
    }
    QStringList PoolPaths() const
    {
        QStringList paths;
        for (const auto &e : m_pool.Entries(false))
            paths << e->Path;
        return paths;
    }

    TTestFolders m_folders;
    TImagePoolModel m_pool;
    TScriptedFeedback m_feedback;
    TRecordingOrder m_order;
    // Declared after the pool, feedback and order sink because members are initialised in
    // declaration order and the loader is built from them.
    TPictureLoader m_loader{&m_pool, m_feedback, &m_order};
};

TEST_F(LoaderTest, FolderTakesFourCharacterPictureExtensionsWithoutTilde)
{
    const QString folder = m_folders.Root() + "/card";
    for (const char *name :
         {"a.jpg", "b.JPEG", "~c.jpg", "d.tif", "E.JPG", "f.Gif", "g.txt", "h.tiff", "i.pcd"})
        WriteBytes(folder + "/" + name, "x");
    QDir().mkpath(folder + "/sub.jpg");
    QStringList names;
    for (const QString &path : TPictureLoader::CollectFolder(folder))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, QStringList({"a.jpg", "d.tif", "E.JPG", "f.Gif", "i.pcd"}));
    // Passing a file instead of a folder, or a folder that does not exist, yields an empty list.
    EXPECT_TRUE(TPictureLoader::CollectFolder(folder + "/a.jpg").isEmpty());
    EXPECT_TRUE(TPictureLoader::CollectFolder(m_folders.Root() + "/missing").isEmpty());
}

// A FIFO and a link to a device are skipped. A link to a regular picture file is kept.
TEST_F(LoaderTest, FolderTakesRegularFilesOnly)
{
    const QString folder = m_folders.Root() + "/card";
    WriteBytes(folder + "/b.jpg", "x");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/a.jpg").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + "/c.jpg"));
    ASSERT_TRUE(QFile::link(folder + "/b.jpg", folder + "/d.jpg"));
    QStringList names;
    for (const QString &path : TPictureLoader::CollectFolder(folder))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, QStringList({"b.jpg", "d.jpg"}));
}

// The first load selects all three new items. Loading path 1 twice adds nothing and leaves only
// that item selected. The picture directory still holds three pictures and no message is shown.
TEST_F(LoaderTest, LoadingTheSameFileTwiceLeavesOneSelectedItem)
{
    const QStringList paths = Jpegs(3);
    m_loader.AddPictures(paths);
    ASSERT_EQ(PoolPaths(), paths);
    EXPECT_EQ(m_pool.SelectedIndexes(), QList<int>({0, 1, 2}));
    m_loader.AddPictures({paths[1], paths[1]});
    EXPECT_EQ(PoolPaths(), paths);
    EXPECT_EQ(m_pool.SelectedIndexes(), QList<int>({1}));
    EXPECT_EQ(ImageDirectory().Count(), 3);
    EXPECT_TRUE(m_feedback.Messages.isEmpty());
}

// The garbage file and the missing file are each reported as "T10010", a newline and the path.
// Only the two readable pictures reach the pool, in their given order.
TEST_F(LoaderTest, UnreadableFileIsReportedOnceAndAddsNoItem)
{
    QStringList paths = Jpegs(2);
    const QString broken = WriteBytes(m_folders.Root() + "/broken.jpg", "garbage");
    paths.insert(1, broken);
    paths << m_folders.Root() + "/missing.jpg";
    m_loader.AddPictures(paths);
    EXPECT_EQ(PoolPaths(), QStringList({paths[0], paths[2]}));
    EXPECT_EQ(m_feedback.Messages, QStringList({"T10010\n" + broken, "T10010\n" + paths[3]}));
}

// RefuseUnusablePictures removes the refused paths from the list in place. It returns the message
// and also shows it through the feedback object.
TEST_F(LoaderTest, CmykTiffsAreRefusedWithAtMostFortyNames)
{
    QStringList paths;
    for (int i = 0; i < 45; ++i)
        paths << WriteBytes(m_folders.Root() + QStringLiteral("/cmyk%1.tif").arg(i), TinyTiff(5));
    const QString rgb = WriteBytes(m_folders.Root() + "/rgb.tif", TinyTiff(2));
    paths << rgb;
    QStringList list = paths;
    const QString message = m_loader.RefuseUnusablePictures(list);
    // Walked from the end: the 40 last CMYK files are named, the 5 first stay untested.
    EXPECT_EQ(list, paths.mid(0, 5) + QStringList{rgb});
    // The header is followed by the 40 refused names from index 44 down to 5 and a closing "..."
    // line.
    QString expected = "T650\n";
    for (int i = 44; i >= 5; --i)
        expected += paths[i] + "\n";
    expected += "...\n";
    EXPECT_EQ(message, expected);
    EXPECT_EQ(m_feedback.Messages, QStringList{expected});

    struct TCase
    {
        quint16 Photometric, Compression;
        bool Refused;
    } cases[] = {{5, 1, true}, {6, 5, true}, {5, 32773, true}, {5, 7, false}, {2, 1, false}, {1, 1, false}};
    for (const TCase &c : cases) {
        // Each case overwrites the same one.tif file.
        QStringList one{WriteBytes(m_folders.Root() + "/one.tif", TinyTiff(c.Photometric, c.Compression))};
        m_loader.RefuseUnusablePictures(one);
        EXPECT_EQ(one.isEmpty(), c.Refused) << c.Photometric << "/" << c.Compression;
    }
}

// Five pictures open no progress window. Six open one with count 6, end at position 6 and hide it
// again, leaving 11 items in the pool.
TEST_F(LoaderTest, ProgressWindowOnlyAboveFivePicturesAndCancelStops)
{
    m_loader.AddPictures(Jpegs(5, "five"));
    EXPECT_EQ(m_feedback.ShownCount, -1);
    EXPECT_FALSE(m_feedback.Hidden);

    m_loader.AddPictures(Jpegs(6, "six"));
    EXPECT_EQ(m_feedback.ShownCount, 6);
    EXPECT_EQ(m_feedback.Position, 6);
    EXPECT_TRUE(m_feedback.Hidden);
    EXPECT_EQ(m_pool.Count(), 11);

    // Cancelling at position 3 leaves 3 pictures loaded and still hides the window. A null order
    // sink works in pool mode.
    TScriptedFeedback cancelling;
    cancelling.CancelAfter = 3;
    TImagePoolModel pool;
    TPictureLoader loader(&pool, cancelling, nullptr);
    loader.AddPictures(Jpegs(20, "many"));
    EXPECT_EQ(pool.Count(), 3);
    EXPECT_TRUE(cancelling.Hidden);
}

// With PoolMode off, the paths go straight to AddPicturesToOrder and the pool stays empty. With
// DirectLoad on, entries are handed to MovePicturesToOrder with the same paths in the same order.
TEST_F(LoaderTest, WithoutPoolModeAndWithDirectLoadPicturesGoToTheOrder)
{
    const QStringList paths = Jpegs(2);
    m_loader.PoolMode = false;
    m_loader.AddPictures(paths);
    EXPECT_EQ(m_order.Added, paths);
    EXPECT_EQ(m_pool.Count(), 0);

    m_loader.PoolMode = true;
    m_loader.DirectLoad = true;
    m_loader.AddPictures(paths);
    EXPECT_EQ(m_order.Moved, paths);
}

// The dropped folder expands into its pictures in name order, followed by the single file. Nothing
// is left pending afterwards.
TEST_F(LoaderTest, DroppedFoldersAreExpanded)
{
    const QStringList inFolder = Jpegs(2, "dropped");
    const QString single = Jpeg("single.jpeg");
    m_loader.DropFiles({m_folders.Root() + "/dropped", single});
    EXPECT_EQ(PoolPaths(), inFolder + QStringList{single});
    EXPECT_TRUE(m_loader.PendingPictures.isEmpty());
}

// Scan1.jpg already exists in the data folder's Temp directory, so the next free name is
// Scan2.jpg.
TEST_F(LoaderTest, ScannerPagesGoToTheDataFolder)
{
    const QString temp = m_folders.DataFolder() + "Temp/";
    WriteBytes(temp + "Scan1.jpg", "taken");
    EXPECT_EQ(TPictureLoader::NextScanFileName(), temp + "Scan2.jpg");

    // Only SANE's test source, so that listing takes milliseconds.
    const QString config = m_folders.Root() + "/sane";
    WriteBytes(config + "/dll.conf", "test\n");
    QFile::copy("/etc/sane.d/test.conf", config + "/test.conf");
    QImage page;
    QString error;
    {
        // The guard sets SANE_CONFIG_DIR only within this block, so SANE reads the config folder
        // with its single test backend.
        const TEnvironmentGuard sane("SANE_CONFIG_DIR", config.toUtf8());
        const QList<TScannerDevice> devices = TScanner::Devices(&error);
        ASSERT_FALSE(devices.isEmpty()) << error.toStdString();
        EXPECT_EQ(devices.first().Name, "test:0");
        page = TScanner::AcquirePage(devices.first().Name, &error);
    }
    ASSERT_FALSE(page.isNull()) << error.toStdString();

    // The page is saved under the next free scan name, added to the pool, and keeps the acquired
    // page's width.
    const QString saved = m_loader.AddScannedPage(page);
    EXPECT_EQ(saved, temp + "Scan2.jpg");
    EXPECT_EQ(PoolPaths(), QStringList{saved});
    EXPECT_EQ(m_pool.EntryAt(0)->PixelWidth, page.width());
}

// The filter is a "|"-separated list of description and pattern pairs. T620 comes first with all
// readable extensions, then T621 for all files, then one pair per format ending with TIFF.
TEST_F(LoaderTest, OpenDialogOffersReadableFormats)
{
    const QString filter = TPictureLoader::OpenDialogFilter();
    EXPECT_TRUE(filter.startsWith("T620|*.jpg;*.jpeg;*.bmp;")) << filter.toStdString();
    EXPECT_TRUE(filter.contains("|T621 (*.*)|*.*|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|"));
    EXPECT_TRUE(filter.endsWith("TIFF (*.tif;*.tiff)|*.tif;*.tiff"));
    EXPECT_TRUE(filter.contains("PNG (*.png)|*.png"));
}

} // namespace
