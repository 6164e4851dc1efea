/*
 * Checks two parts of picture loading: turning a pipe-separated filter string into file dialog
 * filters, and the feedback the loader gives while it adds pictures. The second test writes eight
 * small JPEG files and adds one path that does not exist. The loader adds them to an image pool
 * owned by a main window. The model's rowsInserted handler cancels the progress window once three
 * pictures are in. ResetImageDirectory runs at the start and at the end so that no image directory
 * state carries into or out of the test.
 */
#include "TestFolders.h"
#include "images/UImagesHost.h"
#include "ui/ImagePool.h"
#include "ui/UPictureLoadFeedback.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(OpenPictureDialog, FilterBecomesFileDialogFilters)
{
    // Each "label|patterns" pair becomes "label (p1 p2)" and the pairs are joined with ";;"; a
    // label that already ends in its pattern list, such as "JPEG (*.jpg;*.jpeg)", gets only its
    // ";" replaced and no second list.
    EXPECT_EQ(TKivoOpenPictureDialog::DialogFilter("Pictures|*.jpg;*.jpeg;*.png|All files (*.*)|*.*|JPEG "
                                                   "(*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG (*.png)|*.png"),
              "Pictures (*.jpg *.jpeg *.png);;All files (*.*);;JPEG (*.jpg *.jpeg);;PNG (*.png)");
}

TEST(PictureLoadFeedback, ProgressWindowDisablesTheMainWindowAndCancels)
{
    TTestFolders folders;
    ResetImageDirectory();
    QWidget mainWindow;
    TImagePool pool(&mainWindow);
    TPictureLoadFeedback feedback(&mainWindow);
    QStringList messages;
    feedback.Message = [&](const QString &text) { messages << text; };
    TPictureLoader loader(&pool.Model(), feedback, nullptr);

    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        paths << folders.Root() + QStringLiteral("/p%1.jpg").arg(i);
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::blue);
        image.save(paths.last(), "JPEG");
    }
    bool sawDisabled = false;
    // rowsInserted fires while AddPictures is still running, which is the only time the main
    // window can be seen disabled.
    QObject::connect(&pool.Model(), &QAbstractItemModel::rowsInserted, [&] {
        sawDisabled = sawDisabled || !mainWindow.isEnabled();
        // Progress() is null when no progress window is open.
        if (pool.Model().Count() == 3 && feedback.Progress())
            feedback.Progress()->cancel();
    });
    // The missing file comes after the cancel point; the checks below show three pictures in and
    // no message.
    loader.AddPictures(paths + QStringList{folders.Root() + "/missing.jpg"});
    EXPECT_TRUE(sawDisabled);
    EXPECT_TRUE(mainWindow.isEnabled());
    // After the load the progress window is gone and the main window is enabled again.
    EXPECT_EQ(feedback.Progress(), nullptr);
    EXPECT_EQ(pool.Model().Count(), 3);
    EXPECT_TRUE(messages.isEmpty());
    ResetImageDirectory();
}

} // namespace
