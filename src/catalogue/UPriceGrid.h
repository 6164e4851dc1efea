#pragma once

#include <QList>
#include <QString>

#include <optional>

class TPriceCalculation;
struct TFormatSpecification;
struct TPriceEnvironment;
struct TProductListInfo;

// An extra line of the price grid below the products (an entry of
// PriceGridAdditionalLines): an option fee, the transfer or shipping cost, or a
// starting cost.
struct TPriceGridLine
{
    QString Label;
    QString CountText;
    QString UnitPriceText;
    QString AmountText;
    int FeeIndex = -1; // option fee lines: the fee's place in the fee list
};

// The dealer-wide cost lines: transfer, shipping, starting shipping and starting
// payment cost, each while it is above 0 (starting costs read "from ..." by text 25093).
enum class TCostKind { Transfer, Shipping, StartShipping, StartPayment };
std::optional<TPriceGridLine> CostLine(TCostKind kind, const TProductListInfo &info, const TPriceEnvironment &env);

// One price of a product's tier cell; Lit parts are drawn in the grid's text colour,
// the others dimmed.
struct TTierCellPart
{
    QString Text;
    bool Lit = false;
};

// What the main window's price grid shows: a header row, one row per product and the
// extra lines; four columns (product, unit prices by tier, copies, amount). The grid
// only draws these texts.
class TPriceGrid
{
public:
    static constexpr int ColumnCount = 4;
    static constexpr int HintLead = 5; // copies before the next tier at which the hint starts

    explicit TPriceGrid(const TPriceCalculation &calculation);

    // Rebuilt after every load of the product list.
    void BuildAdditionalLines();
    const QList<TPriceGridLine> &PriceGridAdditionalLines() const { return m_lines; }

    QList<const TFormatSpecification *> Products() const;
    // Products + extra lines + the header row.
    int RowCount() const;
    QString HeaderText(int column) const;
    // Any cell; a tier cell gives its prices separated by blanks (TierCell to draw it).
    QString CellText(int row, int column) const;
    const TFormatSpecification *ProductAt(int row) const;
    // An extra line with its count as it is now (option fees follow their option).
    std::optional<TPriceGridLine> AdditionalLineAt(int row) const;

    // The leading tier prices of the product; the tier its ordered count reaches is
    // lit, and with graduated prices every tier below it too.
    QList<TTierCellPart> TierCell(const TFormatSpecification &product) const;
    // Text 11101 with the copies still missing to the next tier, when at most five
    // are missing; empty otherwise.
    QString NextTierHint(const TFormatSpecification &product) const;
    // The hint over the tier column of a product row with tiers: text 25121 and one
    // line per further tier (25122 "$START".."$END" for "$PRICE", 25123 for the last).
    QString TierTooltip(int row, int column) const;
    // With CS_PRICEGRIDSELECTPRODUCT a click on a product row chooses that product.
    const TFormatSpecification *ProductToSelect(int row) const;

private:
    QString CurrencyHeader(int text) const;

    const TPriceCalculation &m_calculation;
    QList<TPriceGridLine> m_lines;
};

// Shows the next-tier hint as a balloon (CS_USEMEGAHINT) only when the copies field
// has grown since the last offer and the last balloon is at least ten seconds old.
class TTierHintThrottle
{
public:
    static constexpr qint64 MinimumGapMs = 10000;
    static constexpr qint64 ShowForMs = 5000;
    static constexpr int WrapWidth = 40;

    explicit TTierHintThrottle(bool useMegaHint) : m_enabled(useMegaHint) {}
    // True when the balloon is to be shown now.
    bool Offer(int copiesFieldValue, qint64 nowMs);
    // The text broken at blanks into lines of at most width characters (longer words
    // stay whole).
    static QString Wrap(const QString &text, int width = WrapWidth);

private:
    bool m_enabled;
    std::optional<int> m_lastCopies;
    std::optional<qint64> m_lastShown;
};
