/*
 * Tests the picture pool widget at 300x100: item layout, count labels, context menus, keyboard and
 * drag reordering, and the skin's item pictures. The fixture swaps the host's text lookup, so
 * every text number reads as "T" plus the number, except 1710, which is a count template. It
 * resets the image directory and host around each test. Pictures are small red JPEGs in the test
 * folder, added to the pool one by one.
 */
#include "TestFolders.h"
#include "images/UImagesHost.h"
#include "ui/ImagePool.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Saves a w by h red JPEG, creating its folder first, and returns path so that calls can feed a
// list directly.
QString WriteJpeg(const QString &path, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    QDir().mkpath(QFileInfo(path).absolutePath());
    image.save(path, "JPEG");
    return path;
}

// Only visible entries are taken, with "-" for a separator, so hidden menu entries do not enter
// the comparisons.
QStringList VisibleCaptions(QMenu *menu)
{
    QStringList captions;
    for (QAction *a : menu->actions())
        if (a->isVisible())
            captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return captions;
}

class ImagePoolWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 1710 gets the $Count and $SELECTED placeholders so the count label's substitution can be
        // checked; any other number becomes "T" plus the number.
        ImagesHost().Text = [](int n) {
            if (n == 1710)
                return QStringLiteral("$Count pictures, $SELECTED selected");
            return QStringLiteral("T%1").arg(n);
        };
        ResetImageDirectory();
        m_pool = std::make_unique<TImagePool>();
        m_pool->resize(300, 100);
        m_pool->show();
    }
    void TearDown() override
    {
        m_pool.reset();
        ResetImageDirectory();
        ResetImagesHost();
    }

    QStringList AddPictures(int n)
    {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            // Width 30+i gives each picture its own size; p1.jpg is 31x20, which the item menu
            // shows.
            paths << WriteJpeg(m_folders.Root() + QStringLiteral("/p%1.jpg").arg(i), 30 + i, 20);
            m_pool->AddPicture(paths.last(), true);
        }
        return paths;
    }
    QStringList Names() const
    {
        QStringList names;
        for (const auto &e : m_pool->Model().Entries(false))
            names << e->DisplayName;
        return names;
    }

    TTestFolders m_folders;
    std::unique_ptr<TImagePool> m_pool;
};

TEST_F(ImagePoolWidgetTest, EmptyHintThenArrangedItems)
{
    EXPECT_EQ(m_pool->EmptyHint, "T6001");
    const QImage empty = m_pool->grab().toImage();
    AddPictures(5);
    QApplication::processEvents();
    // 100 high: not more than one and a half cells, so one row (mode 11).
    EXPECT_EQ(m_pool->visualRect(m_pool->Model().index(4)).topLeft(), QPoint(4 * 85, 0));
    m_pool->resize(300, 300);
    m_pool->grab(); // the pool arranges itself when it paints at a new size
    // At 300 wide three cells fit a row (4 x 85 = 340 would not), so item 4 is second in the
    // second row, at (85, 85).
    EXPECT_EQ(m_pool->visualRect(m_pool->Model().index(4)).topLeft(), QPoint(85, 85));
    EXPECT_NE(m_pool->grab().toImage(), empty);
}

TEST_F(ImagePoolWidgetTest, CountLabelsFollowItemsAndSelection)
{
    QLabel label;
    // Registering the same label twice must still give one correctly filled text.
    m_pool->RegisterCountLabel(&label);
    m_pool->RegisterCountLabel(&label);
    int skinCalls = 0;
    // CountsToSkin is called on count changes as well as the label.
    m_pool->CountsToSkin = [&](int, int) { ++skinCalls; };
    AddPictures(3);
    EXPECT_EQ(label.text(), "3 pictures, 3 selected");
    m_pool->ClearSelection();
    EXPECT_EQ(label.text(), "3 pictures, 0 selected");
    m_pool->Model().SetSelected(1, true);
    EXPECT_EQ(label.text(), "3 pictures, 1 selected");
    EXPECT_GT(skinCalls, 0);
}

TEST_F(ImagePoolWidgetTest, ItemMenuShowsNameAndSizeForOnePicture)
{
    AddPictures(2);
    m_pool->ClearSelection();
    m_pool->Model().SetSelected(1, true);
    // With exactly one picture selected, the menu shows that picture's name and size. With all
    // selected those entries are hidden, and index -1 gives no menu.
    QMenu *menu = m_pool->PrepareContextMenu(1);
    ASSERT_EQ(menu, m_pool->ItemMenu());
    // No Exif in these pictures: the information entry stays hidden.
    EXPECT_EQ(VisibleCaptions(menu), QStringList({"T6011", "-", "T70 p1.jpg", "T71 31x20", "-", "T22251"}));
    m_pool->SelectAll();
    EXPECT_EQ(VisibleCaptions(m_pool->PrepareContextMenu(0)), QStringList({"T6011", "-", "T22251"}));
    EXPECT_EQ(m_pool->PrepareContextMenu(-1), nullptr);

    // ViewModeMenuStyle makes the pool return its view-mode menu instead of the item menu.
    m_pool->ViewModeMenuStyle = true;
    QMenu *view = m_pool->PrepareContextMenu(0);
    ASSERT_EQ(view, m_pool->ViewModeMenu());
    EXPECT_FALSE(view->actions().first()->isEnabled()); // remove only in view mode 2
}

TEST_F(ImagePoolWidgetTest, KeyboardAndDragReorder)
{
    AddPictures(4);
    m_pool->ClearSelection();
    // Ctrl+A sent as a key event selects all four pictures.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(m_pool.get(), &selectAll);
    EXPECT_EQ(m_pool->Model().SelectedCount(), 4);

    m_pool->ClearSelection();
    m_pool->Model().SetSelected(2, true);
    m_pool->Model().SetSelected(3, true);
    // PrepareDrag takes the selected pictures as the dragged ones before the drop; a drag reorder
    // leaves ArrangeMode at 0.
    m_pool->Model().PrepareDrag();
    // Dropped on the first item: the two dragged pictures move before it, in their order.
    m_pool->DropDraggedAt(m_pool->visualRect(m_pool->Model().index(0)).center());
    EXPECT_EQ(Names(), QStringList({"p2.jpg", "p3.jpg", "p0.jpg", "p1.jpg"}));
    EXPECT_EQ(m_pool->ArrangeMode, 0);

    m_pool->ClearSelection();
    m_pool->Model().SetSelected(0, true);
    // Delete removes only the selected picture, here the first one, p2.jpg.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(m_pool.get(), &del);
    EXPECT_EQ(Names(), QStringList({"p3.jpg", "p0.jpg", "p1.jpg"}));
}

TEST_F(ImagePoolWidgetTest, SkinItemPicturesNeedBoth)
{
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    // Only ip1 is found, so the load fails and the pool keeps no item pictures; with both found it
    // succeeds.
    EXPECT_FALSE(m_pool->LoadItemPictures(
        [&](const QString &name) { return name == "img/ip1.bmp" ? bmp : QByteArray(); }, "img/ip1.bmp",
        "img/ip2.bmp"));
    EXPECT_FALSE(m_pool->HasItemPictures());
    EXPECT_TRUE(m_pool->LoadItemPictures([&](const QString &) { return bmp; }, "img/ip1.bmp", "img/ip2.bmp"));
    EXPECT_TRUE(m_pool->HasItemPictures());
    // After the successful load, the data folder's tmp holds three files.
    EXPECT_EQ(QDir(m_folders.DataFolder() + "tmp").entryList(QDir::Files).size(), 3);
}

} // namespace
