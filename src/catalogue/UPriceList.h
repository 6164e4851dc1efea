#pragma once

#include <QList>
#include <QString>

class TCatalogue;
struct TFormatSpecification;
struct TPriceEnvironment;

// The content of the price list dialog: every product with its lowest price, the
// footnotes that say from how many copies that price applies, and the dealer-wide costs.
struct TPriceListEntry
{
    const TFormatSpecification *Product = nullptr;
    QString Name;
    QString PriceText; // "from" text 25093 with the last tier price, or the plain price
    QString Marker;    // footnote marker of the last tier's limit; empty without tiers
};

struct TPriceListNote
{
    QString Marker;
    QString Text; // text 25096 with the limit
};

struct TPriceListCost
{
    QString Label;
    QString AmountText;
};

struct TPriceListContent
{
    QList<TPriceListEntry> Entries;
    QList<TPriceListNote> Notes;
    QList<TPriceListCost> Costs;
};

TPriceListContent PriceListContent(const TCatalogue &catalogue, const TPriceEnvironment &env);
