/*
 * Tests of CloseCleanup, which deletes scratch folders and update lists under the data folder; its
 * returned list is expected to be empty in both cases. The first case fills PCSFiles, Temp, tmp
 * and net, and adds a read-only file, a read-only folder and a symbolic link. It then checks which
 * paths are gone and which remain. The second case checks that cleanup of an empty data folder
 * creates nothing.
 */
#include "TestFolders.h"

#include "frame/UShutdownCleanup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(ShutdownCleanup, RemovesScratchFoldersAndUpdateLists)
{
    TTestFolders folders;
    const QString data = folders.DataFolder();
    folders.WriteFile(QStringLiteral("data/PCSFiles/order/1.jpg"), "x");
    folders.WriteFile(QStringLiteral("data/Temp/a.tmp"), "x");
    folders.WriteFile(QStringLiteral("data/tmp/deep/er/b.tmp"), "x");
    for (const char *name : {"update.inf", "UpdateF.inf", "UpdateH.inf", "test.txt", "Formate.inf"})
        folders.WriteFile(QStringLiteral("data/net/") + QLatin1String(name), "x");
    folders.WriteFile(QStringLiteral("data/tmp/btn1.bmp"), "x");
    folders.WriteFile(QStringLiteral("data/Orders/OS1.inf"), "x");
    // Read-only files and a read-only folder.
    QFile::setPermissions(data + "PCSFiles/order/1.jpg", QFile::ReadOwner);
    // Read and execute only: the folder stays listable, but its entries cannot be removed as it
    // stands, and the test still expects tmp to be gone.
    QFile::setPermissions(data + "tmp/deep/er", QFile::ReadOwner | QFile::ExeOwner);
    // A link out of a scratch folder: removed as a link, the target stays.
    folders.WriteFile(QStringLiteral("keep/precious.jpg"), "x");
    QFile::link(folders.Root() + "/keep", data + "Temp/link");

    EXPECT_EQ(CloseCleanup(), QStringList());
    // "Tmp" and "tmp" are one folder: working copies and saved-order scratch files go as well.
    for (const char *gone : {"PCSFiles", "Temp", "tmp", "net/update.inf", "net/UpdateF.inf", "net/UpdateH.inf",
                             "net/test.txt"})
        EXPECT_FALSE(QFileInfo::exists(data + QLatin1String(gone))) << gone;
    // Formate.inf and files in Orders lie outside the scratch set and must survive.
    for (const char *kept : {"net/Formate.inf", "Orders/OS1.inf"})
        EXPECT_TRUE(QFileInfo::exists(data + QLatin1String(kept))) << kept;
    EXPECT_TRUE(QFileInfo::exists(folders.Root() + "/keep/precious.jpg"));
}

TEST(ShutdownCleanup, NothingThereCreatesNothing)
{
    TTestFolders folders;
    EXPECT_EQ(CloseCleanup(), QStringList());
    EXPECT_TRUE(QDir(folders.DataFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
