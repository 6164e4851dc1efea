/*
 * Runs the thumbnail, stamp and thumbnails subcommands on JPEG files made in temporary folders. It
 * checks the PNG files they write, their messages and their exit codes. A bad option value, a
 * missing argument or a missing file given as an option ends with 2, while an undecodable picture
 * ends with 1.
 */
#include "TestFolders.h"
#include "TestSupport.h"
#include "cli_support.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(CliThumbnail, DrawsPoolAndOrderCells)
{
    TTestFolders folders;
    // The 200x300 picture fits the default 70x70 cell at 70 high and about 47 wide, centred. That
    // leaves margins of about 11 pixels, so x=5 lies in a margin painted pure green and the centre
    // is red.
    const QString in = folders.WriteFile("pics/portrait.jpg", Jpeg(QSize(200, 300), Qt::red));
    const QString out = folders.Root() + "/pool.png";
    TKivoCliRun run = RunKivoCli({"thumbnail", in, out});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    EXPECT_TRUE(run.Out.contains("200x300 pixels, decoded, cell 70x70"));
    QImage pool(out);
    ASSERT_EQ(pool.size(), QSize(70, 70));
    EXPECT_EQ(pool.pixelColor(5, 35), QColor(0, 255, 0));
    EXPECT_GT(pool.pixelColor(35, 35).red(), 200);

    run = RunKivoCli(
        {"thumbnail", in, out, "--order-list", "--cell", "120x90", "--data-dir", folders.DataFolder()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    EXPECT_EQ(QImage(out).size(), QSize(120, 90));

    EXPECT_EQ(RunKivoCli({"thumbnail", in, out, "--cell", "big"}).ExitCode, 2);
    EXPECT_EQ(RunKivoCli({"thumbnail", in}).ExitCode, 2);
    const QString broken = folders.WriteFile("pics/broken.jpg", "no picture");
    run = RunKivoCli({"thumbnail", broken, out});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("broken.jpg"));
}

TEST(CliThumbnail, FolderAndStamp)
{
    TTestFolders folders;
    const QString a = folders.WriteFile("card/a.jpg", Jpeg(QSize(300, 200), Qt::red));
    folders.WriteFile("card/b.jpg", Jpeg(QSize(40, 40), Qt::red));
    // A file whose name starts with ~ is skipped, so three pictures give two thumbnails.
    folders.WriteFile("card/~c.jpg", Jpeg(QSize(40, 40), Qt::red));
    const QString preview = folders.WriteFile("preview.jpg", Jpeg(QSize(150, 100), Qt::red));

    TKivoCliRun run = RunKivoCli({"stamp", a, "--set", preview});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    EXPECT_TRUE(run.Out.contains("stored preview 150x100"));
    EXPECT_EQ(RunKivoCli({"stamp", a, "--set", a + ".missing"}).ExitCode, 2);

    const QString out = folders.Root() + "/thumbs";
    run = RunKivoCli({"thumbnails", folders.Root() + "/card", out});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
    // a.jpg now carries the stored preview, so one of the two thumbnails is taken from it.
    EXPECT_TRUE(run.Out.startsWith("2 thumbnails (1 from stored previews), 0 failed"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({"a.png", "b.png"}));
    EXPECT_EQ(RunKivoCli({"thumbnails", folders.Root() + "/none", out}).ExitCode, 2);
}

} // namespace
