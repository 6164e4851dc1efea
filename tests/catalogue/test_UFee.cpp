/*
 * Checks how LoadFees builds a TFeeList from the option fees in Formate.inf and the fees in
 * Fees.xml, and how THiddenOptionList keeps option states. The states come from and go back to a
 * THiddenOptionStorage pair of functions, bound check boxes mirror them, SetOptionState announces
 * each change and OptionFeeTotal prices the options that are on. The last test runs the same list
 * over the user settings.
 */
#include "TestFolders.h"

#include "catalogue/UFee.h"
#include "platform/URegistry.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <map>

namespace {

// Makes each language text show its number, so a fee with feestringid 500 reads "text 500" and one
// without feestringid reads "text 0".
QString Text(int number)
{
    return QStringLiteral("text %1").arg(number);
}

// The compared fields of one fee, copied out so each can be checked together with its row index.
struct TFeeRow
{
    int id;
    QString description;
    double price;
    QString productId;
    bool optionFee;
};

std::vector<TFeeRow> Rows(const TFeeList &fees)
{
    std::vector<TFeeRow> rows;
    for (int i = 0; i < fees.Count(); ++i) {
        const TFee &f = fees.At(i);
        rows.push_back({f.FeeId, f.Description, f.FeePrice, f.FeeProductId, f.IsOptionFee});
    }
    return rows;
}

void ExpectRows(const TFeeList &fees, const std::vector<TFeeRow> &expected)
{
    const std::vector<TFeeRow> rows = Rows(fees);
    // ASSERT stops the test on a wrong count, so the loop below never indexes past either vector.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, expected[i].id) << i;
        EXPECT_EQ(rows[i].description, expected[i].description) << i;
        EXPECT_DOUBLE_EQ(rows[i].price, expected[i].price) << i;
        EXPECT_EQ(rows[i].productId, expected[i].productId) << i;
        EXPECT_EQ(rows[i].optionFee, expected[i].optionFee) << i;
    }
}

// Sections OPTIONFEE1 on are read until one is missing, so OPTIONFEE5 is never reached; a decimal
// comma as in 1,20 reads like a point.
const QByteArray kProductList = "[1]\nid=1\nprice=1\n"
                                "[OPTIONFEE1]\nfeeprice=0\nfeestringid=400\nfeeid=4\n" // price 0: left out
                                "[OPTIONFEE2]\nfeeprice=2.50\nfeestringid=500\nfeeid=5\n"
                                "[OPTIONFEE3]\nfeeprice=1,20\nfeeid=12\n"
                                "[OPTIONFEE5]\nfeeprice=9\nfeeid=9\n"; // behind the gap at 4

// The ID and the tier's product id may be attributes or child elements, and ANTIPRODUCTID and
// ANTIPRICE are kept too; the last two fees carry an unreadable ID and an unreadable price.
const QByteArray kFeesXml = "<?xml version=\"1.0\"?>\n<DATA><FEES>"
                            "<FEE><ID>5</ID><TIER><PRODUCTID>555</PRODUCTID><PRICE>7.00</PRICE></TIER></FEE>"
                            "<FEE ID=\"10\"><TIER PRODUCTID=\"777\" ANTIPRODUCTID=\"778\">"
                            "<PRICE>3,95</PRICE><ANTIPRICE>1.5</ANTIPRICE></TIER></FEE>"
                            "<FEE><ID>eleven</ID><TIER><PRODUCTID>999</PRODUCTID><PRICE>2</PRICE></TIER></FEE>"
                            "<FEE><ID>11</ID><TIER><PRICE>cheap</PRICE></TIER></FEE>"
                            "</FEES></DATA>\n";

} // namespace

TEST(Fees, BothSourcesInReadingOrder)
{
    TTestFolders folders;
    folders.WriteFile(QStringLiteral("data/net/Formate.inf"), kProductList);
    folders.WriteFile(QStringLiteral("data/net/Fees.xml"), kFeesXml);
    TFeeList fees;
    LoadFees(fees, Text);
    // Option fees come first, with product id "0" and the language text as description; the
    // Fees.xml fees follow with their tier's product and price and no description.
    ExpectRows(fees, {
                         {5, QStringLiteral("text 500"), 2.50, QStringLiteral("0"), true},
                         {12, QStringLiteral("text 0"), 1.20, QStringLiteral("0"), true},
                         {5, QString(), 7.00, QStringLiteral("555"), false},
                         {10, QString(), 3.95, QStringLiteral("777"), false},
                         {0, QString(), 0, QStringLiteral("0"), false}, // unreadable ID: nothing else read
                         {11, QString(), 0, QStringLiteral("0"), false}, // unreadable price reads 0
                     });
    // The option fee wins over the "Fees.xml" fee of the same number.
    ASSERT_NE(fees.FindFee(5), nullptr);
    EXPECT_TRUE(fees.FindFee(5)->IsOptionFee);
    EXPECT_EQ(fees.FindFee(10)->AntiProductId, QStringLiteral("778"));
    EXPECT_DOUBLE_EQ(fees.FindFee(10)->AntiPrice, 1.5);
    // Fee 4 has price 0 and so never entered the list.
    EXPECT_EQ(fees.FindFee(4), nullptr);

    // Loading again gives the same list, not a second copy.
    LoadFees(fees, Text);
    // Still 6: a second load replaces the list rather than adding to it.
    EXPECT_EQ(fees.Count(), 6);
}

TEST(Fees, MissingOrBrokenSources)
{
    TTestFolders folders;
    TFeeList fees;
    LoadFees(fees, Text);
    // With neither file present the list stays empty and nothing fails.
    EXPECT_EQ(fees.Count(), 0);

    // Only "Fees.xml": still read, and a reload does not repeat its fees.
    folders.WriteFile(QStringLiteral("data/net/Fees.xml"), kFeesXml);
    LoadFees(fees, Text);
    LoadFees(fees, Text);
    EXPECT_EQ(fees.Count(), 4);

    // A broken "Fees.xml" leaves the option fees.
    folders.WriteFile(QStringLiteral("data/net/Formate.inf"), kProductList);
    // The truncated Fees.xml contributes nothing, not even its first fee, and the reload drops the
    // four fees read from the earlier file.
    folders.WriteFile(QStringLiteral("data/net/Fees.xml"), "<DATA><FEES><FEE>");
    LoadFees(fees, Text);
    EXPECT_EQ(fees.Count(), 2);
    EXPECT_TRUE(fees.FindFee(12)->IsOptionFee);
}

namespace {

// An in-memory THiddenOptionStorage: reading answers the stored state or else the default passed
// in, writing stores the state.
struct TStoredStates
{
    std::map<int, bool> States;
    THiddenOptionStorage Storage()
    {
        // Both lambdas capture this, so the TStoredStates must outlive every list built on its
        // storage.
        return THiddenOptionStorage{[this](int n, bool d) { return States.count(n) ? States[n] : d; },
                                    [this](int n, bool s) { States[n] = s; }};
    }
};

} // namespace

TEST(HiddenOptions, StatesComeFromAndGoBackToTheSettings)
{
    TStoredStates stored;
    stored.States[3] = true;
    {
        // Built in an inner scope so its destructor runs before the checks that follow the block.
        THiddenOptionList options(stored.Storage());
        for (int n = 1; n <= 20; ++n)
            options.AddHiddenOption(n, false);
        EXPECT_EQ(options.Options().size(), 20);
        // The stored true for option 3 beats the default false given to AddHiddenOption.
        EXPECT_TRUE(options.HiddenOption(3)->State());
        EXPECT_FALSE(options.HiddenOption(4)->State());
        EXPECT_EQ(options.HiddenOption(21), nullptr);
        // Adding an existing option returns it unchanged.
        EXPECT_EQ(options.AddHiddenOption(3, false), options.HiddenOption(3));
        EXPECT_TRUE(options.HiddenOption(3)->State());
        options.SetOptionState(options.HiddenOption(7), true);
        // SetOptionState writes to the storage at once, not only on destruction.
        EXPECT_TRUE(stored.States[7]);
        // Emptied here so the checks after the block see only what the destructor writes.
        stored.States.clear();
    }
    // Destruction writes every state back.
    EXPECT_EQ(stored.States.size(), 20u);
    EXPECT_TRUE(stored.States[3]);
    EXPECT_TRUE(stored.States[7]);
    EXPECT_FALSE(stored.States[1]);
}

TEST(HiddenOptions, BoundCheckBoxesFollowAndOption12SendsTheInitMessage)
{
    TStoredStates stored;
    THiddenOptionList options(stored.Storage());
    THiddenOption *transfer = options.AddHiddenOption(12, false);
    THiddenOption *extra = options.AddHiddenOption(5, true);

    // On the heap so it can be destroyed while the list still holds it.
    auto first = std::make_unique<QCheckBox>();
    QCheckBox second;
    options.BindControl(transfer, first.get());
    options.BindControl(transfer, &second);
    options.BindControl(transfer, &second); // bound once
    QCheckBox third;
    options.BindControl(extra, &third);
    EXPECT_FALSE(second.isChecked());
    // Binding sets the box to the option's current state, and option 5 was added as true.
    EXPECT_TRUE(third.isChecked()); // binding shows the option's state
    EXPECT_EQ(transfer->Controls().size(), 2);

    // A click on a bound box toggles the option; the other boxes follow.
    QObject::connect(first.get(), &QCheckBox::toggled,
                     [&](bool checked) { options.SetOptionState(transfer, checked); });
    QObject::connect(&second, &QCheckBox::toggled, [&](bool checked) { options.SetOptionState(transfer, checked); });
    std::vector<int> changed;
    int init = 0;
    std::vector<std::string> order;
    // order records that the change is announced before the init message.
    QObject::connect(&options, &THiddenOptionList::OptionStateChanged, [&](int number, bool) {
        changed.push_back(number);
        order.push_back("recalculate");
    });
    QObject::connect(&options, &THiddenOptionList::InitMessage, [&] {
        ++init;
        order.push_back("init");
    });

    first->click();
    EXPECT_TRUE(transfer->State());
    EXPECT_TRUE(second.isChecked());
    // The click is announced once, so updating the second box does not announce the same change
    // again.
    EXPECT_EQ(changed, std::vector<int>{12});
    // Only option 12 sends InitMessage, once for this change.
    EXPECT_EQ(init, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"recalculate", "init"}));

    // Other options announce their change but send no init message.
    options.SetOptionState(extra, false);
    EXPECT_FALSE(third.isChecked());
    EXPECT_EQ(changed, (std::vector<int>{12, 5}));
    EXPECT_EQ(init, 1);

    // A destroyed box is dropped from the binding.
    first.reset();
    // The destroyed box is removed from Controls, so later state changes update only the remaining
    // one.
    EXPECT_EQ(transfer->Controls().size(), 1);
    options.SetOptionState(transfer, false);
    EXPECT_FALSE(second.isChecked());
}

TEST(HiddenOptions, OptionFeeTotal)
{
    // Fees are added directly, without LoadFees, to set up two fees numbered 4, a zero price and a
    // negative one.
    TFeeList fees;
    auto add = [&](int id, double price) {
        auto fee = std::make_unique<TFee>();
        fee->FeeId = id;
        fee->FeePrice = price;
        fees.Add(std::move(fee));
    };
    add(2, 1.50);
    add(3, 0);
    add(4, 2.25);
    add(4, 9.00); // hidden behind the first fee 4
    add(6, -1);

    TStoredStates stored;
    THiddenOptionList options(stored.Storage());
    for (int n = 1; n <= 6; ++n)
        options.AddHiddenOption(n, false);
    // With every option off nothing counts, whatever the fees.
    EXPECT_DOUBLE_EQ(OptionFeeTotal(options, fees), 0);
    for (int n : {2, 3, 4, 5, 6})
        options.SetOptionState(options.HiddenOption(n), true);
    // Option 5 has no fee, 3 and 6 none above 0: only 2 and the first 4 count.
    EXPECT_DOUBLE_EQ(OptionFeeTotal(options, fees), 3.75);
}

TEST(HiddenOptions, StatesLiveInTheUserSettings)
{
    TTestFolders folders;
    ResetRegistry();
    // Options live in section HiddenOptions, keyed by their number.
    Registry().WriteBool(QStringLiteral("HiddenOptions"), QStringLiteral("1"), true);
    // A value that is not a boolean.
    Registry().WriteString(QStringLiteral("HiddenOptions"), QStringLiteral("3"), QStringLiteral("junk"));
    {
        THiddenOptionList options(UserSettingsHiddenOptionStorage());
        EXPECT_TRUE(options.AddHiddenOption(1, false)->State());
        EXPECT_FALSE(options.AddHiddenOption(2, false)->State());
        EXPECT_FALSE(options.AddHiddenOption(3, false)->State()); // unreadable: off
        EXPECT_TRUE(options.AddHiddenOption(4, true)->State());   // not stored: the default
        options.SetOptionState(options.HiddenOption(2), true);
    }
    // ResetRegistry drops what is held in memory, so the reads below come from what the list wrote
    // to the file on destruction.
    ResetRegistry(); // read back from the file
    EXPECT_TRUE(Registry().ReadBool(QStringLiteral("HiddenOptions"), QStringLiteral("2"), false));
    // Section names match regardless of case, so hiddenoptions finds the same entries.
    EXPECT_TRUE(Registry().ReadBool(QStringLiteral("hiddenoptions"), QStringLiteral("4"), false));
    // Option 3, read as off, was written back as false in place of the unreadable value.
    EXPECT_FALSE(Registry().ReadBool(QStringLiteral("HiddenOptions"), QStringLiteral("3"), true));
    // Reset again so later tests start without these settings.
    ResetRegistry();
}
