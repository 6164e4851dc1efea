/*
 * Tests the picture pool model: the count-text formatter, the grid arrangement function, and how
 * the model drags, selects, removes and switches views. The fixture resets the shared picture
 * directory before and after each test. Add writes solid red JPEGs into a temporary folder and
 * adds them to the model. Order reads the display names back so list order can be compared.
 */
#include "images_support.h"

#include "TestFolders.h"
#include "images/UImagePoolModel.h"
#include "images/UImagesHost.h"

#include <gtest/gtest.h>

namespace {

// $COUNT and $SELECTED are replaced in any letter case with the two numbers (7 and 2). "abc"
// passes through unchanged, while texts of two characters or fewer come back empty.
TEST(ImagePoolCounts, PlaceholdersInAnyCaseAndShortTexts)
{
    struct TCase
    {
        const char *Text;
        const char *Expected;
    } cases[] = {
        {"$COUNT Bilder, $SELECTED markiert", "7 Bilder, 2 markiert"},
        {"$count / $Selected / $CoUnT", "7 / 2 / 7"},
        {"abc", "abc"},
        {"ab", ""},
        {"", ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TImagePoolModel::CountText(QString::fromUtf8(c.Text), 7, 2), QString::fromUtf8(c.Expected))
            << c.Text;
}

TEST(ImagePoolArrange, ColumnsByMode)
{
    const QSize item(80, 80);
    // Cells of 85 × 85: a 300-wide client holds 3 columns.
    auto columnsOf = [](const QList<QPoint> &p) {
        // Counts the leading positions that lie on row y == 0, which is the number of columns the
        // arrangement used.
        int columns = 0;
        while (columns < p.size() && p[columns].y() == 0)
            ++columns;
        return columns;
    };
    // Mode 0 wraps at the client width: 300 / 85 leaves 3 whole columns.
    EXPECT_EQ(columnsOf(ArrangePositions(7, item, QSize(300, 100), 0, 5, 5)), 3);
    // Index 4 is the second column of the second row, so it sits one cell right and one cell down:
    // (85, 85).
    EXPECT_EQ(ArrangePositions(7, item, QSize(300, 100), 0, 5, 5)[4], QPoint(85, 85));
    // Mode 1 keeps all 7 items in one row even though the client is only 300 wide.
    EXPECT_EQ(columnsOf(ArrangePositions(7, item, QSize(300, 400), 1, 5, 5)), 7);
    // Mode 11: one row unless the client is more than 1.5 cells high.
    EXPECT_EQ(columnsOf(ArrangePositions(7, item, QSize(300, 127), 11, 5, 5)), 7);
    // Half of 85 added to 85 gives 127.5, so a client 127 high stays one row and 128 falls back to
    // wrapping at 3 columns.
    EXPECT_EQ(columnsOf(ArrangePositions(7, item, QSize(300, 128), 11, 5, 5)), 3);
    // A client narrower than one cell still yields one column rather than zero.
    EXPECT_EQ(columnsOf(ArrangePositions(3, item, QSize(10, 400), 0, 5, 5)), 1);
    // Mode 5 stacks the items in a single column even though 3 columns would fit.
    EXPECT_EQ(columnsOf(ArrangePositions(3, item, QSize(300, 400), 5, 5, 5)), 1);
    // Zero items give an empty position list.
    EXPECT_TRUE(ArrangePositions(0, item, QSize(300, 400), 0, 5, 5).isEmpty());
}

class PoolModelTest : public ::testing::Test
{
protected:
    void SetUp() override { ResetImageDirectory(); }
    void TearDown() override { ResetImageDirectory(); }

    // Picture i is 10 + i pixels wide, so PixelWidth tells the pictures apart. Paths are returned
    // in the order they were added.
    QStringList Add(int n)
    {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            paths << WriteBytes(m_folders.Root() + QStringLiteral("/p%1.jpg").arg(i), SolidJpeg(10 + i, 10, Qt::red));
            m_pool.AddPicture(paths.last(), false);
        }
        return paths;
    }
    QStringList Order(const TImagePoolModel &pool) const
    {
        QStringList names;
        for (const auto &e : pool.Entries(false))
            names << e->DisplayName;
        return names;
    }

    TTestFolders m_folders;
    TImagePoolModel m_pool;
};

// After the move, p1 and p3 lead in their old relative order and stay selected at indexes 0 and 1.
// TakeDragEntries hands out the dragged entries only once.
TEST_F(PoolModelTest, DraggedPicturesMoveBeforeTheTargetInOrder)
{
    Add(5); // p0 .. p4
    m_pool.ClearSelection();
    m_pool.SetSelected(1, true);
    m_pool.SetSelected(3, true);
    const auto dragged = m_pool.PrepareDrag();
    ASSERT_EQ(dragged.size(), 2);
    EXPECT_EQ(dragged[0]->DragItem, 1);
    const auto target = m_pool.EntryAt(0);
    m_pool.MoveEntriesBefore(m_pool.TakeDragEntries(), target);
    EXPECT_EQ(Order(m_pool), QStringList({"p1.jpg", "p3.jpg", "p0.jpg", "p2.jpg", "p4.jpg"}));
    EXPECT_EQ(m_pool.SelectedIndexes(), QList<int>({0, 1}));
    EXPECT_TRUE(m_pool.TakeDragEntries().isEmpty());

    // Taking p1 out of index 0 shifts p4 down to index 3, so p1 lands at index 3, just before p4.
    m_pool.MoveEntriesBefore({m_pool.EntryAt(0)}, m_pool.EntryAt(4));
    EXPECT_EQ(Order(m_pool), QStringList({"p3.jpg", "p0.jpg", "p2.jpg", "p1.jpg", "p4.jpg"}));
}

// Removing p0 and p2 leaves p1 and p3 and emits CountsChanged. FindOrAddPicture finds a removed
// path without putting it back in the list, so Count stays 2.
TEST_F(PoolModelTest, RemoveFindAndViewModes)
{
    const QStringList paths = Add(4);
    int counts = 0;
    QObject::connect(&m_pool, &TImagePoolModel::CountsChanged, [&](int, int) { ++counts; });
    m_pool.ClearSelection();
    m_pool.SetSelected(0, true);
    m_pool.SetSelected(2, true);
    m_pool.RemoveSelected();
    EXPECT_EQ(Order(m_pool), QStringList({"p1.jpg", "p3.jpg"}));
    EXPECT_GT(counts, 0);
    // Removed pictures are still known to the picture directory.
    EXPECT_EQ(m_pool.FindOrAddPicture(paths[0])->Path, paths[0]);
    EXPECT_EQ(m_pool.Count(), 2);
    EXPECT_EQ(m_pool.FindOrAddPicture(paths[3])->ListIndex, 1);
    m_pool.RemovePicture(paths[3]);
    EXPECT_EQ(Order(m_pool), QStringList({"p1.jpg"}));
    // The thumbnail has the 70 × 70 pool cell size. PixelWidth is 11 because p1 was written 10 + 1
    // wide.
    EXPECT_EQ(m_pool.ThumbnailBitmap(m_pool.EntryAt(0)->ImageIndex).size(), QSize(70, 70));
    EXPECT_EQ(m_pool.EntryAt(0)->PixelWidth, 11);

    TImagePoolList layoutPictures;
    TImagePoolEntry e(paths[2]);
    layoutPictures.Add(e, QImage(70, 70, QImage::Format_RGB32));
    layoutPictures.Add(e, QImage()); // listed once
    // The secondary model reads entries from the main pool in view mode 1 and from the layout list
    // in mode 2. The same entry added twice to the layout list appears once, with a single
    // thumbnail.
    TImagePoolModel secondary;
    secondary.SetSourcePool(&m_pool);
    secondary.SetLayoutPictures(&layoutPictures);
    secondary.ShowAllPictures();
    EXPECT_EQ(secondary.ViewMode(), 1);
    EXPECT_EQ(Order(secondary), QStringList({"p1.jpg"}));
    secondary.ShowLayoutPictures();
    EXPECT_EQ(secondary.ViewMode(), 2);
    EXPECT_EQ(Order(secondary), QStringList({"p2.jpg"}));
    EXPECT_EQ(secondary.Thumbnails().Count(), 1);
}

} // namespace
