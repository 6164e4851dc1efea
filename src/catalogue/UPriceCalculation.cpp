#include "catalogue/UPriceCalculation.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"

#include <cmath>
#include <cstdlib>

TAmountFormat CurrentAmountFormat()
{
    return TAmountFormat{Catalogue().Info().Currency, Individualization().LEADINGCURRENCY};
}

QString FormatPrice(double value)
{
    // Beyond this the cents no longer fit a 64-bit count; such a value is broken anyway.
    if (!std::isfinite(value) || std::fabs(value) >= 1e15)
        return QString::number(value, 'f', 2);
    // Amounts are sums of decimal prices held in binary: 1.005 is stored as
    // 1.00499999...; a tolerance far below a cent lets it round as written.
    const double scaled = value * 100.0;
    const qint64 cents = std::llround(scaled + (scaled >= 0 ? 1e-6 : -1e-6));
    const qint64 whole = std::llabs(cents);
    QString text = QString::number(whole / 100) + QLatin1Char('.')
                   + QStringLiteral("%1").arg(whole % 100, 2, 10, QLatin1Char('0'));
    if (cents < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString FormatAmount(double value, const TAmountFormat &format)
{
    if (format.LeadingCurrency)
        return format.Currency + QLatin1Char(' ') + FormatPrice(value);
    return FormatPrice(value) + QLatin1Char(' ') + format.Currency;
}

QString FormatAmount(double value)
{
    return FormatAmount(value, CurrentAmountFormat());
}
