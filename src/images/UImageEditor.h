#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

// A circle in picture pixels: the area a red-eye correction looks at.
struct TEditCircle
{
    int X = 0;
    int Y = 0;
    int Radius = 0;
};

enum class TEditOperation
{
    RedEye,
    Grey,
    Sepia
};

// One edit of a picture. The circle of a red-eye step is in pixels of the whole picture.
struct TEditStep
{
    TEditOperation Operation = TEditOperation::Grey;
    TEditCircle Circle;
};

// Rows of 8-bit RGB pixels (three bytes a pixel) the pixel operations work on in place.
struct TRgbPixels
{
    uchar *Data = nullptr;
    int Width = 0;
    int Height = 0;
    qsizetype Stride = 0; // bytes from one row to the next
};

namespace ImageEdit {

// The red-eye radius a plain click uses.
constexpr int DefaultRedEyeRadius = 50;
// The quality edited pictures are saved with.
constexpr int SaveQuality = 100;

// The circle with its centre moved onto the picture and its radius between 1 and the picture's
// longer side; radius 0 for an empty picture.
TEditCircle ClampCircle(TEditCircle circle, int width, int height);
// The grey value of a pixel (luma, rounded).
int GreyValue(int red, int green, int blue);
// The sepia tone of grey value v: blue = round(v^1.32 × 0.169788058), green = v,
// red = round(v^0.72 × 4.718796521), clamped to 0..255.
int SepiaBlue(int v);
int SepiaRed(int v);

// Red-eye correction in the circle (coordinates of pixels): a pass with tolerance 0, then 10, 20,
// ... 90 until one changes a pixel. Returns the number of pixels changed.
int RemoveRedEye(const TRgbPixels &pixels, TEditCircle circle);
void MakeGrey(const TRgbPixels &pixels);
void MakeSepia(const TRgbPixels &pixels);
// Applies step to pixels that show the whole picture scaled by scale (1: the picture itself).
// Returns the number of pixels a red-eye step changed; -1 for the other operations.
int ApplyStep(const TRgbPixels &pixels, const TEditStep &step, double scale = 1.0);
// The pixels of an RGB888 image.
TRgbPixels PixelsOf(QImage &image);

// "Copy of " + the picture's file name, in the picture's folder.
QString ProposedSavePath(const QString &picture);
// The name as chosen, with ".jpg" when it has no extension.
QString WithJpegExtension(const QString &path);
// True when both names lead to the same file (also through links), or the same name.
bool SameFile(const QString &a, const QString &b);

} // namespace ImageEdit

// Raised when an edited picture cannot be written (the target is left as it was).
class EImageEditError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writes source with steps applied to target as a JPEG at quality 100: decoded whole, edited,
// written to a temporary file in the target's folder and renamed over the target, so that a
// failure leaves no half-written file. Exif, XMP, IPTC and the colour profile are kept; a stored
// preview stamp is made again from the edited pixels. The source itself is never written:
// a target that is the source throws. progress(percent) is called from the calling thread;
// cancel, when set, stops before the file is renamed into place. Throws EImageEditError (or
// EImageError when the source cannot be read).
void SaveEditedPicture(const QString &source, const std::vector<TEditStep> &steps, const QString &target,
                       const std::function<void(int percent)> &progress = {},
                       const std::atomic<bool> *cancel = nullptr);

// The image editor's state without the window: the picture as a fitted preview, the edits made on
// it (in pixels of the whole picture, applied to the whole picture only when it is saved), one
// undo copy, the view rectangle and the red-eye mode.
class TImageEditor
{
public:
    // Largest preview side when the editor decodes the preview itself.
    static constexpr int PreviewLimit = 1600;
    // The view never becomes narrower or lower than this (pixels of the picture).
    static constexpr int MinimumView = 300;

    // Decodes a fitted preview of path (at most PreviewLimit a side) and gives the picture's size in
    // fullSize; safe on any thread. Throws EImageError.
    static QImage DecodePreview(const QString &path, QSize *fullSize);
    // Takes a preview (at most the picture's size, see DecodePreview) of a picture of fullSize.
    void OpenPreview(const QString &path, const QImage &preview, QSize fullSize);
    void Close();

    QString Path() const { return m_path; }
    bool IsOpen() const { return !m_preview.isNull(); }
    const QImage &Preview() const { return m_preview; }
    QSize PictureSize() const { return m_size; }
    // Preview pixels per picture pixel.
    double PreviewScale() const;
    const std::vector<TEditStep> &Steps() const { return m_steps; }
    bool Edited() const { return !m_steps.empty(); }

    // The operations; each keeps an undo copy first. RedEye takes the circle in picture pixels
    // (clamped to the picture), switches the red-eye mode off and returns the preview pixels
    // it changed.
    void Grey();
    void Sepia();
    int RedEye(TEditCircle circle);
    bool CanUndo() const { return m_undo.has_value(); }
    void Undo();

    bool RedEyeMode() const { return m_redEyeMode; }
    void SetRedEyeMode(bool on) { m_redEyeMode = on; }

    // The view rectangle in picture pixels; the whole picture after Open.
    QRect View() const { return m_view; }
    int PanStep() const;
    bool CanPanUp() const { return m_view.top() > 0; }
    bool CanPanLeft() const { return m_view.left() > 0; }
    bool CanPanDown() const { return m_view.top() + m_view.height() < m_size.height(); }
    bool CanPanRight() const { return m_view.left() + m_view.width() < m_size.width(); }
    bool CanZoomIn() const;
    bool CanZoomOut() const;
    void Pan(int dx, int dy);
    void PanUp() { Pan(0, -PanStep()); }
    void PanDown() { Pan(0, PanStep()); }
    void PanLeft() { Pan(-PanStep(), 0); }
    void PanRight() { Pan(PanStep(), 0); }
    bool ZoomIn();
    bool ZoomOut();
    // A point of a control of controlSize that shows the view, in picture pixels.
    QPoint ToPicture(QPoint point, QSize controlSize) const;

private:
    struct TUndo
    {
        QImage Preview;
        std::vector<TEditStep> Steps;
    };
    void KeepUndo();
    bool ZoomBy(int dw, int dh);

    QString m_path;
    QImage m_preview; // RGB888
    QSize m_size;
    std::vector<TEditStep> m_steps;
    std::optional<TUndo> m_undo;
    QRect m_view;
    bool m_redEyeMode = false;
};
