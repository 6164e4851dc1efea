/*
 * Tests the folder picture helpers. IsFolderPicture judges a file name by its extension and a
 * leading '~'. FolderPictures lists a folder's pictures without recursion, sorted, and throws
 * std::runtime_error for a missing folder. ClaimWatchedFolderPictures renames each new picture
 * with a '~' prefix so that later rounds pass it over. POSIX mkfifo and symbolic links are used to
 * check that only regular files, and links to them, are taken.
 */
#include "TestFolders.h"

#include "frame/UFolderPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Only these seven extensions count, with case ignored, so ".jpeg" and ".tiff" do not. A '~'
// counts only at the start of the file name itself, not in a folder name. A bare ".jpg" is a
// picture.
TEST(FolderPictures, PictureFilter)
{
    struct Case
    {
        const char *name;
        bool picture;
    } cases[] = {
        {"a.jpg", true},   {"A.JPG", true},   {"scan.Tif", true},    {"x.bmp", true},   {"x.pcx", true},
        {"x.png", true},   {"x.gif", true},   {"disc.pcd", true},    {"a.jpeg", false}, {"a.tiff", false},
        {"~a.jpg", false}, {"a.txt", false},  {"jpg", false},        {"a.", false},     {"a.jp", false},
        {".jpg", true},    {"a.b.jpg", true}, {"/x/~y/a.jpg", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsFolderPicture(QString::fromLatin1(c.name)), c.picture) << c.name;
}

TEST(FolderPictures, FolderListingIsFlatAndSorted)
{
    TTestFolders folders;
    folders.WriteFile(QStringLiteral("f/b.png"), "x");
    folders.WriteFile(QStringLiteral("f/a.JPG"), "x");
    folders.WriteFile(QStringLiteral("f/sub/c.jpg"), "x");
    folders.WriteFile(QStringLiteral("f/~d.jpg"), "x");
    const QString f = folders.Root() + QStringLiteral("/f");
    // The picture in sub and the '~' file are left out, and the result is sorted, so a.JPG comes
    // before b.png.
    EXPECT_EQ(FolderPictures(f), (QStringList{f + "/a.JPG", f + "/b.png"}));
    EXPECT_THROW(FolderPictures(folders.Root() + QStringLiteral("/none")), std::runtime_error);
}

// A FIFO named like a picture hung every reader; a link to a device never ended.
TEST(FolderPictures, ListingsTakeRegularFilesAndLinksToThemOnly)
{
    TTestFolders folders;
    const QString f = folders.Root() + QStringLiteral("/f");
    folders.WriteFile(QStringLiteral("f/b.jpg"), "x");
    // A FIFO with a picture name, which must be skipped without being opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(f + "/a.jpg").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), f + "/c.jpg"));
    ASSERT_TRUE(QFile::link(f + "/b.jpg", f + "/d.jpg"));
    // A link whose target does not exist.
    ASSERT_TRUE(QFile::link(f + "/gone.jpg", f + "/e.jpg"));
    EXPECT_EQ(FolderPictures(f), (QStringList{f + "/b.jpg", f + "/d.jpg"}));
    // Only the regular file and the link to it are renamed with '~'.
    EXPECT_EQ(ClaimWatchedFolderPictures(f), (QStringList{f + "/~b.jpg", f + "/~d.jpg"}));
    // The FIFO is left in place under its own name.
    EXPECT_TRUE(QFileInfo(f + "/a.jpg").exists());
}

TEST(FolderPictures, WatchedFolderRenameNeverOverwrites)
{
    TTestFolders folders;
    const QString f = folders.Root() + QStringLiteral("/watch");
    folders.WriteFile(QStringLiteral("watch/new.jpg"), "new");
    folders.WriteFile(QStringLiteral("watch/taken.jpg"), "second picture");
    folders.WriteFile(QStringLiteral("watch/~taken.jpg"), "first picture");
    folders.WriteFile(QStringLiteral("watch/readme.txt"), "x");

    QStringList skipped;
    // taken.jpg cannot become ~taken.jpg because that name is already used, so it is reported in
    // skipped instead of being renamed.
    EXPECT_EQ(ClaimWatchedFolderPictures(f, &skipped), QStringList{f + "/~new.jpg"});
    EXPECT_EQ(skipped, QStringList{f + "/taken.jpg"});
    // Both pictures of the clash are still there, unchanged.
    QFile earlier(f + "/~taken.jpg");
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("first picture"));
    EXPECT_TRUE(QFileInfo::exists(f + "/taken.jpg"));
    EXPECT_TRUE(QFileInfo::exists(f + "/readme.txt"));
    // The next round finds nothing new.
    EXPECT_TRUE(ClaimWatchedFolderPictures(f).isEmpty());
    // Unlike FolderPictures, a missing watched folder gives an empty list instead of an exception.
    EXPECT_TRUE(ClaimWatchedFolderPictures(folders.Root() + QStringLiteral("/none")).isEmpty());
}
