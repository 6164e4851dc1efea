// Preparing pictures for the upload: rotation, scaling, client-side crop, quality codes, the
// customer's colour profile and Exif data, unchanged files, order and clean-up on all threads.

#include "Preparation_support.h"
#include "TestFolders.h"
#include "images/UExivBridge.h"
#include "images/UImageLibrary.h"
#include "images/UJpegSegments.h"
#include "service/ICCProfiling.h"
#include "service/UImagePreparation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace {

// The kind of picture a case writes: a JPEG with Exif, a stored preview and an embedded colour
// profile, a bare JPEG, or a PNG.
enum class TSource
{
    ExifJpeg, // Exif with a preview stamp, and a colour profile
    PlainJpeg,
    Png,
};

// One row of the table: the picture and request, then the four settings switches, then from
// Quality onward the expected results.
struct TCase
{
    const char *Name;
    TSource Source;
    int Width, Height;
    // Degrees; the table uses 0, 90, 180 and 270, and the expected corners show the turn goes
    // clockwise: 90 moves the marked top-left corner to "TR", 180 to "BR", 270 to "BL".
    int Rotation;
    bool CropToFormat;
    TCropRect Crop;
    // Target length of the longer side in pixels; a picture already shorter is left at its size,
    // as the 1000 case shows with 400 × 300 sent unchanged in size.
    int LongSide;
    bool Optimizer, ClientCrop, AlwaysCrop, ForCd;
    // Expected
    int Quality;
    int SentWidth, SentHeight;
    bool Unchanged;
    const char *RedCorner; // "" when the crop cuts the marked corner away
    bool CropAfter;        // CropToFormat afterwards
    // Expected crop in pixels of the sent picture, with Right and Bottom exclusive: {0, 16, 400,
    // 283} is 400 wide and 267 high.
    TCropRect CropRectAfter;
    const char *FileSuffix; // appended to the customer's name
};

// Writes the case's picture and returns its path; the file name chosen here (photo.jpg, plain.jpg,
// scan.png) becomes part of the expected output name. The Exif JPEG is built in layers: marked
// pixels, then Exif, then the colour profile.
QString SourceFile(const TTestFolders &folders, const TCase &c)
{
    switch (c.Source) {
    case TSource::ExifJpeg: {
        const QByteArray jpeg = JpegWithIccProfile(WithTestExif(MarkedJpeg(c.Width, c.Height)), TestRgbProfile());
        return folders.WriteFile(QStringLiteral("in/photo.jpg"), jpeg);
    }
    case TSource::PlainJpeg:
        return folders.WriteFile(QStringLiteral("in/plain.jpg"), MarkedJpeg(c.Width, c.Height));
    case TSource::Png:
        return folders.WriteFile(QStringLiteral("in/scan.png"), MarkedPng(c.Width, c.Height));
    }
    // Reached only for a value outside the enum; the empty path would make the case fail.
    return {};
}

QString PcsFolder(const TTestFolders &folders)
{
    return folders.DataFolder() + QStringLiteral("PCSFiles");
}

// Default crop worked through: a 10 × 15 product turned to landscape is 3 : 2, so 400 × 300 keeps
// 400 × 267, centred at top (300 − 267) / 2 = 16.5 → 16. Scaled to 180 × 135 it becomes 180 × 120
// at top 7. A crop of 200 × 300 with long side 150 halves the whole picture to 200 × 150 and the
// crop to {0, 0, 100, 150}; cut out on the client, 100 × 150 is sent. Quality codes in the table:
// 3 optimised, 4 cropped on the client, otherwise the customer's 1, or 5 when the client crops.
TEST(ImagePreparation, RotatesScalesCropsAndCodesEveryCase)
{
    const TCropRect none;
    // 400 × 300 pictures stand for camera pictures; a long side of 180 for the product's 1800.
    const TCase cases[] = {
        // Optimiser on: scaled to the long side, quality 3, turned as the customer turned it.
        {"landscape scaled", TSource::ExifJpeg, 400, 300, 0, false, none, 180, true, false, false, false, 3, 180, 135,
         false, "TL", false, {0, 7, 180, 127}, ""},
        {"turned right", TSource::ExifJpeg, 400, 300, 90, false, none, 180, true, false, false, false, 3, 135, 180,
         false, "TR", false, {7, 0, 127, 180}, ""},
        {"turned over", TSource::ExifJpeg, 400, 300, 180, false, none, 180, true, false, false, false, 3, 180, 135,
         false, "BR", false, {0, 7, 180, 127}, ""},
        {"turned left", TSource::PlainJpeg, 400, 300, 270, false, none, 180, true, false, false, false, 3, 135, 180,
         false, "BL", false, {7, 0, 127, 180}, ""},
        {"smaller than the product: not scaled", TSource::PlainJpeg, 400, 300, 0, false, none, 1000, true, false,
         false, false, 3, 400, 300, false, "TL", false, {0, 16, 400, 283}, ""},
        // A cropped item is scaled so that its crop gets the long side; the lab crops.
        {"cropped, scaled by its crop", TSource::ExifJpeg, 400, 300, 0, true, {0, 0, 200, 300}, 150, true, false,
         false, false, 3, 200, 150, false, "TL", true, {0, 0, 100, 150}, ""},
        // Client-side cropping: quality 4, the crop cut out and cleared.
        {"cropped on the client", TSource::ExifJpeg, 400, 300, 0, true, {0, 0, 200, 300}, 150, true, true, false,
         false, 4, 100, 150, false, "TL", false, none, ""},
        {"client cropping, item uncropped", TSource::ExifJpeg, 400, 300, 0, false, none, 180, true, true, false,
         false, 4, 180, 135, false, "TL", false, {0, 7, 180, 127}, ""},
        // Always crop: the default crop (a 10 × 15 product turned to landscape) is cut out.
        {"always crop, default crop", TSource::PlainJpeg, 400, 300, 0, false, none, 180, true, true, true, false, 4,
         180, 120, false, "", false, none, ""},
        {"turned and cropped on the client", TSource::PlainJpeg, 400, 300, 90, true, {0, 0, 300, 200}, 150, true,
         true, false, false, 4, 150, 100, false, "", false, none, ""},
        // Optimiser off: the customer's quality.
        {"Exif JPEG sent unchanged", TSource::ExifJpeg, 400, 300, 0, false, none, 180, false, false, false, false, 1,
         400, 300, true, "TL", false, {0, 16, 400, 283}, ""},
        {"turned Exif JPEG re-saved turned", TSource::ExifJpeg, 400, 300, 90, false, none, 180, false, false, false,
         false, 1, 300, 400, false, "TR", false, {16, 0, 283, 400}, ""},
        {"JPEG without Exif re-saved", TSource::PlainJpeg, 400, 300, 0, false, none, 180, false, false, false, false,
         1, 400, 300, false, "TL", false, {0, 16, 400, 283}, ""},
        {"PNG re-saved as JPEG", TSource::Png, 400, 300, 0, false, none, 180, false, false, false, false, 1, 400, 300,
         false, "TL", false, {0, 16, 400, 283}, ""},
        {"customer quality cropped on the client", TSource::ExifJpeg, 400, 300, 0, true, {0, 0, 200, 300}, 150,
         false, true, false, false, 5, 200, 300, false, "TL", false, none, ""},
        // CD orders: JPEG files as they are, others become ".jpg".
        {"CD: JPEG copied", TSource::PlainJpeg, 400, 300, 0, false, none, 180, true, false, false, true, 1, 400, 300,
         true, "TL", false, {0, 16, 400, 283}, ""},
        {"CD: PNG converted", TSource::Png, 400, 300, 0, false, none, 180, true, false, false, true, 1, 400, 300,
         false, "TL", false, {0, 16, 400, 283}, ".jpg"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Fresh folders per case, so one case's output cannot satisfy the next one's checks.
        TTestFolders folders;
        const QString source = SourceFile(folders, c);
        TPreparationSettings settings;
        settings.TransmissionOptimizer = c.Optimizer;
        settings.ClientSideCropping = c.ClientCrop;
        settings.AlwaysCrop = c.AlwaysCrop;
        settings.ForCd = c.ForCd;
        TPrepareRequest request;
        // The item number becomes the "7-" prefix of the output file name.
        request.ItemNumber = 7;
        request.PicturePath = source;
        request.Rotation = c.Rotation;
        request.CropToFormat = c.CropToFormat;
        request.CropRect = c.Crop;
        request.LongSide = c.LongSide;
        // Only the ratio of the product size matters for the default crop: 10 × 15 gives 2 : 3,
        // turned to match the picture.
        request.ProductSize = QSizeF(10, 15);
        TImagePreparation preparation(settings, PcsFolder(folders));
        const TPreparedFiles files = preparation.Prepare({request});
        ASSERT_EQ(files.Count(), 1);
        const TPreparedFile &f = files[0];
        // PCS folder, item number, dash, the source's full file name, then the suffix: a PNG
        // converted for a CD order becomes "7-scan.png.jpg".
        EXPECT_EQ(f.Path, PcsFolder(folders) + QStringLiteral("/7-") + QFileInfo(source).fileName() +
                              QString::fromLatin1(c.FileSuffix));
        EXPECT_EQ(f.TransmissionQuality, c.Quality);
        EXPECT_EQ(f.CopiedUnchanged, c.Unchanged);
        // The frame size is read from the written JPEG header, so this also checks that every
        // output, PNG sources included, is a JPEG.
        const QSize size = ReadJpegHeader(f.Path, {}, true).FrameSize();
        EXPECT_EQ(size, QSize(c.SentWidth, c.SentHeight));
        EXPECT_EQ(QSize(f.SentWidth, f.SentHeight), QSize(c.SentWidth, c.SentHeight));
        const bool sideways = c.Rotation == 90 || c.Rotation == 270;
        // Width and Height report the source after turning, not the sent size: 400 × 300 turned by
        // 90 gives 300 × 400.
        EXPECT_EQ(QSize(f.Width, f.Height), sideways ? QSize(c.Height, c.Width) : QSize(c.Width, c.Height));
        // An empty corner skips the check because the crop cut the marked corner away.
        if (*c.RedCorner) {
            EXPECT_EQ(RedCorner(f.Path), QString::fromLatin1(c.RedCorner));
        }
        EXPECT_EQ(f.CropToFormat, c.CropAfter);
        // A non-null expectation must match exactly; a null one, checked below, requires the
        // result's crop to be cleared as well.
        if (!c.CropRectAfter.IsNull()) {
            EXPECT_EQ(f.CropRect.Left, c.CropRectAfter.Left);
            EXPECT_EQ(f.CropRect.Top, c.CropRectAfter.Top);
            EXPECT_EQ(f.CropRect.Right, c.CropRectAfter.Right);
            EXPECT_EQ(f.CropRect.Bottom, c.CropRectAfter.Bottom);
        }
        if (c.CropRectAfter.IsNull()) {
            EXPECT_TRUE(f.CropRect.IsNull()) << "cleared after cropping on the client";
        }
        const QByteArray bytes = ReadAll(f.Path);
        // FileSize and Md5 describe the written file, SourceFileSize the customer's original.
        EXPECT_EQ(f.FileSize, bytes.size());
        EXPECT_EQ(f.SourceFileSize, QFileInfo(source).size());
        EXPECT_EQ(f.Md5, QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        // Only for unchanged files: the output must be a byte-identical copy.
        if (c.Unchanged) {
            EXPECT_EQ(bytes, ReadAll(source));
        }
    }
}

TEST(ImagePreparation, DefaultCropFollowsTheProductTurnedLikeThePicture)
{
    struct
    {
        // Picture size in pixels, the product size, and the expected crop with exclusive Right and
        // Bottom.
        int W, H;
        QSizeF Product;
        TCropRect Expected;
    } cases[] = {
        // Landscape picture, portrait product: the product's ratio turned to 3 : 2.
        {300, 200, QSizeF(10, 15), {0, 0, 300, 200}},
        {400, 300, QSizeF(10, 15), {0, 16, 400, 283}},
        // Portrait picture, landscape product: turned to portrait.
        {300, 400, QSizeF(15, 10), {16, 0, 283, 400}},
        // Both portrait: unchanged.
        {300, 400, QSizeF(10, 15), {16, 0, 283, 400}},
        // A square picture counts as differing from a portrait product.
        {300, 300, QSizeF(10, 15), {0, 50, 300, 250}},
    };
    // LongSide is 0 in every case, and the expected crops are in the source's own pixels, as for
    // the unscaled 400 × 300 in the table above.
    for (const auto &c : cases) {
        TTestFolders folders;
        TPrepareRequest request;
        request.ItemNumber = 1;
        request.PicturePath = folders.WriteFile(QStringLiteral("p.jpg"), MarkedJpeg(c.W, c.H));
        request.ProductSize = c.Product;
        request.LongSide = 0;
        TImagePreparation preparation(TPreparationSettings{}, PcsFolder(folders));
        const TPreparedFiles files = preparation.Prepare({request});
        const TCropRect r = files[0].CropRect;
        // Position and size are compared as one value so a failure shows both.
        EXPECT_EQ(QRect(r.Left, r.Top, r.Width(), r.Height()),
                  QRect(c.Expected.Left, c.Expected.Top, c.Expected.Width(), c.Expected.Height()))
            << c.W << "x" << c.H;
    }
}

TEST(ImagePreparation, CarriesProfileAndExifWithoutTheStalePreview)
{
    TTestFolders folders;
    // Splitting over several chunks checks that the profile is put back together and written out
    // again whole.
    const QByteArray profile = TestRgbProfile(70000); // three APP2 chunks
    const QString source = folders.WriteFile(
        QStringLiteral("in/photo.jpg"), JpegWithIccProfile(WithTestExif(MarkedJpeg(400, 300)), profile));
    // Without a preview in the source the emptiness check on the output would pass whatever the
    // preparation did.
    ASSERT_FALSE(ReadStoredPreview(source).isEmpty());
    TPrepareRequest request;
    request.ItemNumber = 1;
    request.PicturePath = source;
    request.Rotation = 90;
    // 400 × 300 turned by 90 is 300 × 400; long side 200 gives 150 × 200, the pixel dimensions
    // expected in Exif.
    request.LongSide = 200;
    TImagePreparation preparation(TPreparationSettings{}, PcsFolder(folders));
    const TPreparedFiles files = preparation.Prepare({request});
    const QString out = files[0].Path;

    // The profile must come out byte-identical, all three chunks rejoined.
    EXPECT_EQ(IccProfileOfJpeg(out), profile);
    EXPECT_TRUE(ReadStoredPreview(out).isEmpty()) << "the old preview shows the picture unturned";
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(out).toStdString());
    image->readMetadata();
    Exiv2::ExifData &exif = image->exifData();
    EXPECT_EQ(exif["Exif.Image.Make"].toString(), "KivoTestCamera");
    // Orientation 1 means no further turn is asked of viewers; the sent pixels already carry the
    // rotation.
    EXPECT_EQ(exif["Exif.Image.Orientation"].toLong(), 1) << "the pixels are turned already";
    EXPECT_EQ(exif["Exif.Photo.PixelXDimension"].toLong(), 150);
    EXPECT_EQ(exif["Exif.Photo.PixelYDimension"].toLong(), 200);
    // The Exif block comes first, as in a camera file.
    const TJpegHeader header = ReadJpegHeader(out, {JpegMarker::APP1});
    ASSERT_FALSE(header.Segments.empty());
    EXPECT_EQ(header.Segments.front().Marker, JpegMarker::APP1);
}

// Each case puts segments right after the two-byte JPEG start marker, so they come before
// everything the encoder wrote. The preparation must still succeed and scale 120 × 90 to 60 × 45,
// but write no APP2 segment at all.
TEST(ImagePreparation, ProfilesThatDoNotFitTheWrittenPixelsStayBehind)
{
    struct
    {
        const char *Name;
        QByteArray Segments;
    } cases[] = {
        {"grey profile on RGB pixels", IccChunkSegment(1, 1, TestGreyProfile())},
        {"hostile chunks", IccChunkSegment(1, 2, TestRgbProfile()) + IccChunkSegment(1, 2, TestRgbProfile())},
        {"truncated profile", IccChunkSegment(1, 1, TestRgbProfile().left(300))},
    };
    for (const auto &c : cases) {
        TTestFolders folders;
        const QByteArray jpeg = MarkedJpeg(120, 90);
        TPrepareRequest request;
        request.ItemNumber = 1;
        request.PicturePath =
            folders.WriteFile(QStringLiteral("p.jpg"), jpeg.left(2) + c.Segments + jpeg.mid(2));
        request.LongSide = 60;
        TImagePreparation preparation(TPreparationSettings{}, PcsFolder(folders));
        const TPreparedFiles files = preparation.Prepare({request});
        ASSERT_EQ(files.Count(), 1) << c.Name;
        EXPECT_EQ(ReadJpegHeader(files[0].Path, {}, true).FrameSize(), QSize(60, 45)) << c.Name;
        EXPECT_EQ(ReadJpegHeader(files[0].Path, {JpegMarker::APP2}).Find(JpegMarker::APP2), nullptr) << c.Name;
    }
}

TEST(ImagePreparation, KeepsItemOrderOnManyThreadsAndSkipsItemsWithoutCopies)
{
    TTestFolders folders;
    std::vector<TPrepareRequest> requests;
    // 48 items; every fifth one (i % 5 == 4, that is 9 items) has no copies and must produce no
    // file but still a progress call.
    for (int i = 0; i < 48; ++i) {
        TPrepareRequest r;
        r.ItemNumber = i + 1;
        // Sizes that differ per item, so a mix-up shows; big and small ones take different times.
        const int w = 64 + (i % 7) * 40 + (i % 2) * 300;
        // Height 60 + i is unique per item and identifies each output below.
        r.PicturePath = folders.WriteFile(QStringLiteral("in/%1.jpg").arg(i), MarkedJpeg(w, 60 + i));
        r.Copies = i % 5 == 4 ? 0 : 1;
        // A long side of 10000 exceeds every width, so nothing is scaled and heights stay as
        // written.
        r.LongSide = 10000;
        requests.push_back(r);
    }
    TPreparationSettings settings;
    settings.Threads = 4;
    TImagePreparation preparation(settings, PcsFolder(folders));
    int calls = 0;
    // The callback must see done rise by exactly one per call, 1 to 48, even with four worker
    // threads.
    const TPreparedFiles files = preparation.Prepare(requests, [&](int done, int total, const QString &) {
        EXPECT_EQ(total, 48);
        EXPECT_EQ(done, ++calls);
        return true;
    });
    EXPECT_EQ(calls, 48);
    int expected = 0;
    for (const TPreparedFile &f : files.Files()) {
        // Skips request indices whose copy count is 0, so expected walks the requests in order
        // beside the files.
        while (requests[size_t(expected)].Copies == 0)
            ++expected;
        EXPECT_EQ(f.Request, expected);
        // The name is item number, dash, source file name: request 2 comes from "2.jpg" with item
        // number 3 and gives "3-2.jpg".
        EXPECT_EQ(QFileInfo(f.Path).fileName(), QStringLiteral("%1-%2.jpg").arg(expected + 1).arg(expected));
        EXPECT_EQ(f.Height, 60 + expected);
        ++expected;
    }
    // 48 − 9 = 39 files.
    EXPECT_EQ(files.Count(), 48 - 48 / 5);
}

TEST(ImagePreparation, RemovesItsFilesWhenDoneCancelledOrFailed)
{
    TTestFolders folders;
    const QString pcs = PcsFolder(folders);
    std::vector<TPrepareRequest> requests;
    for (int i = 0; i < 12; ++i) {
        TPrepareRequest r;
        r.ItemNumber = i + 1;
        r.PicturePath = folders.WriteFile(QStringLiteral("in/%1.jpg").arg(i), MarkedJpeg(200, 150));
        r.LongSide = 100;
        requests.push_back(r);
    }
    // Counts files only, not the folder itself.
    auto pcsEntries = [&] { return QDir(pcs).entryList(QDir::Files).size(); };

    {
        TImagePreparation preparation(TPreparationSettings{}, pcs);
        TPreparedFiles files = preparation.Prepare(requests);
        EXPECT_EQ(pcsEntries(), 12);
        // Moving hands the files over without deleting them; both objects exist until the end of
        // the block, and the folder goes with the last one.
        TPreparedFiles moved = std::move(files);
        EXPECT_EQ(pcsEntries(), 12);
    }
    EXPECT_FALSE(QDir(pcs).exists()) << "files and folder go with the list";

    // Cancelled by the progress callback.
    TPreparationSettings two;
    two.Threads = 2;
    TImagePreparation cancelled(two, pcs);
    // The callback returns false once done reaches 3, which must turn into EPreparationCancelled
    // and remove whatever was already written.
    EXPECT_THROW(cancelled.Prepare(requests, [](int done, int, const QString &) { return done < 3; }),
                 EPreparationCancelled);
    EXPECT_EQ(pcsEntries(), 0);

    // Cancelled from another thread.
    TImagePreparation aborted(two, pcs);
    // Cancel is called and the thread joined before Prepare starts, so a cancel requested ahead of
    // time must still take effect.
    std::thread canceller([&] { aborted.Cancel(); });
    canceller.join();
    EXPECT_THROW(aborted.Prepare(requests), EPreparationCancelled);
    EXPECT_EQ(pcsEntries(), 0);

    // A broken picture in the middle: the error names it, nothing is left behind.
    std::vector<TPrepareRequest> broken = requests;
    // Truncated to 300 bytes so it cannot be decoded, at index 5 of 12.
    broken[5].PicturePath = folders.WriteFile(QStringLiteral("in/broken.jpg"), MarkedJpeg(200, 150).left(300));
    TImagePreparation failing(two, pcs);
    try {
        failing.Prepare(broken);
        ADD_FAILURE() << "no error";
    } catch (const EPreparationError &e) {
        // Request is the index in the request list, not the item number, which would be 6.
        EXPECT_EQ(e.Request(), 5);
        EXPECT_FALSE(e.MissingFile());
    }
    EXPECT_EQ(pcsEntries(), 0);

    // A missing picture.
    std::vector<TPrepareRequest> missing = requests;
    // Index 2 points at a file that was never written, so the error reports a missing file rather
    // than a broken one.
    missing[2].PicturePath = folders.Root() + QStringLiteral("/in/gone.jpg");
    TImagePreparation lacking(two, pcs);
    try {
        lacking.Prepare(missing);
        ADD_FAILURE() << "no error";
    } catch (const EPreparationError &e) {
        EXPECT_EQ(e.Request(), 2);
        EXPECT_TRUE(e.MissingFile());
    }
    EXPECT_EQ(pcsEntries(), 0);
}

TEST(ImagePreparation, RefusesPicturesAboveThePixelLimitBeforeDecoding)
{
    TTestFolders folders;
    // The pixel limit is process-wide, so the old value is kept and put back after the check.
    const qint64 limit = TImageLibrary::MaxPixels();
    // One pixel fewer than the 400 × 300 = 120000 of the picture, so the header alone is enough to
    // refuse it.
    TImageLibrary::SetMaxPixels(400 * 300 - 1);
    TPrepareRequest request;
    request.ItemNumber = 1;
    request.PicturePath = folders.WriteFile(QStringLiteral("p.jpg"), MarkedJpeg(400, 300));
    request.LongSide = 100;
    TImagePreparation preparation(TPreparationSettings{}, PcsFolder(folders));
    EXPECT_THROW(preparation.Prepare({request}), EPreparationError);
    TImageLibrary::SetMaxPixels(limit);
    // Nothing may be written for a refused picture.
    EXPECT_EQ(QDir(PcsFolder(folders)).entryList(QDir::Files).size(), 0);
}

TEST(ImagePreparation, LayoutLinesHandInTheirPartFiles)
{
    TTestFolders folders;
    TPrepareRequest picture;
    picture.ItemNumber = 1;
    picture.PicturePath = folders.WriteFile(QStringLiteral("in/a.jpg"), MarkedJpeg(100, 80));
    TPrepareRequest layout;
    layout.ItemNumber = 2;
    layout.LayoutName = QStringLiteral("1734100000000");
    // The callback receives the output folder and a file name prefix and returns the paths it
    // wrote; the preparation lists each as a file of the layout request.
    layout.LayoutParts = [](const QString &folder, const QString &prefix) {
        QStringList written;
        for (const char *name : {"Layout.xml", "holiday.jpg"}) {
            QFile file(folder + prefix + QLatin1String(name));
            file.open(QIODevice::WriteOnly);
            // Each file holds its own name, so the expected Md5 below can be computed from the
            // name.
            file.write(name);
            written << file.fileName();
        }
        return written;
    };
    TImagePreparation preparation(TPreparationSettings{}, PcsFolder(folders));
    const TPreparedFiles files = preparation.Prepare({picture, layout});
    ASSERT_EQ(files.Count(), 3);
    // files[0] is the picture; the layout request is index 1, and its first part carries the
    // prefix "LAYOUT_PART_" plus item number 2 and a dash.
    EXPECT_EQ(files[1].Request, 1);
    EXPECT_EQ(QFileInfo(files[1].Path).fileName(), QStringLiteral("LAYOUT_PART_2-Layout.xml"));
    EXPECT_TRUE(files[1].LayoutPart);
    EXPECT_FALSE(files[1].Auxiliary);
    // The second part is Auxiliary, with the layout's name as FolderText and its file name as
    // SourceName.
    EXPECT_TRUE(files[2].Auxiliary);
    EXPECT_EQ(files[2].FolderText, QStringLiteral("1734100000000"));
    EXPECT_EQ(files[2].SourceName, QStringLiteral("LAYOUT_PART_2-holiday.jpg"));
    EXPECT_EQ(files[2].Md5, QCryptographicHash::hash("holiday.jpg", QCryptographicHash::Md5).toHex());
}

TEST(JpegQualityForFactor, MapsTheFactorScaleOntoJpegQuality)
{
    // Factors 0 and 2 give 100; 20 gives 93, 50 gives 81, 100 gives 62; 255 and anything larger
    // give 1.
    const int cases[][2] = {{0, 100}, {2, 100}, {20, 93}, {50, 81}, {100, 62}, {255, 1}, {1000, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(JpegQualityForFactor(c[0]), c[1]) << c[0];
    // The quality must never rise as the factor grows from 2 to 255.
    for (int f = 2; f < 255; ++f)
        EXPECT_GE(JpegQualityForFactor(f), JpegQualityForFactor(f + 1));
}

TEST(CopyExifData, ReplacesTheTargetsExifAndDropsThePreview)
{
    TTestFolders folders;
    const QString source = folders.WriteFile(QStringLiteral("s.jpg"), WithTestExif(MarkedJpeg(64, 48)));
    const QString target = folders.WriteFile(QStringLiteral("t.jpg"), MarkedJpeg(32, 24));
    // The target's Exif is replaced with the source's, but the pixel dimensions are set to the
    // target's 32 × 24 and the stored preview is dropped.
    ASSERT_TRUE(CopyExifData(source, target));
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(target).toStdString());
    image->readMetadata();
    EXPECT_EQ(image->exifData()["Exif.Image.Make"].toString(), "KivoTestCamera");
    EXPECT_EQ(image->exifData()["Exif.Photo.PixelXDimension"].toLong(), 32);
    EXPECT_TRUE(ReadStoredPreview(target).isEmpty());
    const QByteArray before = ReadAll(target);
    const QString plain = folders.WriteFile(QStringLiteral("p.jpg"), MarkedJpeg(32, 24));
    // A source without Exif returns false and leaves the target byte for byte as it was.
    EXPECT_FALSE(CopyExifData(plain, target)) << "a source without Exif";
    EXPECT_EQ(ReadAll(target), before);
}

} // namespace
