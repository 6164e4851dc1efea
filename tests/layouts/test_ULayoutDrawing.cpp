/*
 * Tests drawing one page of a layout with a QPainter: the background colour, picture fitting,
 * clipping, crop, turning, key colour and masks, tiled backgrounds, text shortening and wrapping,
 * shapes, and RenderPage at a resolution. The fixture holds a 10 × 10 cm layout. Add and
 * AddPicture append areas, and Draw renders page 1 into a 200 × 200 black image, so one centimetre
 * is 20 pixels. Results are judged with ColourShare over pixel rectangles, so small differences at
 * smoothed edges don't matter.
 */
#include "layouts/ULayoutDrawing.h"

#include "images/UImageLibrary.h"
#include "layouts_support.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class LayoutDrawingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TImageLibrary::Initialise();
        m_layout.PageSize = QSizeF(10, 10);
    }
    QString Path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // The returned reference points at the area owned by the unique_ptr, so it survives later
    // push_backs but not Areas.clear().
    TPATemplateArea &Add(TAreaKind kind, double left, double top, double width, double height)
    {
        auto a = std::make_unique<TPATemplateArea>();
        a->Kind = kind;
        a->Left = left;
        a->Top = top;
        a->Width = width;
        a->Height = height;
        m_layout.Areas.push_back(std::move(a));
        return *m_layout.Areas.back();
    }
    TPATemplateArea &AddPicture(double left, double top, double width, double height, const QString &file)
    {
        TPATemplateArea &a = Add(TAreaKind::Picture, left, top, width, height);
        a.Picture = std::make_unique<TPImage>(file);
        a.CropWidth = -1;
        return a;
    }
    // The page drawn at 20 pixels per centimetre (200 × 200).
    QImage Draw(const TLayoutDrawOptions &options = {})
    {
        QImage image(200, 200, QImage::Format_RGB888);
        // The black fill shows every pixel the page draw left untouched.
        image.fill(Qt::black);
        QPainter p(&image);
        DrawPage(m_layout, 1, p, image.rect(), TPADrawMode::dmNormal, options);
        return image;
    }
    QTemporaryDir m_dir;
    TPATemplate m_layout;
};

} // namespace

TEST_F(LayoutDrawingTest, PageWithoutBackgroundTakesTheLayoutColour)
{
    // Tolerance 0 demands the exact colour on every pixel.
    EXPECT_DOUBLE_EQ(ColourShare(Draw(), QRect(0, 0, 200, 200), Qt::white, 0), 1.0);
    m_layout.BgColor = 255; // red in the low byte
    EXPECT_DOUBLE_EQ(ColourShare(Draw(), QRect(0, 0, 200, 200), Qt::red, 0), 1.0);
    // A background area covering the whole page replaces the layout colour.
    TPATemplateArea &back = Add(TAreaKind::Background, 0, 0, 10, 10);
    back.Color = LayoutColorValue(Qt::blue);
    EXPECT_DOUBLE_EQ(ColourShare(Draw(), QRect(0, 0, 200, 200), Qt::blue, 0), 1.0);
}

TEST_F(LayoutDrawingTest, PictureLandsInItsRectangleFittedAndClipped)
{
    const struct
    {
        const char *name;
        QSize picture;
        QRect inside; // where the picture must be (page pixels)
        QRect page;   // where the page must show
    } cases[] = {
        {"square", {50, 50}, {42, 42, 76, 76}, {0, 0, 38, 200}},
        // 3 : 2 in a square area: see-through bands above and below.
        {"wide", {60, 40}, {42, 56, 76, 48}, {42, 40, 76, 12}},
        {"tall", {40, 60}, {56, 42, 48, 76}, {40, 42, 12, 76}},
    };
    // The 4 × 4 cm area spans pixels 40 to 120. A 60 × 40 picture fitted to 80 pixels wide is 53⅓
    // high and centred, covering y ≈ 53 to 107, so the band y 40 to 52 shows the white page. The
    // checked rects stay a couple of pixels from each edge.
    for (const auto &c : cases) {
        m_layout.Areas.clear();
        AddPicture(2, 2, 4, 4, WritePicture(Path(QStringLiteral("%1.png").arg(c.name)), c.picture.width(),
                                            c.picture.height(), Qt::red));
        const QImage image = Draw();
        EXPECT_GT(ColourShare(image, c.inside, Qt::red), 0.98) << c.name;
        EXPECT_GT(ColourShare(image, c.page, Qt::white), 0.98) << c.name;
        // Nothing red may appear right of the area.
        EXPECT_EQ(ColourShare(image, QRect(121, 0, 79, 200), Qt::red), 0) << c.name;
    }

    // Partly off the page: nothing is drawn outside the page's target.
    m_layout.Areas.clear();
    // The 6 cm area starts at 8 cm, so on the 200-pixel target at (50, 50) it begins at 210 and
    // must stop at the target edge 250; the black margin beyond stays black.
    AddPicture(8, 8, 6, 6, WritePicture(Path("big.png"), 50, 50, Qt::red));
    QImage image(300, 300, QImage::Format_RGB888);
    image.fill(Qt::black);
    QPainter p(&image);
    DrawPage(m_layout, 1, p, QRect(50, 50, 200, 200), TPADrawMode::dmNormal);
    p.end();
    EXPECT_GT(ColourShare(image, QRect(215, 215, 34, 34), Qt::red), 0.98);
    EXPECT_DOUBLE_EQ(ColourShare(image, QRect(251, 0, 49, 300), Qt::black, 0), 1.0);
    EXPECT_DOUBLE_EQ(ColourShare(image, QRect(0, 251, 300, 49), Qt::black, 0), 1.0);
}

TEST_F(LayoutDrawingTest, CropSelectsThePartOfThePictureShown)
{
    TPATemplateArea &a = AddPicture(0, 0, 5, 10, WritePicture(Path("split.png"), 100, 100, Qt::red, Qt::blue));
    // The 5 × 10 cm area is 100 × 200 pixels, and the checked rect leaves 2 pixels at each edge.
    a.SetCrop(QRect(50, 0, 50, 100)); // the blue half only
    const QImage image = Draw();
    EXPECT_GT(ColourShare(image, QRect(2, 2, 96, 196), Qt::blue), 0.98);
}

TEST_F(LayoutDrawingTest, AngleTurnsPicturesCounterClockwise)
{
    // Red left, blue right; turned counter-clockwise by 90 degrees red comes to the bottom.
    TPATemplateArea &a = AddPicture(2, 2, 6, 6, WritePicture(Path("split.png"), 100, 100, Qt::red, Qt::blue));
    a.Angle = 90;
    const QImage image = Draw();
    // The 6 cm area spans pixels 40 to 160, so its lower half is y 100 to 160.
    EXPECT_GT(ColourShare(image, QRect(50, 110, 100, 45), Qt::red), 0.95);
    EXPECT_GT(ColourShare(image, QRect(50, 45, 100, 45), Qt::blue), 0.95);

    // The picture's own rotation turns it the other way round (clockwise, as stored in files).
    a.Angle = 0;
    // The picture's own rotation of 90 moves the red left half to the top instead.
    a.Picture->SetRotation(90);
    const QImage turned = Draw();
    EXPECT_GT(ColourShare(turned, QRect(50, 45, 100, 45), Qt::red), 0.95);
}

TEST_F(LayoutDrawingTest, TransparentColourAndMaskShowThePageBeneath)
{
    m_layout.BgColor = LayoutColorValue(Qt::yellow);
    // The left half of key.png is expected to vanish and show the yellow page, though this test
    // sets no TransparentColor.
    TPATemplateArea &keyed =
        AddPicture(0, 0, 5, 5, WritePicture(Path("key.png"), 50, 50, QColor(0, 254, 0), Qt::red));
    (void)keyed;
    TPATemplateArea &masked = AddPicture(5, 5, 5, 5, WritePicture(Path("m.png"), 50, 50, Qt::blue));
    // Where the mask is black the page shows; where it is white, the picture does.
    masked.Mask = std::make_unique<TPImage>(WritePicture(Path("mask.png"), 50, 50, Qt::black, Qt::white));
    const QImage image = Draw();
    EXPECT_GT(ColourShare(image, QRect(5, 5, 40, 90), Qt::yellow), 0.98) << "keyed-out colour";
    EXPECT_GT(ColourShare(image, QRect(55, 5, 40, 90), Qt::red), 0.98);
    EXPECT_GT(ColourShare(image, QRect(105, 105, 40, 90), Qt::yellow), 0.98) << "black mask";
    EXPECT_GT(ColourShare(image, QRect(155, 105, 40, 90), Qt::blue), 0.98) << "white mask";
}

TEST_F(LayoutDrawingTest, TiledBackgroundRepeatsAtItsResolutionWithAtLeastOnePixelSteps)
{
    // 4 inches wide page at 96 dots per inch: a 96 pixel tile repeats every 96 pixels.
    m_layout.PageSize = QSizeF(4 * 2.54, 2.54);
    TPATemplateArea &back = Add(TAreaKind::Background, 0, 0, 4 * 2.54, 2.54);
    back.FrameRows = -2;
    back.Picture = std::make_unique<TPImage>(WritePicture(Path("tile.png"), 96, 96, Qt::red, Qt::blue));
    back.CropWidth = -1;
    // The 4 × 1 inch page fills 384 × 96 pixels, 96 per inch, so each 96-pixel tile should be red
    // in its left 48 pixels and blue in its right 48.
    QImage image(384, 96, QImage::Format_RGB888);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        DrawPage(m_layout, 1, p, image.rect(), TPADrawMode::dmQuality);
    }
    for (int tile = 0; tile < 4; ++tile) {
        EXPECT_GT(ColourShare(image, QRect(tile * 96 + 4, 10, 40, 60), Qt::red), 0.95) << tile;
        EXPECT_GT(ColourShare(image, QRect(tile * 96 + 52, 10, 40, 60), Qt::blue), 0.95) << tile;
    }

    // At 300 dots per inch on a tiny preview a tile would be far below one pixel; it is one.
    back.FrameRows = -1;
    back.Picture = std::make_unique<TPImage>(WritePicture(Path("dot.png"), 2, 2, Qt::red));
    // Here the page is drawn at 10 pixels per inch, so a 2-pixel tile at 300 dpi would be under
    // 0.07 pixels; row 0 is left out of the check.
    QImage small(40, 10, QImage::Format_RGB888);
    small.fill(Qt::black);
    {
        QPainter p(&small);
        DrawPage(m_layout, 1, p, small.rect(), TPADrawMode::dmThumbImage);
    }
    EXPECT_GT(ColourShare(small, QRect(0, 1, 40, 9), Qt::red), 0.95);
}

TEST_F(LayoutDrawingTest, TextIsShortenedToTheEmptyStringOrWrapped)
{
    // The field spans pixels 20 to 180, and forty W at size 36 cannot fit in it.
    TPATemplateArea &t = Add(TAreaKind::Text, 1, 1, 8, 8);
    t.Lines = {QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW")};
    t.FontSize = 36;
    t.FontColor = LayoutColorValue(Qt::black);
    m_layout.BgColor = LayoutColorValue(Qt::white);
    QImage image = Draw();
    // Drawing sets Overflow, and the text is still drawn.
    EXPECT_TRUE(t.Overflow);
    EXPECT_GT(ColourShare(image, QRect(20, 20, 160, 30), Qt::black, 60), 0.05) << "the first line is drawn";

    // A field narrower than one letter: shortening ends with nothing left.
    t.Width = 0.05;
    image = Draw();
    EXPECT_TRUE(t.Overflow);
    EXPECT_EQ(ColourShare(image, QRect(0, 0, 200, 200), Qt::black, 60), 0);

    // Wrapped instead: the words go on below, inside the field.
    t.Width = 8;
    t.Lines = {QStringLiteral("Ein Wort und noch ein Wort und noch mehr Worte")};
    TLayoutDrawOptions wrap;
    wrap.WrapText = true;
    image = Draw(wrap);
    EXPECT_GT(ColourShare(image, QRect(20, 60, 160, 30), Qt::black, 60), 0.01) << "a second line";
    // The wrapped text must stay inside the field's columns 20 to 180.
    EXPECT_EQ(ColourShare(image, QRect(0, 0, 19, 200), Qt::black, 60), 0);
    EXPECT_EQ(ColourShare(image, QRect(181, 0, 19, 200), Qt::black, 60), 0);
}

TEST_F(LayoutDrawingTest, ShapesCoverTheirArea)
{
    TPATemplateArea &r = Add(TAreaKind::Rectangle, 2, 2, 4, 4);
    r.BgColor = LayoutColorValue(Qt::blue);
    r.Color = LayoutColorValue(Qt::blue);
    r.LineWidth = 0.1;
    const QImage straight = Draw();
    r.Angle = 90; // an even square turned by 90 degrees covers the same pixels
    const QImage turned = Draw();
    EXPECT_EQ(straight, turned);
    EXPECT_GT(ColourShare(straight, QRect(42, 42, 76, 76), Qt::blue, 0), 0.99);

    m_layout.Areas.clear();
    TPATemplateArea &e = Add(TAreaKind::Ellipse, 0, 0, 10, 10);
    e.BgColor = LayoutColorValue(Qt::red);
    const QImage ellipse = Draw();
    // The ellipse fills the page: its centre is red and the corner square lies outside it.
    EXPECT_GT(ColourShare(ellipse, QRect(80, 80, 40, 40), Qt::red, 0), 0.99);
    EXPECT_EQ(ColourShare(ellipse, QRect(0, 0, 20, 20), Qt::red, 0), 0);

    m_layout.Areas.clear();
    // The area spans y 80 to 120 pixels, so the line should lie at y 100, 4 pixels thick for 0.2
    // cm.
    TPATemplateArea &l = Add(TAreaKind::Line, 0, 4, 10, 2);
    l.LineDirection = 3; // horizontal through the middle
    l.LineWidth = 0.2;
    l.Color = LayoutColorValue(Qt::black);
    const QImage line = Draw();
    EXPECT_GT(ColourShare(line, QRect(10, 99, 180, 2), Qt::black, 60), 0.9);
    EXPECT_EQ(ColourShare(line, QRect(0, 0, 200, 80), Qt::black, 60), 0);
}

TEST_F(LayoutDrawingTest, RenderPageDrawsEachPageAtTheResolution)
{
    AddPicture(1, 1, 8, 8, WritePicture(Path("p.png"), 40, 40, Qt::red));
    // A page frame on page 2 gives the layout a second page with no areas of its own.
    Add(TAreaKind::PageFrame, 0, 0, 0, 0).Page = 2;
    const QImage first = RenderPage(m_layout, 1, 50);
    // 10 cm at 50 dpi is 10 / 2.54 × 50 ≈ 196.9, rounded to 197.
    EXPECT_EQ(first.width(), 197); // 10 cm at 50 dpi
    EXPECT_GT(ColourShare(first, QRect(30, 30, 130, 130), Qt::red), 0.95);
    const QImage second = RenderPage(m_layout, 2, 20);
    ASSERT_FALSE(second.isNull());
    // At 20 dpi the same width is ≈ 78.7, rounded to 79.
    EXPECT_EQ(second.width(), 79); // 10 cm at 20 dpi
    EXPECT_EQ(ColourShare(second, second.rect(), Qt::red), 0); // the picture is on page 1
}
