/*
 * Checks the price calculation against a small product list that the fixture writes into test
 * folders and loads into a catalogue with its option fees. The fixture wires the catalogue, fee
 * list, twenty hidden options and an order-lines callback into one TPriceCalculation. Each test
 * sets order lines with SetLines, which also refills the products' OrderedCount counters and marks
 * prices outdated, then runs RecalculatePrices. It then reads totals, texts, grid cells, minimum
 * order labels or price list entries. Expected strings use the German entries of the Text table,
 * so a wrong text number shows up as "<n>".
 */
#include "TestFolders.h"

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UMinOrderValueObserver.h"
#include "catalogue/UPriceCalculation.h"
#include "catalogue/UPriceGrid.h"
#include "catalogue/UPriceList.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

// Readable failure messages.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Products 101 and 102 differ only in tiermode: 101 charges every copy at the reached tier, 102
// charges each copy at its own tier. 104 and 105 share the kat1 entry Poster. 106 has price1=0,
// which the grid and tooltip tests treat as a tier without a price. 107 uses all five tiers. The
// option fees carry feeid 5 and 7, which SwitchOn turns on, and string ids 900 and 901, which Text
// names.
const QByteArray kProductList = "[INFO]\ncurrency=EUR\npriceshipping=3.95\npricetransfer=1.00\nstartshippingcosts=2\n"
                                "[1]\nid=101\nname=Prints\nprice=0.50\nprice1=0.40\nlimit1=10\nweight=0.01\n"
                                "[2]\nid=102\nname=Graduated\nprice=0.50\nprice1=0.40\nlimit1=10\ntiermode=1\n"
                                "[3]\nid=103\nname=Book\nprice=10\nlayout=2\nweight=0.8\n"
                                "[4]\nid=104\nname=Poster 30x45\nkat1=Poster\nkat2=30x45\nprice=6.99\n"
                                "[5]\nid=105\nname=Poster 50x75\nkat1=Poster\nkat2=50x75\nprice=14.99\nprice1=12.99\n"
                                "limit1=3\nweight=0.5\n"
                                "[6]\nid=106\nname=Gap\nprice=1\nprice1=0\nprice2=0.5\nlimit2=20\n"
                                "[7]\nid=107\nname=Five\nprice=1\nprice1=0.9\nlimit1=10\nprice2=0.8\nlimit2=20\n"
                                "price3=0.7\nlimit3=50\nprice4=0.6\nlimit4=100\n"
                                "[OPTIONFEE1]\nfeeprice=2.50\nfeestringid=900\nfeeid=5\n"
                                "[OPTIONFEE2]\nfeeprice=1.20\nfeestringid=901\nfeeid=7\n";

// Unknown numbers give "<n>" rather than an empty string, so a missing text is visible in a failed
// comparison. The placeholders are filled by the code under test: 25123 with limit 100 and price
// 0.60 becomes "ab 100: 0.60 EUR (100+)".
QString Text(int number)
{
    static const std::map<int, QString> texts = {
        {12, QStringLiteral("Summe")},
        {33, QStringLiteral("Produkt")},
        {34, QStringLiteral("Anzahl")},
        {38, QStringLiteral("Preis")},
        {39, QStringLiteral("Betrag")},
        {343, QStringLiteral("Transfer")},
        {344, QStringLiteral("Versand")},
        {900, QStringLiteral("Express")},
        {901, QStringLiteral("Geschenkpapier")},
        {11101, QStringLiteral("Noch %s Stück bis zum nächsten Preis")},
        {25093, QStringLiteral("ab %s")},
        {25094, QStringLiteral("Zahlung")},
        {25096, QStringLiteral("ab %d Stück")},
        {25121, QStringLiteral("Staffelpreise:")},
        {25122, QStringLiteral("$START bis $end: $PRICE")},
        {25123, QStringLiteral("ab $START: $PRICE ($start+)")},
        {26141, QStringLiteral("Mindestbestellwert nicht erreicht")},
        {26142, QStringLiteral("Mindestens $MINORDERVALUE, bisher $CURRENTORDERVALUE")},
        {26143, QStringLiteral("Erreicht: $currentordervalue")},
    };
    const auto it = texts.find(number);
    return it == texts.end() ? QStringLiteral("<%1>").arg(number) : it->second;
}

// A voucher dialog with a voucher of the given kind, answering fixed values.
class TFakeVoucher : public TPriceVoucher
{
public:
    // When false, the calculation leaves the order as it is, as the last step of VoucherSeam
    // checks.
    bool Active = true;
    // The tests use kind 1 with a money value, kind 2 with free prints of one product, and kind 5,
    // whose result comes from ApplyVouchers.
    int VoucherKind = 1;
    double Money = 0;
    double Applied = 0;
    // Returned when the calculation asks for the value without voucher; the minimum order test
    // sets 9.99 to fall just short of 10.
    double WithoutVoucher = 0;
    QString Product;
    int Free = 0;
    // Keyed by product code, and keeps only the last count reported for each code.
    std::map<QString, int> Reported;

    bool HasActiveVoucher() const override { return Active; }
    int Kind() const override { return VoucherKind; }
    double ApplyVouchers(bool withoutVoucher) override { return withoutVoucher ? WithoutVoucher : Applied; }
    QString ProductNumber() const override { return Product; }
    int FreePrintsLeft() const override { return Free; }
    void ReportCount(const TFormatSpecification &product, int count) override { Reported[product.Code] = count; }
    double MoneyValue() const override { return Money; }
};

class Prices : public ::testing::Test
{
protected:
    // Load runs first so the catalogue and fees exist before they are handed over. The callback
    // captures this and returns m_lines on each call, so later SetLines calls are seen without
    // registering again.
    Prices()
    {
        Load(kProductList);
        // Options 1 to 20 start switched off; SwitchOn(5) and SwitchOn(7) match the two fee ids,
        // and nothing else in the list has a fee.
        for (int n = 1; n <= 20; ++n)
            m_options.AddHiddenOption(n, false);
        m_calculation.SetCatalogue(&m_catalogue);
        m_calculation.SetFees(&m_fees);
        m_calculation.SetHiddenOptions(&m_options);
        m_calculation.SetOrderLines([this] { return m_lines; });
    }

    // Writes the list as data/net/Formate.inf under the test folders and then loads both catalogue
    // and fees from it, so calling it again with another list reloads both.
    void Load(const QByteArray &productList)
    {
        m_folders.WriteFile(QStringLiteral("data/net/Formate.inf"), productList);
        TCatalogueEnvironment env;
        env.Text = Text;
        m_catalogue.Load(0, false, env);
        LoadFees(m_fees, Text);
    }
    TFormatSpecification *Product(const char *code) const
    {
        // Gives null for a code that is not in the catalogue, such as "999".
        return m_catalogue.FindProduct(QLatin1String(code));
    }
    // The order lines, and the product counters as the order list keeps them.
    void SetLines(const std::vector<std::pair<const char *, int>> &lines)
    {
        // Counters are zeroed first, so a new call replaces the old order instead of adding to it.
        m_lines.clear();
        for (TFormatSpecification *p : m_catalogue.FiledProducts())
            p->OrderedCount = 0;
        // A code on two lines adds up: 102 with 5 and 7 copies ends at OrderedCount 12. An unknown
        // code is still appended as a line with a null product, but no counter changes.
        for (const auto &[code, copies] : lines) {
            TFormatSpecification *p = Product(code);
            m_lines.append(TPricedLine{p, copies});
            if (p)
                p->OrderedCount += copies;
        }
        // Without this, RecalculatePrices keeps the old amounts, as the second step of
        // TotalWithShippingTransferAndOptionFees shows.
        m_calculation.MarkPricesOutdated();
    }
    void SwitchOn(int option) { m_options.SetOptionState(m_options.HiddenOption(option), true); }

    static TPriceEnvironment Environment()
    {
        // Only the text lookup is set; the tests that need a minimum order value, leading currency
        // or product selection change a copy of this.
        TPriceEnvironment env;
        env.Text = Text;
        return env;
    }

    TTestFolders m_folders;
    TCatalogue m_catalogue;
    TFeeList m_fees;
    THiddenOptionList m_options{THiddenOptionStorage{}};
    QList<TPricedLine> m_lines;
    TPriceCalculation m_calculation{Environment()};
};

} // namespace

// An empty order showed "Summe: 4.95 EUR" as if something had been ordered: the fixed costs are named.
TEST_F(Prices, AnEmptyOrdersTotalSaysItIsShippingAndTransfer)
{
    // With no lines, the 4.95 total is only shipping and transfer, and the text names both. A
    // single line removes the parenthesised part.
    SetLines({});
    m_calculation.RecalculatePrices();
    EXPECT_NEAR(m_calculation.Total(), 3.95 + 1.00, 1e-9);
    EXPECT_EQ(m_calculation.TotalText(), QStringLiteral("Summe: 4.95 EUR (Versand 3.95 EUR, Transfer 1.00 EUR)"));
    SetLines({{"101", 1}});
    m_calculation.RecalculatePrices();
    EXPECT_FALSE(m_calculation.TotalText().contains(QLatin1Char('('))) << m_calculation.TotalText().toStdString();
}

TEST_F(Prices, TotalWithShippingTransferAndOptionFees)
{
    // 101 in mode 0 gives 12 x 0.40 = 4.80. 102 in mode 1 gives 9 x 0.50 + 3 x 0.40 = 5.70. Fee 5
    // adds 2.50, so 13.00, plus 3.95 and 1.00 gives 17.95. Product 999 and option 9 add nothing,
    // and only two product charges appear.
    SetLines({{"101", 12}, {"102", 5}, {"102", 7}, {"999", 4}}); // 999: not in the product list
    SwitchOn(5);
    SwitchOn(9); // no fee 9
    std::vector<std::string> signals;
    QObject::connect(&m_calculation, &TPriceCalculation::DetailControlsRequested, [&] { signals.push_back("detail"); });
    QObject::connect(&m_calculation, &TPriceCalculation::PricesRecalculated, [&] { signals.push_back("done"); });
    m_calculation.RecalculatePrices();

    // 12 x 0.40 (all at the reached tier) + 9 x 0.50 + 3 x 0.40 (graduated) + option fee 5.
    EXPECT_NEAR(m_calculation.OrderValue(), 4.80 + 5.70 + 2.50, 1e-9);
    EXPECT_NEAR(m_calculation.Total(), 13.00 + 3.95 + 1.00, 1e-9);
    EXPECT_EQ(m_calculation.TotalText(), QStringLiteral("Summe: 17.95 EUR"));
    EXPECT_EQ(m_calculation.TransferCostText(), QStringLiteral("Transfer 1.00 EUR"));
    EXPECT_EQ(signals, (std::vector<std::string>{"detail", "done"}));
    ASSERT_EQ(m_calculation.ProductCharges().size(), 2);
    EXPECT_EQ(m_calculation.ProductCharges().at(1).Product->Code, QStringLiteral("102"));
    EXPECT_EQ(m_calculation.ProductCharges().at(1).OrderedCount, 12);

    // The amounts are computed again only when the order changed since the last run.
    Product("101")->OrderedCount = 20;
    // OrderedCount is changed directly without marking, so the value stays 13.00. After marking,
    // 20 x 0.40 = 8.00 replaces 4.80.
    m_calculation.RecalculatePrices();
    EXPECT_NEAR(m_calculation.OrderValue(), 13.00, 1e-9);
    m_calculation.MarkPricesOutdated();
    m_calculation.RecalculatePrices();
    EXPECT_NEAR(m_calculation.OrderValue(), 8.00 + 5.70 + 2.50, 1e-9);
    EXPECT_FALSE(m_calculation.PricesOutdated());

    // Closing or loading in bulk: nothing runs, the flag stays.
    m_calculation.SetSuspended(true);
    SetLines({});
    // The suspended run keeps the outdated flag that SetLines set and adds no signal to the six
    // counted so far.
    m_calculation.RecalculatePrices();
    EXPECT_TRUE(m_calculation.PricesOutdated());
    EXPECT_EQ(signals.size(), 6u);
    m_calculation.SetSuspended(false);
    m_calculation.RecalculatePrices();
    // An empty order still pays shipping and transfer, and the switched-on fee.
    EXPECT_NEAR(m_calculation.Total(), 2.50 + 3.95 + 1.00, 1e-9);
}

TEST_F(Prices, ProductsSharingACategoryEntryAreEachCharged)
{
    // Only the first poster stands in the product drop-down; the second one costs too.
    SetLines({{"104", 1}, {"105", 3}});
    // 105 has limit1=3, so its three copies reach 12.99 each; 104 is charged too, although only
    // one product stands for the Poster entry.
    m_calculation.RecalculatePrices();
    EXPECT_NEAR(m_calculation.OrderValue(), 6.99 + 3 * 12.99, 1e-9);
}

// A layout product on two lines is two items: both are paid, and the price grid's count and amount
// are what the total charges (before, only the first line's copies were charged).
TEST_F(Prices, LayoutProductsPayEveryCopyOrdered)
{
    // 101 stays below limit 10: 7 x 0.50 = 3.50. Product 103's two lines add up to 7 copies at
    // 10.00, so 70.00 is charged.
    SetLines({{"101", 7}, {"103", 2}, {"103", 5}});
    m_calculation.RecalculatePrices();
    EXPECT_NEAR(m_calculation.OrderValue(), 7 * 0.50 + 7 * 10.0, 1e-9);
    ASSERT_EQ(m_calculation.ProductCharges().size(), 2);
    EXPECT_EQ(m_calculation.ProductCharges().at(1).Charged, 7);
    TPriceGrid grid(m_calculation);
    int row = 1;
    // Row 0 is the header, and rows without a product are skipped until 103's row is found.
    while (row < grid.RowCount() && (!grid.ProductAt(row) || grid.ProductAt(row)->Code != QLatin1String("103")))
        ++row;
    ASSERT_LT(row, grid.RowCount());
    // Column 2 shows the charged count and column 3 the amount that the total uses.
    EXPECT_EQ(grid.CellText(row, 2), QStringLiteral("7"));
    EXPECT_EQ(grid.CellText(row, 3), FormatPrice(m_calculation.ProductCharges().at(1).Amount));
    EXPECT_EQ(grid.CellText(row, 3), QStringLiteral("70.00"));
}

TEST_F(Prices, VoucherSeam)
{
    TFakeVoucher voucher;
    m_calculation.SetVoucher(&voucher);

    // A money voucher larger than the order value: only shipping and transfer remain.
    voucher.VoucherKind = 1;
    // The money value 5.00 exceeds the 6 x 0.50 = 3.00 order value, so only 3.95 + 1.00 remain.
    voucher.Money = 5.00;
    SetLines({{"101", 6}}); // 3.00
    m_calculation.RecalculatePrices();
    EXPECT_NEAR(m_calculation.Total(), 3.95 + 1.00, 1e-9);
    EXPECT_EQ(voucher.Reported[QStringLiteral("101")], 6);

    // Free prints of one product (kinds 2 and 3): the last copies are paid; the
    // money value does not count.
    voucher.VoucherKind = 2;
    voucher.Product = QStringLiteral("101");
    voucher.Free = 3;
    voucher.Money = 100;
    // Three of 101's twelve copies are free. The nine paid ones still cost 0.40, the price of the
    // tier that all 12 reach, so 3.60 + 2 x 0.50 = 4.60. The money value of 100 plays no part.
    SetLines({{"101", 12}, {"102", 2}});
    m_calculation.RecalculatePrices();
    EXPECT_NEAR(m_calculation.OrderValue(), 9 * 0.40 + 1.00, 1e-9);
    EXPECT_NEAR(m_calculation.Total(), 4.60 + 3.95 + 1.00, 1e-9);
    // With 50 free prints, 101 costs nothing and only 102's 1.00 remains.
    voucher.Free = 50; // more free prints than copies: nothing to pay
    m_calculation.MarkPricesOutdated();
    m_calculation.RecalculatePrices();
    EXPECT_NEAR(m_calculation.OrderValue(), 1.00, 1e-9);

    // The service's vouchers (kinds 4 and 5) bring their own arithmetic.
    voucher.VoucherKind = 5;
    voucher.Applied = 7.77;
    voucher.Money = 0;
    SwitchOn(7);
    m_calculation.MarkPricesOutdated();
    m_calculation.RecalculatePrices();
    // No product amount is expected here: the value is fee 7's 1.20 plus the 7.77 that the dialog
    // returns.
    EXPECT_NEAR(m_calculation.OrderValue(), 1.20 + 7.77, 1e-9);

    // A dialog without an active voucher changes nothing.
    voucher.Active = false;
    m_calculation.MarkPricesOutdated();
    m_calculation.RecalculatePrices();
    // Inactive: 1.20 fee + 12 x 0.40 + 2 x 0.50, the plain amounts.
    EXPECT_NEAR(m_calculation.OrderValue(), 1.20 + 12 * 0.40 + 1.00, 1e-9);
}

TEST_F(Prices, OrderWeight)
{
    SetLines({{"101", 100}, {"105", 2}, {"103", 0}, {"999", 5}});
    // No recalculation is needed. 103 with no copies and the unknown 999 add nothing, so 1.00 +
    // 1.00 = 2.00.
    EXPECT_NEAR(m_calculation.OrderWeight(), 100 * 0.01 + 2 * 0.5, 1e-9);
}

TEST_F(Prices, MinimumOrderValue)
{
    TPriceEnvironment env = Environment();
    env.MinOrderValue = 10;
    // It shares m_catalogue, so the counters that SetLines sets apply. SetLines only marks
    // m_calculation outdated, so the test marks this one itself.
    TPriceCalculation calculation(env);
    calculation.SetCatalogue(&m_catalogue);
    calculation.SetFees(&m_fees);
    TMinOrderValueObserver observer(calculation);
    QObject label;
    // The observer writes the properties "visible" and "text" on whatever object is registered, so
    // a plain QObject serves as label.
    observer.RegisterLabel(&label);

    SetLines({{"101", 12}}); // 4.80
    calculation.MarkPricesOutdated();
    calculation.RecalculatePrices();
    EXPECT_FALSE(observer.OrderValueReached());
    EXPECT_TRUE(label.property("visible").toBool());
    EXPECT_EQ(label.property("text").toString(), QStringLiteral("Mindestens 10.00 EUR, bisher 4.80 EUR"));

    // 25 x 0.40 = 10.00 equals the minimum and counts as reached.
    SetLines({{"101", 25}}); // exactly 10.00
    calculation.MarkPricesOutdated();
    calculation.RecalculatePrices();
    EXPECT_TRUE(observer.OrderValueReached());
    EXPECT_EQ(label.property("text").toString(), QStringLiteral("Erreicht: 10.00 EUR"));

    // With the voucher dialog the order counts as it would cost without voucher.
    TFakeVoucher voucher;
    voucher.WithoutVoucher = 9.99;
    calculation.SetVoucher(&voucher);
    EXPECT_FALSE(observer.OrderValueReached());

    // Without a minimum the labels are hidden and every order is fine.
    TPriceCalculation plain(Environment());
    TMinOrderValueObserver none(plain);
    QObject hidden;
    hidden.setProperty("visible", true);
    none.RegisterLabel(&hidden);
    EXPECT_FALSE(hidden.property("visible").toBool());
    EXPECT_TRUE(none.OrderValueReached());
}

TEST_F(Prices, PriceGridRowsAndExtraLines)
{
    TPriceGrid grid(m_calculation);
    // The five extra lines are the two option fees, then transfer, shipping and the starting
    // shipping cost.
    grid.BuildAdditionalLines();
    // Option fees, then transfer, shipping and the starting shipping cost.
    ASSERT_EQ(grid.PriceGridAdditionalLines().size(), 5);
    const int products = int(grid.Products().size());
    EXPECT_EQ(products, 7);
    // One header row, seven product rows, then the five extra lines: 13 rows.
    EXPECT_EQ(grid.RowCount(), products + 5 + 1);

    const QStringList header{grid.CellText(0, 0), grid.CellText(0, 1), grid.CellText(0, 2), grid.CellText(0, 3)};
    EXPECT_EQ(header, (QStringList{"Produkt", "Preis EUR", "Anzahl", "Betrag EUR"}));

    // No RecalculatePrices runs here; the grid cells follow the product counters and the
    // switched-on option.
    SetLines({{"102", 12}, {"105", 1}});
    SwitchOn(7);
    const auto row = [&](int r) {
        return QStringList{grid.CellText(r, 0), grid.CellText(r, 1), grid.CellText(r, 2), grid.CellText(r, 3)};
    };
    // Row r shows product r - 1, so row 2 is 102: both prices, 12 copies, and the graduated 5.70.
    EXPECT_EQ(row(2), (QStringList{"Graduated", "0.50 0.40", "12", "5.70"}));
    EXPECT_EQ(row(5), (QStringList{"Poster 50x75", "14.99 12.99", "1", "14.99"})); // named by its own name
    EXPECT_EQ(row(6), (QStringList{"Gap", "1.00", "0", "0.00"})); // tier 2 has no price: one price
    const int first = products + 1;
    EXPECT_EQ(row(first), (QStringList{"Express", "2.50", "0", "0.00"}));
    EXPECT_EQ(row(first + 1), (QStringList{"Geschenkpapier", "1.20", "1", "1.20"}));
    EXPECT_EQ(row(first + 2), (QStringList{"Transfer", "1.00", "1", "1.00"}));
    EXPECT_EQ(row(first + 3), (QStringList{"Versand", "3.95", "1", "3.95"}));
    // The starting shipping line has empty price and count columns and puts "ab 2.00" in the
    // amount column.
    EXPECT_EQ(row(first + 4), (QStringList{"Versand", "", "", "ab 2.00"}));
    EXPECT_EQ(grid.ProductAt(first), nullptr);
    // A row past the end gives an empty text.
    EXPECT_EQ(grid.CellText(grid.RowCount(), 0), QString());

    // A leading currency stands before the column titles too.
    TPriceEnvironment leading = Environment();
    leading.LeadingCurrency = true;
    TPriceCalculation calculation(leading);
    calculation.SetCatalogue(&m_catalogue);
    EXPECT_EQ(TPriceGrid(calculation).HeaderText(3), QStringLiteral("EUR Betrag"));
    // Choosing a product by a click is a configuration switch.
    EXPECT_EQ(grid.ProductToSelect(1), nullptr);
    leading.PriceGridSelectProduct = true;
    TPriceCalculation selecting(leading);
    selecting.SetCatalogue(&m_catalogue);
    EXPECT_EQ(TPriceGrid(selecting).ProductToSelect(1), Product("101"));
    // Row 0 is the header and has no product.
    EXPECT_EQ(TPriceGrid(selecting).ProductToSelect(0), nullptr);
}

TEST_F(Prices, TierCellsLightTheReachedTier)
{
    TPriceGrid grid(m_calculation);
    TFormatSpecification *five = Product("107");
    const auto lit = [&](int count, int tierMode) {
        five->OrderedCount = count;
        five->TierMode = tierMode;
        QString pattern;
        // Each part is one tier of 107, written as '#' when lit.
        for (const TTierCellPart &part : grid.TierCell(*five))
            pattern += part.Lit ? QLatin1Char('#') : QLatin1Char('.');
        return pattern;
    };
    // Mode 0 lights only the tier the count reaches: 25 copies fall in tier 3 (20 to 49). Mode 1
    // lights every tier up to that one.
    EXPECT_EQ(lit(0, 0), QStringLiteral("#...."));
    EXPECT_EQ(lit(25, 0), QStringLiteral("..#.."));
    EXPECT_EQ(lit(25, 1), QStringLiteral("###.."));
    EXPECT_EQ(lit(100, 0), QStringLiteral("....#"));
    EXPECT_EQ(lit(100, 1), QStringLiteral("#####"));
    EXPECT_EQ(grid.TierCell(*five).at(2).Text, QStringLiteral("0.80"));
}

TEST_F(Prices, NextTierHintAndTooltip)
{
    TPriceGrid grid(m_calculation);
    TFormatSpecification *prints = Product("101");
    struct Case
    {
        int count;
        const char *hint;
    } cases[] = {{8, "Noch 2 Stück bis zum nächsten Preis"}, {5, "Noch 5 Stück bis zum nächsten Preis"},
                 {9, "Noch 1 Stück bis zum nächsten Preis"}, {4, ""}, {10, ""}, {0, ""}};
    for (const Case &c : cases) {
        prints->OrderedCount = c.count;
        EXPECT_EQ(grid.NextTierHint(*prints), QString::fromUtf8(c.hint)) << c.count;
    }
    Product("107")->OrderedCount = 97;
    EXPECT_EQ(grid.NextTierHint(*Product("107")), QStringLiteral("Noch 3 Stück bis zum nächsten Preis"));
    Product("107")->OrderedCount = 150; // the last tier: nothing comes next
    EXPECT_EQ(grid.NextTierHint(*Product("107")), QString());

    // Row 7 is product 107. Every tier from the second on is listed, each ending one below the
    // next limit, and the last uses the open-ended text.
    EXPECT_EQ(grid.TierTooltip(7, 1), QStringLiteral("Staffelpreise:\n"
                                                     "10 bis 19: 0.90 EUR\n"
                                                     "20 bis 49: 0.80 EUR\n"
                                                     "50 bis 99: 0.70 EUR\n"
                                                     "ab 100: 0.60 EUR (100+)"));
    EXPECT_EQ(grid.TierTooltip(1, 1), QStringLiteral("Staffelpreise:\nab 10: 0.40 EUR (10+)"));
    // Column 0 and products without usable tiers (103, and 106 with its second tier unpriced) give
    // no tooltip.
    EXPECT_EQ(grid.TierTooltip(7, 0), QString()); // other columns
    EXPECT_EQ(grid.TierTooltip(3, 1), QString()); // no tiers
    EXPECT_EQ(grid.TierTooltip(6, 1), QString()); // tier 2 without price
}

TEST(TierHint, BalloonOnlyForGrowingCopiesEveryTenSeconds)
{
    TTierHintThrottle throttle(true);
    // After the first offer, an offer of 4 at 5000 is too soon. 4 again at 20000 counts as not
    // grown against the previous offer, 2 is smaller, and 5 at 30000 is accepted.
    EXPECT_TRUE(throttle.Offer(3, 1000));
    EXPECT_FALSE(throttle.Offer(4, 5000));   // too soon
    EXPECT_FALSE(throttle.Offer(4, 20000));  // not grown
    EXPECT_FALSE(throttle.Offer(2, 30000));  // shrunk
    EXPECT_TRUE(throttle.Offer(5, 30000));
    TTierHintThrottle off(false);
    EXPECT_FALSE(off.Offer(3, 1000));

    // With the default width the break falls before "günstiger"; with width 40, a word longer than
    // the width stays whole on its own line.
    EXPECT_EQ(TTierHintThrottle::Wrap(QStringLiteral("Nur noch 2 Stück, dann wird jedes Bild günstiger für Sie")),
              QStringLiteral("Nur noch 2 Stück, dann wird jedes Bild\ngünstiger für Sie"));
    EXPECT_EQ(TTierHintThrottle::Wrap(QStringLiteral("a ") + QString(50, QLatin1Char('x')), 40),
              QStringLiteral("a\n") + QString(50, QLatin1Char('x')));
}

TEST_F(Prices, PriceListMarksTheLimitsOfTheLowestPrices)
{
    TPriceListContent list = PriceListContent(m_catalogue, Environment());
    const auto entry = [&](int i) {
        return list.Entries.at(i).Name + QLatin1Char('|') + list.Entries.at(i).PriceText + QLatin1Char('|')
               + list.Entries.at(i).Marker;
    };
    // Four distinct limits: markers are numbers in brackets.
    ASSERT_EQ(list.Entries.size(), 7);
    // Prints and Graduated share limit 10 and so share marker (1). 105's limit 3, 106's limit 20
    // and 107's limit 100 get (2) to (4). 103 has no tiers and no marker.
    EXPECT_EQ(entry(0), QStringLiteral("Prints|ab 0.40|(1)"));
    EXPECT_EQ(entry(1), QStringLiteral("Graduated|ab 0.40|(1)"));
    EXPECT_EQ(entry(2), QStringLiteral("Book|10.00|"));
    EXPECT_EQ(entry(4), QStringLiteral("Poster 50x75|ab 12.99|(2)"));
    EXPECT_EQ(entry(5), QStringLiteral("Gap|ab 0.50|(3)"));
    EXPECT_EQ(entry(6), QStringLiteral("Five|ab 0.60|(4)"));
    ASSERT_EQ(list.Notes.size(), 4);
    EXPECT_EQ(list.Notes.at(0).Marker + QLatin1Char(' ') + list.Notes.at(0).Text, QStringLiteral("(1) ab 10 Stück"));
    EXPECT_EQ(list.Notes.at(3).Marker + QLatin1Char(' ') + list.Notes.at(3).Text, QStringLiteral("(4) ab 100 Stück"));
    ASSERT_EQ(list.Costs.size(), 3);
    // Costs list the starting shipping cost first, then shipping, then transfer.
    EXPECT_EQ(list.Costs.at(0).Label + list.Costs.at(0).AmountText, QStringLiteral("Versandab 2.00"));
    EXPECT_EQ(list.Costs.at(1).Label + list.Costs.at(1).AmountText, QStringLiteral("Versand3.95"));
    EXPECT_EQ(list.Costs.at(2).Label + list.Costs.at(2).AmountText, QStringLiteral("Transfer1.00"));

    // Up to three distinct limits: stars.
    QByteArray shorter = kProductList;
    // With 107's section renamed, the list has six entries and three distinct limits, so the
    // markers become one to three stars.
    shorter.replace("[7]\nid=107", "[8]\nid=107");
    Load(shorter);
    list = PriceListContent(m_catalogue, Environment());
    ASSERT_EQ(list.Entries.size(), 6);
    EXPECT_EQ(entry(0), QStringLiteral("Prints|ab 0.40|*"));
    EXPECT_EQ(entry(4), QStringLiteral("Poster 50x75|ab 12.99|**"));
    EXPECT_EQ(entry(5), QStringLiteral("Gap|ab 0.50|***"));
    ASSERT_EQ(list.Notes.size(), 3);
    EXPECT_EQ(list.Notes.at(2).Marker + QLatin1Char(' ') + list.Notes.at(2).Text, QStringLiteral("*** ab 20 Stück"));
}
