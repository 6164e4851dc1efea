#pragma once

#include <QList>
#include <QString>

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

// The version of the dealer file ("INFOS"/"Version", -1 when missing).
int DealerFileVersion(const QString &path);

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
int FindShopNumber(const QList<TShop> &shops, const TShopRange &range, int selected, const QString &number);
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
