/*
 * Reads the dealer's product list into records, prices copies by tier and checks order limits
 * against the loaded products. TCatalogue::Load reads each numbered section through ReadProduct,
 * which drops records without a price, lets the environment judge product-line records, and sorts
 * the rest into layout families, products filtered out by surface, or filed products. FileProduct
 * adds filed products to the code-sorted list, the category tree and the selection. The catalogue
 * owns every record in m_owned, while its other lists hold plain pointers into it.
 * TFormatSpecification turns Limit1..Limit4 and Price..Price4 into a unit price, a code and an
 * amount for n copies, flat or graduated.
 */
#include "catalogue/UFormatSpecification.h"

#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UNumberText.h"
#include "frame/UPlainIniFile.h"
#include "frame/UDealerFileLimits.h"
#include "frame/UTnTIniFile.h"
#include "platform/UPaths.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

const QString kInfo = QStringLiteral("INFO");
const QString kSource = QStringLiteral("UFormatSpecification");
// Seven days of 86400 seconds; PriceValid counts in these weeks.
constexpr qint64 kSecondsPerWeek = 604800;

// Builds numbered key names, e.g. Key("price", 2) gives "price2".
QString Key(const char *name, int number)
{
    return QLatin1String(name) + QString::number(number);
}

// Decimals of the product list: "." or "," as the separator. False when the key is
// present but not a number; a missing key gives the default.
bool ReadDecimal(const TTnTIniFile &ini, const QString &section, const QString &key, double defaultValue,
                 double &value)
{
    const QString text = ini.ReadString(section, key, QString());
    if (!ini.ValueExists(section, key)) {
        value = defaultValue;
        return true;
    }
    return TryTolerantStrToFloat(text, value);
}

// Also falls back to defaultValue when the key holds text that is not a number, so callers cannot
// tell a missing key from a broken one.
double ReadDecimal(const TTnTIniFile &ini, const QString &section, const QString &key, double defaultValue)
{
    double value = defaultValue;
    return ReadDecimal(ini, section, key, defaultValue, value) ? value : defaultValue;
}

// Like ReadDecimal: a missing key gives defaultValue and true; otherwise the text passes through
// HexPrefixToDollar before parsing, and false means it did not parse.
bool ReadInt(const TTnTIniFile &ini, const QString &section, const QString &key, int defaultValue, int &value)
{
    if (!ini.ValueExists(section, key)) {
        value = defaultValue;
        return true;
    }
    return TryStrToInt(HexPrefixToDollar(ini.ReadString(section, key, QString())), value);
}

// Case-insensitive order of product codes; FileProduct keeps m_allProducts sorted by it.
int CompareCodes(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------------------
// Flags

TProductFlags TProductFlags::FromText(const QString &text)
{
    TProductFlags flags;
    // At least MinimumCount flags exist even for a short or empty text, so flags below that count
    // read as off. Example: "0101" sets flag 1 from the last character and flag 3 from the second,
    // and SetFlags returns {1, 3}.
    const qsizetype count = std::max<qsizetype>(MinimumCount, text.size());
    flags.m_bits.assign(static_cast<size_t>(count), false);
    // The last character is flag 1; characters other than "1" count as "0".
    for (qsizetype i = 0; i < text.size(); ++i)
        flags.m_bits[static_cast<size_t>(i)] = text.at(text.size() - 1 - i) == QLatin1Char('1');
    return flags;
}

bool TProductFlags::Test(int number) const
{
    // Flag numbers start at 1; 0, negatives and numbers past Count() all read as off.
    return number >= 1 && number <= Count() && m_bits[static_cast<size_t>(number - 1)];
}

QList<int> TProductFlags::SetFlags() const
{
    QList<int> numbers;
    for (int i = 0; i < Count(); ++i)
        if (m_bits[static_cast<size_t>(i)])
            numbers.append(i + 1);
    return numbers;
}

// ---------------------------------------------------------------------------
// Product record

std::unique_ptr<TFormatSpecification> TFormatSpecification::Copy() const
{
    // The copy keeps prices, codes and categories but starts without a height range, surface,
    // surface group, layout package or layout document.
    auto copy = std::make_unique<TFormatSpecification>(*this);
    copy->MinHeight = 0;
    copy->MaxHeight = 0;
    copy->Surface = 0;
    copy->SurfaceGroup = 0;
    copy->LayoutPackageNumber = -1;
    copy->LayoutPackageOrder = -1;
    copy->LayoutDocument.reset();
    return copy;
}

int TFormatSpecification::RequiredPixelWidth() const
{
    // An explicit sizex wins; otherwise the size in cm times DotsPerCm, e.g. 10.0 cm at 120 dots
    // per cm gives 1200 pixels.
    return RequiredWidth != 0 ? RequiredWidth : static_cast<int>(std::lround(DotsPerCm * Width));
}

int TFormatSpecification::RequiredPixelHeight() const
{
    return RequiredHeight != 0 ? RequiredHeight : static_cast<int>(std::lround(DotsPerCm * Height));
}

int TFormatSpecification::RequiredLongSide() const
{
    return std::max(RequiredPixelWidth(), RequiredPixelHeight());
}

QString TFormatSpecification::DisplayLabel() const
{
    if (Category1.isEmpty())
        return Caption;
    // Both category levels are joined by a space; with an empty Category2 the label ends in that
    // space.
    return Category1 + QLatin1Char(' ') + Category2;
}

QString TFormatSpecification::PoolIconResource() const
{
    // The product type passes through SafeFileNamePart before it becomes part of the resource
    // path.
    return QStringLiteral("products\\") + SafeFileNamePart(ProductType) + QStringLiteral(".bmp");
}

// ---------------------------------------------------------------------------
// Tier rules

namespace {

// The index 0..4 of the tier whose price and code apply to n copies: Price/Code for
// 0, Price1/Code1 for 1, and so on. Each rule that holds replaces the one before.
int TierIndexFor(const TFormatSpecification &p, qint64 n)
{
    // Example with bounds 10, 50, 100 and 500: 5 copies give 0, 10 to 49 give 1, 60 gives 2, 120
    // gives 3 and 600 gives 4.
    const qint64 b1 = p.TierBound(1), b2 = p.TierBound(2), b3 = p.TierBound(3), b4 = p.TierBound(4);
    int index = 0;
    if (b1 > 0 && n < b1)
        index = 0;
    if (b1 > 0 && b1 <= n && n < b2)
        index = 1;
    if (b2 > 0 && b2 <= n && n < b3)
        index = 2;
    if (b3 > 0 && b3 <= n && n < b4)
        index = 3;
    if (b4 > 0 && n >= b4)
        index = 4;
    return index;
}

// The copy number whose unit price and code stand for tier t (see TierUnitPrice).
qint64 TierSample(const TFormatSpecification &p, int t)
{
    // Tiers 1 to 4 are sampled at their last copy, one below their bound: with Limit1 = 10, tier 1
    // samples copy 9, whose index is 0, so TierUnitPrice(1) is Price.
    if (t >= 1 && t <= 4)
        return p.TierBound(t) - 1;
    if (t == 5)
        return p.TierBound(5);
    return 0;
}

double Checked(double amount)
{
    // Non-finite sums, e.g. from an infinite tier price, are replaced by FailedAmount.
    return std::isfinite(amount) ? amount : TFormatSpecification::FailedAmount;
}

// Each copy at the price of the tier it falls into; the first skip copies are left
// out. Tier t holds the copy numbers B(t-1) .. B(t)-1 (tier 1 from 1). A bound below
// the one before it (a tier switched off between priced ones) is raised to it, so
// that no copy is ever counted in two tiers.
double GraduatedAmount(const TFormatSpecification &p, qint64 n, qint64 skip)
{
    double sum = 0;
    qint64 lower = 0;
    for (int t = 1; t <= 5; ++t) {
        const qint64 upper = std::max(lower, p.TierBound(t));
        // With bounds 10, 50, 100, 500 and n = 60: tier 1 counts copies 1..9 (9), tier 2 copies
        // 10..49 (40), tier 3 copies 50..60 (11), later tiers none, 60 in all. Each tier is priced
        // with UnitPriceFor(lower), the price of its first copy.
        qint64 copies = std::min(n, upper - 1) - std::max<qint64>(lower, 1) + 1;
        if (copies > 0) {
            // Skip carries over from tier to tier until used up: with n = 60 and skip 55 all 9 and
            // 40 copies and 6 of tier 3 are skipped, leaving tier 3's last 5 copies priced.
            const qint64 skipped = std::min(copies, std::max<qint64>(skip, 0));
            copies -= skipped;
            skip -= skipped;
            if (copies > 0)
                sum += double(copies) * p.UnitPriceFor(lower);
        }
        lower = upper;
    }
    return sum;
}

} // namespace

qint64 TFormatSpecification::TierBound(int t) const
{
    switch (t) {
    case 1: return Limit1;
    case 2: return Limit2;
    case 3: return Limit3;
    case 4: return Limit4;
    // TierSwitchedOff serves as the upper bound of the last tier.
    case 5: return TierSwitchedOff;
    default: return 0;
    }
}

double TFormatSpecification::TierPrice(int t) const
{
    switch (t) {
    case 1: return Price;
    case 2: return Price1;
    case 3: return Price2;
    case 4: return Price3;
    case 5: return Price4;
    default: return 0;
    }
}

int TFormatSpecification::PricedTierCount() const
{
    int count = 0;
    // Counts leading tiers with a nonzero price and stops at the first zero: prices 2, 0, 1 give
    // 1.
    while (count < 5 && TierPrice(count + 1) != 0)
        ++count;
    return count;
}

int TFormatSpecification::TierOf(qint64 n) const
{
    // Counts from 1, unlike TierIndexFor: with bounds 10, 50, 100, 500, n = 60 gives 3, and n at
    // or past every bound gives 5.
    for (int t = 1; t < 5; ++t)
        if (n < TierBound(t))
            return t;
    return 5;
}

double TFormatSpecification::UnitPriceFor(qint64 n) const
{
    // TierIndexFor counts from 0 and TierPrice from 1, hence the + 1.
    return TierPrice(TierIndexFor(*this, n) + 1);
}

double TFormatSpecification::TierUnitPrice(int t) const
{
    const double price = UnitPriceFor(TierSample(*this, t));
    // A non-finite price is reported as FailedUnitPrice.
    return std::isfinite(price) ? price : FailedUnitPrice;
}

QString TFormatSpecification::CodeFor(qint64 n) const
{
    const QString *codes[5] = {&Code, &Code1, &Code2, &Code3, &Code4};
    const QString &code = *codes[TierIndexFor(*this, n)];
    // Products made from a layout package carry "S" + the package id at the end.
    if (!LayoutId.isEmpty()) {
        // Example: code "A100S7" with LayoutId "7": the id is found at 5 and the code is cut
        // before the character ahead of it, giving "A100". An id found at position 0 or 1 leaves
        // an empty code.
        const qsizetype at = code.lastIndexOf(LayoutId);
        if (at >= 0)
            return code.left(std::max<qsizetype>(at - 1, 0));
    }
    return code;
}

QString TFormatSpecification::TierCode(int t) const
{
    return CodeFor(TierSample(*this, t));
}

double TFormatSpecification::AmountFor(qint64 n) const
{
    if (n <= 0)
        return 0;
    // TierMode 0 prices every copy at the tier n falls into: 60 copies under bounds 10, 50, 100,
    // 500 cost 60 times Price2; any other mode sums tier by tier.
    if (TierMode == 0)
        return Checked(UnitPriceFor(n) * double(n));
    return Checked(GraduatedAmount(*this, n, 0));
}

double TFormatSpecification::AmountOfLast(qint64 n, qint64 k) const
{
    if (n <= 0 || k <= 0)
        return 0;
    // A k above n is cut to n. Flat mode prices the last k copies at the unit price of the whole
    // order; graduated mode skips the first n - k copies, so n = 60 and k = 5 prices five copies
    // at Price2.
    k = std::min(k, n);
    if (TierMode == 0)
        return Checked(UnitPriceFor(n) * double(k));
    return Checked(GraduatedAmount(*this, n, n - k));
}

// ---------------------------------------------------------------------------
// Categories

bool TCathegoryList::Add(TFormatSpecification *product)
{
    // Returns true only when the product opened a new level-1 category. The first product of each
    // category and of each subcategory name is the one stored with it; later products with the
    // same names add nothing.
    bool opened = false;
    auto level1 = std::find_if(m_categories.begin(), m_categories.end(),
                               [&](const TLevel1 &c) { return c.Name == product->Category1; });
    if (level1 == m_categories.end()) {
        m_categories.append(TLevel1{product->Category1, product, {}});
        // Points at the entry just appended so the subcategory step below works on it.
        level1 = m_categories.end() - 1;
        opened = true;
    }
    if (!product->Category2.isEmpty()) {
        const bool known = std::any_of(level1->Subcategories.cbegin(), level1->Subcategories.cend(),
                                       [&](const TLevel2 &s) { return s.Name == product->Category2; });
        if (!known)
            level1->Subcategories.append(TLevel2{product->Category2, product});
    }
    return opened;
}

const TCathegoryList::TLevel1 *TCathegoryList::Find(const QString &level1) const
{
    // The pointer points into the list and may be invalidated by a later Add or Clear.
    for (const TLevel1 &c : m_categories)
        if (c.Name == level1)
            return &c;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Environment

TCatalogueEnvironment DefaultCatalogueEnvironment()
{
    // Takes the configuration values once; the text callbacks ask Languages() at each call.
    TCatalogueEnvironment env;
    const TIndividualization &config = Individualization();
    env.ExternalDpi = config.CS_EXTERNALDPI;
    env.ConfigCurrency = config.CurrencyName;
    env.UseLdcr = config.CS_USELDCR;
    env.EnforceOrderLimits = config.CS_ENFORCEORDERLIMITS;
    env.ShowLayoutPools = config.CS_SHOWLAYOUTPOOLS;
    env.Translate = [](const QString &text) { return Languages().Resolve(text); };
    env.Text = [](int number) { return Languages().Text(number); };
    return env;
}

// ---------------------------------------------------------------------------
// Catalogue

TCatalogue::TCatalogue() = default;
TCatalogue::~TCatalogue() = default;

QString TCatalogue::ProductListPath()
{
    return Paths().DataFile(QStringLiteral("net"), QStringLiteral("Formate.inf"));
}

qint64 TCatalogue::DaySeconds(const QDate &date)
{
    // Seconds from 1970-01-01 to midnight of date: 1970-01-02 gives 86400; earlier dates give
    // negative values.
    return QDate(1970, 1, 1).daysTo(date) * qint64(86400);
}

bool TCatalogue::IsExpired(const TProductListInfo &info, qint64 today)
{
    // Values of 0 or less, such as the -1 read for a missing key, mean unset. A list counts as
    // expired only when its end lies strictly before today.
    if (info.PriceTill > 0 && info.PriceTill < today)
        return true;
    if (info.PriceFrom > 0 && info.PriceValid > 0) {
        // A validity beyond what 64 bits can count never ends.
        if (info.PriceValid > (std::numeric_limits<qint64>::max() - info.PriceFrom) / kSecondsPerWeek)
            return false;
        // Example: PriceFrom 86400 with PriceValid 2 weeks ends at 86400 + 1209600 = 1296000; any
        // later today is expired.
        return info.PriceFrom + info.PriceValid * kSecondsPerWeek < today;
    }
    return false;
}

void TCatalogue::ResetInfo(const TCatalogueEnvironment &env)
{
    m_info = TProductListInfo{};
    // Without a configured currency "DM" is used, the same fallback ReadInfo applies.
    m_info.Currency = env.ConfigCurrency.isEmpty() ? QStringLiteral("DM") : env.ConfigCurrency;
    m_info.Ldcr = env.UseLdcr;
    m_cdAddress.clear();
    m_dealerVersion = -1;
}

void TCatalogue::ClearLists()
{
    // Every list but m_owned holds plain pointers into m_owned, so all are emptied together.
    m_selection.clear();
    m_allProducts.clear();
    m_filteredOut.clear();
    m_layoutFamilies.clear();
    m_filed.clear();
    m_categories.Clear();
    m_owned.clear();
}

QList<TFormatSpecification *> TCatalogue::ProductPool() const
{
    QList<TFormatSpecification *> sorted;
    for (const TProductSelectionEntry &e : m_selection)
        sorted.append(e.Product);
    // Stable sort by section number, ties by display label ignoring case.
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const TFormatSpecification *a, const TFormatSpecification *b) {
            if (a->SectionNumber != b->SectionNumber)
                return a->SectionNumber < b->SectionNumber;
            return QString::compare(a->DisplayLabel(), b->DisplayLabel(), Qt::CaseInsensitive) < 0;
        });
    QList<TFormatSpecification *> tiles;
    QStringList captions;
    for (TFormatSpecification *p : sorted) {
        // One tile per caption, the first in sorted order; since FileProduct sets Caption to
        // Category1, all products of one category share a tile.
        if (captions.contains(p->Caption))
            continue;
        captions.append(p->Caption);
        tiles.append(p);
    }
    return tiles;
}

int TCatalogue::DefaultSelectionIndex() const
{
    if (m_selection.isEmpty())
        return -1;
    const int wanted = m_info.DefaultProduct;
    // DefaultProduct counts from 1; out of range falls back to the first entry, so default 3 with
    // two entries gives 0.
    return wanted >= 1 && wanted <= m_selection.size() ? wanted - 1 : 0;
}

TFormatSpecification *TCatalogue::FindProduct(const QString &code) const
{
    // "0" stands for "no code" in the tier codes; no product has it as its own.
    if (code.isEmpty() || code == QLatin1String("0"))
        return nullptr;
    // m_allProducts is ordered by Code, so among products sharing a code the earliest in that
    // order is returned; any of the five tier codes matches.
    for (TFormatSpecification *p : m_allProducts)
        if (p->Code == code || p->Code1 == code || p->Code2 == code || p->Code3 == code || p->Code4 == code)
            return p;
    return nullptr;
}

TFormatSpecification *TCatalogue::FileProduct(std::unique_ptr<TFormatSpecification> product)
{
    TFormatSpecification *p = product.get();
    m_owned.push_back(std::move(product));
    // upper_bound puts a product after others with an equal code, so equal codes keep their
    // reading order.
    const auto at = std::upper_bound(m_allProducts.begin(), m_allProducts.end(), p,
                                     [](const TFormatSpecification *a, const TFormatSpecification *b) {
                                         return CompareCodes(a->Code, b->Code) < 0;
                                     });
    m_allProducts.insert(at, p);
    m_filed.append(p);
    // A product without category gets its own selection entry under its caption; a categorized one
    // is listed only when it opens its category, and its caption becomes the category name.
    if (p->Category1.isEmpty()) {
        m_selection.append(TProductSelectionEntry{p->Caption, p});
    } else {
        p->Caption = p->Category1;
        if (m_categories.Add(p))
            m_selection.append(TProductSelectionEntry{p->Category1, p});
    }
    return p;
}

bool TCatalogue::ReadProduct(const TTnTIniFile &ini, int number, const TCatalogueEnvironment &env,
                             bool &usedUp)
{
    const QString section = QString::number(number);
    auto p = std::make_unique<TFormatSpecification>();
    p->SectionNumber = number;
    // The code is the text the dealer wrote; its number only decides where the list ends.
    p->Code = ini.ReadString(section, QStringLiteral("id"), QStringLiteral("0")).trimmed();

    double price = 0;
    const bool priceRead = ReadDecimal(ini, section, QStringLiteral("price"), 0, price);
    const bool inProductLine = env.IsInProductLine && env.IsInProductLine(p->Code);
    // The record is kept only with a readable positive price or when the environment claims its
    // code for a product line; otherwise it is dropped and false returned.
    if (!(priceRead && price > 0) && !inProductLine)
        return false;

    p->Price = priceRead ? price : 0;
    double *tierPrices[4] = {&p->Price1, &p->Price2, &p->Price3, &p->Price4};
    int *limits[4] = {&p->Limit1, &p->Limit2, &p->Limit3, &p->Limit4};
    QString *codes[4] = {&p->Code1, &p->Code2, &p->Code3, &p->Code4};
    for (int t = 0; t < 4; ++t) {
        *tierPrices[t] = ReadDecimal(ini, section, Key("price", t + 1), 0);
        // A missing limit key gives 100000.
        const int limit = ini.ReadInteger(section, Key("limit", t + 1), 100000);
        // A tier without a start or without a price is switched off.
        *limits[t] = (limit <= 0 || *tierPrices[t] <= 0) ? TierSwitchedOff : limit;
        *codes[t] = ini.ReadString(section, Key("id", t + 1), QStringLiteral("0"));
    }

    // Width and height are stored as the read value divided by 10, e.g. 150 becomes 15.0;
    // RequiredPixelWidth multiplies this by DotsPerCm.
    p->Width = ReadDecimal(ini, section, QStringLiteral("width"), 0) / 10.0;
    p->Height = ReadDecimal(ini, section, QStringLiteral("height"), 0) / 10.0;
    p->QualityPixels1 = ini.ReadInteger(section, QStringLiteral("q1"), 600000);
    p->QualityPixels2 = ini.ReadInteger(section, QStringLiteral("q2"), 240000);
    p->QualityGood = ini.ReadInteger(section, QStringLiteral("p1"), 40);
    p->QualityFair = ini.ReadInteger(section, QStringLiteral("p2"), 20);
    const int dpi = ini.ReadInteger(section, QStringLiteral("dpi"), 300);
    // With ExternalDpi the dpi becomes dots per cm, e.g. 300 / 2.54 rounds to 118; otherwise 120
    // is fixed.
    p->DotsPerCm = env.ExternalDpi ? static_cast<int>(std::lround(dpi / 2.54)) : 120;
    p->ProductGroup = ini.ReadInteger(section, QStringLiteral("pgroup"), 0);
    p->RequiredWidth = ini.ReadInteger(section, QStringLiteral("sizex"), 0);
    p->RequiredHeight = ini.ReadInteger(section, QStringLiteral("sizey"), 0);
    p->MaxSize = ini.ReadInteger(section, QStringLiteral("maxsize"), 65535) / 10.0;
    p->ProductType = ini.ReadString(section, QStringLiteral("type"), QStringLiteral("standard"));
    QString *categories[4] = {&p->Category1, &p->Category2, &p->Category3, &p->Category4};
    for (int c = 0; c < 4; ++c)
        *categories[c] = env.Tr(ini.ReadString(section, Key("kat", c + 1), QString()));
    p->Weight = ReadDecimal(ini, section, QStringLiteral("weight"), 0);
    // A round value outside 1..2 is clamped into that range.
    p->Round = std::clamp(ini.ReadInteger(section, QStringLiteral("round"), 1), 1, 2);
    p->Name = env.Tr(ini.ReadString(section, QStringLiteral("name"), QString()));
    p->Caption = p->Name;

    p->TierMode = ini.ReadInteger(section, QStringLiteral("tiermode"), 0);
    p->MinCopies = ini.ReadInteger(section, QStringLiteral("minimum"), -1);
    p->MaxCopies = ini.ReadInteger(section, QStringLiteral("maximum"), -1);
    // If either height limit cannot be parsed, both fall back: MinHeight becomes Height scaled up
    // so that the division below restores it, and MaxHeight becomes 0.
    if (!ReadDecimal(ini, section, QStringLiteral("minheight"), 0, p->MinHeight) ||
        !ReadDecimal(ini, section, QStringLiteral("maxheight"), 0, p->MaxHeight)) {
        p->MinHeight = p->Height * 10.0;
        p->MaxHeight = 0;
    }
    p->MinHeight /= 10.0;
    p->MaxHeight /= 10.0;
    // Surface and group are kept or discarded together.
    if (!ReadInt(ini, section, QStringLiteral("surface"), 0, p->Surface) ||
        !ReadInt(ini, section, QStringLiteral("group"), 0, p->SurfaceGroup)) {
        p->Surface = 0;
        p->SurfaceGroup = 0;
    }
    double height2 = 0;
    if (!ReadDecimal(ini, section, QStringLiteral("height2"), 0, height2))
        height2 = 0;
    // No second length: crop type 2 prints the normal length.
    p->Height2 = height2 > 0 ? height2 / 10.0 : p->Height;
    p->Flags = std::make_shared<const TProductFlags>(
        TProductFlags::FromText(ini.ReadString(section, QStringLiteral("flags"), QString())));

    // Product-line records are judged only after the whole record is read, since
    // ApplyProductLineLimit receives it; a UsedUp answer is remembered for the caller even though
    // the record is dropped.
    if (inProductLine) {
        const TProductLineAnswer answer =
            env.ApplyProductLineLimit ? env.ApplyProductLineLimit(*p) : TProductLineAnswer::Accepted;
        if (answer == TProductLineAnswer::UsedUp)
            usedUp = true;
        if (answer != TProductLineAnswer::Accepted)
            return false;
    }

    p->LayoutKind = ini.ReadInteger(section, QStringLiteral("layout"), 0);
    p->LayoutLocation = ini.ReadString(section, QStringLiteral("layoutLocation"), QString());
    // Layout families stay owned and listed in m_layoutFamilies but never enter the selection, the
    // categories or the code list.
    if (p->IsLayoutFamily()) {
        m_layoutFamilies.append(p.get());
        m_owned.push_back(std::move(p));
        return true;
    }

    // A filter of 1..15 keeps products of that surface and those with surface 0; others stay owned
    // but only in m_filteredOut. A filter outside 1..15 keeps every product.
    if (m_surfaceFilter >= 1 && m_surfaceFilter <= 15 && p->Surface != 0 &&
        (p->Surface != m_surfaceFilter || p->Surface > 15)) {
        m_filteredOut.append(p.get());
        m_owned.push_back(std::move(p));
        return true;
    }
    FileProduct(std::move(p));
    return true;
}

void TCatalogue::ReadInfo(const TTnTIniFile &ini, const TCatalogueEnvironment &env)
{
    TProductListInfo info;
    const QString validity = QStringLiteral("Info");
    info.PriceFrom = ini.ReadInt64(validity, QStringLiteral("pricefrom"), -1);
    info.PriceTill = ini.ReadInt64(validity, QStringLiteral("pricetill"), -1);
    info.PriceValid = ini.ReadInt64(validity, QStringLiteral("pricevalid"), -1);
    info.ShopName = ini.ReadString(kInfo, QStringLiteral("shopname"), QString());
    info.PriceTransfer = ReadDecimal(ini, kInfo, QStringLiteral("pricetransfer"), 0);
    info.PriceShipping = ReadDecimal(ini, kInfo, QStringLiteral("priceshipping"), 0);
    info.StartShippingCosts = ReadDecimal(ini, kInfo, QStringLiteral("startshippingcosts"), 0);
    info.StartPaymentCosts = ReadDecimal(ini, kInfo, QStringLiteral("startpaymentcosts"), 0);
    info.MaxTrfs = ini.ReadInteger(kInfo, QStringLiteral("maxtrfs"), 20);
    info.Version = ini.ReadInteger(kInfo, QStringLiteral("version"), 0);
    info.DefaultProduct = ini.ReadInteger(kInfo, QStringLiteral("default"), 1);
    info.Currency = ini.ReadString(kInfo, QStringLiteral("currency"), QString());
    if (info.Currency.isEmpty())
        info.Currency = env.ConfigCurrency.isEmpty() ? QStringLiteral("DM") : env.ConfigCurrency;
    info.Url = ini.ReadString(kInfo, QStringLiteral("url"), QString());

    // The switches are read the way the plain 8-bit reader reads them.
    const TPlainIniFile plain(ini.FileName());
    info.Uncompressed = plain.ReadInteger(kInfo, QStringLiteral("uncompressed"), 0);
    info.MailOrder = plain.ReadBool(kInfo, QStringLiteral("mailorder"), true);
    info.Fetching = plain.ReadBool(kInfo, QStringLiteral("fetching"), true);
    // Mail order and fetching are never both off: both off turns mail order back on.
    if (!info.MailOrder && !info.Fetching)
        info.MailOrder = true;
    info.PickupPrices = plain.ReadBool(kInfo, QStringLiteral("picupprices"), false);
    info.OrderOnCd = plain.ReadBool(kInfo, QStringLiteral("orderoncd"), false);
    info.Ldcr = env.UseLdcr;
    m_info = info;
}

void TCatalogue::ReadDealerVersion(TProductListLoadResult &result)
{
    const QString path = Paths().DataFile(QStringLiteral("net"), QStringLiteral("Haendler.inf"));
    if (QFileInfo::exists(path)) {
        m_dealerVersion =
            TPlainIniFile(path).ReadInteger(QStringLiteral("INFOS"), QStringLiteral("Version"), -1);
        return;
    }
    // Without Haendler.inf the chosen shop is to be reset, and an update is asked for when
    // fetching is allowed; this reads m_info.Fetching, so it must run after ReadInfo.
    m_dealerVersion = -1;
    result.ResetChosenShop = true;
    if (m_info.Fetching)
        result.UpdateRequired = true;
}

TProductListLoadResult TCatalogue::Load(int surfaceFilter, bool productsOnly,
                                        const TCatalogueEnvironment &env)
{
    TProductListLoadResult result;
    // Env.Today lets the caller fix the date; otherwise the system date is used.
    const qint64 today = DaySeconds(env.Today.value_or(QDate::currentDate()));
    const QString path = ProductListPath();
    m_surfaceFilter = surfaceFilter;
    // The callbacks of the environment may still reach old records while the list is
    // read again, so those stay alive until the load is over.
    const std::vector<std::unique_ptr<TFormatSpecification>> previous = std::move(m_owned);
    // ClearLists runs after the move, so the old records survive in previous until Load returns.
    ClearLists();

    const auto finish = [&]() { return result; };

    if (!QFileInfo::exists(path)) {
        LogFile().LogTrace(kSource, QStringLiteral("LoadProductList"),
                           QStringLiteral("no product list, update required"));
        result.UpdateRequired = true;
        result.ResetProductUseCase = true;
        if (!productsOnly)
            ResetInfo(env);
        return finish();
    }
    result.FileFound = true;
    // A list above the size dealer lists have is not read (200,000 products took 790 MB); a fresh
    // one is asked for, and the update run refuses such a download.
    if (const qint64 size = QFileInfo(path).size(); size > DealerFileLimits::ProductListBytes) {
        LogFile().LogError(kSource, QStringLiteral("LoadProductList"),
                           QStringLiteral("%1 not read: %2 bytes, more than the %3 MB a product list may have")
                               .arg(path)
                               .arg(size)
                               .arg(DealerFileLimits::ProductListBytes >> 20));
        result.UpdateRequired = true;
        if (!productsOnly)
            ResetInfo(env);
        return finish();
    }
    const TTnTIniFile ini(path);

    // The validity is read on its own here because m_info is filled by ReadInfo only at the end,
    // and not at all when productsOnly is set.
    TProductListInfo validity;
    validity.PriceFrom = ini.ReadInt64(QStringLiteral("Info"), QStringLiteral("pricefrom"), -1);
    validity.PriceTill = ini.ReadInt64(QStringLiteral("Info"), QStringLiteral("pricetill"), -1);
    validity.PriceValid = ini.ReadInt64(QStringLiteral("Info"), QStringLiteral("pricevalid"), -1);
    // Without DeleteExpiredFile an expired list is flagged but still read.
    if (!m_expiryHandled && IsExpired(validity, today)) {
        result.Expired = true;
        if (env.DeleteExpiredFile) {
            // Only the first expired list of a run is thrown away; should the fresh
            // download be expired as well, it is used rather than leaving no products.
            m_expiryHandled = true;
            const bool removed = QFile::remove(path);
            LogFile().LogInfo(
                kSource, QStringLiteral("product list expired, ") +
                             (removed ? QStringLiteral("deleted") : QStringLiteral("cannot be deleted")));
            result.ExpiredFileDeleted = true;
            result.UpdateRequired = true;
            if (!productsOnly)
                ResetInfo(env);
            return finish();
        }
    }

    bool usedUp = false;
    for (int n = 1; n < std::numeric_limits<int>::max(); ++n) {
        // The list ends at the first section whose id reads below 1; a missing section reads 0.
        if (ini.ReadInteger(QString::number(n), QStringLiteral("id"), 0) < 1)
            break;
        if (n > DealerFileLimits::Products) {
            LogFile().LogError(kSource, QStringLiteral("LoadProductList"),
                               QStringLiteral("only the first %1 products are read").arg(DealerFileLimits::Products));
            break;
        }
        try {
            ReadProduct(ini, n, env, usedUp);
        } catch (const std::exception &e) {
            // A product that cannot be read is left out; the rest of the list loads.
            LogFile().LogException(
                kSource, QStringLiteral("LoadProductList"),
                QStringLiteral("product %1: %2").arg(n).arg(QString::fromLocal8Bit(e.what())));
        }
    }

    // Runs once after all sections, when every layout family has been read.
    if (env.ExpandLayoutFamilies) {
        try {
            env.ExpandLayoutFamilies(*this);
        } catch (const std::exception &e) {
            LogFile().LogException(kSource, QStringLiteral("ExpandLayoutFamilies"), QString::fromLocal8Bit(e.what()));
        }
    }

    if (!productsOnly) {
        m_cdAddress.clear();
        // Up to ten address lines, Line1..Line10; empty lines are skipped rather than kept as
        // gaps.
        for (int i = 1; i <= 10; ++i) {
            const QString line = ini.ReadString(QStringLiteral("CDADDRESS"), Key("Line", i), QString());
            if (!line.isEmpty())
                m_cdAddress.append(line);
        }
        ReadInfo(ini, env);
        ReadDealerVersion(result);
        // An empty selection together with a used-up product line ends the load with a message,
        // before fees are loaded.
        if (m_selection.isEmpty() && usedUp) {
            result.ContingentExhausted = true;
            result.Message = env.LanguageText(26155);
            return result;
        }
        if (env.LoadFees)
            env.LoadFees();
    }
    return finish();
}

QString OrderTooLargeText(const QString &text, qint64 copies)
{
    // Fills the copy limit and the ordered total into the text.
    return ReplacePlaceholders(text, {{QStringLiteral("$MAXORDERCOUNT"), QString::number(MaxOrderCopies)},
                                      {QStringLiteral("$PRINTCOUNT"), QString::number(copies)}});
}

TOrderLimitResult TCatalogue::CheckOrderLimits(const TCatalogueEnvironment &env) const
{
    // The products of the selection first, in their order; then the products that
    // share a category entry with another one, whose limits count just the same.
    QList<const TFormatSpecification *> products;
    for (const TProductSelectionEntry &entry : m_selection)
        products.append(entry.Product);
    for (const TFormatSpecification *p : m_filed)
        if (!products.contains(p))
            products.append(p);

    qint64 total = 0;
    const TFormatSpecification *largest = nullptr;
    for (const TFormatSpecification *p : products) {
        // Negative counts add nothing to the total; the product with the highest count is the one
        // named.
        total += std::max<qint64>(p->OrderedCount, 0);
        if (!largest || p->OrderedCount > largest->OrderedCount)
            largest = p;
    }
    if (total > MaxOrderCopies)
        return TOrderLimitResult{false, largest,
                                 env.LanguageText(26152) + OrderTooLargeText(env.LanguageText(26157), total) +
                                     env.LanguageText(26153)};

    for (const TFormatSpecification *p : products) {
        // With EnforceOrderLimits, products not ordered are checked too, so a minimum makes them
        // fail.
        if (p->OrderedCount <= 0 && !env.EnforceOrderLimits)
            continue;
        int reason = 0;
        // The maximum is checked before the minimum, and only the first failing product in the
        // order above is reported. Example: MinCopies 10 with 4 ordered gives the minimum text
        // with $PRINTCOUNT 4.
        if (p->MaxCopies > 0 && p->MaxCopies < p->OrderedCount)
            reason = 26150;
        else if (p->MinCopies > 0 && p->MinCopies > p->OrderedCount)
            reason = 26151;
        if (reason == 0)
            continue;
        QString message = env.LanguageText(26152) + env.LanguageText(reason) + env.LanguageText(26153);
        message.replace(QStringLiteral("$FORMATNAME"), p->Caption, Qt::CaseInsensitive);
        message.replace(QStringLiteral("$MINORDERCOUNT"), QString::number(p->MinCopies), Qt::CaseInsensitive);
        message.replace(QStringLiteral("$MAXORDERCOUNT"), QString::number(p->MaxCopies), Qt::CaseInsensitive);
        message.replace(QStringLiteral("$PRINTCOUNT"), QString::number(p->OrderedCount), Qt::CaseInsensitive);
        return TOrderLimitResult{false, p, message};
    }
    // A default-constructed result when no limit is broken.
    return TOrderLimitResult{};
}

// ---------------------------------------------------------------------------
// Process-wide catalogue

namespace {
std::unique_ptr<TCatalogue> &CatalogueInstance()
{
    // The dealer name and the minimum order value are computed language texts.
    static const bool registered = [] {
        SetRuntimeText(900010, [] { return Catalogue().Info().ShopName; });
        SetRuntimeText(900260, [] { return FormatAmount(Individualization().CS_MINORDERVALUE); });
        return true;
    }();
    (void)registered;
    static std::unique_ptr<TCatalogue> instance;
    return instance;
}
} // namespace

TCatalogue &Catalogue()
{
    auto &instance = CatalogueInstance();
    // Created on first use; ResetCatalogue replaces it.
    if (!instance)
        instance = std::make_unique<TCatalogue>();
    return *instance;
}

void ResetCatalogue()
{
    // Replaces the catalogue with a new empty one; references taken from Catalogue() before must
    // not be used after.
    CatalogueInstance() = std::make_unique<TCatalogue>();
}

TProductListLoadResult LoadProductList(int surfaceFilter, bool productsOnly, const TCatalogueEnvironment &env)
{
    return Catalogue().Load(surfaceFilter, productsOnly, env);
}

TFormatSpecification *FindProduct(const QString &code)
{
    return Catalogue().FindProduct(code);
}

TOrderLimitResult CheckOrderLimits(const TCatalogueEnvironment &env)
{
    return Catalogue().CheckOrderLimits(env);
}
