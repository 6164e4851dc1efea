// The dealer file "Haendler.inf": both readers, the postcode filter, the searches and the
// address text of the chosen shop, and the dealer choice before dealer prices.

#include "TestFolders.h"

#include "catalogue/UDealerInformation.h"
#include "platform/URegistry.h"

#include <gtest/gtest.h>

namespace {

// Six sections although count says 4, keys in mixed case, a phone of blanks, section 2 with
// addressline1 instead of street, section 3 with a non-numeric id and section 4 with id 0; the
// tests below show which reader keeps which of these.
const QByteArray kFile = "[INFOS]\r\ncount=4\r\nVersion=7\r\n\r\n"
                         "[1]\r\nID=12\r\nName=Foto Nord\r\nstreet= Hafenstra\xDF" "e 3 \r\nzip=20095\r\ncity=Hamburg\r\nphone=   \r\n"
                         "[2]\r\nId=123\r\nname=Foto Mitte\r\naddressline1=Bildweg 12\r\nzip=12345\r\ncity=Musterstadt\r\n"
                         "phone=01234 5\r\nstate=x\r\ncountry=1\r\n"
                         "[3]\r\nid=abc\r\nname=Kaputt\r\nzip=1\r\n"
                         "[4]\r\nid=0\r\nname=Null\r\nzip=2\r\n"
                         "[5]\r\nid=7\r\nname=Foto Sued\r\nzip=12345\r\ncity=Ahausen\r\n"
                         "[6]\r\nid=8\r\nname=Foto West\r\nzip=50667\r\ncity=K\xF6ln\r\n";

class DealerInformation : public ::testing::Test
{
protected:
    // Each test gets the file freshly written under data/net of its own test folders, and m_path
    // points at it.
    void SetUp() override { m_path = m_folders.WriteFile(QStringLiteral("data/net/Haendler.inf"), kFile); }
    TTestFolders m_folders;
    QString m_path;
};

// Shop names in list order, so one comparison checks both which shops are there and how they are
// sorted.
QStringList Names(const QList<TShop> &shops)
{
    QStringList names;
    for (const TShop &s : shops)
        names.append(s.Name);
    return names;
}

TEST_F(DealerInformation, DealerChoiceListKeepsEveryShopSortedByPostcodeThenCity)
{
    // The dealer choice list keeps all six sections, even the unreadable id and id 0, so count in
    // [INFOS] does not limit it.
    const QList<TShop> shops = LoadShops(m_path);
    // Postcodes compare as text: "1" < "12345" < "2" < "20095".
    EXPECT_EQ(Names(shops), (QStringList{QStringLiteral("Kaputt"), QStringLiteral("Foto Sued"), QStringLiteral("Foto Mitte"),
                                         QStringLiteral("Null"), QStringLiteral("Foto Nord"),
                                         QStringLiteral("Foto West")}));
    EXPECT_EQ(shops[0].Number, 0); // "abc" does not convert
    EXPECT_EQ(shops[2].Number, 123); // from "Id", not from the section name
    EXPECT_EQ(shops[4].Street, QStringLiteral("Hafenstraße 3"));
    EXPECT_EQ(shops[5].City, QStringLiteral("Köln"));
    // A file that is not there gives an empty list rather than an error.
    EXPECT_TRUE(LoadShops(m_path + QStringLiteral(".missing")).isEmpty());
}

TEST_F(DealerInformation, AddressTextLeavesOutABlankPhone)
{
    const QList<TShop> shops = LoadShops(m_path);
    // Street, then postcode and city, joined by carriage returns; the phone of blanks adds no
    // line, while section 2's phone adds a third line with the Tel.: prefix.
    EXPECT_EQ(FindShop(shops, 12)->AddressText(), QStringLiteral("Hafenstraße 3\r20095 Hamburg"));
    const int sortKeys[3] = {2, 3, 4};
    // With 0 as the second argument no shop number is singled out; with 7 only shop 7 is kept, as
    // the last check of the next test shows.
    const QList<TShop> pickup = LoadPickupShops(m_path, 0, sortKeys);
    EXPECT_EQ(FindShop(pickup, 123)->AddressText(), QStringLiteral("Bildweg 12\r12345 Musterstadt\rTel.:01234 5"));
}

TEST_F(DealerInformation, PickupListDropsShopsWithoutNumberAndSortsByTheConfiguredKeys)
{
    const int byZipCity[3] = {2, 3, 4};
    // Sections 3 and 4 are gone since their numbers read as 0; by postcode then city the order is
    // 12345 Ahausen, 12345 Musterstadt, 20095, 50667.
    EXPECT_EQ(Names(LoadPickupShops(m_path, 0, byZipCity)),
              (QStringList{QStringLiteral("Foto Sued"), QStringLiteral("Foto Mitte"), QStringLiteral("Foto Nord"),
                           QStringLiteral("Foto West")}));
    // Key 1 sorts by the number as text: "12" < "123" < "7" < "8".
    const int byNumberText[3] = {1, 0, 0};
    EXPECT_EQ(Names(LoadPickupShops(m_path, 0, byNumberText)),
              (QStringList{QStringLiteral("Foto Nord"), QStringLiteral("Foto Mitte"), QStringLiteral("Foto Sued"),
                           QStringLiteral("Foto West")}));
    EXPECT_EQ(Names(LoadPickupShops(m_path, 7, byZipCity)), QStringList{QStringLiteral("Foto Sued")});
}

TEST_F(DealerInformation, PostcodeFilterAndSearches)
{
    const int keys[3] = {2, 3, 4};
    const QList<TShop> shops = LoadPickupShops(m_path, 0, keys); // 12345 Ahausen, 12345 Musterstadt, 20095, 50667
    const struct
    {
        const char *filter;
        int first, count;
    } ranges[] = {{"-", 0, 4}, {"1", 0, 2}, {"2", 2, 1}, {"4", 3, 1}, {"9", 4, 0}};
    for (const auto &r : ranges) {
        const TShopRange range = PostcodeRange(shops, QString::fromLatin1(r.filter));
        EXPECT_EQ(range.First, r.first) << r.filter;
        EXPECT_EQ(range.Count, r.count) << r.filter;
    }
    const TShopRange all{0, 4};
    EXPECT_EQ(FindCity(shops, all, 0, QStringLiteral("mu")), 1);
    // The match is on the start of the city, ignoring case: Musterstadt and Hamburg contain an "a"
    // but only Ahausen begins with one, reached after the search from 1 runs past the end.
    EXPECT_EQ(FindCity(shops, all, 1, QStringLiteral("a")), 0); // wraps to the start
    // No city starts with "x", so the answer is -1.
    EXPECT_EQ(FindCity(shops, all, 0, QStringLiteral("x")), -1);
}

} // namespace

// The dealer choice before dealer prices, with the customer's answers given by the test.
namespace {

// Plays the customer: records each window shown and answers the dialog with the value the test
// sets.
struct TScriptedChoice : IDealerChoiceUi
{
    std::optional<int> answer; // the dialog's result: nothing = not OK
    QStringList asked;         // what was shown, in order
    void ShowDealerExplanation() override { asked.append(QStringLiteral("explanation")); }
    std::optional<int> ChooseShopNumber() override
    {
        asked.append(QStringLiteral("dialog"));
        return answer;
    }
};

} // namespace

TEST_F(DealerInformation, DealerChoiceRules)
{
    struct TCase
    {
        const char *name;
        bool pickupPrices;
        int storedShop;
        int useCase;
        std::optional<int> answer;
        TDealerChoice expected;
        QStringList asked;
        int shopAfter; // "Adress"/"ShopID"
        QString takenName; // "Adress"/"ShopName" (the test starts it as "old")
    };
    const QString explanation = QStringLiteral("explanation"), dialog = QStringLiteral("dialog");
    // Use case -1 shows the explanation before the dialog, 2 goes straight to the dialog; a stored
    // shop found in the file is taken without asking, while 99, absent from the file, leads to the
    // dialog. Answers 0 and -1 give NoShop and leave the stored name old.
    const QList<TCase> cases = {
        {"prices without dealer", false, 0, -1, 7, TDealerChoice::NotNeeded, {}, 0, QStringLiteral("old")},
        {"stored shop is taken", true, 12, -1, 7, TDealerChoice::Taken, {}, 12, QStringLiteral("Foto Nord")},
        {"chosen with OK", true, 0, 2, 7, TDealerChoice::Taken, {dialog}, 7, QStringLiteral("Foto Sued")},
        {"no use case: explanation first", true, 0, -1, 123, TDealerChoice::Taken, {explanation, dialog}, 123,
         QStringLiteral("Foto Mitte")},
        {"cancelled", true, 0, 2, std::nullopt, TDealerChoice::Cancelled, {dialog}, 0, QStringLiteral("old")},
        {"OK without a row", true, 0, 2, 0, TDealerChoice::NoShop, {dialog}, 0, QStringLiteral("old")},
        {"shop number below 0", true, 0, 2, -1, TDealerChoice::NoShop, {dialog}, -1, QStringLiteral("old")},
        {"stored shop no longer listed", true, 99, 2, 8, TDealerChoice::Taken, {dialog}, 8, QStringLiteral("Foto West")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes the three settings first, so no case sees the shop stored by the one
        // before.
        Registry().WriteInteger(QStringLiteral("Adress"), QStringLiteral("ShopID"), c.storedShop);
        Registry().WriteString(QStringLiteral("Adress"), QStringLiteral("ShopName"), QStringLiteral("old"));
        Registry().WriteInteger(QStringLiteral("Start"), QStringLiteral("ProductUseCase"), c.useCase);
        TScriptedChoice ui;
        ui.answer = c.answer;
        // -5 is no case's answer, so it shows whether ChooseDealer wrote taken: only on Taken,
        // where it equals the stored shop.
        int taken = -5;
        EXPECT_EQ(ChooseDealer(c.pickupPrices, ui, &taken), c.expected);
        EXPECT_EQ(ui.asked, c.asked);
        // ReadChosenShop reads back what ChooseDealer stored, number and name.
        const TChosenShop shop = ReadChosenShop();
        EXPECT_EQ(shop.Number, c.shopAfter);
        EXPECT_EQ(shop.Name, c.takenName);
        EXPECT_EQ(taken, c.expected == TDealerChoice::Taken ? c.shopAfter : -5);
    }
}
