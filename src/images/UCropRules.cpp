/*
 * Pure rules for cropping an order line's picture to a product, with no shared state.
 * TProductLengths::Of fills in missing product heights, then ChooseCropType or AutomaticCropType
 * picks a crop type. EffectiveHeight turns that type into the print's long side. PrintCropAspect
 * and DefaultCropRect, or KeptCropRect when the product changes, turn the sides into a crop
 * rectangle in displayed pixels. QualityRating compares the crop's pixels with those the print
 * size needs, and the rotation and CropFrameBounds helpers serve the editing dialog.
 */
#include "images/UCropRules.h"

#include "catalogue/UFormatSpecification.h"
#include "images/UThumbnailEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Rejects NaN, infinities, zero and negative lengths, so the ratios that divide by these lengths
// stay finite.
bool Usable(double length)
{
    return std::isfinite(length) && length > 0;
}

int RoundToInt(double value)
{
    // NaN or infinity becomes 0, and other values are clamped into int range before lround, so a
    // huge length × 100 cannot overflow the conversion.
    if (!std::isfinite(value))
        return 0;
    const double clamped =
        std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    return static_cast<int>(std::lround(clamped));
}

} // namespace

TProductLengths TProductLengths::Of(const TFormatSpecification &product)
{
    TProductLengths lengths;
    lengths.Width = product.Width;
    lengths.Height = product.Height;
    // A zero or negative value in the list falls back. MinHeight falls back to the analog height
    // and MaxHeight to the resolved digital height, so the free range always has two usable ends
    // when Height does.
    lengths.Height2 = product.Height2 > 0 ? product.Height2 : product.Height;
    lengths.MinHeight = product.MinHeight > 0 ? product.MinHeight : lengths.Height;
    lengths.MaxHeight = product.MaxHeight > 0 ? product.MaxHeight : lengths.Height2;
    return lengths;
}

bool TProductLengths::OffersDigitalFormat(const TFormatSpecification &product)
{
    const TProductLengths lengths = Of(product);
    // Besides differing heights, only products whose LayoutKind is 0 count.
    return lengths.Height2 != lengths.Height && product.LayoutKind == 0;
}

int DisplayedWidth(int pixelWidth, int pixelHeight, int rotation)
{
    // Only exactly 90 and 270 swap the sides; any other value, including 180 or -90, keeps the
    // stored orientation.
    return (rotation == 90 || rotation == 270) ? pixelHeight : pixelWidth;
}

int DisplayedHeight(int pixelWidth, int pixelHeight, int rotation)
{
    return (rotation == 90 || rotation == 270) ? pixelWidth : pixelHeight;
}

int AutomaticCropType(const TFormatSpecification &product, int displayedWidth, int displayedHeight)
{
    if (displayedWidth <= 0 || displayedHeight <= 0)
        return CropTypeNone;
    const TProductLengths lengths = TProductLengths::Of(product);
    if (!Usable(lengths.Width) || !Usable(lengths.Height) || !Usable(lengths.Height2))
        return CropTypeNone;
    // Short side over long side of the picture.
    double f = double(displayedWidth) / double(displayedHeight);
    // For example, with product 10 × 15 and digital 13.3 × 10, a 4000 × 3000 picture gives f 0.75
    // against 0.667 and 0.752 and so picks digital; a 3000 × 2000 picture gives 0.667 and picks
    // analog.
    if (displayedHeight < displayedWidth)
        f = double(displayedHeight) / double(displayedWidth);
    const double r1 = lengths.Width / lengths.Height;
    const double r2 = lengths.Width / lengths.Height2;
    return std::abs(f - r1) < std::abs(f - r2) ? CropTypeAnalog : CropTypeDigital;
}

int ChooseCropType(const TFormatSpecification &product, int displayedWidth, int displayedHeight,
                   const TCropSettings &settings)
{
    // Values outside 1..4, including 0, fall through to the automatic choice, which can itself
    // return CropTypeNone.
    if (settings.DefaultCropType >= CropTypeAnalog && settings.DefaultCropType <= CropTypeTotalFree)
        return settings.DefaultCropType;
    return AutomaticCropType(product, displayedWidth, displayedHeight);
}

double EffectiveHeight(const TFormatSpecification &product, int cropType, const TCropRect &crop,
                       const TCropSettings &settings)
{
    const TProductLengths lengths = TProductLengths::Of(product);
    // With the switch off every crop type prints on the analog height.
    if (!settings.IntelligentAlwaysCrop)
        return lengths.Height;
    switch (cropType) {
    case CropTypeAnalog:
        return lengths.Height;
    case CropTypeDigital:
        return lengths.Height2;
    case CropTypeFree:
    case CropTypeTotalFree: {
        // The long side follows the crop's aspect; a crop without width or height
        // has none, so the analog height stays.
        if (crop.Height() == 0 || crop.Width() == 0)
            return lengths.Height;
        // r is the crop's width over its height. Width 10 and a 300 × 200 crop give h = 15. A 200
        // × 300 crop gives h = 6.67, which is below the width, so 10 / 0.667 = 15 is used instead.
        // Either way the result is never shorter than the width.
        const double r = std::abs(double(crop.Width()) / double(crop.Height()));
        const double h = lengths.Width * r;
        return h < lengths.Width ? lengths.Width / r : h;
    }
    default:
        return lengths.Height;
    }
}

QSize PrintCropAspect(double printWidth, double effectiveHeight, int displayedWidth, int displayedHeight)
{
    // Sides are scaled by 100 so that centimetre fractions survive as integer aspect terms: 10 ×
    // 15 cm gives 1000 : 1500.
    const int a = RoundToInt(printWidth * 100);
    const int b = RoundToInt(effectiveHeight * 100);
    // The crop is turned like the picture: landscape (and square) pictures get a
    // landscape crop of a product given portrait.
    if ((displayedWidth < displayedHeight) != (printWidth > effectiveHeight))
        return QSize(a, b);
    // A portrait picture with a 10 × 15 product keeps 1000 × 1500. A landscape or square picture
    // makes the comparison false, and the sides come out as 1500 × 1000.
    return QSize(b, a);
}

TCropRect DefaultCropRect(const QSize &aspect, int displayedWidth, int displayedHeight)
{
    if (displayedWidth <= 0 || displayedHeight <= 0)
        return TCropRect{};
    const QRect picture(0, 0, displayedWidth, displayedHeight);
    const QRect fit = (aspect.width() > 0 && aspect.height() > 0)
                          ? FitRect(picture, aspect.width(), aspect.height())
                          : picture;
    // Right and bottom are built as left + width and top + height to keep them exclusive;
    // QRect::right() would be one less.
    return TCropRect{fit.left(), fit.top(), fit.left() + fit.width(), fit.top() + fit.height()};
}

TCropRect KeptCropRect(const TCropRect &oldCrop, int displayedWidth, int displayedHeight, double printWidth,
                       double effectiveHeight, bool cropToFormat)
{
    // The product's sides are scaled by 120 to give integer aspect terms for FitRect.
    const int longSide = RoundToInt(std::max(printWidth, effectiveHeight) * 120);
    const int shortSide = RoundToInt(std::min(printWidth, effectiveHeight) * 120);
    const auto toCrop = [](const QRect &r) {
        return TCropRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    };
    // An uncropped line ignores the old crop and always fits a portrait aspect into the whole
    // picture.
    if (!cropToFormat)
        return toCrop(FitRect(QRect(0, 0, displayedWidth, displayedHeight), shortSide, longSide));

    int left = oldCrop.Left, top = oldCrop.Top, right = oldCrop.Right, bottom = oldCrop.Bottom;
    const int w = right - left;
    const int h = bottom - top;
    // The shorter side grows by half the difference on each end: a 400 × 200 crop becomes 400 ×
    // 400 around the same centre. Integer halving drops one pixel when the difference is odd.
    if (h < w) {
        top -= (w - h) / 2;
        bottom += (w - h) / 2;
    } else {
        left -= (h - w) / 2;
        right += (h - w) / 2;
    }
    // Growing can push the square past the picture, so it is clipped before the new aspect is
    // fitted; a clipped cell may no longer be square.
    left = std::max(0, left);
    top = std::max(0, top);
    right = std::min(displayedWidth - 1, right);
    bottom = std::min(displayedHeight - 1, bottom);
    const QRect cell(left, top, std::max(0, right - left), std::max(0, bottom - top));
    // The fitted aspect follows the picture's orientation, not the old crop's; a square picture
    // gets portrait.
    const QRect fit = displayedHeight < displayedWidth ? FitRect(cell, longSide, shortSide)
                                                       : FitRect(cell, shortSide, longSide);
    return toCrop(fit);
}

QSize LayoutCropAspect(const QSizeF &mainAreaCentimetres)
{
    const int w = RoundToInt(mainAreaCentimetres.width() * 100);
    const int h = RoundToInt(mainAreaCentimetres.height() * 100);
    // A missing or degenerate main area yields 1 : 1, so callers never get a zero aspect term.
    if (w <= 0 || h <= 0)
        return QSize(1, 1);
    return QSize(w, h);
}

TPrintSize UncroppedPrintSize(double printWidth, double effectiveHeight, bool cropToFormat,
                              int displayedWidth, int displayedHeight)
{
    // Both sides are rounded to whole centimetres before any use, including the cropped result.
    const double w = std::round(printWidth);
    const double h = std::round(effectiveHeight);
    if (cropToFormat)
        return TPrintSize{w, h};
    const double shortSide = std::min(w, h);
    const int pictureShort = std::min(displayedWidth, displayedHeight);
    const int pictureLong = std::max(displayedWidth, displayedHeight);
    // A picture without size is printed on the product's own format.
    if (pictureShort <= 0)
        return TPrintSize{shortSide, std::max(w, h)};
    // For example, short side 10 and a 4000 × 3000 picture give 10 / 3000 × 4000 = 13.33 cm for
    // the long side.
    return TPrintSize{shortSide, shortSide / pictureShort * pictureLong};
}

TQualityRating QualityRating(const TQualityInput &input)
{
    // Needed pixels come from the print size and resolution: 10 × 15 cm at 120 dots/cm needs 1200
    // × 1800 = 2,160,000.
    const double requiredWidth = std::round(input.PrintWidth * input.DotsPerCm);
    const double requiredHeight = std::round(input.PrintHeight * input.DotsPerCm);
    const double required = requiredWidth * requiredHeight;
    if (!std::isfinite(required) || required <= 0)
        return TQualityRating::None;

    double available = 0;
    if (input.CropToFormat || input.Layout) {
        // Width and height are taken as absolute values, so a crop with swapped edges still counts
        // its area.
        available = std::abs(double(input.Crop.Width())) * std::abs(double(input.Crop.Height()));
    } else {
        if (input.DisplayedWidth <= 0 || input.DisplayedHeight <= 0)
            return TQualityRating::None;
        available = double(input.DisplayedWidth) * double(input.DisplayedHeight);
        // Here PrintHeight is passed as the effective height, and the whole picture's long side is
        // checked against MaxSize before any percentage.
        const TPrintSize whole = UncroppedPrintSize(input.PrintWidth, input.PrintHeight, false,
                                                    input.DisplayedWidth, input.DisplayedHeight);
        if (whole.Long > input.MaxSize)
            return TQualityRating::Poor;
    }
    // A 3000 × 2000 crop against 2,160,000 needed gives about 278 %, above the default 40 %, so
    // Good. Both thresholds are strict: exactly 40 % is only Fair.
    const double q = available / required * 100.0;
    if (q > input.GoodPercent)
        return TQualityRating::Good;
    if (q > input.FairPercent)
        return TQualityRating::Fair;
    return TQualityRating::Poor;
}

QColor QualityColor(TQualityRating rating)
{
    switch (rating) {
    case TQualityRating::Good:
        return QColor(0, 128, 0);
    case TQualityRating::Fair:
        return QColor(255, 255, 0);
    case TQualityRating::Poor:
        return QColor(255, 0, 0);
    case TQualityRating::None:
        break;
    }
    return QColor(255, 255, 255);
}

int QualityTextNumber(TQualityRating rating)
{
    switch (rating) {
    case TQualityRating::Good:
        return 1621;
    case TQualityRating::Fair:
        return 1622;
    case TQualityRating::Poor:
        return 1623;
    case TQualityRating::None:
        break;
    }
    return 0;
}

int RotatedLeft(int rotation)
{
    const int r = rotation - 90;
    // Steps of 90 wrap 0 to 270; a value not a multiple of 90 can land outside 0, 90, 180 and 270.
    return r < 0 ? 270 : r;
}

int RotatedRight(int rotation)
{
    const int r = rotation + 90;
    // Any sum above 359 resets to 0, so 270 becomes 0.
    return r > 359 ? 0 : r;
}

TCropRect CropTurnedLeft(const TCropRect &crop, int widthBefore)
{
    // Coordinates are mapped with the displayed width before the turn. Right and Left swap roles
    // so that the new bottom stays larger than the new top.
    return TCropRect{crop.Top, widthBefore - crop.Right, crop.Bottom, widthBefore - crop.Left};
}

TCropRect CropTurnedRight(const TCropRect &crop, int heightBefore)
{
    // Coordinates are mapped with the displayed height before the turn, with Bottom and Top
    // swapped so the new right stays larger than the new left.
    return TCropRect{heightBefore - crop.Bottom, crop.Left, heightBefore - crop.Top, crop.Right};
}

TCropFrameBounds CropFrameBounds(const TFormatSpecification &product, int cropType, double currentRatio)
{
    TCropFrameBounds fixed{currentRatio, currentRatio, true};
    // An unusable ratio returns the default bounds of 1 : 1 fixed rather than echoing the bad
    // value.
    if (!std::isfinite(currentRatio) || currentRatio <= 0)
        return TCropFrameBounds{};
    const TProductLengths lengths = TProductLengths::Of(product);
    double a = 0, b = 0;
    if (cropType == CropTypeFree && TProductLengths::OffersDigitalFormat(product)) {
        a = lengths.Height2;
        b = lengths.Height;
    } else if (cropType == CropTypeTotalFree) {
        a = lengths.MaxHeight;
        b = lengths.MinHeight;
    } else {
        return fixed;
    }
    if (!Usable(lengths.Width) || !Usable(a) || !Usable(b))
        return fixed;
    double lo = lengths.Width / a;
    double hi = lengths.Width / b;
    // Bounds are width over height and so portrait. For width 10 with heights 13.3 and 15 they are
    // 0.667..0.752, and a landscape frame above 1 turns them into 1.33..1.5.
    if (currentRatio > 1) {
        if (lo < 1)
            lo = 1 / lo;
        if (hi < 1)
            hi = 1 / hi;
    }
    return TCropFrameBounds{std::min(lo, hi), std::max(lo, hi), false};
}
