/*
 * Checks the order-list thumbnail cell: the OrderCell geometry and text helpers against fixed
 * numbers, and TOrderCellPainter by counting pixel colours in painted cells. Painter tests create
 * lines in a TOrderList whose product lookup knows only a 9x13 print and a picset1 sheet with the
 * same size, and paint each line with PaintThumbnailCell onto a black image 20 pixels larger than
 * the cell. The bitmaps are synthetic: a solid kPicture rectangle in the top-left corner of a 100
 * x 100 image on the thumbnail background. So any background pixel in the result shows that the
 * painter copied more than the picture's part.
 */
#include "catalogue/UFormatSpecification.h"
#include "images/UThumbnailEngine.h"
#include "order/UOrderList.h"
#include "ui/UOrderCellPainter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include <functional>

#include <gtest/gtest.h>

namespace {

// The only colour the synthetic picture uses, so counting it counts picture pixels.
const QColor kPicture(200, 0, 0);

// An order-list bitmap as the imaging layer makes it: the picture (pictureSize) in the top-left
// corner of a 100 x 100 cell on the thumbnail background.
QImage CellBitmap(const QSize &pictureSize)
{
    // Filled with ThumbnailBackground so the tests can detect any background that leaks into the
    // painted cell.
    QImage bitmap(100, 100, QImage::Format_RGB32);
    bitmap.fill(ThumbnailBackground());
    QPainter painter(&bitmap);
    painter.fillRect(QRect(QPoint(0, 0), pictureSize), kPicture);
    return bitmap;
}

struct TCellFixture : ::testing::Test
{
    TFormatSpecification print;
    TFormatSpecification sheet;
    std::unique_ptr<TOrderList> order;
    TOrderCellStyle style;

    // The sheet is a copy of the print with only its code and ProductType changed, so any
    // difference in painting comes from the product type.
    void SetUp() override
    {
        print.Code = QStringLiteral("101");
        print.Caption = QStringLiteral("9x13");
        print.Width = 8.9;
        print.Height = 12.7;
        print.Price = 0.1;
        sheet = print;
        sheet.Code = QStringLiteral("301");
        sheet.ProductType = QStringLiteral("picset1");
        TOrderEnvironment env;
        // Returns pointers into the fixture's own members, valid for as long as the fixture lives;
        // an unknown code yields nullptr.
        env.FindProduct = [this](const QString &code) -> TFormatSpecification * {
            return code == print.Code ? &print : code == sheet.Code ? &sheet : nullptr;
        };
        order = std::make_unique<TOrderList>(env);
        style.EmptyLineText = QStringLiteral("no picture");
    }

    // Builds a line with a picture path, its pixel size, rotation, product and one copy. Insert
    // takes ownership and returns the stored line, and only that line is given its default crop
    // when cropping is on.
    TNodeStructure &Line(const QString &code, int width, int height, int rotation, bool crop)
    {
        auto line = order->NewLine();
        line->SetPicture(QStringLiteral("/pictures/p.jpg"));
        line->PixelWidth = width;
        line->PixelHeight = height;
        line->Rotation = rotation;
        line->SetProduct(code);
        line->SetCopies(1);
        line->SetCropToFormat(crop);
        TNodeStructure *added = order->Insert(std::move(line));
        if (crop)
            added->DefaultCrop();
        return *added;
    }

    // The black fill shows any pixel the painter left alone, and the 20-pixel margin catches
    // drawing outside the default 130 x 140 cell.
    QImage Render(TNodeStructure &line, const QImage &bitmap, const QRect &cell = QRect(0, 0, 130, 140))
    {
        QImage image(cell.width() + 20, cell.height() + 20, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        TOrderCellPainter(style).PaintThumbnailCell(painter, cell, line, bitmap, false);
        return image;
    }
};

// Bounds are inclusive through right() and bottom(), so a QRect(0, 0, 10, 10) visits exactly 100
// pixels.
int CountColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                ++n;
    return n;
}

} // namespace

// Each case rotates the 100 x 60 picture and passes the pixel size as seen after turning (600 x
// 1000 for 90 and 270), e.g. at 90 the top strip becomes the right-hand columns 40 to 99.
TEST(OrderCellGeometry, PictureSitsInTheCornerOfItsRotation)
{
    // A landscape picture (100 x 60 of the cell) turned by each rotation: the rectangle the
    // geometry names holds only picture, and the pixel beyond its inner edge is background.
    struct
    {
        int rotation;
        QRect expected;
    } const cases[] = {
        {0, QRect(0, 0, 100, 60)},
        {90, QRect(40, 0, 60, 100)},
        {180, QRect(0, 40, 100, 60)},
        {270, QRect(0, 0, 60, 100)},
    };
    for (const auto &c : cases) {
        const QImage turned = CellBitmap(QSize(100, 60)).transformed(QTransform().rotate(c.rotation));
        const bool upright = c.rotation == 90 || c.rotation == 270;
        const QRect corner =
            OrderCell::PictureCorner(turned.size(), upright ? 600 : 1000, upright ? 1000 : 600, c.rotation);
        EXPECT_EQ(corner, c.expected) << c.rotation;
        // Every pixel inside the corner is picture, and since the whole image holds the same
        // count, none lies outside it.
        EXPECT_EQ(CountColour(turned, corner, kPicture), corner.width() * corner.height()) << c.rotation;
        EXPECT_EQ(CountColour(turned, turned.rect(), kPicture), corner.width() * corner.height()) << c.rotation;
    }
}

TEST(OrderCellGeometry, MarkerStripIconAndEmptyFrame)
{
    // QualityMarker gives a 12 x 12 box 2 pixels in from the left and bottom, and its second
    // argument raises it, 5 moving it up by 5. The type icon and empty frame start 5 in from the
    // top-left corner.
    const QRect cell(10, 20, 116, 130); // right 125, bottom 149
    EXPECT_EQ(OrderCell::QualityMarker(cell, 0), QRect(QPoint(12, 136), QPoint(23, 147)));
    EXPECT_EQ(OrderCell::QualityMarker(cell, 5), QRect(QPoint(12, 131), QPoint(23, 142)));
    EXPECT_EQ(OrderCell::TypeIcon(cell), QRect(QPoint(15, 25), QPoint(44, 57)));
    EXPECT_EQ(OrderCell::EmptyLineFrame(cell), QRect(QPoint(15, 25), QPoint(120, 124)));
    EXPECT_EQ(OrderCell::WholePictureArea(cell, 14), QRect(QPoint(16, 26), QPoint(119, 129)));
    EXPECT_EQ(OrderCell::EmptyLineHatch(), QColor(255, 220, 220));
}

TEST(OrderCellGeometry, SheetCopiesFollowTheTable)
{
    // picset1 portrait on a 100 x 150 sheet: photos 35 x 45 at (10, 25), gaps 10.
    const QList<QRect> copies =
        OrderCell::SheetCopies(OrderCell::SheetFor(QStringLiteral("picset1"), true), QRect(0, 0, 100, 150));
    ASSERT_EQ(copies.size(), 4);
    EXPECT_EQ(copies[0], QRect(10, 25, 35, 45));
    EXPECT_EQ(copies[1], QRect(55, 25, 35, 45));
    EXPECT_EQ(copies[2], QRect(10, 80, 35, 45));
    EXPECT_EQ(copies[3], QRect(55, 80, 35, 45));
    // picset2 landscape on 150 x 100: photos 60 x 45 at (10, 2.5 -> 3), gaps 10 and 2.5.
    const QList<QRect> set2 =
        OrderCell::SheetCopies(OrderCell::SheetFor(QStringLiteral("picset2"), false), QRect(0, 0, 150, 100));
    // The fourth copy of picset2 lands at x 10 + 60 + 10 = 80 and y about 3 + 45 + 2.5, rounded to
    // 50.
    EXPECT_EQ(set2[3], QRect(80, 50, 60, 45));
    // A product type without a sheet layout gives no copies at all.
    EXPECT_TRUE(OrderCell::SheetCopies(OrderCell::SheetFor(QStringLiteral("standard"), true), QRect(0, 0, 9, 9))
                    .isEmpty());
}

TEST(OrderCellGeometry, TextsLoseTheirStartOrEnd)
{
    const QFontMetrics metrics{QFont()};
    const QString path = QStringLiteral("/home/customer/pictures/holiday/IMG_0001.jpg");
    // Shortening from the start keeps the end of the path, so the file name is what stays
    // readable.
    const QString start = OrderCell::ShortenFromStart(path, metrics, metrics.horizontalAdvance(QStringLiteral("IMG_0001.jpg")));
    // A shortened text says so: "…" stands where characters went.
    ASSERT_TRUE(start.startsWith(QChar(0x2026)));
    EXPECT_TRUE(path.endsWith(start.mid(1)));
    EXPECT_LE(metrics.horizontalAdvance(start), metrics.horizontalAdvance(QStringLiteral("IMG_0001.jpg")));
    const QString end = OrderCell::ShortenFromEnd(QStringLiteral("Poster 60x90 glänzend"), metrics, 10);
    EXPECT_EQ(end, QStringLiteral("Poste…")); // however narrow the column, 5 characters stay
    // A three-character text is returned whole even at a width of 1 pixel.
    EXPECT_EQ(OrderCell::ShortenFromStart(QStringLiteral("abc"), metrics, 1), QStringLiteral("abc"));
}

// "1 * 10x15 glän" was a caption cut in the middle of a word, with nothing to say it was cut.
TEST(OrderCellGeometry, TextsThatDoNotFitAreElidedNeverCut)
{
    const QFontMetrics metrics{QFont()};
    const QString caption = QStringLiteral("1 * 10x15 glänzend");
    const QString product = QStringLiteral("Fotobuch A4 Hardcover matt");
    const QString path = QStringLiteral("/home/customer/Bilder/Urlaub/IMG_0001.jpg");
    // The escaped bytes form characters stored as surrogate pairs in a QString, which a cut could
    // split.
    const QString smile = QString::fromUtf8("Geburtstag \xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80 Karte");
    const struct
    {
        const char *name;
        std::function<QString(const QString &, int)> shorten;
        QString text;
        bool atStart;
    } cases[] = {
        {"caption", [&](const QString &t, int w) { return OrderCell::ShortenCaption(t, metrics, w); }, caption, false},
        {"product", [&](const QString &t, int w) { return OrderCell::ShortenFromEnd(t, metrics, w); }, product, false},
        {"path", [&](const QString &t, int w) { return OrderCell::ShortenFromStart(t, metrics, w); }, path, true},
        {"surrogates", [&](const QString &t, int w) { return OrderCell::ShortenCaption(t, metrics, w); }, smile, false},
    };
    const QChar ellipsis(0x2026);
    for (const auto &c : cases) {
        const int full = metrics.horizontalAdvance(c.text);
        EXPECT_EQ(c.shorten(c.text, full), c.text) << c.name << ": a text that fits stays whole";
        // Three widths below the full one: just too narrow, two thirds and half, e.g. full 300
        // gives 299, 200 and 150.
        for (const int width : {full - 1, full * 2 / 3, full / 2}) {
            const QString shown = c.shorten(c.text, width);
            ASSERT_FALSE(shown.isEmpty()) << c.name;
            // The result with its ellipsis must fit the width, and the kept part must be a true
            // prefix or suffix of the text.
            EXPECT_LE(metrics.horizontalAdvance(shown), width) << c.name << " at " << width;
            if (c.atStart) {
                EXPECT_EQ(shown.front(), ellipsis) << c.name;
                EXPECT_TRUE(c.text.endsWith(shown.mid(1))) << c.name;
            } else {
                EXPECT_EQ(shown.back(), ellipsis) << c.name;
                EXPECT_TRUE(c.text.startsWith(shown.chopped(1))) << c.name;
            }
            // Kept text must not end in a high surrogate right before the ellipsis, which would
            // leave half of a pair.
            if (!c.atStart && shown.size() > 1)
                EXPECT_FALSE(shown.at(shown.size() - 2).isHighSurrogate()) << c.name << ": half a character";
        }
    }
}

TEST_F(TCellFixture, QualityMarkerHasTheRatingsColourInTheBottomLeft)
{
    // 3000 x 2000 pixels on a 9x13 print rate good, 300 x 200 poor.
    struct
    {
        int width, height;
        TQualityRating rating;
    } const cases[] = {{3000, 2000, TQualityRating::Good}, {300, 200, TQualityRating::Poor}};
    for (const auto &c : cases) {
        TNodeStructure &line = Line(print.Code, c.width, c.height, 0, true);
        ASSERT_EQ(line.RatePictureQuality(), c.rating);
        const QRect cell(0, 0, 130, 140);
        const QImage image = Render(line, CellBitmap(QSize(100, 67)), cell);
        const QRect marker = OrderCell::QualityMarker(cell, 0);
        // The caption strip's frame may cross the marker's edge; its inside is the rating's colour.
        EXPECT_EQ(CountColour(image, marker.adjusted(1, 1, -1, -1), QualityColor(c.rating)), 100);
        // Counting over a box 2 pixels larger gives no more than over the marker itself, so the
        // colour does not spill beyond it.
        EXPECT_EQ(CountColour(image, marker.adjusted(-2, -2, 2, 2), QualityColor(c.rating)), CountColour(image, marker, QualityColor(c.rating)));
        // For the 130 x 140 cell the marker covers x 2 to 13 and y 126 to 137, so (8, 131) falls
        // inside it.
        EXPECT_EQ(image.pixelColor(cell.left() + 8, cell.bottom() - 8), QualityColor(c.rating));
    }
}

TEST_F(TCellFixture, WholePictureIsDrawnFromItsCornerOnly)
{
    // Uncropped, turned by 90: only the picture's part of the bitmap reaches the cell, so no
    // pixel of the bitmap's background colour appears.
    for (int rotation : {0, 90, 180, 270}) {
        // Uncropped lines are drawn from the picture's corner only, for every rotation, so the
        // background count in the area must be zero.
        TNodeStructure &line = Line(print.Code, 1500, 1000, rotation, false);
        const QImage image = Render(line, CellBitmap(QSize(100, 67)));
        const QRect area = OrderCell::WholePictureArea(QRect(0, 0, 130, 140), QFontMetrics(QFont()).height());
        EXPECT_GT(CountColour(image, area, kPicture), 2000) << rotation;
        EXPECT_EQ(CountColour(image, area, ThumbnailBackground()), 0) << rotation;
    }
}

// A portrait crop stood against the cell's top edge, left of the middle of the cell.
TEST_F(TCellFixture, CroppedPicturesSitCentredInTheirCells)
{
    const QRect cell(0, 0, 130, 140);
    for (const QSize pixels : {QSize(1000, 1500), QSize(1500, 1000)}) {
        TNodeStructure &line = Line(print.Code, pixels.width(), pixels.height(), 0, true);
        // The synthetic picture takes the aspect of the pixels, 67 x 100 for portrait and 100 x 67
        // for landscape.
        const QSize picture = pixels.width() < pixels.height() ? QSize(67, 100) : QSize(100, 67);
        const QImage image = Render(line, CellBitmap(picture), cell);
        QRect drawn;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x)
                if (image.pixelColor(x, y) == kPicture)
                    drawn |= QRect(x, y, 1, 1);
        ASSERT_FALSE(drawn.isEmpty()) << pixels.width();
        // The left and right margins may differ by at most 2 pixels, and the top margin is at
        // least 4.
        EXPECT_LE(std::abs((drawn.left() - cell.left()) - (cell.right() - drawn.right())), 2) << pixels.width();
        EXPECT_GE(drawn.top(), cell.top() + 4) << pixels.width() << ": against the top edge";
    }
}

TEST_F(TCellFixture, PictureSetSheetShowsFourCopies)
{
    TNodeStructure &line = Line(sheet.Code, 1000, 1500, 0, true);
    const QRect cell(0, 0, 130, 140);
    const QImage image = Render(line, CellBitmap(QSize(67, 100)), cell);
    const OrderCell::TSheet layout = OrderCell::SheetFor(QStringLiteral("picset1"), true);
    // The sheet rectangle and its copies are recomputed with the same helpers, and each copy's
    // centre must show picture.
    const QRect sheetRect = OrderCell::CropTarget(cell, QSize(100, 100), 1000, 1500, 6);
    const QList<QRect> copies = OrderCell::SheetCopies(layout, sheetRect);
    ASSERT_EQ(copies.size(), 4);
    for (const QRect &copy : copies)
        EXPECT_EQ(image.pixelColor(copy.center()), kPicture);
    // Between the copies the sheet is white.
    EXPECT_EQ(image.pixelColor((copies[0].right() + copies[1].left()) / 2, copies[0].center().y()), QColor(Qt::white));
}

TEST_F(TCellFixture, EmptyLineIsHatchedInPink)
{
    auto empty = order->NewLine();
    empty->SetProduct(print.Code);
    TNodeStructure *line = order->Insert(std::move(empty));
    const QRect cell(0, 0, 130, 140);
    // A line without a picture is painted from a null QImage; its frame must show both the hatch
    // colour and white, plus some red.
    const QImage image = Render(*line, QImage(), cell);
    const QRect frame = OrderCell::EmptyLineFrame(cell);
    EXPECT_GT(CountColour(image, frame, OrderCell::EmptyLineHatch()), 100);
    EXPECT_GT(CountColour(image, frame, Qt::white), 100);
    EXPECT_GT(CountColour(image, frame, Qt::red), 0); // text 6006 in red
}
