/*
 * Checks the crop rules for prints: the default crop built from the chosen crop type, its
 * effective product height and the resulting aspect; the automatic choice of crop type; the
 * effective height for each type; the quality rating from the crop's pixels against the print
 * size; the uncropped print size; turning a crop with the picture; the crop kept for a new
 * product; the frame bounds; and when a product offers a digital length.
 */
#include "catalogue/UFormatSpecification.h"
#include "images/UCropRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

// Prints a crop as (Left,Top,Right,Bottom) so that failure messages show the rectangle.
static std::ostream &operator<<(std::ostream &os, const TCropRect &r)
{
    return os << "(" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << ")";
}

namespace {

// When height2 is not positive, Height2 copies Height, so the product has no separate digital
// length.
TFormatSpecification Product(double width, double height, double height2 = 0)
{
    TFormatSpecification p;
    p.Width = width;
    p.Height = height;
    p.Height2 = height2 > 0 ? height2 : height;
    return p;
}

// Chains the rules the way a print line gets its default crop: type, then that type's height, then
// the aspect from the product width and that height fitted to the w × h picture, then the centred
// rectangle.
TCropRect DefaultPrintCrop(const TFormatSpecification &p, int w, int h, const TCropSettings &settings)
{
    const int type = ChooseCropType(p, w, h, settings);
    const double height = EffectiveHeight(p, type, TCropRect{}, settings);
    return DefaultCropRect(PrintCropAspect(p.Width, height, w, h), w, h);
}

} // namespace

TEST(CropRules, DefaultCropForPicturesAndProducts)
{
    struct TCase
    {
        const char *Name;
        double Width, Height, Height2;
        int W, H;
        bool Intelligent;
        TCropRect Expected;
    };
    // Worked example for the 4:3 case: a 10 × 15 product on a 4000 × 3000 picture needs a height
    // of 4000 × 10 / 15 = 2666.7, so (3000 − 2666.7) / 2 = 166.7 and the edges are truncated to
    // 166 and 2833. The digital case uses 13.3: its width is 3000 × 13.3 / 10 = 3990, which leaves
    // 5 on each side.
    const TCase cases[] = {
        {"landscape picture, portrait product: whole picture",
         10,
         15,
         0,
         3000,
         2000,
         false,
         {0, 0, 3000, 2000}},
        {"portrait picture", 10, 15, 0, 2000, 3000, false, {0, 0, 2000, 3000}},
        {"4:3 picture on 2:3 product is cut top and bottom",
         10,
         15,
         0,
         4000,
         3000,
         false,
         {0, 166, 4000, 2833}},
        {"square picture gets a landscape crop", 10, 15, 0, 1000, 1000, false, {0, 166, 1000, 833}},
        {"digital length chosen automatically", 10, 15, 13.3, 4000, 3000, true, {5, 0, 3995, 3000}},
        {"digital length ignored without intelligent cropping",
         10,
         15,
         13.3,
         4000,
         3000,
         false,
         {0, 166, 4000, 2833}},
        {"product given landscape", 15, 10, 0, 2000, 3000, false, {0, 0, 2000, 3000}},
        {"square product on a portrait picture", 10, 10, 0, 2000, 3000, false, {0, 500, 2000, 2500}},
        {"product without lengths: whole picture", 0, 0, 0, 1200, 800, false, {0, 0, 1200, 800}},
        {"picture without size: no crop", 10, 15, 0, 0, 0, false, {0, 0, 0, 0}},
    };
    for (const TCase &c : cases) {
        const TCropSettings settings{c.Intelligent, 0};
        EXPECT_EQ(DefaultPrintCrop(Product(c.Width, c.Height, c.Height2), c.W, c.H, settings), c.Expected)
            << c.Name;
    }
}

TEST(CropRules, AutomaticCropType)
{
    struct TCase
    {
        double Height, Height2;
        int W, H;
        int Setting;
        int Expected;
    };
    const TCase cases[] = {
        {15, 13.3, 3000, 2000, 0, CropTypeAnalog},  // f = 0.667, r1 = 0.667, r2 = 0.752
        {15, 13.3, 4000, 3000, 0, CropTypeDigital}, // f = 0.75
        {15, 13.3, 3000, 4000, 0, CropTypeDigital}, // portrait measured the same way
        {15, 15, 3000, 2000, 0, CropTypeDigital},   // a tie gives digital
        {15, 13.3, 0, 2000, 0, CropTypeNone},       // no size: stays 0
        {0, 0, 3000, 2000, 0, CropTypeNone},        // no heights: no division by zero
        {15, 13.3, 3000, 2000, 3, CropTypeFree},    // the user setting is copied
        {15, 13.3, 3000, 2000, 9, CropTypeAnalog},  // an unknown setting counts as automatic
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ChooseCropType(Product(10, c.Height, c.Height2), c.W, c.H, TCropSettings{true, c.Setting}),
                  c.Expected)
            << c.W << "x" << c.H << " setting " << c.Setting;
}

TEST(CropRules, EffectiveHeight)
{
    const TFormatSpecification p = Product(10, 15, 13.3);
    const TCropSettings on{true, 0};
    struct TCase
    {
        int Type;
        TCropRect Crop;
        double Expected;
    };
    // The free types take their height from the crop's long side over its short side times the
    // width of 10. A 4000 × 2000 crop gives 20, even though this exceeds the product's 15. A crop
    // with no width or no height falls back to the product height, and isfinite confirms that no
    // division by zero slipped through.
    const TCase cases[] = {
        {CropTypeNone, {}, 15},
        {CropTypeAnalog, {}, 15},
        {CropTypeDigital, {}, 13.3},
        {CropTypeFree, {0, 0, 3000, 2000}, 15},
        {CropTypeFree, {0, 0, 2000, 3000}, 15},
        {CropTypeTotalFree, {0, 0, 4000, 2000}, 20},
        {CropTypeFree, {10, 10, 10, 500}, 15}, // no width
        {CropTypeFree, {10, 10, 500, 10}, 15}, // no height
    };
    for (const TCase &c : cases) {
        const double h = EffectiveHeight(p, c.Type, c.Crop, on);
        EXPECT_TRUE(std::isfinite(h));
        EXPECT_NEAR(h, c.Expected, 1e-9) << "type " << c.Type << " crop " << c.Crop;
    }
    // Without intelligent cropping, the digital type still gives the product height 15, not 13.3.
    EXPECT_EQ(EffectiveHeight(p, CropTypeDigital, {}, TCropSettings{false, 0}), 15);
}

TEST(CropRules, QualityThresholds)
{
    TQualityInput base;
    base.PrintWidth = 10;
    base.PrintHeight = 15; // needs 1200 x 1800 pixels at 120 dots per cm
    struct TCase
    {
        const char *Name;
        TCropRect Crop;
        bool CropToFormat;
        int W, H;
        double MaxSize;
        double PrintWidth;
        TQualityRating Expected;
    };
    // Ratings compare the crop's pixels with 1200 × 1800 = 2160000: 800 × 1200 is 44.4 percent,
    // 600 × 900 is 25 percent and 500 × 750 is 17.4 percent. 864 × 1000 is exactly 40 percent and
    // rates only fair, so good needs more than 40. In the maxsize case, the 3000 × 1000 panorama
    // printed 10 wide is 30 long, which exceeds 25.
    const TCase cases[] = {
        {"44.4 percent", {0, 0, 800, 1200}, true, 0, 0, 6553.5, 10, TQualityRating::Good},
        {"25 percent", {0, 0, 600, 900}, true, 0, 0, 6553.5, 10, TQualityRating::Fair},
        {"17.4 percent", {0, 0, 500, 750}, true, 0, 0, 6553.5, 10, TQualityRating::Poor},
        {"exactly 40 percent is only fair", {0, 0, 864, 1000}, true, 0, 0, 6553.5, 10, TQualityRating::Fair},
        {"mirrored crop counts its size", {800, 1200, 0, 0}, true, 0, 0, 6553.5, 10, TQualityRating::Good},
        {"whole panorama", {}, false, 3000, 1000, 6553.5, 10, TQualityRating::Good},
        {"panorama longer than maxsize", {}, false, 3000, 1000, 25, 10, TQualityRating::Poor},
        {"uncropped picture without size", {}, false, 0, 0, 6553.5, 10, TQualityRating::None},
        {"product without width", {0, 0, 800, 1200}, true, 0, 0, 6553.5, 0, TQualityRating::None},
    };
    for (const TCase &c : cases) {
        TQualityInput input = base;
        input.Crop = c.Crop;
        input.CropToFormat = c.CropToFormat;
        input.DisplayedWidth = c.W;
        input.DisplayedHeight = c.H;
        input.MaxSize = c.MaxSize;
        input.PrintWidth = c.PrintWidth;
        EXPECT_EQ(QualityRating(input), c.Expected) << c.Name;
    }
    EXPECT_EQ(QualityColor(TQualityRating::Good), QColor(0, 128, 0));
    EXPECT_EQ(QualityColor(TQualityRating::None), QColor(Qt::white));
    EXPECT_EQ(QualityTextNumber(TQualityRating::Poor), 1623);
}

TEST(CropRules, UncroppedPrintSize)
{
    // A cropped line keeps the product lengths, truncated to 10 and 15. An uncropped panorama
    // stretches the long side: 10 × 3000 / 1000 = 30. With no picture size, the long side stays
    // 15.
    const TPrintSize cropped = UncroppedPrintSize(10.2, 15.24, true, 3000, 1000);
    EXPECT_EQ(cropped.Short, 10);
    EXPECT_EQ(cropped.Long, 15);
    const TPrintSize panorama = UncroppedPrintSize(10, 15, false, 3000, 1000);
    EXPECT_EQ(panorama.Short, 10);
    EXPECT_EQ(panorama.Long, 30);
    const TPrintSize unknown = UncroppedPrintSize(10, 15, false, 0, 0);
    EXPECT_EQ(unknown.Long, 15);
}

TEST(CropRules, RotationMovesTheCropWithThePicture)
{
    const TCropRect crop{100, 50, 900, 650}; // in a 1000 x 700 picture
    // The second argument is the picture's width before a left turn: Left takes the old Top (50),
    // Top becomes 1000 − Right (100), Right takes the old Bottom (650) and Bottom becomes 1000 −
    // Left (900).
    const TCropRect left = CropTurnedLeft(crop, 1000);
    EXPECT_EQ(left, (TCropRect{50, 100, 650, 900}));
    EXPECT_EQ(CropTurnedRight(left, 1000), crop); // back: the height before turning is 1000
    EXPECT_EQ(CropTurnedLeft(CropTurnedRight(crop, 700), 700), crop);
    EXPECT_EQ(RotatedLeft(0), 270);
    EXPECT_EQ(RotatedRight(270), 0);
    EXPECT_EQ(RotatedRight(RotatedLeft(90)), 90);
}

TEST(CropRules, KeptCropAndFrameBounds)
{
    // A 1000 x 1000 crop in a 3000 x 2000 picture, new product 10 x 15: landscape 1800 : 1200
    // fitted into the crop.
    const TCropRect kept = KeptCropRect({500, 500, 1500, 1500}, 3000, 2000, 10, 15, true);
    EXPECT_EQ(kept, (TCropRect{500, 666, 1500, 1333}));
    // Uncropped lines fit short : long into the whole picture.
    EXPECT_EQ(KeptCropRect({}, 3000, 2000, 10, 15, false), (TCropRect{833, 0, 2166, 2000}));

    const TFormatSpecification p = Product(10, 15, 13.3);
    // The analog type fixes the frame at the given ratio. The free type may range from 13.3 / 10 =
    // 1.33 up to the given 1.5. A product without a digital length, or with no width, stays fixed.
    const TCropFrameBounds fixed = CropFrameBounds(p, CropTypeAnalog, 1.5);
    EXPECT_TRUE(fixed.Fixed);
    EXPECT_EQ(fixed.Min, 1.5);
    const TCropFrameBounds free = CropFrameBounds(p, CropTypeFree, 1.5);
    EXPECT_FALSE(free.Fixed);
    EXPECT_NEAR(free.Min, 1.33, 1e-9);
    EXPECT_NEAR(free.Max, 1.5, 1e-9);
    EXPECT_TRUE(CropFrameBounds(Product(10, 15), CropTypeFree, 0.5).Fixed); // no digital format
    EXPECT_TRUE(CropFrameBounds(Product(0, 15, 13.3), CropTypeFree, 0.5).Fixed);
}

// Only a print product with a second length offers the digital format; a product record made in code
// without one (Height2 0) offers none.
TEST(CropRules, DigitalFormatNeedsASecondLength)
{
    EXPECT_TRUE(TProductLengths::OffersDigitalFormat(Product(10, 15, 13.6)));
    EXPECT_FALSE(TProductLengths::OffersDigitalFormat(Product(10, 15)));
    TFormatSpecification unset = Product(10, 15);
    unset.Height2 = 0;
    EXPECT_FALSE(TProductLengths::OffersDigitalFormat(unset));
    TFormatSpecification layout = Product(10, 15, 13.6);
    // A non-zero LayoutKind of 1 takes the digital format away even though a second length is set.
    layout.LayoutKind = 1;
    EXPECT_FALSE(TProductLengths::OffersDigitalFormat(layout));
}
