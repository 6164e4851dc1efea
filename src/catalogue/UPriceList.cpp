/*
 * Builds the price list dialog's content from the catalogue. Each priced product gets either its
 * plain price or the "from" text with its last reachable tier price. The distinct starting limits
 * of those tiers are numbered as footnotes, with one note per limit, and the dealer-wide costs
 * follow. Markers are set only after every product is seen, because their form depends on how many
 * distinct limits there are.
 */
#include "catalogue/UPriceList.h"

#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "catalogue/UPriceGrid.h"
#include "frame/LanguageManager.h"

namespace {

// The last tier with a price above 0 that can be reached.
int LastPricedTier(const TFormatSpecification &p)
{
    // Searched from tier 5 down to 2. A tier counts when its price is above 0 and its starting
    // bound is not switched off; otherwise the result is tier 1.
    for (int t = 5; t > 1; --t)
        if (p.TierPrice(t) > 0 && p.TierBound(t - 1) != TierSwitchedOff)
            return t;
    return 1;
}

QString MarkerFor(int number, int distinctLimits)
{
    // Up to three distinct limits use one to three stars. With more, limit 2 reads "(2)".
    if (distinctLimits <= 3)
        return QString(number, QLatin1Char('*'));
    return QLatin1Char('(') + QString::number(number) + QLatin1Char(')');
}

} // namespace

TPriceListContent PriceListContent(const TCatalogue &catalogue, const TPriceEnvironment &env)
{
    TPriceListContent content;
    QList<qint64> limits; // distinct limits of last tiers, in order of first appearance
    QList<int> entryLimit; // per entry: its limit's number, 0 without tiers
    for (const TFormatSpecification *p : TPriceCalculation::PricedProducts(catalogue)) {
        const int tier = LastPricedTier(*p);
        TPriceListEntry entry;
        entry.Product = p;
        entry.Name = PriceLabel(*p);
        if (tier > 1) {
            entry.PriceText = FillText(env.LanguageText(25093), {FormatPrice(p->TierPrice(tier))});
            const qint64 limit = p->TierBound(tier - 1);
            if (!limits.contains(limit))
                limits.append(limit);
            // Limits are numbered from 1 by first appearance; limits 10, 50, 10 give entries the
            // numbers 1, 2, 1.
            entryLimit.append(int(limits.indexOf(limit)) + 1);
        } else {
            entry.PriceText = FormatPrice(p->Price);
            entryLimit.append(0);
        }
        content.Entries.append(entry);
    }
    // A second pass is needed because the marker form depends on the final count of distinct
    // limits.
    for (int i = 0; i < content.Entries.size(); ++i)
        if (entryLimit.at(i) > 0)
            content.Entries[i].Marker = MarkerFor(entryLimit.at(i), int(limits.size()));
    for (int n = 1; n <= limits.size(); ++n)
        content.Notes.append(TPriceListNote{MarkerFor(n, int(limits.size())),
                                            FillText(env.LanguageText(25096), {QString::number(limits.at(n - 1))})});
    const TProductListInfo &info = catalogue.Info();
    // The order differs from the grid. Only the amount text is taken, so fixed costs show their
    // price and starting costs their "from" text.
    for (TCostKind kind : {TCostKind::StartShipping, TCostKind::Shipping, TCostKind::StartPayment, TCostKind::Transfer})
        if (const auto line = CostLine(kind, info, env))
            content.Costs.append(TPriceListCost{line->Label, line->AmountText});
    return content;
}
