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
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+')
              || c == QLatin1Char('e') || c == QLatin1Char('E')))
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

bool TryStrToInt(const QString &text, int &value)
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
    if (i >= text.size())
        return false;
    qint64 result = 0;
    for (; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        int digit = -1;
        if (ch >= u'0' && ch <= u'9')
            digit = ch - u'0';
        else if (base == 16 && ch >= u'a' && ch <= u'f')
            digit = ch - u'a' + 10;
        else if (base == 16 && ch >= u'A' && ch <= u'F')
            digit = ch - u'A' + 10;
        if (digit < 0 || digit >= base)
            return false;
        result = result * base + digit;
        if (result > qint64(std::numeric_limits<unsigned int>::max()))
            return false;
    }
    if (base == 10) {
        if (negative)
            result = -result;
        if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
            return false;
        value = static_cast<int>(result);
    } else {
        // Hexadecimal covers the full 32-bit pattern.
        int v = static_cast<int>(static_cast<unsigned int>(result));
        value = negative ? -v : v;
    }
    return true;
}

int StrToIntDef(const QString &text, int defaultValue)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

int StrToIntDefHex(const QString &text, int defaultValue)
{
    QString t = text;
    if (t.size() > 2 && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))))
        t = QLatin1Char('$') + t.mid(2);
    return StrToIntDef(t, defaultValue);
}

bool TryTolerantStrToFloat(const QString &text, double &value)
{
    // First every "." becomes ","; with "." as the decimal separator this only
    // succeeds for texts without any separator.
    QString first = text;
    first.replace(QLatin1Char('.'), QLatin1Char(','));
    first = RemoveBlanksAfter(first, QLatin1Char(','));
    if (!first.contains(QLatin1Char(',')) && ParseDecimal(first, value))
        return true;
    QString second = first;
    second.replace(QLatin1Char(','), QLatin1Char('.'));
    second = RemoveBlanksAfter(second, QLatin1Char('.'));
    return ParseDecimal(second, value);
}

double TolerantStrToFloat(const QString &text, double defaultValue)
{
    double value = 0;
    return TryTolerantStrToFloat(text, value) ? value : defaultValue;
}
