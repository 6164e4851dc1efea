/*
 * Exercises TDLayoutEditor on a hand-built 10 × 10 template whose editable picture areas lie two
 * on page 1 and one on page 2, with a 300 × 200 red and a 100 × 100 blue picture in its pool.
 * Drops are simulated as a drag-enter followed by a drop of file URLs at an area's centre. Results
 * are read from the editor's working copy (crop rects, rotation, stacking order) and from pixels
 * grabbed off the page view. A separate table test writes a language file and checks the labels of
 * the views for several layout types.
 */
#include "ui/ULayoutEditor.h"

#include "frame/LanguageManager.h"
#include "images/UImageLibrary.h"
#include "TestFolders.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QString Picture(const QString &path, int w, int h, const QColor &colour)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    image.save(path);
    return path;
}

// Share of pixels in the rectangle, edges included, that are strongly red; an empty rectangle
// gives 0 instead of dividing by zero.
double RedShare(const QImage &image, const QRect &rect)
{
    int hits = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x, ++all) {
            const QColor c = image.pixelColor(x, y);
            hits += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    return all ? double(hits) / all : 0;
}

class LayoutEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The image library is initialised before the editor opens and loads the pool pictures.
        TImageLibrary::Initialise();
        m_layout.PageSize = QSizeF(10, 10);
        // Area 0 is 6 × 4, the same 3:2 shape as the 300 × 200 red picture, so a drop there crops
        // nothing.
        Add(1, 1, 1, 6, 4);
        Add(1, 1, 6, 4, 3);
        Add(2, 1, 1, 8, 8);
        m_red = Picture(m_folders.Root() + QStringLiteral("/red.png"), 300, 200, Qt::red);
        m_blue = Picture(m_folders.Root() + QStringLiteral("/blue.png"), 100, 100, Qt::blue);
        m_editor.resize(900, 700);
        // The editor works on its own copy of m_layout (Work()), which the cancel test relies on.
        m_editor.Open(m_layout, {m_red, m_blue});
        m_editor.show();
        // Events are processed so the page view has its final geometry before any AreaRect is
        // used.
        QApplication::processEvents();
    }
    void Add(int page, double left, double top, double width, double height)
    {
        auto a = std::make_unique<TPATemplateArea>();
        a->Kind = TAreaKind::Picture;
        a->Editable = true;
        a->Page = page;
        a->Left = left;
        a->Top = top;
        a->Width = width;
        a->Height = height;
        // The ID is the area's index when added, so the stacking test can see where an area has
        // moved.
        a->ID = QString::number(m_layout.Areas.size());
        m_layout.Areas.push_back(std::move(a));
    }
    // Reads the editor's working copy, not m_layout.
    TPATemplateArea &Area(int i) { return *m_editor.Work().Areas[i]; }
    // Drops the files on the page view at the centre of the area, as a drag from the pool would.
    void DropOn(const TPATemplateArea &area, const QStringList &paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls.append(QUrl::fromLocalFile(p));
        data.setUrls(urls);
        TLayoutPageView *view = m_editor.PageView();
        const QPointF at = view->AreaRect(area).center();
        // The drop goes to the widget that accepted the drag's entry.
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
    }

    // Members are destroyed in reverse order, so the editor goes before the layout and before the
    // folder that holds its pictures.
    TTestFolders m_folders;
    TPATemplate m_layout;
    TDLayoutEditor m_editor;
    QString m_red, m_blue;
};

} // namespace

TEST_F(LayoutEditorTest, DroppedPictureFillsItsAreaOnThePage)
{
    // Two pages in the template give the label "Page 1/2".
    EXPECT_EQ(m_editor.PageLabel(), QStringLiteral("Page 1/2"));
    // Two files in one drop are refused, and a message says why.
    DropOn(Area(0), {m_red, m_blue});
    EXPECT_FALSE(Area(0).HasPicture()) << "only one picture at a time";
    EXPECT_FALSE(m_editor.LastMessage().isEmpty());

    DropOn(Area(0), {m_red});
    ASSERT_TRUE(Area(0).HasPicture());
    // The area has the picture's shape, so the crop is the whole 300 × 200 picture.
    EXPECT_EQ(Area(0).CropRect(), QRect(0, 0, 300, 200));
    EXPECT_TRUE(m_editor.Work().Modified);
    EXPECT_EQ(m_editor.PageView()->SelectedArea(), &Area(0));
    EXPECT_FALSE(Area(1).HasPicture());

    const QImage shown = m_editor.PageView()->grab().toImage();
    // Inset by 3 pixels so the area's edge pixels do not count toward the red share.
    const QRect r = m_editor.PageView()->AreaRect(Area(0)).adjusted(3, 3, -3, -3);
    EXPECT_GT(RedShare(shown, r), 0.95);
    // The other area on the page stays empty: under 1 % red.
    EXPECT_LT(RedShare(shown, m_editor.PageView()->AreaRect(Area(1))), 0.01);

    m_editor.NextPage();
    EXPECT_EQ(m_editor.PageLabel(), QStringLiteral("Page 2/2"));
    // Area 2 belongs to page 2, so it takes a drop only once that page is shown.
    DropOn(Area(2), {m_blue});
    EXPECT_TRUE(Area(2).HasPicture());
}

TEST_F(LayoutEditorTest, MoveAndZoomKeepTheCropInsideThePicture)
{
    DropOn(Area(0), {m_red}); // 300 × 200 in a 6 × 4 area: the whole picture
    EXPECT_FALSE(m_editor.MovePicture(TDLayoutEditor::Left)) << "already at the edge";
    ASSERT_TRUE(m_editor.MovePicture(TDLayoutEditor::In));
    // Step 6 (the least step 5, made even), 6 / 1.5 = 4 in height, keeping the centre.
    EXPECT_EQ(Area(0).CropRect(), QRect(3, 2, 294, 196));
    ASSERT_TRUE(m_editor.MovePicture(TDLayoutEditor::Right));
    // 300 − 294 = 6 is the largest left edge, so a move to the right stops there.
    EXPECT_EQ(Area(0).CropRect().left(), 6) << "at most the picture's width less the crop's";
    ASSERT_TRUE(m_editor.MovePicture(TDLayoutEditor::Left));
    EXPECT_EQ(Area(0).CropRect().left(), 0);
    ASSERT_TRUE(m_editor.MovePicture(TDLayoutEditor::Out));
    // Zooming out once returns to the whole picture.
    EXPECT_EQ(Area(0).CropRect(), QRect(0, 0, 300, 200));

    int steps = 0;
    // Zooming in must stop by itself (MovePicture returns false) well before 1000 steps, with the
    // crop still at least 3 × 3 and centred.
    while (m_editor.MovePicture(TDLayoutEditor::In) && steps < 1000)
        ++steps;
    EXPECT_LT(steps, 1000);
    EXPECT_GE(Area(0).CropRect().width(), 3);
    EXPECT_GE(Area(0).CropRect().height(), 3);
    const QRect zoomed = Area(0).CropRect();
    EXPECT_NEAR(zoomed.center().x(), 150, 3);
    EXPECT_NEAR(zoomed.center().y(), 100, 3);
}

TEST_F(LayoutEditorTest, TurnClearUndoAndCancel)
{
    DropOn(Area(0), {m_red});
    ASSERT_TRUE(Area(0).HasPicture());
    // Turning makes the picture 200 × 300.
    m_editor.TurnPicture(false);
    EXPECT_EQ(Area(0).Picture->Rotation(), 90);
    // Trace: the width 200 fits, and the height is 200 × 4 / 6 = 133; the top is (300 − 133) / 2 =
    // 83.5, truncated to 83.
    EXPECT_EQ(Area(0).CropRect(), QRect(0, 83, 200, 133)) << "largest centred part in the area's shape";
    ASSERT_TRUE(m_editor.Undo());
    EXPECT_EQ(Area(0).Picture->Rotation(), 0);
    EXPECT_FALSE(m_editor.Undo()) << "one step back";

    // ClearContent acts on the selected area, so area 0 is selected first.
    m_editor.PageView()->Select(&Area(0));
    m_editor.ClearContent();
    EXPECT_FALSE(Area(0).HasPicture());

    // Rejecting drops the working copy's changes, and the template handed to Open never saw the
    // drop.
    m_editor.reject();
    EXPECT_FALSE(m_editor.Work().Modified);
    EXPECT_FALSE(m_layout.Areas[0]->HasPicture()) << "the editor works on a copy";
}

TEST_F(LayoutEditorTest, StackingOrderChangesWithinThePage)
{
    m_editor.PageView()->Select(&Area(0));
    // Bringing area 0 to the front puts it last among page 1's areas, index 1; area 2 of page 2
    // keeps index 2.
    m_editor.BringToFront();
    EXPECT_EQ(m_editor.Work().Areas[1]->ID, QStringLiteral("0"));
    EXPECT_EQ(m_editor.Work().Areas[2]->ID, QStringLiteral("2")) << "areas of other pages stay";
    m_editor.SendToBack();
    EXPECT_EQ(m_editor.Work().Areas[0]->ID, QStringLiteral("0"));
}

// A folded card shows its outside and its inside as spreads of two real pages; a book with a cover
// shows the cover, then double pages between a single first and last page.
TEST(LayoutEditorPages, SpreadsAreLabelledWithTheirRealPages)
{
    TTestFolders folders;
    // Keys 6070 to 6074 carry the label patterns with their placeholders; ResetLanguages reloads
    // them here and is called again at the end so later tests do not see them.
    folders.WriteFile(QStringLiteral("install/lang.def"),
                      "6070=Seite $CURRENTPAGE von $TOTALPAGES\r\n6071=Seiten $LEFTPAGE-$RIGHTPAGE von $TOTALPAGES\r\n"
                      "6072=Umschlag\r\n6073=Doppelseite $LEFTPAGE-$RIGHTPAGE von $TOTALPAGES\r\n"
                      "6074=Einzelseite $CURRENTPAGE von $TOTALPAGES\r\n");
    ResetLanguages();
    const struct
    {
        // Views to step through, real pages per view, and the labels expected in view order.
        int layoutType, pages, realPagesOnPage;
        QStringList labels; // view 1, 2, ...
    } cases[] = {
        {0, 3, 0, {QStringLiteral("Seite 1 von 3"), QStringLiteral("Seite 2 von 3"), QStringLiteral("Seite 3 von 3")}},
        {0, 2, 2, {QStringLiteral("Seiten 1-2 von 4"), QStringLiteral("Seiten 3-4 von 4")}},
        {100, 5, 2,
         {QStringLiteral("Umschlag"), QStringLiteral("Einzelseite 1 von 6"), QStringLiteral("Doppelseite 2-3 von 6"),
          QStringLiteral("Doppelseite 4-5 von 6"), QStringLiteral("Einzelseite 6 von 6")}},
        {110, 3, 2, {QStringLiteral("Umschlag"), QStringLiteral("Einzelseite 1 von 2"), QStringLiteral("Einzelseite 2 von 2")}},
    };
    for (const auto &c : cases) {
        TPATemplate layout;
        layout.PageSize = QSizeF(20, 10);
        layout.LayoutType = c.layoutType;
        layout.RealPagesOnPage = c.realPagesOnPage;
        // One page frame per view; the frames are what give the template its views.
        for (int page = 1; page <= c.pages; ++page) {
            auto frame = std::make_unique<TPATemplateArea>();
            frame->Kind = TAreaKind::PageFrame;
            frame->Page = page;
            layout.Areas.push_back(std::move(frame));
        }
        TDLayoutEditor editor;
        editor.Open(layout, {});
        QStringList labels;
        // NextPage runs after each label is read, so exactly c.pages labels are gathered. Example:
        // type 100 with five views gives cover, single 1, doubles 2–3 and 4–5, single 6.
        for (int view = 1; view <= c.pages; ++view, editor.NextPage())
            labels << editor.PageLabel();
        EXPECT_EQ(labels, c.labels) << "layout type " << c.layoutType << ", " << c.pages << " pages";
    }
    ResetLanguages();
}
