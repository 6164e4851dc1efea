/*
 * Tests TNodeStructure order lines held in a TOrderList. Inserting, changing and removing lines
 * keeps each product's OrderedCount in step. Prices, column texts, dimension texts, captions and
 * quality ratings are derived from the line's product and picture. Removing lines deletes only
 * those pictures that lie in the program's Temp folder. TOrderItemSplitter cuts tier-mode lines
 * into parts, and TCompatibilities keeps product pairs read from the product list. TOrderTestBase
 * supplies Order(), AddProduct, Picture and Folders.
 */
#include "order_support.h"

#include "catalogue/UPriceCalculation.h"
#include "order/UNodeStructure.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <numeric>

namespace {

class NodeStructure : public ::testing::Test, public TOrderTestBase
{
};

// Sets product and copies before Insert hands ownership to the order. The returned pointer stays
// owned by the order, and from then on the product's counter follows the line.
TNodeStructure *AddLine(TOrderList &order, const QString &code, int copies)
{
    auto line = order.NewLine();
    line->SetProduct(code);
    line->SetCopies(copies);
    return order.Insert(std::move(line));
}

} // namespace

TEST_F(NodeStructure, CountersFollowTheProductCodeEvenWhenNamesAreEqual)
{
    TFormatSpecification &a = AddProduct(QStringLiteral("10"), 10, 15);
    TFormatSpecification &b = AddProduct(QStringLiteral("11"), 10, 15);
    b.Name = a.Name; // two products sharing a display name keep their own counts

    TNodeStructure *first = AddLine(Order(), QStringLiteral("10"), 3);
    TNodeStructure *second = AddLine(Order(), QStringLiteral("11"), 4);
    EXPECT_EQ(a.OrderedCount, 3);
    EXPECT_EQ(b.OrderedCount, 4);

    first->SetCopies(5);
    second->SetProduct(QStringLiteral("10"));
    // The first line now has 5 copies and the second moved to product 10 with 4, so product 10
    // counts 5 + 4 = 9 and product 11 drops to 0.
    EXPECT_EQ(a.OrderedCount, 9);
    EXPECT_EQ(b.OrderedCount, 0);

    Order().Remove(0);
    EXPECT_EQ(a.OrderedCount, 4);
    Order().Clear();
    EXPECT_EQ(a.OrderedCount, 0);
}

TEST_F(NodeStructure, PartsAndUnknownProductsLeaveCountersAlone)
{
    TFormatSpecification &a = AddProduct(QStringLiteral("10"), 10, 15);
    TNodeStructure *line = AddLine(Order(), QStringLiteral("10"), 3);
    {
        // The part is destroyed at the end of the block. Setting 50 copies on it never touches the
        // counter.
        auto part = line->CloneAsPart();
        part->SetCopies(50);
        EXPECT_TRUE(part->IsPart);
        EXPECT_EQ(part->PartOf, line);
    }
    EXPECT_EQ(a.OrderedCount, 3);

    TNodeStructure *unknown = AddLine(Order(), QStringLiteral("999"), 7);
    // A code missing from the catalogue gives a line without product, which is priced 0 and
    // counted for no product.
    EXPECT_FALSE(unknown->HasProduct());
    EXPECT_EQ(unknown->LinePrice(), 0.0);
    EXPECT_EQ(a.OrderedCount, 3);

    a.OrderedCount = 42; // a reloaded product list starts from scratch
    // RecountProducts rebuilds every counter from the lines rather than adding to the old value.
    Order().RecountProducts();
    EXPECT_EQ(a.OrderedCount, 3);
}

TEST_F(NodeStructure, UnitAndLinePriceByCopies)
{
    TFormatSpecification &p = AddProduct(QStringLiteral("10"), 10, 15, 0.50);
    p.Price1 = 0.40;
    p.Limit1 = 10;
    // Limit1 = 10 switches to Price1 from 10 copies on: 9 copies cost 9 × 0.50 = 4.50, and 10
    // copies cost 10 × 0.40 = 4.00.
    TNodeStructure *line = AddLine(Order(), QStringLiteral("10"), 9);
    EXPECT_DOUBLE_EQ(line->UnitPrice(), 0.50);
    EXPECT_DOUBLE_EQ(line->LinePrice(), 4.50);
    line->SetCopies(10);
    EXPECT_DOUBLE_EQ(line->LinePrice(), 4.00);
    EXPECT_EQ(line->ColumnTexts(),
              QStringList({QStringLiteral("10"), p.Name, QStringLiteral("0.40"), QStringLiteral("4.00")}));
    p.TierMode = 1; // tier-mode lines are priced by their parts
    EXPECT_DOUBLE_EQ(line->LinePrice(), 0.0);
}

// The list's price columns round as the grid and the total do: 1.005 is "1.01" everywhere.
TEST_F(NodeStructure, ColumnTextsUseTheOneAmountFormatter)
{
    TFormatSpecification &p = AddProduct(QStringLiteral("10"), 10, 15, 1.005);
    TNodeStructure *line = AddLine(Order(), QStringLiteral("10"), 1);
    // 1.005 shows as 1.01 both as unit price and as line price, the same text FormatPrice gives.
    EXPECT_EQ(line->ColumnTexts().mid(2), QStringList({QStringLiteral("1.01"), QStringLiteral("1.01")}));
    EXPECT_EQ(line->ColumnTexts().mid(2), QStringList({FormatPrice(p.Price), FormatPrice(line->LinePrice())}));
    p.Price = 0.125;
    line->SetCopies(3);
    // Halves round up for each amount on its own: 0.125 shows as 0.13, and 3 × 0.125 = 0.375 shows
    // as 0.38.
    EXPECT_EQ(line->ColumnTexts().mid(2), QStringList({QStringLiteral("0.13"), QStringLiteral("0.38")}));
}

TEST_F(NodeStructure, DimensionText)
{
    TFormatSpecification &p = AddProduct(QStringLiteral("10"), 10.2, 15.24);
    TNodeStructure *line = AddLine(Order(), QStringLiteral("10"), 1);
    const QString pattern = QStringLiteral("$width x $HEIGHT $Units");
    // Placeholders match in any letter case ($width, $HEIGHT, $Units). 10.2 shows as 10 and 15.24
    // as 15.2.
    EXPECT_EQ(line->DimensionText(pattern), QStringLiteral("10 x 15.2 cm"));
    p.Round = 2;
    Order().Environment().Units = QStringLiteral("in");
    Order().Environment().UnitFactor = 0.5;
    // UnitFactor 0.5 halves the sizes before they are shown: 10.2 becomes 5.1 and 15.24 becomes
    // 7.62, shown as 7.6.
    EXPECT_EQ(line->DimensionText(pattern), QStringLiteral("5.1 x 7.6 in"));
    // Without a pattern argument, the pattern is text 7004, which here holds no placeholders.
    EXPECT_EQ(line->DimensionText(), QStringLiteral("text 7004"));
}

TEST_F(NodeStructure, CaptionsByView)
{
    TFormatSpecification &p = AddProduct(QStringLiteral("10"), 10, 15);
    p.Name = QStringLiteral("A rather long product name");
    TNodeStructure *line = AddLine(Order(), QStringLiteral("10"), 12);
    line->SetPicture(QStringLiteral("/pictures/holiday/beach-at-noon.jpg"));
    // DisplayName is the picture's file name without its folder.
    EXPECT_EQ(line->DisplayName, QStringLiteral("beach-at-noon.jpg"));
    line->Refresh();
    // The normal caption is the copies, " * " and the start of the product name; in the report
    // view the caption is the picture's folder.
    EXPECT_EQ(line->Caption, QStringLiteral("12 * A rather long"));
    Order().ReportView = true;
    line->Refresh();
    EXPECT_EQ(line->Caption, QStringLiteral("/pictures/holiday/"));
}

TEST_F(NodeStructure, LayoutFolderNamesAreUnique)
{
    std::set<QString> names;
    std::vector<std::unique_ptr<TNodeStructure>> lines;
    for (int i = 0; i < 50; ++i) {
        lines.push_back(Order().NewLine());
        names.insert(lines.back()->LayoutFolderName());
    }
    // Fifty lines made one after another all get different names.
    EXPECT_EQ(names.size(), 50u);
    // Made once per line.
    EXPECT_EQ(lines.front()->LayoutFolderName(), lines.front()->LayoutTempName);
    bool decimal = false;
    // The name parses whole as a decimal number.
    lines.front()->LayoutTempName.toLongLong(&decimal);
    EXPECT_TRUE(decimal);
}

TEST_F(NodeStructure, FreeingDeletesOnlyPicturesOfTheProgramsTempFolder)
{
    AddProduct(QStringLiteral("10"), 10, 15);
    const QString temp = Picture(QStringLiteral("data/Temp/Scan1.jpg"), 100, 80);
    const QString shared = Picture(QStringLiteral("data/Temp/Scan2.jpg"), 100, 80);
    const QString outside = Picture(QStringLiteral("elsewhere/keep.jpg"), 100, 80);
    // The path starts inside Temp but climbs out with "..", so it must not be treated as a Temp
    // picture.
    const QString sneaky = Folders.DataFolder() + QStringLiteral("Temp/../../elsewhere/keep.jpg");
    // A symbolic link inside Temp points at the outside file; deleting through the link would
    // remove that file.
    QFile::link(outside, Folders.DataFolder() + QStringLiteral("Temp/link.jpg"));

    // Six lines in this order: temp, shared twice, outside, the climbing path and the link.
    for (const QString &path :
         {temp, shared, shared, outside, sneaky, Folders.DataFolder() + QStringLiteral("Temp/link.jpg")}) {
        TNodeStructure *line = AddLine(Order(), QStringLiteral("10"), 1);
        line->SetPicture(path);
    }
    Order().Remove(0);
    EXPECT_FALSE(QFileInfo::exists(temp));
    Order().Remove(0); // the duplicate still prints the file
    EXPECT_TRUE(QFileInfo::exists(shared));
    Order().Clear();
    // Once no line uses the shared file, clearing deletes it. The outside file survives the direct
    // line, the climbing line and the linked line.
    EXPECT_FALSE(QFileInfo::exists(shared));
    EXPECT_TRUE(QFileInfo::exists(outside));

    // Splitter parts never delete anything.
    const QString scan = Picture(QStringLiteral("data/Temp/Scan3.jpg"), 100, 80);
    TNodeStructure *line = AddLine(Order(), QStringLiteral("10"), 1);
    line->SetPicture(scan);
    // Destroying a part made from the line leaves the picture in place.
    line->CloneAsPart().reset();
    EXPECT_TRUE(QFileInfo::exists(scan));
}

// ---------------------------------------------------------------------------
// Compatibility table

TEST(Compatibilities, PairsAreKeptOnceInEitherOrder)
{
    TCompatibilities table;
    table.Add(7, 3);
    EXPECT_TRUE(table.IsCompatible(3, 7));
    EXPECT_TRUE(table.IsCompatible(7, 3));
    table.Add(3, 7);
    // The reversed pair is already present, so the count stays 1.
    EXPECT_EQ(table.Count(), 1);
    EXPECT_FALSE(table.IsCompatible(3, 8));
}

TEST(Compatibilities, ReadFromTheProductList)
{
    TTestFolders folders;
    const QString path = folders.WriteFile(QStringLiteral("data/net/Formate.inf"),
                                           "[COMPAT]\r\n"
                                           "COMPAT0=1;2,3\r\n"
                                           "COMPAT1=4;5,x,6\r\n" // stops at the garbage, 4-5 stays
                                           "COMPAT2=y;7\r\n"     // this key adds nothing
                                           "COMPAT3=8;9\r\n"
                                           "COMPAT4=no pairs\r\n"
                                           "COMPAT5=10;11\r\n"); // after the end
    TCompatibilities table;
    table.Add(20, 21);
    // Loading drops the pair that was added before it, so 20-21 is gone afterwards.
    table.LoadFromProductList(path);
    // "1;2,3" pairs 1 with each number after the ';', giving 1-2 and 1-3.
    EXPECT_TRUE(table.IsCompatible(2, 1));
    EXPECT_TRUE(table.IsCompatible(1, 3));
    EXPECT_TRUE(table.IsCompatible(4, 5));
    EXPECT_FALSE(table.IsCompatible(4, 6));
    EXPECT_TRUE(table.IsCompatible(8, 9));
    EXPECT_FALSE(table.IsCompatible(10, 11));
    EXPECT_FALSE(table.IsCompatible(20, 21));
    // Four pairs are left: 1-2, 1-3, 4-5 and 8-9.
    EXPECT_EQ(table.Count(), 4);
}

// ---------------------------------------------------------------------------
// Tier splitter

namespace {

// Part of a split as compared in the tests: product code, tier index and copies.
struct TPart
{
    QString Code;
    int Tier;
    int Copies;
    bool operator==(const TPart &) const = default;
};

// Printed as code/tTier/copies, so gtest failures show each part readably.
std::ostream &operator<<(std::ostream &os, const TPart &p)
{
    return os << p.Code.toStdString() << "/t" << p.Tier << "/" << p.Copies;
}

std::vector<TPart> Parts(const std::vector<std::unique_ptr<TNodeStructure>> &parts)
{
    std::vector<TPart> result;
    for (const auto &p : parts)
        result.push_back(TPart{p->ProductCode(), p->TierIndex, p->Copies()});
    return result;
}

} // namespace

TEST_F(NodeStructure, SplitterCutsTierLinesAndCarriesTheCountOver)
{
    struct TCase
    {
        const char *Name;
        std::vector<int> Limits;
        std::vector<int> Copies; // lines of the tier product in list order
        std::vector<TPart> Expected;
    };
    const QString t = QStringLiteral("20");
    // The copies of every line of the tier product are counted in list order. With limits 10 and
    // 20, 25 copies give 9 in tier 1, the next 10 in tier 2 and the last 6 in tier 3. With limits
    // 50 and 20, 49 copies stay in tier 1, and the rest go straight to tier 3 because 20 is
    // already passed. With limits 10, 10, 10, reaching 10 passes all three limits at once, so the
    // rest go to tier 4.
    const TCase cases[] = {
        {"one line below the first limit", {10}, {9}, {{t, 1, 9}}},
        {"25 copies over limits 10 and 20", {10, 20}, {25}, {{t, 1, 9}, {t, 2, 10}, {t, 3, 6}}},
        {"second line continues the count", {10, 20}, {5, 8}, {{t, 1, 5}, {t, 1, 4}, {t, 2, 4}}},
        {"exactly full tier moves the whole line", {10}, {9, 3}, {{t, 1, 9}, {t, 2, 3}}},
        {"limits out of order never give negative copies", {50, 20}, {60}, {{t, 1, 49}, {t, 3, 11}}},
        {"equal limits skip the empty tier", {10, 10, 10}, {30}, {{t, 1, 9}, {t, 4, 21}}},
        {"a zero-copy line stays one part", {10}, {0}, {{t, 1, 0}}},
    };
    TFormatSpecification &tier = AddProduct(t, 10, 15);
    tier.TierMode = 1;
    for (const TCase &c : cases) {
        int *limits[4] = {&tier.Limit1, &tier.Limit2, &tier.Limit3, &tier.Limit4};
        for (int i = 0; i < 4; ++i)
            *limits[i] = i < int(c.Limits.size()) ? c.Limits[size_t(i)] : TierSwitchedOff;
        Order().Clear();
        for (int copies : c.Copies)
            AddLine(Order(), t, copies);
        // Split returns new part objects that the caller owns; the order's own lines stay as they
        // are.
        const auto parts = TOrderItemSplitter().Split(Order().ConstLines());
        EXPECT_EQ(Parts(parts), c.Expected) << c.Name;
        int total = 0;
        for (const auto &p : parts) {
            EXPECT_TRUE(p->IsPart);
            EXPECT_GE(p->Copies(), 0) << c.Name;
            total += p->Copies();
        }
        const int copies = std::accumulate(c.Copies.begin(), c.Copies.end(), 0);
        EXPECT_EQ(total, copies) << c.Name;
        EXPECT_EQ(tier.OrderedCount, copies) << c.Name; // parts never count
    }
}

TEST_F(NodeStructure, SplitterCopiesOtherLinesInOrder)
{
    TFormatSpecification &tier = AddProduct(QStringLiteral("20"), 10, 15);
    tier.TierMode = 1;
    tier.Limit1 = 3;
    AddProduct(QStringLiteral("30"), 10, 15).Limit1 = 3;
    AddLine(Order(), QStringLiteral("30"), 5);
    AddLine(Order(), QStringLiteral("20"), 4);
    AddLine(Order(), QString(), 2); // a line without product is copied as it is
    const auto parts = TOrderItemSplitter().Split(Order().ConstLines());
    // Product 30 is not in tier mode, so its Limit1 has no effect and it is copied with tier 0.
    // Tier product 20 with limit 3 splits its 4 copies into 2 in tier 1 and 2 in tier 2.
    const std::vector<TPart> expected = {{QStringLiteral("30"), 0, 5},
                                         {QStringLiteral("20"), 1, 2},
                                         {QStringLiteral("20"), 2, 2},
                                         {QString(), 0, 2}};
    EXPECT_EQ(Parts(parts), expected);
    // Each part points back at the line it was cut from.
    EXPECT_EQ(parts[1]->PartOf, Order().Line(1));
}

TEST_F(NodeStructure, PictureInformationAndRating)
{
    AddProduct(QStringLiteral("10"), 10, 15);
    // Only texts 1701 and 1702 are patterns; every other text, such as the rating word, reads
    // "qN".
    Order().Environment().Text = [](int number) -> QString {
        switch (number) {
        case 1701:
            return QStringLiteral(
                "$ImgName $WIDTHx$HEIGHT, crop $CROPWIDTHx$CROPHEIGHT: $QUALITY ($quality)");
        case 1702:
            return QStringLiteral("$IMGNAME whole $CROPWIDTHx$CROPHEIGHT $QUALITY");
        default:
            return QStringLiteral("q%1").arg(number);
        }
    };
    TNodeStructure *line = AddLine(Order(), QStringLiteral("10"), 1);
    line->SetPicture(QStringLiteral("/p/beach.jpg"));
    line->PixelWidth = 3000;
    line->PixelHeight = 2000;
    line->SetCropToFormat(true);
    line->DefaultCrop();
    // With the default crop in crop-to-format mode, the whole 3000x2000 picture is used. It rates
    // Good, and its word is text 1621.
    EXPECT_EQ(line->RatePictureQuality(), TQualityRating::Good);
    EXPECT_EQ(line->PictureInformationText(),
              QStringLiteral("beach.jpg 3000x2000, crop 3000x2000: q1621 ()"));
    line->CropRect = TCropRect{0, 0, 600, 400}; // 240000 of 2160000 pixels
    EXPECT_EQ(line->RatePictureQuality(), TQualityRating::Poor);
    // PoorPrintLines lists the indexes of the lines rated Poor.
    EXPECT_EQ(Order().PoorPrintLines(), QList<int>{0});
    line->SetCropToFormat(false);
    // Without crop-to-format, text 1702 is used and the crop size is the whole picture.
    EXPECT_EQ(line->PictureInformationText(), QStringLiteral("beach.jpg whole 3000x2000 q1621"));
    line->SetProduct(QString());
    // A line without product gets no rating at all.
    EXPECT_EQ(line->RatePictureQuality(), TQualityRating::None);
}
