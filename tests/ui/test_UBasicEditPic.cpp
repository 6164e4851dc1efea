#include "dialogs_support.h"

#include "ui/UEditPic.h"
#include "ui/UStretchHandle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QThread>

#include <cmath>

namespace {

class EditDialog : public ::testing::Test, public TOrderTestBase
{
protected:
    EditDialog()
    {
        AddProduct(QStringLiteral("10"), 10, 15);
        TFormatSpecification &digital = AddProduct(QStringLiteral("13"), 10, 15);
        digital.Height2 = 13.3;
        digital.MinHeight = 12;
        digital.MaxHeight = 20;
        Order().Environment().IntelligentAlwaysCrop = true;
        Landscape = Picture(QStringLiteral("pics/land.png"), 3000, 2000);
        Portrait = Picture(QStringLiteral("pics/port.png"), 2000, 3000);
    }

    // The dialog shown (offscreen) with a real size, on the line at index.
    void Open(TDBasicEditPicForm &dialog, int index)
    {
        dialog.resize(900, 620);
        dialog.show();
        QApplication::processEvents();
        ASSERT_TRUE(dialog.TakeUp(Order(), index));
        QApplication::processEvents();
    }
    struct TLineValues
    {
        TCropRect Crop;
        int Rotation;
        int CropType;
        bool CropToFormat;
        bool operator==(const TLineValues &) const = default;
    };
    TLineValues Values(int index) const
    {
        const TNodeStructure *l = m_order->Line(index);
        return {l->CropRect, l->Rotation, l->CropType, l->CropToFormat()};
    }

    QString Landscape;
    QString Portrait;
};

} // namespace

// The frame's ratio bounds follow the crop type: fixed for types 1 and 2, between the
// digital and analog heights for type 3, between the least and greatest heights for 4.
TEST_F(EditDialog, CropRatioBoundsFollowTheCropType)
{
    Order().AddPictures({Landscape}, QStringLiteral("13"), 1);
    TEditPicForm dialog;
    Open(dialog, 0);
    struct Case
    {
        int type;
        double min;
        double max;
    };
    // A landscape frame: bounds below 1 become their reciprocals.
    const Case cases[] = {{1, 1.5, 1.5}, {2, 1.33, 1.33}, {3, 1.33, 1.5}, {4, 1.2, 2.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        dialog.SetCropTypeBox(c.type);
        EXPECT_EQ(dialog.CropType(), c.type);
        EXPECT_NEAR(dialog.Frame()->StretchRatioMin(), c.min, 0.01);
        EXPECT_NEAR(dialog.Frame()->StretchRatioMax(), c.max, 0.01);
        const TCropRect crop = dialog.CropRect();
        EXPECT_LE(crop.Right, 3000);
        EXPECT_LE(crop.Bottom, 2000);
        // A corner dragged far off keeps the frame's ratio inside the bounds.
        const QRect frame = dialog.Frame()->geometry();
        dialog.Frame()->DragCornerTo(frame.topLeft() + QPoint(frame.width() * 3, frame.height() / 3));
        const double ratio = double(dialog.CropRect().Width()) / dialog.CropRect().Height();
        EXPECT_GE(ratio, c.min - 0.02);
        EXPECT_LE(ratio, c.max + 0.02);
        EXPECT_TRUE(dialog.Modified());
    }
    // With type 3 the hint shows the print width and the other side.
    dialog.SetCropTypeBox(3);
    EXPECT_TRUE(dialog.Frame()->SizeHint().startsWith(QStringLiteral("10.0 cm x ")));
}

// Cancel leaves the line as it was when the question is answered No; Yes takes the values.
TEST_F(EditDialog, CancelLeavesTheLineUntouched)
{
    Order().AddPictures({Landscape}, QStringLiteral("10"), 1);
    Order().Environment().IntelligentAlwaysCrop = false;
    const TLineValues before = Values(0);
    {
        TEditPicForm dialog;
        Open(dialog, 0);
        dialog.RotateRight();
        dialog.SetCropping(false);
        TMessageBoxAnswer no(QMessageBox::No);
        dialog.Cancel();
        EXPECT_TRUE(no.Seen());
        EXPECT_TRUE(Values(0) == before);
    }
    {
        TEditPicForm dialog;
        Open(dialog, 0);
        dialog.RotateRight();
        TMessageBoxAnswer yes(QMessageBox::Yes);
        dialog.Cancel();
        EXPECT_TRUE(yes.Seen());
        EXPECT_EQ(Values(0).Rotation, 90);
        EXPECT_EQ(Values(0).Crop, dialog.CropRect());
    }
    {
        // Unchanged: no question at all.
        TEditPicForm dialog;
        Open(dialog, 0);
        const TLineValues now = Values(0);
        TMessageBoxAnswer none(QMessageBox::Yes);
        dialog.Cancel();
        QApplication::processEvents();
        EXPECT_FALSE(none.Seen());
        EXPECT_TRUE(Values(0) == now);
    }
}

TEST_F(EditDialog, OkTakesTheValuesWithoutAsking)
{
    Order().AddPictures({Landscape}, QStringLiteral("10"), 1);
    TEditPicForm dialog;
    Open(dialog, 0);
    int changes = 0;
    QObject::connect(&Order(), &TOrderList::OrderChanged, [&] { ++changes; });
    dialog.RotateLeft();
    dialog.Frame()->DragBy(QPoint(-1000, -1000));
    TMessageBoxAnswer none(QMessageBox::Yes);
    dialog.Ok();
    QApplication::processEvents();
    EXPECT_FALSE(none.Seen());
    EXPECT_EQ(Values(0).Rotation, 270);
    EXPECT_EQ(Values(0).Crop, dialog.CropRect());
    EXPECT_EQ(Values(0).Crop.Left, 0);
    EXPECT_EQ(Values(0).Crop.Top, 0);
    EXPECT_GE(changes, 1);
}

// Previous and next skip lines without picture and wrap around the end of the order.
TEST_F(EditDialog, PreviousAndNextSkipEmptyLinesAndWrap)
{
    Order().AddPictures({Landscape}, QStringLiteral("10"), 1);
    Order().AddEmptyLine(QStringLiteral("10"), 1, true);
    Order().AddPictures({Portrait}, QStringLiteral("10"), 1);
    ASSERT_EQ(Order().Count(), 3);
    TEditPicForm dialog;
    Open(dialog, 0);
    EXPECT_TRUE(dialog.findChild<QPushButton *>(QStringLiteral("NextBtn"))->isEnabled());
    EXPECT_TRUE(dialog.GoNext());
    EXPECT_EQ(dialog.CurrentIndex(), 2);
    EXPECT_EQ(dialog.PictureWidth(), 2000);
    EXPECT_TRUE(dialog.windowTitle().contains(QStringLiteral("3")));
    EXPECT_TRUE(dialog.GoNext());
    EXPECT_EQ(dialog.CurrentIndex(), 0);
    EXPECT_TRUE(dialog.GoPrevious());
    EXPECT_EQ(dialog.CurrentIndex(), 2);

    // A change asks before leaving; a silenced question answers Yes from then on.
    dialog.RotateRight();
    {
        TMessageBoxAnswer yes(QMessageBox::Yes, true);
        EXPECT_TRUE(dialog.GoNext());
        EXPECT_TRUE(yes.Seen());
    }
    EXPECT_EQ(Values(2).Rotation, 90);
    dialog.RotateRight();
    TMessageBoxAnswer none(QMessageBox::No);
    EXPECT_TRUE(dialog.GoPrevious());
    QApplication::processEvents();
    EXPECT_FALSE(none.Seen());
    EXPECT_EQ(Values(0).Rotation, 90);

    // With one picture in the order there is nowhere to go.
    EXPECT_EQ(TDBasicEditPicForm::NeighbourWithPicture(Order(), 1, 1), 2);
    Order().Remove(2);
    EXPECT_EQ(TDBasicEditPicForm::NeighbourWithPicture(Order(), 0, 1), -1);
}

TEST_F(EditDialog, RotatingLeftThenRightRestoresTheCrop)
{
    Order().AddPictures({Landscape}, QStringLiteral("13"), 1);
    TEditPicForm dialog;
    Open(dialog, 0);
    dialog.SetCropTypeBox(2);
    dialog.Frame()->DragBy(QPoint(-40, 0));
    ASSERT_EQ(dialog.CropRect().Left, 0);
    ASSERT_LT(dialog.CropRect().Right, 3000);
    const TCropRect crop = dialog.CropRect();
    dialog.RotateLeft();
    EXPECT_EQ(dialog.Rotation(), 270);
    EXPECT_EQ(dialog.PictureWidth(), 2000);
    dialog.RotateRight();
    EXPECT_EQ(dialog.Rotation(), 0);
    EXPECT_EQ(dialog.CropRect(), crop);
}

// A frame dragged past the right edge stops there without changing its size; one wider
// than the picture is cut to it keeping its ratio.
TEST_F(EditDialog, FrameStaysInsideThePicture)
{
    struct Case
    {
        const char *name;
        TCropRect crop;
        TCropRect kept;
    };
    const Case cases[] = {
        {"past the right edge", {2500, 100, 3500, 800}, {2000, 100, 3000, 800}},
        {"past the left and top", {-200, -50, 800, 650}, {0, 0, 1000, 700}},
        {"wider than the picture", {-100, 0, 3100, 1600}, {0, 0, 3000, 1500}},
        {"taller than the picture", {0, -100, 1500, 2100}, {0, 0, 1364, 2000}},
    };
    for (const Case &c : cases) {
        const double ratio = double(c.crop.Width()) / c.crop.Height();
        EXPECT_EQ(TDBasicEditPicForm::KeepInside(c.crop, 3000, 2000, ratio), c.kept) << c.name;
    }
    Order().AddPictures({Landscape}, QStringLiteral("13"), 1);
    TEditPicForm dialog;
    Open(dialog, 0);
    dialog.SetCropTypeBox(2);
    const TCropRect before = dialog.CropRect();
    ASSERT_LT(before.Right, 3000);
    dialog.Frame()->DragBy(QPoint(5000, 0));
    EXPECT_EQ(dialog.CropRect().Right, 3000);
    EXPECT_EQ(dialog.CropRect().Width(), before.Width());
    EXPECT_EQ(dialog.CropRect().Height(), before.Height());
}

// The preview is a fitted decode made off the interface thread.
TEST_F(EditDialog, PreviewIsAFittedDecode)
{
    const QString big = Folders.Root() + QStringLiteral("/pics/big.jpg");
    QImage image(3200, 2000, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    ASSERT_TRUE(image.save(big, "JPEG"));
    Order().AddPictures({big}, QStringLiteral("10"), 1);
    TEditPicForm dialog;
    Open(dialog, 0);
    QElapsedTimer waited;
    waited.start();
    while (!dialog.PreviewReady() && waited.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    EXPECT_TRUE(dialog.PreviewReady());
    EXPECT_LE(dialog.PreviewImageSize().width(), 1600);
    EXPECT_GT(dialog.PreviewImageSize().width(), 0);
    const QImage shown = dialog.Panel()->grab().toImage();
    const QRect preview = dialog.PreviewRect();
    EXPECT_EQ(QColor(shown.pixel(preview.center())).red() > 150, true);
    EXPECT_LE(preview.width(), dialog.Panel()->width() - 12);
}

// The crop preview shows the white border the order list shows: on the crop frame less 2
// pixels, n + 1 outlines deep (n = 3 % of its width); without cropping on the whole picture.
TEST_F(EditDialog, WhiteBorderOnTheCropPreview)
{
    Order().Environment().IntelligentAlwaysCrop = false;
    Order().AddPictures({Landscape}, QStringLiteral("10"), 1);
    TEditPicForm dialog;
    Open(dialog, 0);
    EXPECT_TRUE(dialog.Panel()->WhiteBorder().isEmpty()); // neither the option nor the product flag
    dialog.SetVisualizeWhiteFrame(true);
    const QRect border = dialog.Panel()->WhiteBorder();
    ASSERT_FALSE(border.isEmpty());
    EXPECT_EQ(border, dialog.Frame()->geometry().adjusted(2, 2, -2, -2));

    QImage shown(dialog.Panel()->size(), QImage::Format_RGB32);
    dialog.Panel()->render(&shown, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const int n = int(std::lround(border.width() * 3 / 100.0));
    const int y = border.center().y();
    EXPECT_EQ(QColor(shown.pixel(border.left(), y)), QColor(Qt::white));
    EXPECT_EQ(QColor(shown.pixel(border.left() + n, y)), QColor(Qt::white));
    EXPECT_NE(QColor(shown.pixel(border.left() + n + 2, y)), QColor(Qt::white));
    EXPECT_EQ(QColor(shown.pixel(border.center().x(), border.bottom() - n)), QColor(Qt::white));

    dialog.SetCropping(false);
    EXPECT_EQ(dialog.Panel()->WhiteBorder(), dialog.PreviewRect());
    dialog.SetVisualizeWhiteFrame(false);
    EXPECT_TRUE(dialog.Panel()->WhiteBorder().isEmpty());
}

// The crop editor showed the part cut away as bright as the part printed: outside the frame the
// picture is now dimmed, inside it stays as it is, and the dimming follows the frame.
TEST_F(EditDialog, OutsideTheFrameIsDimmed)
{
    Order().Environment().IntelligentAlwaysCrop = false;
    const QString white = Folders.Root() + QStringLiteral("/pics/white.png");
    QImage image(3000, 1000, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(white, "PNG"));
    Order().AddPictures({white}, QStringLiteral("13"), 1);
    TEditPicForm dialog;
    Open(dialog, 0);
    QElapsedTimer waited;
    waited.start();
    while (!dialog.PreviewReady() && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(dialog.PreviewReady());
    const auto shown = [&] {
        QImage out(dialog.Panel()->size(), QImage::Format_RGB32);
        dialog.Panel()->render(&out, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return out;
    };
    const QRect picture = dialog.PreviewRect();
    QRect frame = dialog.Frame()->geometry();
    ASSERT_TRUE(dialog.Frame()->isVisible());
    ASSERT_GT(frame.left(), picture.left() + 4) << "a 3:1 picture on a 10 x 15 product leaves room beside the frame";
    const int y = frame.center().y();
    const QImage before = shown();
    EXPECT_LT(QColor(before.pixel(picture.left() + 2, y)).lightness(), 200) << "outside: dimmed";
    EXPECT_EQ(QColor(before.pixel(frame.center())), QColor(Qt::white)) << "inside: as it is";

    dialog.Frame()->DragBy(QPoint(picture.left() - frame.left(), 0)); // to the left edge
    const QImage after = shown();
    EXPECT_EQ(QColor(after.pixel(picture.left() + 2, y)), QColor(Qt::white)) << "now inside";
    EXPECT_LT(QColor(after.pixel(picture.right() - 2, y)).lightness(), 200) << "now outside";
}
