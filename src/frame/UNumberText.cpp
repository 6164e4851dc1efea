/*
 * Reads integers, tolerant decimals and card check digits from text. The integer readers of both
 * widths share ParseInteger, the hex variants first rewrite "0x" to "$", and the Def forms return
 * the default whenever parsing fails. The tolerant float reader rewrites the separator with
 * RemoveBlanksAfter and validates with ParseDecimal. AllDigits gates the Luhn check.
 */
#include "frame/UNumberText.h"

#include <cmath>
#include <limits>

namespace {

QString RemoveBlanksAfter(QString text, QChar separator)
{
    QString out;
    out.reserve(text.size());
    bool skipBlanks = false;
    for (QChar c : text) {
        // skipBlanks stays set while blanks are dropped, so every blank directly after a separator
        // goes: "1,  5" gives "1,5". Blanks elsewhere are kept.
        if (skipBlanks && c == QLatin1Char(' '))
            continue;
        skipBlanks = (c == separator);
        out += c;
    }
    return out;
}

// Plain decimal conversion with "." as the separator, optional exponent, no
// thousands separators; surrounding blanks are allowed.
bool ParseDecimal(const QString &text, double &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+') ||
              c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace

QString HexPrefixToDollar(const QString &text)
{
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))))
        return QLatin1Char('$') + text.mid(2);
    return text;
}

namespace {

// The integer syntax shared by both widths: blanks, a sign, "$" for hexadecimal,
// digits and nothing after them. Hexadecimal may use the full unsigned pattern of
// the width (bits) and wraps into the signed range like a cast.
bool ParseInteger(const QString &text, int bits, qint64 &value)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < text.size() && text.at(i) == QLatin1Char('$')) {
        base = 16;
        ++i;
    }
    // A text of only blanks, a sign or "$" has no digits and fails.
    if (i >= text.size())
        return false;
    // Shifting a 64-bit value by 64 is undefined, hence the separate maximum for 64 bits.
    const quint64 unsignedMax = bits == 64 ? std::numeric_limits<quint64>::max() : (quint64(1) << bits) - 1;
    const quint64 signedMax = unsignedMax >> 1;
    // Decimal allows one more when negative: the 32-bit limit is 2147483647, or 2147483648 for
    // "-2147483648". Hexadecimal allows the full pattern, 4294967295 for "$FFFFFFFF".
    const quint64 limit = base == 16 ? unsignedMax : signedMax + (negative ? 1 : 0);
    quint64 result = 0;
    for (; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        int digit = -1;
        if (ch >= u'0' && ch <= u'9')
            digit = ch - u'0';
        else if (base == 16 && ch >= u'a' && ch <= u'f')
            digit = ch - u'a' + 10;
        else if (base == 16 && ch >= u'A' && ch <= u'F')
            digit = ch - u'A' + 10;
        if (digit < 0)
            return false;
        // result * base + digit exceeds limit exactly when result exceeds (limit - digit) / base
        // rounded down, so the multiplication below can never overflow.
        if (result > (limit - quint64(digit)) / quint64(base))
            return false;
        result = result * quint64(base) + quint64(digit);
    }
    // Two's complement arithmetic in unsigned form: no signed overflow for the
    // smallest value or a negated hexadecimal pattern.
    if (negative)
        result = quint64(0) - result;
    // Only the low 32 bits are kept: "$FFFFFFFF" gives -1, and "-2147483648" (0xFFFFFFFF80000000
    // after negation) gives -2147483648.
    if (bits == 32)
        value = static_cast<qint32>(static_cast<quint32>(result));
    else
        value = static_cast<qint64>(result);
    return true;
}

} // namespace

bool TryStrToInt(const QString &text, int &value)
{
    qint64 v = 0;
    if (!ParseInteger(text, 32, v))
        return false;
    value = static_cast<int>(v);
    return true;
}

bool TryStrToInt64(const QString &text, qint64 &value)
{
    return ParseInteger(text, 64, value);
}

qint64 StrToInt64Def(const QString &text, qint64 defaultValue)
{
    qint64 value = 0;
    return TryStrToInt64(text, value) ? value : defaultValue;
}

qint64 StrToInt64DefHex(const QString &text, qint64 defaultValue)
{
    return StrToInt64Def(HexPrefixToDollar(text), defaultValue);
}

int StrToIntDef(const QString &text, int defaultValue)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

int StrToIntDefHex(const QString &text, int defaultValue)
{
    return StrToIntDef(HexPrefixToDollar(text), defaultValue);
}

bool TryTolerantStrToFloat(const QString &text, double &value)
{
    // First every "." becomes ","; with "." as the decimal separator this only
    // succeeds for texts without any separator.
    QString first = text;
    first.replace(QLatin1Char('.'), QLatin1Char(','));
    first = RemoveBlanksAfter(first, QLatin1Char(','));
    // "15" has no separator and is read here; "1.5" and "1,5" both become "1,5" and go on to the
    // second attempt.
    if (!first.contains(QLatin1Char(',')) && ParseDecimal(first, value))
        return true;
    QString second = first;
    second.replace(QLatin1Char(','), QLatin1Char('.'));
    second = RemoveBlanksAfter(second, QLatin1Char('.'));
    // "1. 5" becomes "1,5" and then "1.5"; "1.000,5" becomes "1.000.5", which fails, so the caller
    // gets false.
    return ParseDecimal(second, value);
}

double TolerantStrToFloat(const QString &text, double defaultValue)
{
    double value = 0;
    return TryTolerantStrToFloat(text, value) ? value : defaultValue;
}

bool AllDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Only ASCII 0 to 9 count, unlike the QChar::isDigit check of ParseDecimal.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool LuhnPasses(const QString &digits)
{
    if (!AllDigits(digits))
        return false;
    int sum = 0;
    bool doubled = false;
    // Walks from the rightmost digit; every second digit is doubled and reduced by 9 when above 9.
    // For "18", the 8 stays, the 1 doubles to 2, the sum is 10, and the check passes.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        int d = digits.at(i).unicode() - '0';
        if (doubled) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}
