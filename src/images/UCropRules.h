#pragma once

#include <QColor>
#include <QSize>
#include <QSizeF>

struct TFormatSpecification;

// The crop of a print: rectangle in pixels of the picture as displayed (after
// rotation), right and bottom exclusive; all 0 until first computed.
struct TCropRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsNull() const { return Left == 0 && Top == 0 && Right == 0 && Bottom == 0; }
    bool operator==(const TCropRect &) const = default;
};

// Crop types of an order line: which paper length the print gets.
enum TCropType : int
{
    CropTypeNone = 0,     // not chosen yet
    CropTypeAnalog = 1,   // "analoges Format": the product's height
    CropTypeDigital = 2,  // "digitales Format": the product's second height
    CropTypeFree = 3,     // "variables Format" within the digital and analog heights
    CropTypeTotalFree = 4 // "variables Format" within the least and greatest heights
};

// The switches the rules depend on.
struct TCropSettings
{
    bool IntelligentAlwaysCrop = false; // CS_INTELLIGENTALWAYSCROP
    int DefaultCropType = 0;            // user setting "IntelligentAlwaysCrop", 0 = automatic
};

// The product's lengths as the crop rules use them (centimetres), with their fall-backs.
struct TProductLengths
{
    double Width = 0;     // the print's short side
    double Height = 0;    // analog height
    double Height2 = 0;   // digital height (0 in the list means the analog height)
    double MinHeight = 0; // least free height
    double MaxHeight = 0; // greatest free height

    static TProductLengths Of(const TFormatSpecification &product);
    // A product offers a digital format when its two heights differ and it is a print.
    static bool OffersDigitalFormat(const TFormatSpecification &product);
};

// The displayed size of a picture stored as width × height and turned by rotation.
int DisplayedWidth(int pixelWidth, int pixelHeight, int rotation);
int DisplayedHeight(int pixelWidth, int pixelHeight, int rotation);

// The automatic choice: the type whose aspect lies nearer to the picture's (ties give
// digital). 0 when the picture has no size or the product's heights are unusable.
int AutomaticCropType(const TFormatSpecification &product, int displayedWidth, int displayedHeight);
// The crop type a line whose type is still 0 gets: the user setting 1..4, else automatic.
int ChooseCropType(const TFormatSpecification &product, int displayedWidth, int displayedHeight,
                   const TCropSettings &settings);

// The print's long side in centimetres for a crop type (the type must already be chosen;
// a type still 0 gives the analog height).
double EffectiveHeight(const TFormatSpecification &product, int cropType, const TCropRect &crop,
                       const TCropSettings &settings);

// The aspect (width : height, each side × 100 and rounded) of the default crop of a print
// line: the product's sides turned like the displayed picture.
QSize PrintCropAspect(double printWidth, double effectiveHeight, int displayedWidth, int displayedHeight);
// The largest rectangle of the aspect centred in the displayed picture; the whole
// picture when the aspect or the picture has no size.
TCropRect DefaultCropRect(const QSize &aspect, int displayedWidth, int displayedHeight);
// The crop kept when a print line changes its product: the old crop widened to a square
// and clipped to the picture, then the new product's aspect fitted inside it (or, for a
// line printed uncropped, into the whole picture).
TCropRect KeptCropRect(const TCropRect &oldCrop, int displayedWidth, int displayedHeight, double printWidth,
                       double effectiveHeight, bool cropToFormat);
// The aspect of a layout line's crop: the main picture area's width : height × 100,
// 1 : 1 when there is no such area.
QSize LayoutCropAspect(const QSizeF &mainAreaCentimetres);

// The print size of a line in centimetres: with cropping the rounded product sides;
// without, the whole picture printed with the product's short side.
struct TPrintSize
{
    double Short = 0;
    double Long = 0;
};
TPrintSize UncroppedPrintSize(double printWidth, double effectiveHeight, bool cropToFormat,
                              int displayedWidth, int displayedHeight);

enum class TQualityRating
{
    None, // no product, no size, or the rating could not be computed
    Good,
    Fair,
    Poor
};

// What the rating of one line looks at.
struct TQualityInput
{
    double PrintWidth = 0;  // cm; for layout lines the main area's width
    double PrintHeight = 0; // cm; the effective height, or the main area's height
    int DotsPerCm = 120;
    double MaxSize = 6553.5; // greatest uncropped long side in cm
    int GoodPercent = 40;
    int FairPercent = 20;
    bool CropToFormat = true;
    TCropRect Crop;
    int DisplayedWidth = 0;
    int DisplayedHeight = 0;
    bool Layout = false; // layout lines: no uncropped length check
};

TQualityRating QualityRating(const TQualityInput &input);
// Good green (0,128,0), fair yellow, poor red, none white.
QColor QualityColor(TQualityRating rating);
// Language text of the rating in the editing dialog: 1621, 1622, 1623; 0 for none.
int QualityTextNumber(TQualityRating rating);

// Rotation in the editing dialog. Turning left moves the crop with the picture
// (width before turning w0); turning right likewise (height before turning h0).
int RotatedLeft(int rotation);
int RotatedRight(int rotation);
TCropRect CropTurnedLeft(const TCropRect &crop, int widthBefore);
TCropRect CropTurnedRight(const TCropRect &crop, int heightBefore);

// Ratio bounds of the crop frame in the editing dialog (width / height).
struct TCropFrameBounds
{
    double Min = 1;
    double Max = 1;
    bool Fixed = true;
};
// Types 0..2 (and layouts) keep currentRatio; type 3 on a product with a digital format
// varies between Wf/Hd and Wf/Ha; type 4 between Wf/Hmax and Wf/Hmin. A landscape frame
// turns bounds below 1 into their reciprocals. Unusable lengths keep the ratio fixed.
TCropFrameBounds CropFrameBounds(const TFormatSpecification &product, int cropType, double currentRatio);
