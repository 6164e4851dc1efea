#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TPXmlDocument;
class TTnTIniFile;

// The product flags of "Formate.inf": a text of "0"/"1", padded on the left to at
// least 20 characters; flag 1 is the last character. Flag 1 asks for a white border
// on the previews of the product; the others are reserved.
class TProductFlags
{
public:
    static constexpr int MinimumCount = 20;

    TProductFlags() = default;
    static TProductFlags FromText(const QString &text);

    int Count() const { return static_cast<int>(m_bits.size()); }
    // Flag numbers count from 1; numbers outside the set are off.
    bool Test(int number) const;
    // The numbers of the flags that are on, ascending.
    QList<int> SetFlags() const;

private:
    std::vector<bool> m_bits; // index 0 is flag 1
};

constexpr int FlagWhiteBorder = 1;
// A tier whose limit is this value is switched off.
constexpr int TierSwitchedOff = INT_MAX;

// One product of the dealer's product list. The catalogue owns the records; order
// lines and the price rules refer to them.
struct TFormatSpecification
{
    QString Caption;
    QString Name;
    double Price = 0;
    double Price1 = 0;
    double Price2 = 0;
    double Price3 = 0;
    double Price4 = 0;
    int Limit1 = TierSwitchedOff;
    int Limit2 = TierSwitchedOff;
    int Limit3 = TierSwitchedOff;
    int Limit4 = TierSwitchedOff;
    QString Code;
    QString Code1 = QStringLiteral("0");
    QString Code2 = QStringLiteral("0");
    QString Code3 = QStringLiteral("0");
    QString Code4 = QStringLiteral("0");
    QString LayoutId;
    double Width = 0; // centimetres
    double Height = 0;
    double Height2 = 0;
    double MinHeight = 0;
    double MaxHeight = 0;
    int Round = 1;
    double Weight = 0;
    QString ProductType = QStringLiteral("standard");
    QString Category1;
    QString Category2;
    QString Category3;
    QString Category4;
    int RequiredWidth = 0; // pixels as the list gives them; 0 = from size and resolution
    int RequiredHeight = 0;
    int ProductGroup = 0;
    double MaxSize = 6553.5;
    int DotsPerCm = 120;
    int QualityPixels1 = 600000;
    int QualityPixels2 = 240000;
    int QualityGood = 40; // percent
    int QualityFair = 20;
    int MinCopies = -1;
    int MaxCopies = -1;
    int Surface = 0;
    int SurfaceGroup = 0;
    int TierMode = 0;
    int SectionNumber = 0;
    int LayoutKind = 0; // 0 print, 1/2 layout products, 3 layout family
    QString LayoutLocation;
    // Shared with the layout products copied from this record.
    std::shared_ptr<const TProductFlags> Flags;
    qint64 OrderedCount = 0; // copies in the current order, kept by the order lines
    int LayoutPackageNumber = -1;
    int LayoutPackageOrder = -1;
    std::shared_ptr<TPXmlDocument> LayoutDocument;
    QString LayoutArchive;  // the layout archive a layout product is made from
    int LayoutVersion = -1; // from the family's "info.xml": -1 absent, -2 unreadable

    // The copy the layout catalogue makes of a family's record: everything except
    // the height bounds and surfaces (0), the package number and order (-1) and the
    // layout document (none). The flag set is shared.
    std::unique_ptr<TFormatSpecification> Copy() const;

    // Tier rules. Tier 1 has Price and Code; tiers 2 to 5 have Price1..Price4 and
    // Code1..Code4 and begin at the copy numbers Limit1..Limit4.
    // B(0) = 0, B(1..4) = Limit1..Limit4, B(5) = the largest integer.
    qint64 TierBound(int t) const;
    // The list's price of tier t = 1..5 (Price, Price1..Price4); 0 for other t.
    double TierPrice(int t) const;
    // How many leading tiers have a price: counted until the first price that is 0.
    int PricedTierCount() const;
    // The tier that n copies reach: the smallest t with n < B(t).
    int TierOf(qint64 n) const;

    double UnitPriceFor(qint64 n) const;
    // Unit price of tier t (1..5; other t: the price for 0 copies).
    double TierUnitPrice(int t) const;
    // The product code for n copies, chosen like the unit price; a code of a product
    // made from a layout package loses its "S" + package id suffix.
    QString CodeFor(qint64 n) const;
    QString TierCode(int t) const;
    // The price of n copies: all at the tier price the count reaches (TierMode 0),
    // else each copy at the price of the tier it falls into.
    double AmountFor(qint64 n) const;
    // The price of the last k of n copies.
    double AmountOfLast(qint64 n, qint64 k) const;

    // What a broken tier lookup yields: conspicuous rather than free.
    static constexpr double FailedUnitPrice = 9999.9;
    static constexpr double FailedAmount = 9999.99;

    // Required pixel sizes: the list's "sizex"/"sizey", else size times resolution.
    int RequiredPixelWidth() const;
    int RequiredPixelHeight() const;
    int RequiredLongSide() const;
    // Category1 and Category2 for a categorised product, else Caption.
    QString DisplayLabel() const;
    // The print length of crop type 2.
    double SecondHeight() const { return Height2; }
    bool HasFlag(int number) const { return Flags && Flags->Test(number); }
    // The skin picture of the product pool tile: "products\" + ProductType + ".bmp".
    // The type comes from the dealer's file, so it can only name a file in that folder.
    QString PoolIconResource() const;
    bool IsLayoutFamily() const { return LayoutKind == 3; }
};

// Dealer-wide settings of the "INFO" section.
struct TProductListInfo
{
    qint64 PriceFrom = -1;
    qint64 PriceTill = -1;
    qint64 PriceValid = -1;
    QString ShopName;
    double PriceTransfer = 0;
    double PriceShipping = 0;
    double StartShippingCosts = 0;
    double StartPaymentCosts = 0;
    int MaxTrfs = 20;
    int Version = 0;
    int DefaultProduct = 1; // counts from 1 in the product selection
    QString Currency;
    int Uncompressed = 0;
    bool MailOrder = true;
    bool Fetching = true;
    bool PickupPrices = false;
    bool OrderOnCd = false;
    bool Ldcr = false;
    QString Url;
};

struct TProductSelectionEntry
{
    QString Text;
    TFormatSpecification *Product = nullptr;
};

// Category level 1 names with their level 2 names, each pointing at the first
// product filed there, in filing order.
class TCathegoryList
{
public:
    struct TLevel2
    {
        QString Name;
        TFormatSpecification *Product = nullptr;
    };
    struct TLevel1
    {
        QString Name;
        TFormatSpecification *Product = nullptr;
        QList<TLevel2> Subcategories;
    };

    void Clear() { m_categories.clear(); }
    // Files the product; true when it opened a new level 1 category.
    bool Add(TFormatSpecification *product);
    const TLevel1 *Find(const QString &level1) const;
    const QList<TLevel1> &Categories() const { return m_categories; }

private:
    QList<TLevel1> m_categories;
};

// What a product line says about a product while the list is read.
enum class TProductLineAnswer
{
    Accepted,
    Refused,
    UsedUp
};

class TCatalogue;

// The program's services the product list depends on, handed in so that the loader
// can be run with any configuration (tests, kivo-cli).
struct TCatalogueEnvironment
{
    bool ExternalDpi = false;       // CS_EXTERNALDPI: use the list's "dpi"
    QString ConfigCurrency;         // CURRENCY/name of the client configuration
    bool UseLdcr = false;           // CS_USELDCR, replaces "INFO"/"ldcr"
    bool EnforceOrderLimits = true; // CS_ENFORCEORDERLIMITS
    bool ShowLayoutPools = false;   // CS_SHOWLAYOUTPOOLS
    bool DeleteExpiredFile = true;  // a checking tool keeps the dealer's file
    std::optional<QDate> Today;     // the system date when not set
    // Language placeholders in names and categories.
    std::function<QString(const QString &)> Translate;
    // Language text by number.
    std::function<QString(int)> Text;
    // Product lines (contingents).
    std::function<bool(const QString &code)> IsInProductLine;
    std::function<TProductLineAnswer(TFormatSpecification &product)> ApplyProductLineLimit;
    // Runs after a full load (fees and the price grid's extra lines).
    std::function<void()> LoadFees;
    // Files the layout products of the layout families (after the products are read).
    std::function<void(TCatalogue &catalogue)> ExpandLayoutFamilies;

    QString Tr(const QString &text) const { return Translate ? Translate(text) : text; }
    QString LanguageText(int number) const { return Text ? Text(number) : QString(); }
};

// The environment of the running program: client configuration and language texts.
TCatalogueEnvironment DefaultCatalogueEnvironment();

struct TProductListLoadResult
{
    bool FileFound = false;
    bool Expired = false;            // the list's validity has ended
    bool ExpiredFileDeleted = false; // ... and the file was thrown away
    // The caller stores these in the user settings.
    bool UpdateRequired = false;
    bool ResetProductUseCase = false;
    bool ResetChosenShop = false;
    // The product line's contingent is used up and no product is left: the caller
    // shows Message and stops.
    bool ContingentExhausted = false;
    QString Message;
};

// An order holds at most this many copies in all. More is no order anyone places; it is refused
// (language text 26157) when a saved order is loaded and before an order is sent.
constexpr qint64 MaxOrderCopies = 10000000;
// Language text 26157 with the copies counted and the limit filled in.
QString OrderTooLargeText(const QString &text, qint64 copies);

struct TOrderLimitResult
{
    bool Ok = true;
    const TFormatSpecification *Product = nullptr;
    QString Message; // shown as a warning with an OK button
};

class TCatalogue
{
public:
    TCatalogue();
    ~TCatalogue();
    TCatalogue(const TCatalogue &) = delete;
    TCatalogue &operator=(const TCatalogue &) = delete;

    TProductListLoadResult Load(int surfaceFilter, bool productsOnly, const TCatalogueEnvironment &env);

    const QList<TProductSelectionEntry> &ProductSelection() const { return m_selection; }
    // Every listed product, sorted by Code.
    const QList<TFormatSpecification *> &AllProducts() const { return m_allProducts; }
    const QList<TFormatSpecification *> &FilteredOut() const { return m_filteredOut; }
    const QList<TFormatSpecification *> &LayoutFamilies() const { return m_layoutFamilies; }
    const TCathegoryList &Categories() const { return m_categories; }
    // Listed products in filing order (section order, then added products).
    const QList<TFormatSpecification *> &FiledProducts() const { return m_filed; }

    // The tiles of the product pool: the products of the selection sorted by
    // section number, then display label, one per distinct Caption (first wins).
    QList<TFormatSpecification *> ProductPool() const;

    // The entry of the product selection that is preselected ("INFO"/"default",
    // else the first); -1 when the selection is empty.
    int DefaultSelectionIndex() const;

    const TProductListInfo &Info() const { return m_info; }
    const QStringList &CdAddressLines() const { return m_cdAddress; }
    int DealerVersion() const { return m_dealerVersion; }
    int SurfaceFilter() const { return m_surfaceFilter; }

    // First product whose Code, Code1, Code2, Code3 or Code4 equals code.
    TFormatSpecification *FindProduct(const QString &code) const;

    // Files a product as the list does (all products, selection, categories); the
    // layout catalogue adds the products it makes from packages this way.
    TFormatSpecification *FileProduct(std::unique_ptr<TFormatSpecification> product);

    TOrderLimitResult CheckOrderLimits(const TCatalogueEnvironment &env) const;

    static QString ProductListPath();
    // Today as the list's validity keys count it: the date at midnight, in seconds.
    static qint64 DaySeconds(const QDate &date);
    static bool IsExpired(const TProductListInfo &info, qint64 today);

private:
    void ClearLists();
    void ResetInfo(const TCatalogueEnvironment &env);
    bool ReadProduct(const TTnTIniFile &ini, int number, const TCatalogueEnvironment &env, bool &usedUp);
    void ReadInfo(const TTnTIniFile &ini, const TCatalogueEnvironment &env);
    void ReadDealerVersion(TProductListLoadResult &result);

    std::vector<std::unique_ptr<TFormatSpecification>> m_owned;
    QList<TProductSelectionEntry> m_selection;
    QList<TFormatSpecification *> m_allProducts;
    QList<TFormatSpecification *> m_filteredOut;
    QList<TFormatSpecification *> m_layoutFamilies;
    QList<TFormatSpecification *> m_filed;
    TCathegoryList m_categories;
    TProductListInfo m_info;
    QStringList m_cdAddress;
    int m_dealerVersion = -1;
    int m_surfaceFilter = 0;
    bool m_expiryHandled = false; // an expired list is deleted once per run
};

TCatalogue &Catalogue();
// Tests start from a fresh catalogue (this also forgets the expiry deletion).
void ResetCatalogue();

TProductListLoadResult LoadProductList(int surfaceFilter, bool productsOnly,
                                       const TCatalogueEnvironment &env = DefaultCatalogueEnvironment());
TFormatSpecification *FindProduct(const QString &code);
TOrderLimitResult CheckOrderLimits(const TCatalogueEnvironment &env = DefaultCatalogueEnvironment());
