/*
 * Draws a small PNG with a red disc on a grey-green background and runs `edit` with each of
 * --redeye, --grey and --sepia, checking the JPEG written and that the input is left unchanged.
 * The second test expects exit code 2 for malformed calls, exit code 1 for a missing input, and no
 * output file from either.
 */
#include "TestFolders.h"
#include "cli_support.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Writes a 120x90 picture filled with (110,140,120) and a red (220,20,30) disc of radius 10
// centred at (40,40) to in.png under the test root, and returns its path.
QString RedDiscPicture(const TTestFolders &folders)
{
    QImage image(120, 90, QImage::Format_RGB32);
    image.fill(QColor(110, 140, 120));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 20, 30));
    // The disc centre matches the first two values passed to --redeye below.
    p.drawEllipse(QPoint(40, 40), 10, 10);
    p.end();
    const QString path = folders.Root() + "/in.png";
    image.save(path, "PNG");
    return path;
}

} // namespace

TEST(CliEdit, EachOperationWritesANewJpeg)
{
    TTestFolders folders;
    const QString in = RedDiscPicture(folders);
    // Kept to prove at the end that no operation wrote over its input.
    const QByteArray before = ReadFileBytes(in);
    struct Case
    {
        QStringList Option;
        std::function<void(const QImage &)> Check;
    } cases[] = {
        {{"--redeye", "40,40,15"},
         [](const QImage &out) {
             // Red at the disc centre must drop from 220 to below 70, while a background pixel
             // keeps green near 140, allowing 4 for JPEG loss.
             EXPECT_LT(out.pixelColor(40, 40).red(), 70);
             EXPECT_NEAR(out.pixelColor(100, 70).green(), 140, 4);
         }},
        {{"--grey"},
         [](const QImage &out) {
             const QColor c = out.pixelColor(100, 70);
             // A grey pixel has almost equal channels; 2 allows for JPEG loss.
             EXPECT_NEAR(c.red(), c.blue(), 2);
         }},
        {{"--sepia"},
         [](const QImage &out) {
             const QColor c = out.pixelColor(100, 70);
             // Sepia tints the background so that red exceeds green, which exceeds blue.
             EXPECT_GT(c.red(), c.green());
             EXPECT_GT(c.green(), c.blue());
         }},
    };
    for (const Case &c : cases) {
        // The output name carries the option without its dashes, e.g. "out-redeye".
        const QString out = folders.Root() + "/out-" + c.Option.first().mid(2);
        const TKivoCliRun run = RunKivoCli(QStringList{"edit", in, out} + c.Option);
        ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
        // No extension given: ".jpg" is added.
        const QImage written(out + ".jpg", "JPEG");
        // The edit keeps the 120x90 size; the option names the failing case.
        ASSERT_EQ(written.size(), QSize(120, 90)) << c.Option.first().toStdString();
        c.Check(written);
    }
    EXPECT_EQ(ReadFileBytes(in), before);
}

TEST(CliEdit, RefusesBadArgumentsAndTheOriginalAsTarget)
{
    TTestFolders folders;
    const QString in = RedDiscPicture(folders);
    const QString out = folders.Root() + "/out.jpg";
    // Usage errors: no operation, two operations, two values for --redeye, 0 as the third value,
    // non-numbers, no output path, and output equal to input.
    const QList<QStringList> bad = {
        {"edit", in, out},
        {"edit", in, out, "--grey", "--sepia"},
        {"edit", in, out, "--redeye", "40,40"},
        {"edit", in, out, "--redeye", "40,40,0"},
        {"edit", in, out, "--redeye", "a,b,c"},
        {"edit", in, "--grey"},
        {"edit", in, in, "--grey"},
    };
    for (const QStringList &args : bad) {
        const TKivoCliRun run = RunKivoCli(args);
        EXPECT_EQ(run.ExitCode, 2) << args.join(' ').toStdString() << run.Err.constData();
    }
    // A missing input is a runtime failure, exit code 1, unlike the usage errors above.
    const TKivoCliRun missing = RunKivoCli({"edit", folders.Root() + "/none.jpg", out, "--grey"});
    EXPECT_EQ(missing.ExitCode, 1);
    // None of the failed runs may leave the output file behind.
    EXPECT_FALSE(QFile::exists(out));
}
