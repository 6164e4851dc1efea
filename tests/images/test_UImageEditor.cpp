// vips (through glib) before Qt.
#include <vips/vips.h>

#include "images/UImageEditor.h"
#include "images/UImageLibrary.h"

#include "TestFolders.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <exiv2/exiv2.hpp>

#include <cmath>

namespace {

const QColor kBackground(120, 125, 118);
// Green and blue of this red are 30 and 35, so a corrected pixel becomes 35 in every channel.
const QColor kRed(210, 30, 35);

// A grey picture with two red discs: one to be corrected, one outside the circle.
QImage TwoRedDiscs(int width, int height, QPoint inside, QPoint outside, int discRadius)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(kBackground);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(inside, discRadius, discRadius);
    p.drawEllipse(outside, discRadius, discRadius);
    return image;
}

// Channels change at different rates across rows and columns and wrap at 256, giving many colours
// with no single one strong.
QImage Colourful(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 37) % 256, (y * 53) % 256, (x * y * 11) % 256));
    return image;
}

bool Inside(QPoint p, QPoint centre, int radius)
{
    const int dx = p.x() - centre.x(), dy = p.y() - centre.y();
    // Squared distances avoid a root; a point on the circle counts as inside.
    return dx * dx + dy * dy <= radius * radius;
}

QByteArray JpegBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 95, encoded into memory.
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// A profile the JPEG writers carry as it is: header with its size and signature.
QByteArray TestProfile()
{
    // 132 bytes are the 128-byte ICC header and a 4-byte tag count of zero. The size is big-endian
    // in bytes 0 to 3 and fits in the last one.
    QByteArray icc(132, '\0'); // the header and a tag count of 0
    icc[3] = char(icc.size());
    icc.replace(8, 4, QByteArray("\x02\x10\x00\x00", 4));
    // Offsets 12, 16, 20 and 36 are the device class, colour space, connection space and the file
    // signature of the ICC header.
    icc.replace(12, 4, "mntr");
    icc.replace(16, 4, "RGB ");
    icc.replace(20, 4, "XYZ ");
    icc.replace(36, 4, "acsp");
    icc.replace(44, 4, "KIVO"); // a mark to recognise it by
    return icc;
}

QString WriteJpegWithMetadata(const QString &path, const QImage &image, const QByteArray &icc)
{
    const QByteArray jpeg = JpegBytes(image);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(jpeg);
    f.close();
    // Exiv2 adds the metadata after the JPEG is written: make, orientation 6, a date, a 32 × 24
    // embedded stamp and the ICC profile.
    auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    file->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "KivoEditCamera";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:11:12";
    const QByteArray stamp = JpegBytes(QImage(32, 24, QImage::Format_RGB888));
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte *>(stamp.constData()),
                                            long(stamp.size()));
    file->setExifData(exif);
    Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte *>(icc.constData()), long(icc.size()));
    file->setIccProfile(profile, false);
    file->writeMetadata();
    return path;
}

QColor PixelOf(const QImage &image, QPoint p)
{
    return image.pixelColor(p);
}

} // namespace

TEST(ImageEditorPixels, RedEyeDarkensTheDiscInsideTheCircleOnly)
{
    const QPoint eye(20, 20), other(50, 50);
    const QImage before = TwoRedDiscs(70, 70, eye, other, 6);
    QImage after = before.copy();
    // The circle {x, y, radius} of 12 around the first disc leaves the other disc, about 42 pixels
    // away, outside it.
    const int changed = ImageEdit::RemoveRedEye(ImageEdit::PixelsOf(after), {eye.x(), eye.y(), 12});
    // A disc of radius 6 covers about 113 pixels, so more than 80 changed shows that most of it
    // was corrected.
    EXPECT_GT(changed, 80);
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QColor a = PixelOf(after, {x, y});
            // Only pixels that are exactly kRed and inside the circle may change; every other
            // pixel must be unchanged.
            if (Inside({x, y}, eye, 12) && PixelOf(before, {x, y}) == kRed) {
                // max(blue, green) in every channel: dark.
                EXPECT_EQ(a, QColor(35, 35, 35)) << x << "," << y;
            } else {
                // ASSERT stops at the first wrong pixel instead of reporting thousands.
                ASSERT_EQ(a, PixelOf(before, {x, y})) << x << "," << y;
            }
        }
}

TEST(ImageEditorPixels, RedEyeWithoutRedChangesNothingAndCircleStaysOnThePicture)
{
    const QImage before = Colourful(40, 30);
    // Nothing red-eyed among these colours after all ten passes.
    QImage grey(40, 30, QImage::Format_RGB888);
    grey.fill(kBackground);
    QImage after = grey.copy();
    // The background has red close to green and blue, so no pixel counts as red and the copy stays
    // equal.
    EXPECT_EQ(ImageEdit::RemoveRedEye(ImageEdit::PixelsOf(after), {20, 15, 50}), 0);
    EXPECT_EQ(after, grey);

    struct Case
    {
        TEditCircle In, Out;
    } cases[] = {
        {{-30, 5, 10}, {0, 5, 10}},
        {{100, 100, 10}, {39, 29, 10}},
        {{10, 10, 0}, {10, 10, 1}},
        {{10, 10, 5000}, {10, 10, 40}},
    };
    for (const Case &c : cases) {
        const TEditCircle got = ImageEdit::ClampCircle(c.In, 40, 30);
        EXPECT_EQ(got.X, c.Out.X);
        EXPECT_EQ(got.Y, c.Out.Y);
        EXPECT_EQ(got.Radius, c.Out.Radius);
        QImage copy = before.copy();
        ImageEdit::RemoveRedEye(ImageEdit::PixelsOf(copy), got); // within the rows and columns
    }
    // An empty picture leaves a radius of 0.
    EXPECT_EQ(ImageEdit::ClampCircle({5, 5, 5}, 0, 0).Radius, 0);
}

TEST(ImageEditorPixels, GreyHasEqualChannelsAndSepiaFollowsTheToneCurve)
{
    QImage grey = Colourful(33, 21);
    ImageEdit::MakeGrey(ImageEdit::PixelsOf(grey));
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const QColor c = grey.pixelColor(x, y);
            ASSERT_TRUE(c.red() == c.green() && c.green() == c.blue()) << x << "," << y;
        }

    struct Case
    {
        int Grey, Blue, Red;
    } cases[] = {{0, 0, 0}, {255, 255, 255}, {128, 103, 155}, {1, 0, 5}, {64, 41, 94}, {200, 185, 214}};
    for (const Case &c : cases) {
        EXPECT_EQ(ImageEdit::SepiaBlue(c.Grey), c.Blue) << c.Grey;
        EXPECT_EQ(ImageEdit::SepiaRed(c.Grey), c.Red) << c.Grey;
    }
    const QImage source = Colourful(33, 21);
    QImage sepia = source.copy();
    ImageEdit::MakeSepia(ImageEdit::PixelsOf(sepia));
    for (int y = 0; y < sepia.height(); ++y)
        for (int x = 0; x < sepia.width(); ++x) {
            const QColor s = source.pixelColor(x, y);
            // The grey value uses the 0.299/0.587/0.114 luma weights. Green is that value, and
            // blue and red follow the two curves within rounding.
            const double v = std::round(0.299 * s.red() + 0.587 * s.green() + 0.114 * s.blue());
            const QColor c = sepia.pixelColor(x, y);
            ASSERT_NEAR(c.green(), v, 1.0);
            ASSERT_NEAR(c.blue(), std::clamp(std::pow(v, 1.32) * 0.169788058, 0.0, 255.0), 0.51);
            ASSERT_NEAR(c.red(), std::clamp(std::pow(v, 0.72) * 4.718796521, 0.0, 255.0), 0.51);
        }
}

TEST(ImageEditorState, UndoRestoresTheStateAfterTheFirstOperationOnce)
{
    TImageEditor editor;
    const QImage picture = TwoRedDiscs(80, 60, {20, 20}, {60, 40}, 5);
    editor.OpenPreview(QStringLiteral("/nowhere/p.jpg"), picture, picture.size());
    EXPECT_FALSE(editor.CanUndo());
    editor.SetRedEyeMode(true);
    // The circle is used once: after this call red-eye mode is off again.
    EXPECT_GT(editor.RedEye({20, 20, 10}), 0);
    EXPECT_FALSE(editor.RedEyeMode());
    const QImage afterFirst = editor.Preview().copy();
    // Undo goes back one step, and only one: after it CanUndo is false and a second Undo changes
    // nothing.
    editor.Grey();
    editor.Undo();
    EXPECT_EQ(editor.Preview(), afterFirst);
    ASSERT_EQ(editor.Steps().size(), 1u);
    EXPECT_EQ(editor.Steps()[0].Operation, TEditOperation::RedEye);
    EXPECT_FALSE(editor.CanUndo());
    editor.Undo();
    EXPECT_EQ(editor.Preview(), afterFirst);
}

TEST(ImageEditorState, ZoomStopsAtThreeHundredPixelsAndPanStaysInside)
{
    TImageEditor editor;
    editor.OpenPreview(QStringLiteral("/nowhere/p.jpg"), QImage(300, 200, QImage::Format_RGB888), QSize(600, 400));
    EXPECT_EQ(editor.View(), QRect(0, 0, 600, 400));
    EXPECT_FALSE(editor.CanZoomOut());
    EXPECT_TRUE(editor.ZoomIn());
    // The view is in picture pixels. One zoom step shrinks 600 × 400 to 500 × 333 around the
    // centre, so the left edge is (600 - 500) / 2 = 50 and the top is 33.
    EXPECT_EQ(editor.View(), QRect(50, 33, 500, 333));
    EXPECT_FALSE(editor.CanZoomIn());
    EXPECT_FALSE(editor.ZoomIn());
    EXPECT_EQ(editor.View().size(), QSize(500, 333));
    EXPECT_EQ(editor.PanStep(), 41);
    for (int i = 0; i < 5; ++i)
        editor.PanRight();
    EXPECT_EQ(editor.View().right() + 1, 600);
    EXPECT_FALSE(editor.CanPanRight());
    editor.PanUp();
    // Two steps up from 33 are clamped at 0.
    editor.PanUp();
    EXPECT_EQ(editor.View().top(), 0);
    EXPECT_FALSE(editor.CanPanUp());
    EXPECT_TRUE(editor.CanPanDown());
    // A click in the middle of a 250 × 166 control on this view.
    EXPECT_EQ(editor.ToPicture({125, 83}, QSize(250, 166)), QPoint(100 + 250, 0 + 166));
    EXPECT_TRUE(editor.ZoomOut());
    EXPECT_EQ(editor.View(), QRect(0, 0, 600, 400));
}

TEST(ImageEditorSave, MetadataSurvivesAndTheOriginalIsNeverWritten)
{
    TTestFolders folders;
    const QString dir = folders.Root();
    const QByteArray icc = TestProfile();
    const QString source =
        WriteJpegWithMetadata(dir + QStringLiteral("/eyes.jpg"), TwoRedDiscs(400, 300, {100, 100}, {300, 200}, 12), icc);
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray originalBytes = original.readAll();
    original.close();

    const QString target = ImageEdit::WithJpegExtension(dir + QStringLiteral("/edited"));
    EXPECT_EQ(target, dir + QStringLiteral("/edited.jpg"));
    QList<int> percents;
    // The red-eye circle is in picture pixels; each progress value is collected, and the last must
    // be 100.
    SaveEditedPicture(source, {{TEditOperation::RedEye, {100, 100, 20}}, {TEditOperation::Grey, {}}}, target,
                      [&](int p) { percents.append(p); });
    EXPECT_EQ(percents.last(), 100);

    auto file = Exiv2::ImageFactory::open(QFile::encodeName(target).toStdString());
    file->readMetadata();
    EXPECT_EQ(file->exifData()["Exif.Image.Make"].toString(), "KivoEditCamera");
    EXPECT_EQ(file->exifData()["Exif.Photo.DateTimeOriginal"].toString(), "2024:05:01 10:11:12");
    EXPECT_EQ(file->exifData()["Exif.Image.Orientation"].toLong(), 6);
    ASSERT_NE(file->iccProfile(), nullptr);
    // The ICC profile must come back byte for byte.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(file->iccProfile()->pData_), int(file->iccProfile()->size_)),
              icc);
    // The stored stamp shows the edited picture (grey), not the old one.
    Exiv2::ExifThumbC thumb(file->exifData());
    const Exiv2::DataBuf stamp = thumb.copy();
    ASSERT_GT(stamp.size_, 0);
    const QImage stampImage = QImage::fromData(stamp.pData_, int(stamp.size_));
    ASSERT_FALSE(stampImage.isNull());
    // The original stamp was 32 wide, so a wider one shows the stamp was made again.
    EXPECT_GT(stampImage.width(), 32);

    const QImage saved(target);
    ASSERT_EQ(saved.size(), QSize(400, 300));
    const QColor eye = saved.pixelColor(100, 100);
    EXPECT_LT(eye.red(), 60);
    const QColor c = saved.pixelColor(300, 200);
    // The second disc lay outside the red-eye circle, so only the grey step changed it, leaving
    // red and blue about equal.
    EXPECT_NEAR(c.red(), c.blue(), 2);

    QFile again(source);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), originalBytes);
    // No hidden temporary file of the save is left behind.
    EXPECT_EQ(QDir(dir).entryList(QStringList{QStringLiteral(".kivo-edit*")}, QDir::Hidden | QDir::Files).size(), 0);

    // Onto the original, also through another name of it: refused, nothing written.
    ASSERT_TRUE(QFile::link(source, dir + QStringLiteral("/link.jpg")));
    // The original itself, a path through "/./" and a symbolic link all name the same file, and
    // each must be refused.
    for (const QString &onto : {source, dir + QStringLiteral("/./eyes.jpg"), dir + QStringLiteral("/link.jpg")})
        EXPECT_THROW(SaveEditedPicture(source, {{TEditOperation::Grey, {}}}, onto), EImageEditError) << onto.toStdString();
    QFile third(source);
    ASSERT_TRUE(third.open(QIODevice::ReadOnly));
    EXPECT_EQ(third.readAll(), originalBytes);
}

TEST(ImageEditorSave, FailureLeavesTheTargetAsItWas)
{
    TTestFolders folders;
    const QString dir = folders.Root();
    const QString target = dir + QStringLiteral("/kept.jpg");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    const QString broken = dir + QStringLiteral("/broken.jpg");
    QFile b(broken);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("\xFF\xD8 not a picture");
    b.close();
    // The source starts with a JPEG SOI but is no picture; only that some exception is thrown is
    // checked.
    EXPECT_ANY_THROW(SaveEditedPicture(broken, {{TEditOperation::Grey, {}}}, target));
    std::atomic<bool> cancel{true};
    const QString good = dir + QStringLiteral("/good.jpg");
    Colourful(50, 40).save(good, "JPEG");
    // The cancel flag is already set, so the save must stop with EImageEditError.
    EXPECT_THROW(SaveEditedPicture(good, {{TEditOperation::Sepia, {}}}, target, {}, &cancel), EImageEditError);
    QFile k(target);
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    // After both failures the target still holds its own bytes.
    EXPECT_EQ(k.readAll(), QByteArray("keep me"));
    EXPECT_EQ(QDir(dir).entryList(QStringList{QStringLiteral(".kivo-edit*")}, QDir::Hidden | QDir::Files).size(), 0);
}

TEST(ImageEditorSave, EditsOnTheFittedPreviewReachTheWholePicture)
{
    TTestFolders folders;
    const QString dir = folders.Root();
    const QString source = dir + QStringLiteral("/large.png");
    ASSERT_TRUE(TwoRedDiscs(2400, 1800, {600, 500}, {1800, 1300}, 40).save(source, "PNG"));
    TImageEditor editor;
    QSize size;
    const QImage preview = TImageEditor::DecodePreview(source, &size);
    editor.OpenPreview(source, preview, size);
    EXPECT_EQ(editor.PictureSize(), QSize(2400, 1800));
    // The preview is fitted to PreviewLimit in width, and the editor keeps the picture's own size
    // beside it.
    EXPECT_EQ(editor.Preview().width(), TImageEditor::PreviewLimit);
    EXPECT_GT(editor.RedEye({600, 500, 60}), 0);
    // The picture point (600, 500) in the preview at two thirds scale is (400, 333).
    const QColor previewEye = editor.Preview().pixelColor(400, 333);
    EXPECT_LT(previewEye.red(), 60);
    const QString target = dir + QStringLiteral("/large-edited.jpg");
    // The steps hold picture coordinates, so the same circle is replayed on the whole 2400 × 1800
    // picture.
    SaveEditedPicture(source, editor.Steps(), target);
    const QImage saved(target);
    ASSERT_EQ(saved.size(), QSize(2400, 1800));
    EXPECT_LT(saved.pixelColor(600, 500).red(), 60);
    // The disc outside the circle keeps its red.
    EXPECT_GT(saved.pixelColor(1800, 1300).red(), 180);
}

// The whole picture is edited by its own pipeline: it must give what the preview showed.
TEST(ImageEditorSave, WholePictureMatchesThePreviewOperations)
{
    TTestFolders folders;
    const QString source = folders.Root() + QStringLiteral("/colours.png");
    // Smooth colours, so that what JPEG changes stays small.
    QImage picture(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x * 4, y * 5, 255 - (x + y) * 2));
    ASSERT_TRUE(picture.save(source, "PNG"));
    for (const TEditOperation op : {TEditOperation::Grey, TEditOperation::Sepia}) {
        const QString target = folders.Root() + QStringLiteral("/out%1.jpg").arg(int(op));
        SaveEditedPicture(source, {{op, {}}}, target);
        QImage expected = picture.copy();
        // The preview's own step gives the expected pixels; the saved file comes from the separate
        // whole-picture pipeline.
        ImageEdit::ApplyStep(ImageEdit::PixelsOf(expected), {op, {}});
        const QImage saved = QImage(target).convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(saved.size(), picture.size());
        int worst = 0;
        for (int y = 0; y < saved.height(); ++y)
            for (int x = 0; x < saved.width(); ++x) {
                const QColor a = saved.pixelColor(x, y), b = expected.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        EXPECT_LE(worst, 3) << int(op); // JPEG at quality 100
    }
}
