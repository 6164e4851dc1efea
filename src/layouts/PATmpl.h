#pragma once

#include <QColor>
#include <QDateTime>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class TPXmlNode;

// A picture file used by a layout: rotation and size, written in the format of its extension.
class TPImage
{
public:
    TPImage() = default;
    explicit TPImage(const QString &fileName);

    QString FileName;   // the file the area shows
    QString SourcePath; // "TmpValue": the file the picture was made from
    QString ExportName; // the name it got in the last export
    int Width = 0;      // pixels of the stored file, before rotation
    int Height = 0;
    int ColorDepth = 24;
    qint64 FileSize = 0;
    QDateTime FileDate;
    bool Modified = false;

    int Rotation() const { return m_rotation; }
    // Kept modulo 360.
    void SetRotation(int degrees);
    // Width and height as the picture is shown, after rotation.
    int ShownWidth() const { return Sideways() ? Height : Width; }
    int ShownHeight() const { return Sideways() ? Width : Height; }
    bool Sideways() const { return m_rotation == 90 || m_rotation == 270; }
    // Size and date from the file (the source file when it exists); false when unreadable.
    bool ReadInfo();
    // Writes the picture to target: a plain copy when it is unchanged and keeps its extension,
    // else decoded, turned and saved in the format of target's extension (JPEG for unknown ones).
    // Throws EImageError.
    void WriteTo(const QString &target, int jpegQuality = 90) const;

private:
    int m_rotation = 0;
};

enum class TAreaKind
{
    Picture = 1,
    Text = 2,
    Line = 3,
    Rectangle = 4,
    Ellipse = 5,
    Background = 6,
    PageFrame = 7
};

// Colours in layout files are integers with red in the low byte; -1 means none.
QColor LayoutColor(int value);
int LayoutColorValue(const QColor &color);

enum class THAlign
{
    Left = 0,
    Right = 1,
    Centre = 2
};

// One area of a layout page: a picture, text, shape, background picture or the page's frame.
struct TPATemplateArea
{
    TAreaKind Kind = TAreaKind::Picture;
    int Page = 1;
    double Left = 0; // centimetres
    double Top = 0;
    double Width = 0;
    double Height = 0;
    int Angle = 0; // degrees, counter-clockwise
    int AreaNr = 0;
    QString ID;
    QString Name;
    QString Hint;
    bool Editable = false;
    bool Moveable = false;
    bool DefaultName = false;
    bool Modified = false;

    // Picture and background areas.
    std::unique_ptr<TPImage> Picture;
    std::unique_ptr<TPImage> Mask;
    QString MaskID;
    bool MaskModified = false;
    bool MaskEditable = false;
    int CropLeft = 0; // pixels of the shown (turned) picture; width 0 = whole width, -1 = whole picture
    int CropTop = 0;
    int CropWidth = 0;
    int CropHeight = 0;
    int TransparentColor = -1;
    int PoolImage = 0;
    bool LowestZOrder = false;
    bool PublishBack = false;
    int FrameRows = 0; // -1 / -2: tiled at 300 / 96 dots per inch
    int FrameCols = 0;
    int Color = 16777215; // background colour of a background picture area; shape pen colour

    // Text fields.
    QStringList Lines;
    QString FontName = QStringLiteral("Arial");
    double FontSize = 12; // points
    int FontColor = 0;    // layout colour value
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    THAlign Align = THAlign::Left;
    bool VCentre = false;
    bool FontEditable = false;
    // Set by drawing: a line was shortened or lines ran below the field.
    mutable bool Overflow = false;

    // Shapes (and the text field's background colour).
    int BgColor = -1;
    double LineWidth = 0; // centimetres
    int LineArrow1 = 0;
    int LineArrow2 = 0;
    int LineDirection = 0;
    bool Transparent = false;

    bool IsPictureKind() const { return Kind == TAreaKind::Picture || Kind == TAreaKind::Background; }
    bool IsEditablePicture() const { return Kind == TAreaKind::Picture && Editable; }
    bool HasPicture() const { return Picture != nullptr; }
    // The crop as a rectangle of the shown picture, with 0 and -1 resolved.
    QRect CropRect() const;
    void SetCrop(const QRect &crop);
    std::unique_ptr<TPATemplateArea> Clone() const;
};

// How a layout is written.
struct TLayoutWriteOptions
{
    QString DefaultExtension = QStringLiteral("JPG");
    QString ForcedExtension; // empty: each picture keeps its extension
    bool ExportMode = false;
    bool Force = false;
    bool Substitute = false; // text placeholders written substituted
};

// How a layout is read.
struct TLayoutReadOptions
{
    // Catalogue layouts: "Value" and "MaskImage" must name files inside the document's folder;
    // a document that points elsewhere is refused.
    bool ConfineToFolder = false;
    std::function<void(int percent)> Progress;
};

// The values that stand in for text placeholders.
struct TPlaceholderContext
{
    QDateTime Now = QDateTime::currentDateTime();
};

// The layout document: pages, picture areas, text fields and shapes.
class TPATemplate
{
public:
    TPATemplate();
    ~TPATemplate();
    TPATemplate(const TPATemplate &) = delete;
    TPATemplate &operator=(const TPATemplate &) = delete;

    QSizeF PageSize{0, 0}; // centimetres
    int BgColor = 16777215;
    QString ID = QStringLiteral("0");
    QString Name;
    QString File;
    QString Zoom = QStringLiteral("1");
    int Version = 0;
    int Type = 1;
    int LayoutType = 0; // 100 and 110: books with a cover
    int Wizard = 0;
    int RealPagesOnPage = 0;
    QStringList Categories;
    QStringList SpineCounts;
    QStringList SpineSizes;
    double CoverLeft = 0, CoverTop = 0, CoverRight = 0, CoverBottom = 0;
    bool CoverEditable = false;
    bool FirstEditable = false;
    int MaxImageAreas = 0;
    int MaxTextAreas = 0;
    bool Modified = false;
    // Placeholders shown as written rather than substituted.
    bool ShowVariables = false;

    std::vector<std::unique_ptr<TPATemplateArea>> Areas; // drawing order

    // Reads "Layout.xml"; false (and an empty layout) when the file is missing, malformed or,
    // with ConfineToFolder, points outside its folder.
    bool ReadLayout(const QString &path, const TLayoutReadOptions &options = {});
    // Why the last ReadLayout failed, when it knows (a document above TLayoutLimits).
    QString ReadError() const { return m_readError; }
    // Writes the document to path (extension made ".xml"); throws ELayoutError when the folder
    // cannot be made or the file cannot be written. Returns the files written (document last).
    QStringList WriteLayout(const QString &path, const TLayoutWriteOptions &options = {});
    // Writes directory + prefix + "-Layout.xml" and the pictures the customer changed.
    QStringList ExportLayout(const QString &prefix, const QString &directory, bool force, int version = 0);

    void Clear();
    void CopyFrom(const TPATemplate &other);
    int PageCount() const;
    QSizeF PageSizeOf(int page) const;
    // The page's background area: its own, else the nearest earlier one with PublishBack.
    TPATemplateArea *BackgroundOf(int page) const;
    QList<TPATemplateArea *> AreasOfPage(int page) const;

    bool HasEmptyPictureArea() const;
    int CountUsedPictures() const;
    // The first picture area with PoolImage 1 that is not editable.
    TPATemplateArea *MainArea() const;
    QSizeF MainAreaSize() const;
    QStringList PlacedPictures() const;

    // Puts the picture into area with the largest centred crop of the area's shape.
    static bool PlacePicture(TPATemplateArea &area, const QString &path);

    // The text of a field as displayed.
    QStringList DisplayLines(const TPATemplateArea &area, const TPlaceholderContext &context = {}) const;
    QString Substitute(const QString &text, const TPATemplateArea &area, const TPlaceholderContext &context) const;

private:
    bool ReadDocument(const QString &path, const TLayoutReadOptions &options);
    void ReadSpecification(const TPXmlNode &spec);
    bool ReadPage(const TPXmlNode &page, int number, const QString &folder, const TLayoutReadOptions &options);
    std::optional<QString> ResolveFile(const QString &value, const QString &folder, bool confine) const;
    bool m_pathRefused = false;
    QString m_readError;
};

class ELayoutError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The largest layout this program reads, far above real photo books (up to a few hundred pages with
// a few dozen areas each) and calendars; every area costs memory while the layout is open and
// drawn. A document above them is refused with ELayoutError before its areas are made.
struct TLayoutLimits
{
    static constexpr int Pages = 1000;
    static constexpr int Areas = 20000; // elements of all pages together
    static constexpr int Texts = 10000; // text fields
    static constexpr qint64 DocumentBytes = 32LL * 1024 * 1024;
};
// Throws ELayoutError naming what is above TLayoutLimits in the document's "Layout" element.
void CheckLayoutLimits(const TPXmlNode &layout);

// The length form of "Layout.xml": "12.50cm". The reader takes a trailing two-letter unit off and
// accepts "." and ","; anything unreadable gives fallback.
double ParseLayoutLength(const QString &text, double fallback);
QString LayoutLengthText(double value);
// A name that can be one component of a path: no separators, not "." or "..", no drive colon.
bool IsSinglePathComponent(const QString &name);
