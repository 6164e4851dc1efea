#pragma once

#include <QString>

// Number reading rules shared by the INI readers and the dealer-file readers.

// A signed decimal integer, or hexadecimal after a leading "$" (blanks before the
// number allowed, nothing after it). Returns false when the text is not one.
bool TryStrToInt(const QString &text, int &value);
int StrToIntDef(const QString &text, int defaultValue);
// As StrToIntDef, but a text longer than two characters that starts with "0x"/"0X"
// is read as hexadecimal first.
int StrToIntDefHex(const QString &text, int defaultValue);
// "0x"/"0X" before more characters becomes "$".
QString HexPrefixToDollar(const QString &text);

// The same rules for 64-bit values (time stamps and sums of them).
bool TryStrToInt64(const QString &text, qint64 &value);
qint64 StrToInt64Def(const QString &text, qint64 defaultValue);
qint64 StrToInt64DefHex(const QString &text, qint64 defaultValue);

// True for a non-empty text of the digits 0 to 9 only.
bool AllDigits(const QString &text);

// The check-digit rule of card numbers: doubling every second digit from the right, the digit sum is a
// multiple of 10. False for an empty text or one with anything but digits.
bool LuhnPasses(const QString &digits);

// The tolerant number reader: "1.5", "1,5" and "1. 5" all give 1.5; a text that
// still cannot be read gives the default.
bool TryTolerantStrToFloat(const QString &text, double &value);
double TolerantStrToFloat(const QString &text, double defaultValue);
