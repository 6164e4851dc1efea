#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class TCatalogue;
class TFeeList;
class THiddenOptionList;
struct TFormatSpecification;

// How amounts are shown: the dealer's currency text after the number, or before it
// when the client configuration asks for a leading currency.
struct TAmountFormat
{
    QString Currency;
    bool LeadingCurrency = false;
};

// The product list's currency and the configuration's LEADINGCURRENCY.
TAmountFormat CurrentAmountFormat();

// The one number form of every amount ("##0.00"): at least one integer digit,
// exactly two decimals, "." as the separator, no thousands separator. Rounded to
// the cent half away from zero as the decimal number reads (0.125 gives 0.13).
QString FormatPrice(double value);

// An amount with the currency: "12.50 EUR", or "EUR 12.50" with a leading currency.
QString FormatAmount(double value, const TAmountFormat &format);
QString FormatAmount(double value);

// How the price grid and the price list name a product: its caption, or for a product
// filed under a category (whose caption is the category's name) its own name.
QString PriceLabel(const TFormatSpecification &product);

// What the prices depend on besides the product list: language texts and the client
// configuration (LEADINGCURRENCY, CS_USEMEGAHINT, CS_PRICEGRIDSELECTPRODUCT,
// CS_MINORDERVALUE). Handed in so that tests and kivo-cli can run without the rest
// of the program.
struct TPriceEnvironment
{
    std::function<QString(int)> Text;
    bool LeadingCurrency = false;
    bool UseMegaHint = true;
    bool PriceGridSelectProduct = false;
    double MinOrderValue = 0;

    QString LanguageText(int number) const { return Text ? Text(number) : QString(); }
};

// The environment of the running program: its language texts and configuration.
TPriceEnvironment DefaultPriceEnvironment();

// One order line as the prices see it: its product (none when the code is not in the
// product list) and its copies, in the order list's order.
struct TPricedLine
{
    const TFormatSpecification *Product = nullptr;
    int Copies = 0;
};
using TPricedLines = std::function<QList<TPricedLine>()>;

// Where the voucher arithmetic enters the prices. The voucher dialog implements it;
// while there is no dialog the calculation holds none.
class TPriceVoucher
{
public:
    virtual ~TPriceVoucher() = default;
    // A voucher was fetched and is in use.
    virtual bool HasActiveVoucher() const = 0;
    // The kind of the active voucher: 1 money value, 2 and 3 free prints of one
    // product, 4 and 5 the service's vouchers with their own arithmetic.
    virtual int Kind() const = 0;
    // Kinds 4 and 5: the order total over the products after vouchers, nothing extra
    // added; withoutVoucher computes the plain total (minimum order value).
    virtual double ApplyVouchers(bool withoutVoucher) = 0;
    // Kinds 2 and 3: the product the free prints are for, and how many are left.
    virtual QString ProductNumber() const = 0;
    virtual int FreePrintsLeft() const = 0;
    // Told every priced product's count (the voucher records the free prints used).
    virtual void ReportCount(const TFormatSpecification &product, int count) = 0;
    // The money taken off the order value (a money voucher's amount); not asked for
    // kinds 2 and 3.
    virtual double MoneyValue() const = 0;
};

// The share of one product in the order value of the last computation.
struct TProductCharge
{
    const TFormatSpecification *Product = nullptr;
    qint64 OrderedCount = 0;
    qint64 Charged = 0; // copies that are paid for
    double Amount = 0;
};

// The order's price: the order value (products and option fees before voucher money,
// transfer and shipping) and the total shown in the main window. Every change of the
// order lines, copies, products, hidden options or voucher marks the prices outdated
// and runs RecalculatePrices.
class TPriceCalculation : public QObject
{
    Q_OBJECT
public:
    explicit TPriceCalculation(TPriceEnvironment env = DefaultPriceEnvironment(), QObject *parent = nullptr);

    // The sources; the catalogue and fee list default to the process-wide ones.
    void SetCatalogue(const TCatalogue *catalogue) { m_catalogue = catalogue; }
    void SetFees(const TFeeList *fees) { m_fees = fees; }
    void SetHiddenOptions(const THiddenOptionList *options) { m_options = options; }
    void SetOrderLines(TPricedLines lines) { m_lines = std::move(lines); }
    void SetVoucher(TPriceVoucher *voucher) { m_voucher = voucher; }
    TPriceVoucher *Voucher() const { return m_voucher; }
    const TPriceEnvironment &Environment() const { return m_env; }
    const TCatalogue &CatalogueInUse() const;
    const TFeeList &FeesInUse() const;
    const THiddenOptionList *HiddenOptions() const { return m_options; }
    // The catalogue's currency, before or after the number as configured.
    TAmountFormat AmountFormat() const;

    // While the main window closes or loads in bulk nothing is computed.
    void SetSuspended(bool suspended) { m_suspended = suspended; }
    bool Suspended() const { return m_suspended; }
    void MarkPricesOutdated() { m_outdated = true; }
    bool PricesOutdated() const { return m_outdated; }

    // Asks for the detail controls of the selected line, recomputes the order value
    // when the prices are outdated, then the total, and announces the result.
    void RecalculatePrices();

    double OrderValue() const { return m_orderValue; }
    double Total() const { return m_total; }
    // Language text 12, ": " and the total with its currency.
    // "Summe: 17.95 EUR"; with nothing charged yet the fixed costs it holds follow in brackets.
    QString TotalText() const;
    // Shown while the product list has a transfer cost: text 343 and the cost.
    QString TransferCostText() const;
    const QList<TProductCharge> &ProductCharges() const { return m_charges; }
    // Copies times the product's weight over every line with copies.
    double OrderWeight() const;

    // The products of the order in price order: every listed product (section order),
    // so that products sharing a category entry of the drop-down count as well.
    static QList<const TFormatSpecification *> PricedProducts(const TCatalogue &catalogue);

Q_SIGNALS:
    // First step of every run: the main window updates the controls of the selected line.
    void DetailControlsRequested();
    // The total changed or was confirmed: order buttons, minimum order value labels,
    // the skin's count display and the product pool are refreshed on this.
    void PricesRecalculated();

private:
    void ComputeOrderValue();

    TPriceEnvironment m_env;
    const TCatalogue *m_catalogue = nullptr;
    const TFeeList *m_fees = nullptr;
    const THiddenOptionList *m_options = nullptr;
    TPricedLines m_lines;
    TPriceVoucher *m_voucher = nullptr;
    bool m_suspended = false;
    bool m_outdated = true;
    double m_orderValue = 0;
    double m_total = 0;
    QList<TProductCharge> m_charges;
};
