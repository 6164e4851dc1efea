/*
 * Turns a price calculation into the texts of the main window's price grid. Row 0 is the header,
 * then one row per priced product, then the extra lines: option fees first, then the dealer-wide
 * costs. There are four columns. BuildAdditionalLines caches the extra lines. AdditionalLineAt
 * fills in option fee counts from the hidden options each time a row is read. The product rows are
 * worked out again from the catalogue on every lookup. The file also holds the tier tooltip, the
 * next-tier hint text, and the throttle that decides when the hint balloon may appear and wraps
 * its text.
 */
#include "catalogue/UPriceGrid.h"

#include "catalogue/UFee.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"

#include <QStringList>

// Fixed costs show count "1" and the value as both unit price and amount. Starting costs fill only
// the amount column, with the "from" text 25093. The !(value > 0) test also drops zero, negative
// and NaN values.
std::optional<TPriceGridLine> CostLine(TCostKind kind, const TProductListInfo &info, const TPriceEnvironment &env)
{
    const auto fixed = [&](int label, double value) -> std::optional<TPriceGridLine> {
        if (!(value > 0))
            return std::nullopt;
        return TPriceGridLine{env.LanguageText(label), QStringLiteral("1"), FormatPrice(value), FormatPrice(value)};
    };
    const auto starting = [&](int label, double value) -> std::optional<TPriceGridLine> {
        if (!(value > 0))
            return std::nullopt;
        return TPriceGridLine{env.LanguageText(label), QString(), QString(),
                              FillText(env.LanguageText(25093), {FormatPrice(value)})};
    };
    switch (kind) {
    case TCostKind::Transfer: return fixed(343, info.PriceTransfer);
    case TCostKind::Shipping: return fixed(344, info.PriceShipping);
    case TCostKind::StartShipping: return starting(344, info.StartShippingCosts);
    case TCostKind::StartPayment: return starting(25094, info.StartPaymentCosts);
    }
    // Reached only for a kind value outside the four enumerators.
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Price grid

TPriceGrid::TPriceGrid(const TPriceCalculation &calculation) : m_calculation(calculation)
{
}

void TPriceGrid::BuildAdditionalLines()
{
    // Clearing first keeps repeated loads from stacking duplicate lines.
    m_lines.clear();
    const TFeeList &fees = m_calculation.FeesInUse();
    for (int i = 0; i < fees.Count(); ++i) {
        const TFee &fee = fees.At(i);
        // Option fee lines keep their index i in the fee list as it is now. The list must be
        // rebuilt whenever the fee list changes, or those indexes point at other fees.
        if (!fee.IsOptionFee)
            continue;
        // The count and amount follow the option; they are filled in when drawn.
        m_lines.append(TPriceGridLine{fee.Description, QString(), FormatPrice(fee.FeePrice), QString(), i});
    }
    const TProductListInfo &info = m_calculation.CatalogueInUse().Info();
    // Grid order is transfer, shipping, starting shipping, then starting payment; CostLine leaves
    // out any cost not above 0.
    for (TCostKind kind : {TCostKind::Transfer, TCostKind::Shipping, TCostKind::StartShipping, TCostKind::StartPayment})
        if (const auto line = CostLine(kind, info, m_calculation.Environment()))
            m_lines.append(*line);
}

QList<const TFormatSpecification *> TPriceGrid::Products() const
{
    // Recomputed on each call, so every row lookup walks the catalogue again.
    return TPriceCalculation::PricedProducts(m_calculation.CatalogueInUse());
}

int TPriceGrid::RowCount() const
{
    // For example, 3 products and 2 extra lines give 6 rows: row 0 is the header, rows 1 to 3 are
    // products and rows 4 and 5 are extras.
    return int(Products().size()) + int(m_lines.size()) + 1;
}

QString TPriceGrid::CurrencyHeader(int text) const
{
    const TAmountFormat format = m_calculation.AmountFormat();
    const QString label = m_calculation.Environment().LanguageText(text);
    // The currency is joined to the column's language text by one blank, before or after it as
    // configured.
    return format.LeadingCurrency ? format.Currency + QLatin1Char(' ') + label
                                  : label + QLatin1Char(' ') + format.Currency;
}

QString TPriceGrid::HeaderText(int column) const
{
    switch (column) {
    case 0: return m_calculation.Environment().LanguageText(33);
    case 1: return CurrencyHeader(38);
    case 2: return m_calculation.Environment().LanguageText(34);
    case 3: return CurrencyHeader(39);
    default: return QString();
    }
}

const TFormatSpecification *TPriceGrid::ProductAt(int row) const
{
    const QList<const TFormatSpecification *> products = Products();
    // Row r maps to products[r - 1]; the header row and rows past the products give nullptr.
    return row >= 1 && row <= products.size() ? products.at(row - 1) : nullptr;
}

std::optional<TPriceGridLine> TPriceGrid::AdditionalLineAt(int row) const
{
    // Extra lines start right after the products, so with 3 products row 4 gives index 0.
    const int index = row - 1 - int(Products().size());
    if (row < 1 || index < 0 || index >= m_lines.size())
        return std::nullopt;
    TPriceGridLine line = m_lines.at(index);
    const TFeeList &fees = m_calculation.FeesInUse();
    // Only option fee lines whose index is still inside the fee list are recounted. The count is 1
    // while the fee's hidden option exists and its State() is true, and 0 otherwise. For example,
    // a fee of 2.50 with its option on gives "1" and "2.50".
    if (line.FeeIndex >= 0 && line.FeeIndex < fees.Count()) {
        const TFee &fee = fees.At(line.FeeIndex);
        const THiddenOptionList *options = m_calculation.HiddenOptions();
        const THiddenOption *option = options ? options->HiddenOption(fee.FeeId) : nullptr;
        const int count = option && option->State() ? 1 : 0;
        line.CountText = QString::number(count);
        line.AmountText = FormatPrice(count * fee.FeePrice);
    }
    return line;
}

QString TPriceGrid::CellText(int row, int column) const
{
    if (row == 0)
        return HeaderText(column);
    // Product rows are tried before the extra lines, matching the row layout of RowCount.
    if (const TFormatSpecification *p = ProductAt(row)) {
        switch (column) {
        case 0: return PriceLabel(*p);
        case 1: {
            QStringList prices;
            for (const TTierCellPart &part : TierCell(*p))
                prices.append(part.Text);
            return prices.join(QLatin1Char(' '));
        }
        case 2: return QString::number(p->OrderedCount);
        // The amount for the product's ordered count, as AmountFor works it out.
        case 3: return FormatPrice(p->AmountFor(p->OrderedCount));
        default: return QString();
        }
    }
    if (const auto line = AdditionalLineAt(row)) {
        switch (column) {
        case 0: return line->Label;
        case 1: return line->UnitPriceText;
        case 2: return line->CountText;
        case 3: return line->AmountText;
        default: return QString();
        }
    }
    return QString();
}

QList<TTierCellPart> TPriceGrid::TierCell(const TFormatSpecification &product) const
{
    QList<TTierCellPart> parts;
    // With current tier 3 and TierMode 0 only tier 3 is lit. With any non-zero TierMode, tiers 1
    // to 3 are lit.
    const int current = product.TierOf(product.OrderedCount);
    for (int i = 1; i <= product.PricedTierCount(); ++i) {
        const bool lit = i == current || (product.TierMode != 0 && i <= current);
        parts.append(TTierCellPart{FormatPrice(product.TierPrice(i)), lit});
    }
    return parts;
}

QString TPriceGrid::NextTierHint(const TFormatSpecification &product) const
{
    const qint64 n = product.OrderedCount;
    const int t = product.TierOf(n);
    // No hint without copies or from tier 5 on.
    if (n <= 0 || t >= 5)
        return QString();
    const qint64 next = product.TierBound(t);
    // The hint shows only while the count is below the next bound and at most HintLead copies
    // short of it. For example, 46 of 50 gives "4", but 44 gives nothing because 44 + 5 < 50.
    if (n + HintLead < next || n >= next)
        return QString();
    return FillText(m_calculation.Environment().LanguageText(11101), {QString::number(next - n)});
}

QString TPriceGrid::TierTooltip(int row, int column) const
{
    const TFormatSpecification *p = ProductAt(row);
    // Only the tier column of a product row whose first tier has both a price and a limit above 0
    // gets a tooltip.
    if (column != 1 || !p || !(p->Price1 > 0) || !(p->Limit1 > 0))
        return QString();
    const TPriceEnvironment &env = m_calculation.Environment();
    const TAmountFormat format = m_calculation.AmountFormat();
    QStringList lines{env.LanguageText(25121)};
    for (int t = 2; t <= 5; ++t) {
        const double price = p->TierPrice(t);
        const qint64 start = p->TierBound(t - 1);
        // A tier whose start is switched off is never reached.
        if (!(price > 0) || start == TierSwitchedOff)
            continue;
        const qint64 end = p->TierBound(t);
        // A tier is the last one at tier 5 or when the following bound is switched off; its line
        // then has no $END.
        const bool last = t == 5 || end == TierSwitchedOff;
        QList<QPair<QString, QString>> values{{QStringLiteral("$START"), QString::number(start)}};
        if (!last)
            values.append({QStringLiteral("$END"), QString::number(end - 1)});
        values.append({QStringLiteral("$PRICE"), FormatAmount(price, format)});
        lines.append(ReplacePlaceholders(env.LanguageText(last ? 25123 : 25122), values));
    }
    return lines.join(QLatin1Char('\n'));
}

const TFormatSpecification *TPriceGrid::ProductToSelect(int row) const
{
    // With the configuration off this gives nullptr, so a click chooses nothing.
    return m_calculation.Environment().PriceGridSelectProduct ? ProductAt(row) : nullptr;
}

// ---------------------------------------------------------------------------
// Next-tier balloon

bool TTierHintThrottle::Offer(int copiesFieldValue, qint64 nowMs)
{
    const int previous = m_lastCopies.value_or(0);
    // The baseline is stored before the checks, so disabled or throttled offers still move it. The
    // first offer compares against 0.
    m_lastCopies = copiesFieldValue;
    if (!m_enabled || copiesFieldValue <= previous)
        return false;
    // For example, 3 at 0 ms then 5 gives true, 6 at 4000 ms is refused by the gap, and 7 at 12000
    // ms gives true. Only shown balloons reset the gap.
    if (m_lastShown && nowMs - *m_lastShown < MinimumGapMs)
        return false;
    m_lastShown = nowMs;
    return true;
}

QString TTierHintThrottle::Wrap(const QString &text, int width)
{
    QStringList lines;
    QString line;
    // SkipEmptyParts merges runs of blanks. Empty text gives an empty result.
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A word starts a new line when the line plus a blank plus the word would exceed the
        // width. With width 10, "aaaa bbbb cccc" gives "aaaa bbbb" and "cccc". A word longer than
        // the width stays whole on its own line.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines.append(line);
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines.join(QLatin1Char('\n'));
}
