/*
 * Reads the dealer file's sections into shops for two lists: the dealer choice, sorted by postcode
 * and city, and the pickup list, sorted by keys chosen by the caller. Sorting compares Cp1252
 * bytes, and PostcodeRange and FindCity rely on the list being sorted by postcode. ChooseDealer
 * ties it together: it loads the list, looks up the stored shop number, asks the UI when needed,
 * and writes the chosen shop back to the registry settings.
 */
#include "catalogue/UDealerInformation.h"

#include "platform/UCodePage.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"


#include <QMap>

#include <algorithm>
#include <functional>

namespace {

// One section of the dealer file: its header and the key/value lines under it.
struct TRawShop
{
    QString Id;
    QMap<QString, QString> Values;
};

// Reads the file line by line: sections start shops ("infos" is skipped), keys in lower case,
// values trimmed.
QList<TRawShop> ReadSections(const QString &path)
{
    QList<TRawShop> shops;
    bool ok = false;
    const QStringList lines = LoadTextLines(path, &ok);
    if (!ok)
        return shops;
    QString section;
    bool inShop = false;
    bool inInfos = false;
    TRawShop current;
    for (const QString &line : lines) {
        // Lines shorter than two characters carry no header or key and are skipped.
        if (line.size() < 2)
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // The first and last characters are dropped, so "[12]" names section "12".
            const QString name = line.mid(1, line.size() - 2);
            // A header that repeats the section just read continues the same shop: "[12]", keys,
            // "[12]", more keys gives one shop with both sets of keys.
            if (name != section) {
                section = name;
                inInfos = name.toLower() == QLatin1String("infos");
                if (!inInfos) {
                    if (inShop)
                        shops.append(current);
                    current = TRawShop();
                    inShop = true;
                }
            }
            continue;
        }
        // Keys inside "infos" and keys before the first shop section are ignored.
        if (inInfos || !inShop)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        // Only the first '=' splits the line, so values may contain '='. A repeated key replaces
        // the earlier value.
        current.Values.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    if (inShop)
        shops.append(current);
    return shops;
}

int IntOr(const QString &text, int fallback)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    // Empty or non-numeric text gives the fallback.
    return ok ? v : fallback;
}

QString SortKey(const TShop &s, int code)
{
    switch (code) {
    case 1:
        return s.PickupId;
    case 2:
        return s.Zip;
    case 3:
        return s.City;
    case 4:
        return s.Street;
    case 5:
        return s.AddressLine2;
    case 6:
        return s.AddressLine3;
    default:
        // Code 0 and unknown codes return an empty string, which compares equal for every shop and
        // so leaves the order unchanged.
        return QString();
    }
}

// 8-bit comparison, case-sensitive.
int Compare(const QString &a, const QString &b)
{
    const QByteArray x = ToCp1252(a), y = ToCp1252(b);
    const int n = std::min(x.size(), y.size());
    for (int i = 0; i < n; ++i)
        if (x[i] != y[i])
            return uchar(x[i]) < uchar(y[i]) ? -1 : 1;
    // Unsigned bytes, with a shorter prefix first: "Ab" sorts before "Abc", and "Z" (0x5A) before
    // "a" (0x61).
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

int Search(const QList<TShop> &shops, const TShopRange &range, int selected,
           const std::function<bool(const TShop &)> &hit)
{
    const int end = std::min(int(shops.size()), range.First + range.Count);
    // Searches with wrap-around. For range 0..4 and selected 2, the rows are tried in the order 3,
    // 4, 0, 1, 2, so the selected row comes last. With selected -1 the whole range is tried once
    // in order.
    for (int i = std::max(selected + 1, range.First); i < end; ++i)
        if (hit(shops.at(i)))
            return i;
    for (int i = range.First; i <= std::min(selected, end - 1); ++i)
        if (hit(shops.at(i)))
            return i;
    return -1;
}

} // namespace

QString TShop::AddressText() const
{
    QString text = Street + QLatin1Char('\r') + Zip + QLatin1Char(' ') + City;
    if (!Phone.trimmed().isEmpty())
        text += QStringLiteral("\rTel.:") + Phone;
    return text;
}

QString DealerFilePath()
{
    return Paths().DataFile(QStringLiteral("net"), QStringLiteral("Haendler.inf"));
}

QList<TShop> LoadShops(const QString &path)
{
    QList<TShop> shops;
    for (const TRawShop &raw : ReadSections(path)) {
        TShop s;
        s.PickupId = raw.Values.value(QStringLiteral("id"));
        // A non-numeric id gives 0 here; the pickup list uses -1 instead.
        s.Number = IntOr(s.PickupId, 0);
        s.Name = raw.Values.value(QStringLiteral("name"));
        s.Street = raw.Values.value(QStringLiteral("street"));
        s.Zip = raw.Values.value(QStringLiteral("zip"));
        s.City = raw.Values.value(QStringLiteral("city"));
        s.Phone = raw.Values.value(QStringLiteral("phone"));
        shops.append(s);
    }
    // A stable sort keeps the file order of shops with the same postcode and city.
    std::stable_sort(shops.begin(), shops.end(), [](const TShop &a, const TShop &b) {
        const int zip = Compare(a.Zip, b.Zip);
        return zip != 0 ? zip < 0 : Compare(a.City, b.City) < 0;
    });
    return shops;
}

QList<TShop> LoadPickupShops(const QString &path, int numberFilter, const int sortKeys[3])
{
    QList<TShop> shops;
    for (const TRawShop &raw : ReadSections(path)) {
        const auto v = [&](const char *key) { return raw.Values.value(QString::fromLatin1(key)); };
        TShop s;
        s.PickupId = v("id");
        // The fallback of -1, together with the check below, drops shops whose id is missing,
        // non-numeric or not above 0.
        s.Number = IntOr(s.PickupId, -1);
        if (s.Number <= 0 || (numberFilter != 0 && s.Number != numberFilter))
            continue;
        s.Name = v("name");
        // Once the key is present, addressline1 wins over street, even when its value is empty.
        s.Street = raw.Values.contains(QStringLiteral("addressline1")) ? v("addressline1") : v("street");
        s.AddressLine2 = v("addressline2");
        s.AddressLine3 = v("addressline3");
        s.Zip = v("zip");
        s.City = v("city");
        s.Phone = v("phone");
        s.Fax = v("fax");
        s.State = IntOr(v("state"), 0);
        s.Country = IntOr(v("country"), 0);
        s.StateName = v("statename");
        s.CountryName = v("countryname");
        s.EMail = v("email");
        shops.append(s);
    }
    // Ties on all three keys keep the file order, because the sort is stable.
    std::stable_sort(shops.begin(), shops.end(), [&](const TShop &a, const TShop &b) {
        for (int k = 0; k < 3; ++k) {
            const int c = Compare(SortKey(a, sortKeys[k]), SortKey(b, sortKeys[k]));
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    return shops;
}

TShopRange PostcodeRange(const QList<TShop> &shops, const QString &filter)
{
    TShopRange range{0, int(shops.size())};
    if (filter.isEmpty() || filter == QLatin1String("-"))
        return range;
    const QByteArray d = ToCp1252(filter);
    int first = 0;
    // Relies on the list being sorted by postcode. With zips 10115, 20095, 20097 and 80331, the
    // filter "20" gives {1, 2}; "3" finds no match and gives {3, 1}, the shop with 80331; "9"
    // gives {4, 0}.
    while (first < shops.size() && Compare(shops.at(first).Zip.left(filter.size()), filter) < 0)
        ++first;
    int end = first;
    while (end < shops.size() && ToCp1252(shops.at(end).Zip.left(filter.size())) == d)
        ++end;
    if (end == first)
        end = std::min(first + 1, int(shops.size())); // no postcode begins with it
    return TShopRange{first, end - first};
}

int FindCity(const QList<TShop> &shops, const TShopRange &range, int selected, const QString &text)
{
    // Both sides are upper-cased, so the match ignores case.
    const QString wanted = text.toUpper();
    return Search(shops, range, selected, [&](const TShop &s) { return s.City.toUpper().startsWith(wanted); });
}

const TShop *FindShop(const QList<TShop> &shops, int number)
{
    for (const TShop &s : shops)
        if (s.Number == number)
            return &s;
    return nullptr;
}

TChosenShop ReadChosenShop()
{
    TChosenShop c;
    c.Number = Registry().ReadInteger(QStringLiteral("Adress"), QStringLiteral("ShopID"), 0);
    c.Name = Registry().ReadString(QStringLiteral("Adress"), QStringLiteral("ShopName"), QString());
    c.AddressText = Registry().ReadString(QStringLiteral("Adress"), QStringLiteral("SShopAdr"), QString());
    return c;
}

void TakeShop(const TShop &shop)
{
    Registry().WriteInteger(QStringLiteral("Adress"), QStringLiteral("ShopID"), shop.Number);
    Registry().WriteString(QStringLiteral("Adress"), QStringLiteral("ShopName"), shop.Name);
    Registry().WriteString(QStringLiteral("Adress"), QStringLiteral("SShopAdr"), shop.AddressText());
}

TDealerChoice ChooseDealer(bool pickupPrices, IDealerChoiceUi &ui, int *takenShop)
{
    if (!pickupPrices)
        return TDealerChoice::NotNeeded;
    const QList<TShop> shops = LoadShops(DealerFilePath());
    const int stored = Registry().ReadInteger(QStringLiteral("Adress"), QStringLiteral("ShopID"), 0);
    const TShop *shop = stored > 0 ? FindShop(shops, stored) : nullptr;
    // Shop numbers of 0 or below, and numbers the file does not list, both lead to a new choice.
    if (!shop) {
        // A stored shop the dealer file no longer lists is chosen anew like a missing one.
        if (Registry().ReadInteger(QStringLiteral("Start"), QStringLiteral("ProductUseCase"), -1) < 0)
            ui.ShowDealerExplanation();
        const std::optional<int> chosen = ui.ChooseShopNumber();
        if (!chosen)
            return TDealerChoice::Cancelled;
        // The answer is stored even when it is 0 or unknown to the file, so a later start asks
        // again.
        Registry().WriteInteger(QStringLiteral("Adress"), QStringLiteral("ShopID"), *chosen);
        Registry().Flush();
        if (*chosen <= 0)
            return TDealerChoice::NoShop;
        shop = FindShop(shops, *chosen);
        // A number that is stored but not in the file gives NoShop, and nothing else is written.
        if (!shop)
            return TDealerChoice::NoShop;
    }
    TakeShop(*shop);
    // The stored number, name and address text are flushed together before the result is returned.
    Registry().Flush();
    if (takenShop)
        *takenShop = shop->Number;
    return TDealerChoice::Taken;
}
