#pragma once

#include <QList>
#include <QString>

#include <optional>

// A shop of the dealer file "Haendler.inf" where an order can be collected.
struct TShop
{
    int Number = 0;   // "id"; a number that does not convert counts as 0 (-1 in the pickup list)
    QString PickupId; // the number as written
    QString Name, Street, AddressLine2, AddressLine3, Zip, City, Phone, Fax, EMail;
    int State = 0, Country = 0;
    QString StateName, CountryName;

    // Street, a carriage return, postcode, a blank and city; when the telephone number is not
    // blank, a carriage return, "Tel.:" and the number.
    QString AddressText() const;
};

// The dealer file of the data folder ("net/Haendler.inf").
QString DealerFilePath();

// The dealer choice's list: the known keys "id", "name", "street", "zip", "city", "phone";
// sorted by postcode, then city. A missing file gives an empty list.
QList<TShop> LoadShops(const QString &path);

// The pickup list of the shipping page: the further keys of the file too, only shops with a
// number above 0 (and equal to numberFilter when that is not 0), sorted by up to three keys
// (0 none, 1 number text, 2 postcode, 3 city, 4-6 address lines 1-3).
QList<TShop> LoadPickupShops(const QString &path, int numberFilter, const int sortKeys[3]);


// A range of the sorted list (first index, count).
struct TShopRange
{
    int First = 0;
    int Count = 0;
};
// The postcode filter: "-" (or empty) shows all; a digit the shops whose postcode begins with
// it, or, when none does, the one shop where such codes would stand (none at the list's end).
TShopRange PostcodeRange(const QList<TShop> &shops, const QString &filter);
// From the row after selected to the end of the range, then from its start up to selected: the
// first shop whose upper-cased city (or number text) begins with the upper-cased text; -1 when none.
int FindCity(const QList<TShop> &shops, const TShopRange &range, int selected, const QString &text);
// The first shop with that number, or null.
const TShop *FindShop(const QList<TShop> &shops, int number);

// The chosen shop in the user settings ("Adress": "ShopID", "ShopName", "SShopAdr").
struct TChosenShop
{
    int Number = 0;
    QString Name;
    QString AddressText;
};
TChosenShop ReadChosenShop();
void TakeShop(const TShop &shop);

// What the dealer choice asks the customer; the update dialog shows it.
class IDealerChoiceUi
{
public:
    virtual ~IDealerChoiceUi() = default;
    // Tells why a dealer is chosen before the first choice, while no product use case is set.
    virtual void ShowDealerExplanation() = 0;
    // The shop-choice dialog over the dealer file: nothing when it was not confirmed with OK, else
    // the number of the selected shop (0 when no row was selected).
    virtual std::optional<int> ChooseShopNumber() = 0;
};

enum class TDealerChoice
{
    NotNeeded, // the prices do not depend on a dealer
    Taken,     // a shop is the chosen one (the stored one, or the one just selected)
    NoShop,    // confirmed without a shop: none is taken
    Cancelled, // not confirmed: the dealer prices are not downloaded
};

// The dealer choice before dealer prices are downloaded. Only with pickupPrices ("picupprices" of
// the product list). A stored shop number ("Adress"/"ShopID") above 0 that the dealer file knows is
// taken as it is; otherwise the customer chooses (after the explanation while the stored product
// use case is below 0), the selected number is stored, and a shop above 0 is taken. takenShop gets
// the number of the shop taken.
TDealerChoice ChooseDealer(bool pickupPrices, IDealerChoiceUi &ui, int *takenShop = nullptr);
