// vips (through glib) must come before any Qt header.
#include <vips/vips.h>

#include "UImageEditor.h"
#include "UVipsSupport.h"

#include "UExivBridge.h"
#include "UImageLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

using VipsSupport::TVipsImagePtr;

// These three wrappers forward to VipsSupport with EImageEditError as its type argument, fixing
// the error type for this file.
[[noreturn]] void Fail(const QString &path, const char *what)
{
    VipsSupport::Fail<EImageEditError>(path, what);
}

template <typename Op> void Step(TVipsImagePtr &image, const QString &path, const char *what, Op op)
{
    VipsSupport::Step<EImageEditError>(image, path, what, op);
}

TVipsImagePtr FromQImage(const QImage &source, const QString &path)
{
    return VipsSupport::FromQImage<EImageEditError>(source, path);
}

// 8-bit RGB with three bands; transparent parts on white. A profile that described other bands
// (grey, CMYK) no longer fits the pixels and is dropped.
void ToRgb8(TVipsImagePtr &image, const QString &path)
{
    // otherBands is judged before any conversion, since afterwards the interpretation reads sRGB
    // whatever the source was.
    const VipsInterpretation interpretation = vips_image_get_interpretation(image.get());
    const bool otherBands = interpretation == VIPS_INTERPRETATION_CMYK || interpretation == VIPS_INTERPRETATION_B_W ||
                            interpretation == VIPS_INTERPRETATION_GREY16 || image->Bands < 3;
    // A 16-bit or non-RGB picture is converted to sRGB and then cast to 8 bits; 8-bit sRGB or RGB
    // is left as it is.
    if ((interpretation != VIPS_INTERPRETATION_sRGB && interpretation != VIPS_INTERPRETATION_RGB) ||
        vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        Step(image, path, "colour conversion failed", [](VipsImage *in, VipsImage **out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        });
        Step(image, path, "cast failed", [](VipsImage *in, VipsImage **out) { return vips_cast_uchar(in, out, nullptr); });
    }
    if (vips_image_hasalpha(image.get()))
        Step(image, path, "flatten failed", [](VipsImage *in, VipsImage **out) {
            // The background array is released right after flatten, whether or not flatten
            // succeeded.
            VipsArrayDouble *white = vips_array_double_newv(1, 255.0);
            const int failed = vips_flatten(in, out, "background", white, nullptr);
            vips_area_unref(VIPS_AREA(white));
            return failed;
        });
    // Bands beyond three are cut, and a picture with one or two bands has its first band repeated
    // into R, G and B.
    if (image->Bands > 3)
        Step(image, path, "band extraction failed",
             [](VipsImage *in, VipsImage **out) { return vips_extract_band(in, out, 0, "n", 3, nullptr); });
    else if (image->Bands < 3)
        Step(image, path, "band join failed", [](VipsImage *in, VipsImage **out) {
            VipsImage *bands[3] = {in, in, in};
            return vips_bandjoin(bands, out, 3, nullptr);
        });
    if (otherBands)
        vips_image_remove(image.get(), VIPS_META_ICC_NAME);
    // Marks the result sRGB even when the source was plain RGB.
    image->Type = VIPS_INTERPRETATION_sRGB;
}

// The picture as 8-bit RGB, decoded as it is read (sequential) unless an edit needs parts of it
// first (random).
TVipsImagePtr LoadRgb(const QString &source, bool sequential)
{
    TImageLibrary::Initialise();
    const QByteArray native = QFile::encodeName(source);
    if (!QFileInfo(source).isFile())
        throw EImageError(QStringLiteral("%1: not a picture file").arg(source).toStdString());
    // Photo CD files skip the vips loader by suffix and go through TImageLibrary, like formats
    // vips has no loader for.
    const bool photoCd = QFileInfo(source).suffix().compare(QLatin1String("pcd"), Qt::CaseInsensitive) == 0;
    const char *loader = photoCd ? nullptr : vips_foreign_find_load(native.constData());
    TVipsImagePtr image;
    if (!loader) {
        // Clears the error the failed loader lookup left, so that it does not show in a later
        // message.
        vips_error_clear();
        image = FromQImage(TImageLibrary::Load(source, {}, 4).Image, source);
    } else {
        // Sequential access lets vips stream; red-eye correction extracts an area first and needs
        // random access.
        image.reset(vips_image_new_from_file(native.constData(), "access",
                                             sequential ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM, nullptr));
        if (!image) {
            QString detail = QString::fromUtf8(vips_error_buffer()).trimmed();
            vips_error_clear();
            throw EImageError(QStringLiteral("%1: %2").arg(source, detail).toStdString());
        }
        // Called with the header dimensions, before vips decodes the pixels.
        TImageLibrary::CheckPixels(source, vips_image_get_width(image.get()), vips_image_get_height(image.get()));
    }
    ToRgb8(image, source);
    return image;
}

// The grey value of every pixel as one 8-bit band, rounded as GreyValue rounds.
void GreyBand(TVipsImagePtr &image, const QString &path)
{
    // recomb gives 299r + 587g + 114b, linear1 scales by 0.001 and adds 0.5, and floor drops the
    // fraction. For (255,0,0), 76245 gives 76.745 and then 76, as GreyValue gives.
    Step(image, path, "grey failed", [](VipsImage *in, VipsImage **out) {
        VipsImage *matrix = vips_image_new_matrixv(3, 1, 299.0, 587.0, 114.0);
        const int failed = vips_recomb(in, out, matrix, nullptr);
        g_object_unref(matrix);
        return failed;
    });
    Step(image, path, "grey failed",
         [](VipsImage *in, VipsImage **out) { return vips_linear1(in, out, 0.001, 0.5, nullptr); });
    Step(image, path, "grey failed", [](VipsImage *in, VipsImage **out) { return vips_floor(in, out, nullptr); });
    Step(image, path, "grey failed", [](VipsImage *in, VipsImage **out) { return vips_cast_uchar(in, out, nullptr); });
}

// One edit on the whole picture, as a step of the pipeline that is written.
void ApplyToPicture(TVipsImagePtr &image, const TEditStep &step, const QString &path)
{
    const int width = vips_image_get_width(image.get());
    const int height = vips_image_get_height(image.get());
    switch (step.Operation) {
    case TEditOperation::Grey:
        // The grey band is tripled so that the picture stays three-band RGB.
        GreyBand(image, path);
        Step(image, path, "grey failed", [](VipsImage *in, VipsImage **out) {
            VipsImage *bands[3] = {in, in, in};
            return vips_bandjoin(bands, out, 3, nullptr);
        });
        return;
    case TEditOperation::Sepia: {
        GreyBand(image, path);
        // A 256-entry, three-band lookup giving red SepiaRed(v), green v and blue SepiaBlue(v) for
        // each grey v, the same values MakeSepia uses on the preview. It is static, so its bytes
        // outlive the lazily evaluated pipeline that maps through it.
        static const QByteArray table = [] {
            QByteArray t(256 * 3, '\0');
            for (int v = 0; v < 256; ++v) {
                t[3 * v] = char(ImageEdit::SepiaRed(v));
                t[3 * v + 1] = char(v);
                t[3 * v + 2] = char(ImageEdit::SepiaBlue(v));
            }
            return t;
        }();
        Step(image, path, "sepia failed", [](VipsImage *in, VipsImage **out) {
            TVipsImagePtr lut(vips_image_new_from_memory(table.constData(), size_t(table.size()), 256, 1, 3,
                                                         VIPS_FORMAT_UCHAR));
            return lut ? vips_maplut(in, out, lut.get(), nullptr) : -1;
        });
        return;
    }
    case TEditOperation::RedEye:
        break;
    }
    // Only the square around the circle is worked on in memory, then put back.
    const TEditCircle c = ImageEdit::ClampCircle(step.Circle, width, height);
    const QRect box = QRect(c.X - c.Radius, c.Y - c.Radius, 2 * c.Radius + 1, 2 * c.Radius + 1)
                          .intersected(QRect(0, 0, width, height));
    VipsImage *area = nullptr;
    if (vips_extract_area(image.get(), &area, box.x(), box.y(), box.width(), box.height(), nullptr))
        Fail(path, "red-eye correction failed");
    // copy_memory computes the area into its own buffer so that RemoveRedEye can change the pixels
    // directly; the extracted view is released afterwards.
    TVipsImagePtr patch(vips_image_copy_memory(area));
    g_object_unref(area);
    if (!patch)
        Fail(path, "not enough memory");
    // The circle is passed in patch coordinates, and the stride is vips's line size for the patch.
    ImageEdit::RemoveRedEye({static_cast<uchar *>(VIPS_IMAGE_ADDR(patch.get(), 0, 0)), box.width(), box.height(),
                             qsizetype(VIPS_IMAGE_SIZEOF_LINE(patch.get()))},
                            {c.X - box.x(), c.Y - box.y(), c.Radius});
    Step(image, path, "red-eye correction failed", [&](VipsImage *in, VipsImage **out) {
        // The corrected patch is pasted back at the box corner.
        return vips_insert(in, patch.get(), out, box.x(), box.y(), nullptr);
    });
}

// The stored preview stamp of a written picture made again from its pixels.
void RenewStamp(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    VipsImage *thumb = nullptr;
    // Bounded to 160×160 keeping the aspect; any failure leaves the file without a renewed stamp
    // and reports nothing.
    if (vips_thumbnail(native.constData(), &thumb, 160, "height", 160, nullptr)) {
        vips_error_clear();
        return;
    }
    TVipsImagePtr owned(thumb);
    void *buffer = nullptr;
    size_t length = 0;
    // "strip" leaves the stamp without metadata of its own.
    if (vips_jpegsave_buffer(thumb, &buffer, &length, "Q", 85, "strip", TRUE, nullptr)) {
        vips_error_clear();
        return;
    }
    const QByteArray jpeg(static_cast<const char *>(buffer), qsizetype(length));
    g_free(buffer);
    // Its result is ignored, so a missing stamp does not fail the save.
    WriteStoredPreview(path, jpeg);
}

// Progress of the writing of a picture, and the cancel flag looked at while it runs.
struct TEvalHook
{
    // Points to the std::function in SaveEditedPicture's frame, which lives until the synchronous
    // save returns.
    const std::function<void(int)> *Report;
    const std::atomic<bool> *Cancel;
};

void OnEval(VipsImage *image, VipsProgress *progress, void *data)
{
    const auto *hook = static_cast<TEvalHook *>(data);
    (*hook->Report)(20 + progress->percent * 65 / 100);
    // Killing the image makes the running vips_jpegsave fail, which SaveEditedPicture reports as a
    // write failure.
    if (hook->Cancel && hook->Cancel->load())
        vips_image_set_kill(image, TRUE);
}

} // namespace

namespace ImageEdit {

TEditCircle ClampCircle(TEditCircle circle, int width, int height)
{
    // A picture with no pixels gives a circle of all zeros.
    if (width <= 0 || height <= 0)
        return {0, 0, 0};
    circle.X = std::clamp(circle.X, 0, width - 1);
    circle.Y = std::clamp(circle.Y, 0, height - 1);
    // The radius is kept between 1 and the longer side, e.g. radius 0 becomes 1.
    circle.Radius = std::clamp(circle.Radius, 1, std::max(width, height));
    return circle;
}

int GreyValue(int red, int green, int blue)
{
    // Weights are in thousandths, and +500 rounds to nearest: (255,0,0) gives 76745 / 1000 = 76,
    // and white gives 255.
    return (299 * red + 587 * green + 114 * blue + 500) / 1000;
}

// The result is clamped to 0..255; v = 0 gives 0 here and in SepiaRed.
int SepiaBlue(int v)
{
    return std::clamp(int(std::lround(std::pow(double(v), 1.32) * 0.169788058)), 0, 255);
}

int SepiaRed(int v)
{
    return std::clamp(int(std::lround(std::pow(double(v), 0.72) * 4.718796521)), 0, 255);
}

int RemoveRedEye(const TRgbPixels &pixels, TEditCircle circle)
{
    const int r = circle.Radius;
    if (!pixels.Data || r <= 0)
        return 0;
    // Ten passes with t = 0, 10, …, 90, each looser than the last; the first pass that changes any
    // pixel ends the search, so looser tests run only when stricter ones matched nothing.
    for (int t = 0; t <= 90; t += 10) {
        int changed = 0;
        for (int row = std::max(0, circle.Y - r); row <= std::min(pixels.Height - 1, circle.Y + r); ++row) {
            const int dy = row - circle.Y;
            // half is the half-width of the circle's row, e.g. r = 5 and dy = 3 give 4.
            const int half = int(std::sqrt(double(r) * r - double(dy) * dy));
            uchar *line = pixels.Data + pixels.Stride * row;
            for (int col = std::max(0, circle.X - half); col <= std::min(pixels.Width - 1, circle.X + half); ++col) {
                uchar *p = line + 3 * col;
                const int red = p[0], green = p[1], blue = p[2];
                const int most = std::max(blue, green);
                // Red-eye test: blue and green within 60 of each other, red above 1.8 times the
                // larger and above 100 − t, and blue and green both below t + 110. At t = 0, red
                // must exceed 100 while blue and green stay under 110.
                if (std::abs(blue - green) < 60 && red > std::max(1.8 * most, double(100 - t)) && blue < t + 110 &&
                    green < t + 110) {
                    // The pixel becomes grey at the larger of its blue and green values.
                    p[0] = p[1] = p[2] = uchar(most);
                    ++changed;
                }
            }
        }
        if (changed > 0)
            return changed;
    }
    return 0;
}

// Works in place on packed three-byte pixels; Stride allows padded rows such as QImage's.
void MakeGrey(const TRgbPixels &pixels)
{
    for (int row = 0; row < pixels.Height; ++row) {
        uchar *p = pixels.Data + pixels.Stride * row;
        for (int col = 0; col < pixels.Width; ++col, p += 3)
            p[0] = p[1] = p[2] = uchar(GreyValue(p[0], p[1], p[2]));
    }
}

void MakeSepia(const TRgbPixels &pixels)
{
    // Built once, holding the red and blue values for each grey level, with green being the grey
    // itself.
    static const auto table = [] {
        std::array<std::array<uchar, 2>, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[size_t(v)] = {uchar(SepiaRed(v)), uchar(SepiaBlue(v))};
        return t;
    }();
    for (int row = 0; row < pixels.Height; ++row) {
        uchar *p = pixels.Data + pixels.Stride * row;
        for (int col = 0; col < pixels.Width; ++col, p += 3) {
            const int v = GreyValue(p[0], p[1], p[2]);
            p[0] = table[size_t(v)][0];
            p[1] = uchar(v);
            p[2] = table[size_t(v)][1];
        }
    }
}

int ApplyStep(const TRgbPixels &pixels, const TEditStep &step, double scale)
{
    switch (step.Operation) {
    case TEditOperation::Grey:
        MakeGrey(pixels);
        // -1 means the step has no count of changed pixels.
        return -1;
    case TEditOperation::Sepia:
        MakeSepia(pixels);
        return -1;
    case TEditOperation::RedEye:
        break;
    }
    // The step's circle is in full-picture coordinates and scale maps it onto these pixels, e.g.
    // scale 0.25 turns (400,300) radius 20 into (100,75) radius 5. The radius is kept at least 1.
    TEditCircle c{int(std::lround(step.Circle.X * scale)), int(std::lround(step.Circle.Y * scale)),
                  std::max(1, int(std::lround(step.Circle.Radius * scale)))};
    return RemoveRedEye(pixels, c);
}

TRgbPixels PixelsOf(QImage &image)
{
    // Converts in place when needed; the returned pointer points into image, which must outlive it
    // and not be converted again.
    if (image.format() != QImage::Format_RGB888)
        image = image.convertToFormat(QImage::Format_RGB888);
    return {image.bits(), image.width(), image.height(), image.bytesPerLine()};
}

QString ProposedSavePath(const QString &picture)
{
    const QFileInfo info(picture);
    // A sibling path with "Copy of " before the name, e.g. a.jpg becomes Copy of a.jpg in the same
    // folder.
    return info.dir().filePath(QStringLiteral("Copy of ") + info.fileName());
}

QString WithJpegExtension(const QString &path)
{
    // Adds .jpg only when there is no suffix at all: "a.png" stays and "a" becomes "a.jpg".
    return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".jpg") : path;
}

bool SameFile(const QString &a, const QString &b)
{
    const QFileInfo ia(a), ib(b);
    // Equal absolute paths count as the same file even when it does not exist yet.
    if (ia.absoluteFilePath() == ib.absoluteFilePath())
        return true;
    if (!ia.exists() || !ib.exists())
        return false;
    std::error_code ec;
    // Catches links and other names for one file; with the error code, a failure gives false
    // instead of throwing.
    return std::filesystem::equivalent(QFile::encodeName(a).toStdString(), QFile::encodeName(b).toStdString(), ec);
}

} // namespace ImageEdit

void SaveEditedPicture(const QString &source, const std::vector<TEditStep> &steps, const QString &target,
                       const std::function<void(int percent)> &progress, const std::atomic<bool> *cancel)
{
    const auto report = [&](int percent) {
        if (progress)
            progress(percent);
    };
    const auto cancelled = [&] { return cancel && cancel->load(); };
    // Refuses to write over the source, whether by name or through another path to the same file.
    if (target.isEmpty() || ImageEdit::SameFile(source, target))
        throw EImageEditError(QStringLiteral("%1: the original picture is not overwritten").arg(source).toStdString());
    report(0);
    const bool redEye = std::any_of(steps.begin(), steps.end(),
                                    [](const TEditStep &s) { return s.Operation == TEditOperation::RedEye; });
    // Red-eye steps need random access, so any one of them turns off sequential loading.
    TVipsImagePtr image = LoadRgb(source, !redEye);
    // Steps are replayed in recorded order, as they were applied to the preview.
    for (const TEditStep &step : steps)
        ApplyToPicture(image, step, source);
    // Grey bands joined are still called grey; the file is written as the RGB picture it is.
    Step(image, source, "cannot write the picture", [](VipsImage *in, VipsImage **out) {
        return vips_copy(in, out, "interpretation", VIPS_INTERPRETATION_sRGB, nullptr);
    });
    report(20);
    if (cancelled())
        throw EImageEditError("saving was cancelled");

    // A temporary file beside the target, renamed over it once complete.
    const QFileInfo targetInfo(target);
    // Created in the target's folder so that the final rename stays within one file system.
    QTemporaryFile temporary(targetInfo.absoluteDir().filePath(QStringLiteral(".kivo-edit-XXXXXX.jpg")));
    if (!temporary.open())
        throw EImageEditError(QStringLiteral("%1: cannot write in this folder").arg(target).toStdString());
    const QString temporaryPath = temporary.fileName();
    // Closed so that vips can write by name. While autoRemove is on, the object still deletes the
    // file when it is destroyed, which cleans up after every throw below.
    temporary.close();
    const QByteArray native = QFile::encodeName(temporaryPath);
    const std::function<void(int)> reportFunction = report;
    // hook lives on this frame; vips_jpegsave returns only after the write, so the pointer stays
    // valid while eval fires.
    TEvalHook hook{&reportFunction, cancel};
    vips_image_set_progress(image.get(), TRUE);
    g_signal_connect(image.get(), "eval", G_CALLBACK(OnEval), &hook);
    if (vips_jpegsave(image.get(), native.constData(), "Q", ImageEdit::SaveQuality, nullptr))
        Fail(target, "cannot write the picture");
    report(85);
    // A stamp is renewed only when the source had one.
    if (!ReadStoredPreview(source).isEmpty())
        RenewStamp(temporaryPath);
    if (cancelled())
        throw EImageEditError("saving was cancelled");
    // Moves the finished file onto the target name; on failure the temporary file is deleted when
    // this function exits.
    if (std::rename(native.constData(), QFile::encodeName(targetInfo.absoluteFilePath()).constData()) != 0)
        throw EImageEditError(QStringLiteral("%1: cannot put the picture in place").arg(target).toStdString());
    // The file now carries the target's name, so the temporary object must not delete it.
    temporary.setAutoRemove(false);
    // QTemporaryFile makes its files private; the edited picture gets the usual permissions.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther);
    report(100);
}

// ---- TImageEditor

QImage TImageEditor::DecodePreview(const QString &path, QSize *fullSize)
{
    // The size callback asks for no scaling when the picture fits a PreviewLimit square, and
    // otherwise for the size scaled into it keeping the aspect, e.g. a picture twice as wide as
    // tall gets PreviewLimit by PreviewLimit/2.
    const TDecodedPicture decoded = TImageLibrary::Load(path, [](int w, int h) {
        const QSize whole(w, h);
        return whole.boundedTo(QSize(PreviewLimit, PreviewLimit)) == whole
                   ? QSize()
                   : whole.scaled(PreviewLimit, PreviewLimit, Qt::KeepAspectRatio);
    });
    // fullSize gets the picture's own dimensions, not the preview's.
    if (fullSize)
        *fullSize = QSize(decoded.Width, decoded.Height);
    return decoded.Image;
}

void TImageEditor::OpenPreview(const QString &path, const QImage &preview, QSize fullSize)
{
    m_path = path;
    // Kept as RGB888 so that PixelsOf can edit it without conversion.
    m_preview = preview.convertToFormat(QImage::Format_RGB888);
    // Falls back to the preview size when no valid full size is known.
    m_size = fullSize.isValid() && !fullSize.isEmpty() ? fullSize : preview.size();
    m_steps.clear();
    m_undo.reset();
    // The view starts as the whole picture, in full-size coordinates.
    m_view = QRect(QPoint(0, 0), m_size);
    m_redEyeMode = false;
}

// Resets every member to its default, closing the picture.
void TImageEditor::Close()
{
    *this = TImageEditor();
}

double TImageEditor::PreviewScale() const
{
    // Preview pixels per picture pixel, e.g. 1000 / 4000 = 0.25; 1.0 when no picture width is
    // known.
    return m_size.width() > 0 ? double(m_preview.width()) / m_size.width() : 1.0;
}

void TImageEditor::KeepUndo()
{
    // One level of undo. copy() makes a deep copy, so later in-place edits of m_preview leave it
    // intact.
    m_undo = TUndo{m_preview.copy(), m_steps};
}

void TImageEditor::Grey()
{
    if (!IsOpen())
        return;
    KeepUndo();
    // The step is recorded for SaveEditedPicture and applied to the preview straight away.
    m_steps.push_back({TEditOperation::Grey, {}});
    ImageEdit::MakeGrey(ImageEdit::PixelsOf(m_preview));
}

void TImageEditor::Sepia()
{
    if (!IsOpen())
        return;
    KeepUndo();
    m_steps.push_back({TEditOperation::Sepia, {}});
    ImageEdit::MakeSepia(ImageEdit::PixelsOf(m_preview));
}

int TImageEditor::RedEye(TEditCircle circle)
{
    // Red-eye mode ends with any call, even when nothing is open.
    m_redEyeMode = false;
    if (!IsOpen())
        return 0;
    KeepUndo();
    // The circle is stored clamped and in full-picture coordinates, and ApplyStep scales it onto
    // the preview. The result is the number of preview pixels changed.
    const TEditStep step{TEditOperation::RedEye, ImageEdit::ClampCircle(circle, m_size.width(), m_size.height())};
    m_steps.push_back(step);
    return ImageEdit::ApplyStep(ImageEdit::PixelsOf(m_preview), step, PreviewScale());
}

void TImageEditor::Undo()
{
    if (!m_undo)
        return;
    m_preview = m_undo->Preview;
    m_steps = m_undo->Steps;
    // Undo is single-level: a second Undo does nothing until another edit.
    m_undo.reset();
}

int TImageEditor::PanStep() const
{
    // A tenth of the mean view side, e.g. a 1000×600 view gives 80.
    return int(((m_view.width() + m_view.height()) / 2) * 0.1);
}

void TImageEditor::Pan(int dx, int dy)
{
    // Clamps so that the view stays inside the picture; a view at least as large as the picture is
    // pinned at 0.
    const int left = std::clamp(m_view.left() + dx, 0, std::max(0, m_size.width() - m_view.width()));
    const int top = std::clamp(m_view.top() + dy, 0, std::max(0, m_size.height() - m_view.height()));
    m_view.moveTo(left, top);
}

namespace {

int HeightStep(const QImage &preview)
{
    const double aspect = preview.height() > 0 ? double(preview.width()) / preview.height() : 1.0;
    // The height change that keeps the preview's aspect when the width changes by 100, e.g. a
    // 1600×1200 preview gives 75.
    return int(std::lround(100.0 / aspect));
}

} // namespace

bool TImageEditor::CanZoomIn() const
{
    return IsOpen() && m_view.width() - 100 >= MinimumView && m_view.height() - HeightStep(m_preview) >= MinimumView;
}

bool TImageEditor::CanZoomOut() const
{
    // Both sides must be strictly smaller than the picture.
    return IsOpen() && m_view.width() < m_size.width() && m_view.height() < m_size.height();
}

bool TImageEditor::ZoomBy(int dw, int dh)
{
    const int width = m_view.width() + dw;
    const int height = m_view.height() + dh;
    // Rejects a view smaller than MinimumView or larger than the picture in either direction.
    if (width < MinimumView || height < MinimumView || width > m_size.width() || height > m_size.height())
        return false;
    // Moves the corner by half the change to keep the centre, e.g. (0,0) 1000×750 changed by −100
    // and −75 becomes (50,37) 900×675.
    m_view = QRect(m_view.left() - dw / 2, m_view.top() - dh / 2, width, height);
    Pan(0, 0); // back inside the picture
    return true;
}

bool TImageEditor::ZoomIn()
{
    return IsOpen() && ZoomBy(-100, -HeightStep(m_preview));
}

bool TImageEditor::ZoomOut()
{
    return IsOpen() && ZoomBy(100, HeightStep(m_preview));
}

QPoint TImageEditor::ToPicture(QPoint point, QSize controlSize) const
{
    // A control with no area maps every point to the view's top-left.
    if (controlSize.width() <= 0 || controlSize.height() <= 0)
        return m_view.topLeft();
    // Scales the point by view size over control size and adds the view's corner, e.g. with a
    // 500×375 control and view (100,50) 1000×750, (250,100) maps to (600,250).
    return QPoint(int(double(point.x()) * m_view.width() / controlSize.width()) + m_view.left(),
                  int(double(point.y()) * m_view.height() / controlSize.height()) + m_view.top());
}
