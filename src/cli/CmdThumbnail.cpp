// kivo-cli thumbnail / thumbnails / stamp: the cells the image pool and the order list draw,
// for one picture or a whole folder (as a pool load makes them), and the preview stored in a file.

#include "cli/UCliCommand.h"
#include "frame/UIndividualization.h"
#include "images/UExivBridge.h"
#include "images/UImageLibrary.h"
#include "images/UPictureLoader.h"
#include "images/UThumbnailEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

namespace {

// Accepts one to four digits, an x or X, and one to four digits again. "100x100" gives 100×100 and
// returns true. "1x50" still writes 1×50 into *cell but returns false, because both sides must be
// at least 2. Text that does not match leaves *cell unchanged.
bool ParseCell(const QString &text, QSize *cell)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})[xX](\\d{1,4})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    *cell = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    return cell->width() >= 2 && cell->height() >= 2;
}

} // namespace

// The default cell is the individualization thumbnail size with --order-list and PoolCell()
// without it. A valid --cell replaces either one.
KIVO_CLI_COMMAND(thumbnail, "thumbnail IN OUT.png [--cell WxH] [--order-list]", ({"order-list"}))
{
    if (ctx.Args.Positional.size() != 2) {
        ctx.Err << "usage: kivo-cli thumbnail IN OUT.png [--cell WxH] [--order-list]\n";
        return CliBadInput;
    }
    const QString in = ctx.Args.Positional[0];
    const QString out = ctx.Args.Positional[1];
    const bool orderList = ctx.Args.Has(QStringLiteral("order-list"));
    QSize cell = orderList
                     ? QSize(Individualization().CS_THUMBNAILWIDTH, Individualization().CS_THUMBNAILHEIGHT)
                     : PoolCell();
    // This uses Options rather than Has, because "cell" is not a switch. A bare "--cell" given as
    // the last argument goes to Flags and is ignored, so the default cell stays.
    if (ctx.Args.Options.contains(QStringLiteral("cell")) &&
        !ParseCell(ctx.Args.Value(QStringLiteral("cell")), &cell)) {
        ctx.Err << "kivo-cli thumbnail: --cell takes WIDTHxHEIGHT, e.g. 100x100\n";
        return CliBadInput;
    }
    QImage bitmap;
    // These stay at -1 only if neither branch ran. Both branches overwrite them before the report
    // is printed.
    int width = -1, height = -1;
    bool fromStamp = false;
    if (orderList) {
        // The order list rebuild reports failure only through a null bitmap and carries no
        // message, so the input path is named instead.
        const TOrderThumbnail t = RebuildOrderThumbnail(in, cell);
        bitmap = t.Bitmap;
        width = t.Width;
        height = t.Height;
        fromStamp = t.FromStamp;
        if (bitmap.isNull()) {
            ctx.Err << "kivo-cli thumbnail: " << in << " cannot be read as a picture\n";
            return CliFailed;
        }
    } else {
        const TThumbnailResult t = MakeThumbnail(in, cell);
        if (t.Bitmap.isNull()) {
            ctx.Err << "kivo-cli thumbnail: "
                    << (t.Message.isEmpty() ? in : QString(t.Message).replace('\n', ' ')) << "\n";
            return CliFailed;
        }
        bitmap = t.Bitmap;
        width = t.PixelWidth;
        height = t.PixelHeight;
        fromStamp = t.FromStamp;
    }
    // The format is given explicitly, so the file is written as PNG whatever extension OUT has.
    if (!bitmap.save(out, "PNG")) {
        ctx.Err << "kivo-cli thumbnail: cannot write " << out << "\n";
        return CliFailed;
    }
    ctx.Out << in << ": " << width << "x" << height << " pixels, "
            << (fromStamp ? "stored preview" : "decoded") << ", cell " << cell.width() << "x" << cell.height()
            << " -> " << out << "\n";
    return CliOk;
}

// Collects the folder as a pool load would, then decodes the pictures through the thumbnail
// pipeline and writes one PNG per picture into OUTDIR. The exit code is CliFailed if any single
// picture failed, even though the others were written.
KIVO_CLI_COMMAND(thumbnails, "thumbnails DIR OUTDIR [--threads N]", ({}))
{
    if (ctx.Args.Positional.size() != 2) {
        ctx.Err << "usage: kivo-cli thumbnails DIR OUTDIR [--threads N]\n";
        return CliBadInput;
    }
    const QString folder = ctx.Args.Positional[0];
    const QString outFolder = ctx.Args.Positional[1];
    if (!QFileInfo(folder).isDir()) {
        ctx.Err << "kivo-cli thumbnails: " << folder << " is not a folder\n";
        return CliBadInput;
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(outFolder)) {
        ctx.Err << "kivo-cli thumbnails: cannot create " << outFolder << "\n";
        return CliFailed;
    }
    QElapsedTimer timer;
    timer.start();
    // The pictures a pool load takes from this folder, with the same refusal of unusable TIFFs.
    QStringList paths = TPictureLoader::CollectFolder(folder);
    // The loop walks backwards so that removeAt never shifts an entry that has not been checked
    // yet.
    for (int i = int(paths.size()) - 1; i >= 0; --i)
        if (IsUnusableTiff(TImageLibrary::TiffColour(paths[i]))) {
            ctx.Err << paths[i] << ": CMYK or YCbCr TIFF, not loaded\n";
            paths.removeAt(i);
        }
    // One decoding thread per core unless told otherwise (for measurements).
    bool threadsOk = true;
    // The default is "0", and 0 passes the range check, which lets the pipeline pick one thread
    // per core. For example, "--threads 4" gives 4 threads, while "--threads x" fails the toInt
    // check.
    const int threads = ctx.Args.Value(QStringLiteral("threads"), QStringLiteral("0")).toInt(&threadsOk);
    if (!threadsOk || threads < 0 || threads > 64) {
        ctx.Err << "kivo-cli thumbnails: --threads takes a number from 1 to 64\n";
        return CliBadInput;
    }
    // Results are paired with paths[i] by position, so each output name relies on TakeNext handing
    // results back in the order of paths.
    TThumbnailPipeline pipeline(paths, PoolCell(), threads);
    int made = 0, fromStamp = 0, failed = 0;
    for (int i = 0; i < paths.size(); ++i) {
        std::optional<TThumbnailResult> r;
        // TakeNext returns an empty optional when it has nothing to give, and the loop simply asks
        // again until a result arrives.
        while (!(r = pipeline.TakeNext(1000))) {
        }
        const QString out =
            QDir(outFolder).filePath(QFileInfo(paths[i]).completeBaseName() + QStringLiteral(".png"));
        if (r->Bitmap.isNull()) {
            ++failed;
            ctx.Err << paths[i] << ": "
                    << (r->Message.isEmpty() ? QStringLiteral("no thumbnail")
                                             : r->Message.section('\n', 0, 0))
                    << "\n";
            continue;
        }
        if (!r->Bitmap.save(out, "PNG")) {
            ++failed;
            ctx.Err << "cannot write " << out << "\n";
            continue;
        }
        ++made;
        fromStamp += r->FromStamp ? 1 : 0;
    }
    ctx.Out << made << " thumbnails (" << fromStamp << " from stored previews), " << failed << " failed, "
            << timer.elapsed() << " ms\n";
    return failed == 0 ? CliOk : CliFailed;
}

// With --set, the JPEG is written into FILE as its stored preview first. Either way, the preview
// is then read back and reported, so the output shows what the file holds after the write.
KIVO_CLI_COMMAND(stamp, "stamp FILE [--set PREVIEW.jpg]", ({}))
{
    if (ctx.Args.Positional.size() != 1) {
        ctx.Err << "usage: kivo-cli stamp FILE [--set PREVIEW.jpg]\n";
        return CliBadInput;
    }
    const QString path = ctx.Args.Positional[0];
    if (ctx.Args.Options.contains(QStringLiteral("set"))) {
        QFile preview(ctx.Args.Value(QStringLiteral("set")));
        if (!preview.open(QIODevice::ReadOnly)) {
            ctx.Err << "kivo-cli stamp: cannot read " << preview.fileName() << "\n";
            return CliBadInput;
        }
        const QByteArray jpeg = preview.readAll();
        // Only the first two bytes are checked against the JPEG start marker; the rest of the file
        // is passed on as it is.
        if (!jpeg.startsWith("\xFF\xD8")) {
            ctx.Err << "kivo-cli stamp: " << preview.fileName() << " is not a JPEG file\n";
            return CliBadInput;
        }
        QString error;
        if (!WriteStoredPreview(path, jpeg, &error)) {
            ctx.Err << "kivo-cli stamp: " << path << ": " << error << "\n";
            return CliFailed;
        }
    }
    const QImage stamp = TImageLibrary::PreviewStamp(path);
    if (stamp.isNull())
        ctx.Out << path << ": no stored preview\n";
    else
        ctx.Out << path << ": stored preview " << stamp.width() << "x" << stamp.height() << "\n";
    // A file without a stored preview is still a success, because the command only reports what it
    // finds.
    return CliOk;
}
