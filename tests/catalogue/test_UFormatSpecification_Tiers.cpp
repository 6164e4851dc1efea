// The tier rules of a product: unit prices, codes and amounts in both tier modes.

#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"

#include <gtest/gtest.h>

namespace {

// Limit1 10, Price 0.50, Price1 0.40; the other tiers switched off.
TFormatSpecification TwoTiers(int tierMode)
{
    TFormatSpecification p;
    p.Code = QStringLiteral("105");
    p.Code1 = QStringLiteral("1051");
    p.Price = 0.50;
    p.Price1 = 0.40;
    p.Limit1 = 10;
    p.TierMode = tierMode;
    return p;
}

// Every tier in use: 1.00 below 10, 0.90 from 10, 0.80 from 20, 0.70 from 50, 0.60 from 100.
TFormatSpecification FiveTiers(int tierMode)
{
    TFormatSpecification p;
    p.Code = QStringLiteral("10");
    p.Code1 = QStringLiteral("11");
    p.Code2 = QStringLiteral("12");
    p.Code3 = QStringLiteral("13");
    p.Code4 = QStringLiteral("14");
    p.Price = 1.00;
    p.Price1 = 0.90;
    p.Price2 = 0.80;
    p.Price3 = 0.70;
    p.Price4 = 0.60;
    p.Limit1 = 10;
    p.Limit2 = 20;
    p.Limit3 = 50;
    p.Limit4 = 100;
    p.TierMode = tierMode;
    return p;
}

// Tier 2 has no price (switched off) while tier 3 has one from 50 copies on.
TFormatSpecification GapInTiers(int tierMode)
{
    TFormatSpecification p;
    p.Code = QStringLiteral("20");
    p.Price = 0.50;
    p.Price2 = 0.30;
    p.Limit2 = 50;
    p.TierMode = tierMode;
    return p;
}

constexpr qint64 kLargest = TierSwitchedOff;

} // namespace

TEST(TierRules, UnitPricesAndCodesFollowTheLimits)
{
    const TFormatSpecification five = FiveTiers(0);
    const TFormatSpecification two = TwoTiers(0);
    const TFormatSpecification gap = GapInTiers(0);
    struct Case
    {
        const TFormatSpecification *product;
        qint64 copies;
        double unitPrice;
        const char *code;
    } cases[] = {
        {&two, 0, 0.50, "105"},       {&two, 9, 0.50, "105"},        {&two, 10, 0.40, "1051"},
        {&two, 100000, 0.40, "1051"}, {&five, 9, 1.00, "10"},        {&five, 10, 0.90, "11"},
        {&five, 19, 0.90, "11"},      {&five, 20, 0.80, "12"},       {&five, 49, 0.80, "12"},
        {&five, 50, 0.70, "13"},      {&five, 99, 0.70, "13"},       {&five, 100, 0.60, "14"},
        {&five, kLargest, 0.60, "14"}, {&gap, 49, 0.50, "20"},
        // A later rule replaces an earlier one: 50 copies reach the third tier's price.
        {&gap, 50, 0.30, "0"},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(c.product->UnitPriceFor(c.copies), c.unitPrice) << c.product->Code.toStdString() << " x" << c.copies;
        EXPECT_EQ(c.product->CodeFor(c.copies), QLatin1String(c.code)) << c.product->Code.toStdString() << " x" << c.copies;
    }
}

TEST(TierRules, TierPricesAndCodesByTierNumber)
{
    const TFormatSpecification five = FiveTiers(1);
    const double prices[] = {1.00, 0.90, 0.80, 0.70, 0.60};
    const char *codes[] = {"10", "11", "12", "13", "14"};
    for (int t = 1; t <= 5; ++t) {
        EXPECT_DOUBLE_EQ(five.TierUnitPrice(t), prices[t - 1]) << t;
        EXPECT_EQ(five.TierCode(t), QLatin1String(codes[t - 1])) << t;
    }
    // Other tier numbers give the price and code for no copies.
    for (int t : {0, 6, -3}) {
        EXPECT_DOUBLE_EQ(five.TierUnitPrice(t), 1.00) << t;
        EXPECT_EQ(five.TierCode(t), QStringLiteral("10")) << t;
    }
    // Switched-off tiers show the last tier that is in use.
    const TFormatSpecification two = TwoTiers(1);
    EXPECT_DOUBLE_EQ(two.TierUnitPrice(1), 0.50);
    EXPECT_DOUBLE_EQ(two.TierUnitPrice(2), 0.40);
    EXPECT_DOUBLE_EQ(two.TierUnitPrice(3), 0.40);
    EXPECT_EQ(two.TierCode(4), QStringLiteral("1051"));
    // Tier 5 is looked up at the largest count, where a switched-off tier 5 has no price.
    EXPECT_DOUBLE_EQ(two.TierUnitPrice(5), 0.0);
}

TEST(TierRules, LayoutPackageCodesLoseTheirSuffix)
{
    TFormatSpecification p = TwoTiers(0);
    p.LayoutId = QStringLiteral("4711");
    p.Code = QStringLiteral("105S4711");
    p.Code1 = QStringLiteral("1051S4711");
    EXPECT_EQ(p.CodeFor(1), QStringLiteral("105"));
    EXPECT_EQ(p.TierCode(2), QStringLiteral("1051"));
    p.Code1 = QStringLiteral("1051"); // a code without the suffix stays as it is
    EXPECT_EQ(p.CodeFor(10), QStringLiteral("1051"));
    // Without a package id nothing is cut.
    p.LayoutId.clear();
    EXPECT_EQ(p.CodeFor(1), QStringLiteral("105S4711"));
}

TEST(TierRules, AmountsInBothTierModes)
{
    const TFormatSpecification two0 = TwoTiers(0), two1 = TwoTiers(1);
    const TFormatSpecification five0 = FiveTiers(0), five1 = FiveTiers(1);
    const TFormatSpecification gap0 = GapInTiers(0), gap1 = GapInTiers(1);
    struct Case
    {
        const TFormatSpecification *product;
        qint64 copies;
        double amount;
    } cases[] = {
        // Every copy at the price of the tier the whole count reaches.
        {&two0, 0, 0.0},  {&two0, 1, 0.50}, {&two0, 9, 4.50},     {&two0, 10, 4.00},  {&two0, 12, 4.80},
        {&five0, 100, 60.0}, {&gap0, 60, 18.0},
        // Each copy at the price of the tier it falls into.
        {&two1, 1, 0.50}, {&two1, 9, 4.50}, {&two1, 10, 4.90}, {&two1, 12, 5.70},
        {&five1, 25, 9 * 1.00 + 10 * 0.90 + 6 * 0.80},
        {&five1, 100, 9 * 1.00 + 10 * 0.90 + 30 * 0.80 + 50 * 0.70 + 1 * 0.60},
        // Copies from 50 on are already in tier 1 (tier 2 is off, so tier 1 never
        // ends); they are not charged a second time in tier 3.
        {&gap1, 60, 60 * 0.50},
        // Nothing and less than nothing cost nothing.
        {&two1, 0, 0.0}, {&two1, -5, 0.0}, {&two0, -5, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(c.product->AmountFor(c.copies), c.amount, 1e-9)
            << c.product->Code.toStdString() << " mode " << c.product->TierMode << " x" << c.copies;
}

TEST(TierRules, AmountOfTheLastCopies)
{
    const TFormatSpecification two0 = TwoTiers(0), two1 = TwoTiers(1);
    const TFormatSpecification five1 = FiveTiers(1);
    struct Case
    {
        const TFormatSpecification *product;
        qint64 copies;
        qint64 last;
        double amount;
    } cases[] = {
        {&two1, 12, 2, 0.80},          // the first 10 copies are skipped
        {&two1, 12, 3, 1.20},          // the first 9: all of tier 1
        {&two1, 12, 4, 0.50 + 1.20},   // the skipping stops inside tier 1
        {&two1, 12, 12, 5.70},         // nothing skipped: the whole amount
        {&two1, 12, 20, 5.70},         // more than there are: all of them
        {&two1, 12, 0, 0.0},           {&two1, 12, -1, 0.0},
        {&five1, 60, 15, 4 * 0.80 + 11 * 0.70}, // the first 45 skipped: tiers 1, 2 and most of 3
        {&two0, 12, 2, 0.80},          {&two0, 9, 2, 1.00},
        {&two0, 9, 20, 4.50},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(c.product->AmountOfLast(c.copies, c.last), c.amount, 1e-9)
            << "mode " << c.product->TierMode << " last " << c.last << " of " << c.copies;
}

TEST(TierRules, BrokenPricesAreConspicuousNotFree)
{
    TFormatSpecification p = TwoTiers(0);
    p.Price = 1e308;
    EXPECT_DOUBLE_EQ(p.AmountFor(5), TFormatSpecification::FailedAmount);
    EXPECT_DOUBLE_EQ(p.AmountOfLast(5, 3), TFormatSpecification::FailedAmount);
    p.TierMode = 1;
    EXPECT_DOUBLE_EQ(p.AmountFor(5), TFormatSpecification::FailedAmount);
}

TEST(TierRules, TierOfACountAndPricedTiers)
{
    const TFormatSpecification five = FiveTiers(0);
    EXPECT_EQ(five.TierOf(0), 1);
    EXPECT_EQ(five.TierOf(9), 1);
    EXPECT_EQ(five.TierOf(10), 2);
    EXPECT_EQ(five.TierOf(99), 4);
    EXPECT_EQ(five.TierOf(100), 5);
    EXPECT_EQ(five.PricedTierCount(), 5);
    EXPECT_EQ(TwoTiers(0).PricedTierCount(), 2);
    // Counting stops at the first tier without a price.
    EXPECT_EQ(GapInTiers(0).PricedTierCount(), 1);
    EXPECT_EQ(GapInTiers(0).TierOf(60), 1);
}

TEST(AmountFormatting, TwoDecimalsAndTheCurrency)
{
    struct Case
    {
        double value;
        const char *text;
    } cases[] = {
        {0, "0.00"},          {12.5, "12.50"},       {4.5 + 0.4, "4.90"},     {3 * 0.35, "1.05"},
        {0.1 + 0.2, "0.30"},  {0.125, "0.13"},       {1.005, "1.01"},         {2.675, "2.68"},
        {1234567.891, "1234567.89"}, {-1.5, "-1.50"}, {-0.001, "0.00"},       {0.004, "0.00"},
        {9999.99, "9999.99"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatPrice(c.value), QLatin1String(c.text)) << c.value;

    EXPECT_EQ(FormatAmount(12.5, TAmountFormat{QStringLiteral("EUR"), true}), QStringLiteral("EUR 12.50"));
    EXPECT_EQ(FormatAmount(12.5, TAmountFormat{QStringLiteral("EUR"), false}), QStringLiteral("12.50 EUR"));
}
