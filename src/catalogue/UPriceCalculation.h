#pragma once

#include <QString>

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
