/*
 * Drives the image-editor dialog and the picture-editing form through their real widgets, with the
 * modal parts replaced by scripted seams. TScriptedEditor swaps the save-path question, the
 * red-eye hint and the error box for lists that a test fills beforehand and reads afterwards, so a
 * click on OK runs without a user. The red-eye test paints a picture with two red discs and draws
 * a circle over one of them with synthetic mouse events mapped from picture to canvas coordinates.
 * It then checks preview and saved pixels. The TEditPicForm tests inject the editor and pool
 * callbacks, or a shell program, and check the order line or the arguments the program received.
 */
#include "TestSupport.h"
#include "dialogs_support.h"

#include "order/UNodeStructure.h"
#include "ui/UDImageEditor.h"
#include "ui/UEditPic.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

// The editor with the save dialog, the hint and the error box scripted.
class TScriptedEditor : public TDImageEditor
{
public:
    QStringList SavePaths; // answers of the save dialog in turn; empty: cancelled
    // Each name the dialog proposed, in call order, so a test can check what the first question
    // suggested.
    QStringList Proposed;
    // Error texts collected instead of shown; their count tells whether a chosen target was
    // refused.
    QStringList Errors;
    // Counts hint calls; the first click on the red-eye button is expected to raise it to 1.
    int Hints = 0;

protected:
    QString AskSavePath(const QString &proposed) override
    {
        Proposed.append(proposed);
        // Answers are consumed front to back; once the list runs out, a null QString is returned.
        return SavePaths.isEmpty() ? QString() : SavePaths.takeFirst();
    }
    void ShowRedEyeHint() override { ++Hints; }
    void ShowError(const QString &text) override { Errors.append(text); }
};

// Writes a 900 × 600 JPEG at quality 98: a green-grey ground with two red discs of radius 20 at
// (300, 200) and (700, 450), far enough apart that a circle over one cannot touch the other.
QString RedEyePicture(const TTestFolders &folders, const QString &name)
{
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(QColor(90, 130, 100));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(215, 25, 30));
    p.drawEllipse(QPoint(300, 200), 20, 20);
    p.drawEllipse(QPoint(700, 450), 20, 20);
    p.end();
    const QString path = folders.Root() + QLatin1Char('/') + name;
    image.save(path, "JPEG", 98);
    return path;
}

// Builds a left-button mouse event; for a release the held buttons are NoButton, as the button is
// no longer down. sendEvent delivers it synchronously, so its effect is visible when the call
// returns.
void Press(QWidget *w, QEvent::Type type, QPoint at)
{
    QMouseEvent event(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Maps a picture pixel to canvas coordinates from the editor's visible part (View) and where the
// canvas draws it (ViewRect); the 0.5 aims at the pixel's centre. Example: the whole 900-wide
// picture drawn 450 wide from x = 10 puts picture x 300 at 10 + int(300.5 × 450 / 900) = 160.
QPoint CanvasPoint(const TImageEditorCanvas &canvas, const TImageEditor &editor, QPoint picture)
{
    const QRect area = canvas.ViewRect();
    const QRect view = editor.View();
    return area.topLeft() + QPoint(int((picture.x() - view.left() + 0.5) * area.width() / view.width()),
                                   int((picture.y() - view.top() + 0.5) * area.height() / view.height()));
}

// Looks the button up by object name; a wrong name yields null and the test crashes at the call.
QPushButton *ButtonOf(QWidget &w, const char *name)
{
    return w.findChild<QPushButton *>(QString::fromLatin1(name));
}

} // namespace

TEST(ImageEditorDialog, DrawnRedEyeCircleGreyAndSaveOffTheInterfaceThread)
{
    TTestFolders folders;
    const QString source = RedEyePicture(folders, QStringLiteral("eyes.jpg"));
    const QByteArray original = ReadFileBytes(source);
    TScriptedEditor dialog;
    dialog.resize(960, 680);
    dialog.show();
    dialog.Open(source);
    // Open loads without blocking; WaitFor polls for up to 20000 ms until the picture is open.
    ASSERT_TRUE(WaitFor([&] { return dialog.Editor().IsOpen(); }, 20000));
    EXPECT_EQ(dialog.Editor().PictureSize(), QSize(900, 600));
    EXPECT_FALSE(ButtonOf(dialog, "UndoBtn")->isEnabled());

    // Red-eye mode: grey and sepia wait; a circle drawn over the left eye darkens it only.
    ButtonOf(dialog, "RedEyeBtn")->click();
    EXPECT_EQ(dialog.Hints, 1);
    EXPECT_FALSE(ButtonOf(dialog, "GrayBtn")->isEnabled());
    TImageEditorCanvas *canvas = dialog.Canvas();
    // Pressing on the eye's centre and dragging 30 picture pixels to the right gives a circle of
    // radius about 30; the tolerance of 3 absorbs rounding in the mapping both ways.
    const QPoint centre = CanvasPoint(*canvas, dialog.Editor(), {300, 200});
    const QPoint edge = CanvasPoint(*canvas, dialog.Editor(), {330, 200});
    Press(canvas, QEvent::MouseButtonPress, centre);
    Press(canvas, QEvent::MouseMove, edge);
    Press(canvas, QEvent::MouseButtonRelease, edge);
    // One drawn circle ends red-eye mode and records exactly one step.
    EXPECT_FALSE(dialog.Editor().RedEyeMode());
    ASSERT_EQ(dialog.Editor().Steps().size(), 1u);
    EXPECT_NEAR(dialog.Editor().Steps()[0].Circle.Radius, 30, 3);
    // The preview is scaled, so picture coordinates are multiplied by PreviewScale to reach the
    // same spot.
    const double scale = dialog.Editor().PreviewScale();
    EXPECT_LT(dialog.Editor().Preview().pixelColor(int(300 * scale), int(200 * scale)).red(), 60);
    // The right eye lies outside the circle and stays red.
    EXPECT_GT(dialog.Editor().Preview().pixelColor(int(700 * scale), int(450 * scale)).red(), 180);
    EXPECT_TRUE(ButtonOf(dialog, "GrayBtn")->isEnabled());
    EXPECT_TRUE(ButtonOf(dialog, "UndoBtn")->isEnabled());

    ButtonOf(dialog, "GrayBtn")->click();
    ButtonOf(dialog, "InBtn")->click();
    // Zooming in shrinks the visible part below the picture's full width of 900.
    EXPECT_LT(dialog.Editor().View().width(), 900);

    // "OK": the original is refused as target, then a new name is written on a worker.
    dialog.SavePaths = {source, folders.Root() + QStringLiteral("/edited")};
    ButtonOf(dialog, "OKBtn")->click();
    EXPECT_EQ(dialog.Proposed.first(), folders.Root() + QStringLiteral("/Copy of eyes.jpg"));
    EXPECT_EQ(dialog.Errors.size(), 1);
    // Saving runs on a worker, so the test waits until the dialog reports it has finished.
    ASSERT_TRUE(WaitFor([&] { return !dialog.Saving(); }, 20000));
    // Still exactly one error: the save itself added none, and the message lists any that
    // appeared.
    EXPECT_TRUE(dialog.Errors.size() == 1) << dialog.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The extension-less answer "edited" comes back with ".jpg" added.
    EXPECT_EQ(dialog.ResultPath(), folders.Root() + QStringLiteral("/edited.jpg"));
    const QImage saved(dialog.ResultPath());
    ASSERT_EQ(saved.size(), QSize(900, 600));
    const QColor eye = saved.pixelColor(300, 200);
    const QColor other = saved.pixelColor(700, 450);
    EXPECT_LT(eye.red(), 60);
    // Grey means red and blue are equal within 3; the whole-picture grey came after the red-eye
    // step.
    EXPECT_NEAR(other.red(), other.blue(), 3); // grey, not red
    EXPECT_EQ(ReadFileBytes(source), original);
}

TEST(ImageEditorDialog, CancelledSaveGivesTheOpenedPictureAndAbortNothing)
{
    TTestFolders folders;
    const QString source = RedEyePicture(folders, QStringLiteral("p.jpg"));
    TScriptedEditor dialog;
    dialog.Open(source);
    ASSERT_TRUE(WaitFor([&] { return dialog.Editor().IsOpen(); }, 20000));
    // Sepia, then Ok with no queued save answer: AskSavePath returns a null string, so the save
    // counts as cancelled and the result is the opened picture itself.
    dialog.Sepia();
    dialog.Ok();
    EXPECT_EQ(dialog.ResultPath(), source);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    dialog.Open(source);
    ASSERT_TRUE(WaitFor([&] { return dialog.Editor().IsOpen(); }, 20000));
    // Reopening starts with no undo step, so the earlier sepia edit is not carried over.
    EXPECT_FALSE(dialog.Editor().CanUndo());
    dialog.Abort();
    EXPECT_EQ(dialog.ResultPath(), QString());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

namespace {

class EditDialogEditor : public ::testing::Test, public TOrderTestBase
{
protected:
    // Adds a product with code "10", under which the tests put their lines.
    EditDialogEditor() { AddProduct(QStringLiteral("10"), 10, 15); }
};

} // namespace

TEST_F(EditDialogEditor, EditedFileReplacesTheLinesPictureAndEntersThePool)
{
    const QString picture = Picture(QStringLiteral("pics/a.png"), 600, 400);
    Order().AddPictures({picture}, QStringLiteral("10"), 1);
    const QString edited = Picture(QStringLiteral("pics/Copy of a.jpg"), 600, 400);
    TEditPicForm dialog;
    QStringList pool;
    dialog.resize(900, 620);
    dialog.show();
    // With no OpenImageEditor set the Edit button stays hidden; a second TakeUp after setting the
    // callbacks shows it.
    ASSERT_TRUE(dialog.TakeUp(Order(), 0));
    EXPECT_FALSE(ButtonOf(dialog, "EditBtn")->isVisible());
    dialog.OpenImageEditor = [&](const QString &path) {
        EXPECT_EQ(path, picture);
        return edited;
    };
    dialog.AddToPool = [&](const QString &path) { pool.append(path); };
    ASSERT_TRUE(dialog.TakeUp(Order(), 0));
    EXPECT_TRUE(ButtonOf(dialog, "EditBtn")->isVisible());
    ButtonOf(dialog, "EditBtn")->click();
    const TNodeStructure *line = Order().Line(0);
    // Picture, source and display name of the line all move to the edited file.
    EXPECT_EQ(line->PicturePath, edited);
    EXPECT_EQ(line->SourcePath, edited);
    EXPECT_EQ(line->DisplayName, edited);
    EXPECT_EQ(pool, QStringList{edited});

    // Nothing saved: the line keeps its picture.
    dialog.OpenImageEditor = [&](const QString &path) { return path; };
    ButtonOf(dialog, "EditBtn")->click();
    EXPECT_EQ(Order().Line(0)->PicturePath, edited);
    EXPECT_EQ(pool.size(), 1);
}

// The external program gets the picture's path as one argument, whatever it holds, then "/EI";
// the dialog waits for it and shows the picture again.
TEST_F(EditDialogEditor, ExternalEditorGetsAnArgumentListAndIsWaitedFor)
{
    // The name holds quotes, an apostrophe, a command substitution and a semicolon; passed through
    // a shell, these would split the argument or run touch.
    const QString picture = Picture(QStringLiteral("pics/it's a \"test\" $(touch x); b.png"), 600, 400);
    Order().AddPictures({picture}, QStringLiteral("10"), 1);
    const QString record = Folders.Root() + QStringLiteral("/arguments.txt");
    // The script appends each argument on its own line to the record file, then sleeps 0.3 s so
    // the program is still running after it has written.
    const QString program = Folders.WriteFile(
        QStringLiteral("bin/editor"),
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.toUtf8() + "'; done\nsleep 0.3\n");
    // Owner read, write and execute, so the dialog can start the script.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TEditPicForm dialog;
    dialog.resize(900, 620);
    dialog.show();
    dialog.ExternalEditor = program;
    ASSERT_TRUE(dialog.TakeUp(Order(), 0));
    ASSERT_TRUE(ButtonOf(dialog, "ExternEditBtn")->isVisible());
    // Should the program not start, the question about it is closed so that the test fails, not hangs.
    // Bound to the dialog: once the test is over it must not close a later test's modal window.
    QTimer::singleShot(10000, &dialog, [] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    ButtonOf(dialog, "ExternEditBtn")->click();
    // Exactly two lines are expected: the path, unchanged and in one piece, then "/EI".
    EXPECT_EQ(ReadFileBytes(record), (picture + QStringLiteral("\n/EI\n")).toUtf8());
    // No file "x" in the current folder shows that the command substitution in the name never ran.
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + QStringLiteral("/x")));
}
