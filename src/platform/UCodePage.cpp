/*
 * Converts between QString and Windows-1252 bytes and picks the encoding of 8-bit text files.
 * FromCp1252 maps each byte to one character and uses kHighControls only for 0x80..0x9F. ToCp1252
 * and FitsCp1252 share Encode, so any text FitsCp1252 accepts converts without a '?'. DecodeText
 * reverses EncodeEightBitText and also reads UTF-16 by its mark.
 */
#include "platform/UCodePage.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned positions.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Gives the Windows-1252 byte of c, or -1 when there is none. Characters below 0x80 and in
// 0xA0..0xFF are their own byte, and a table character is 0x80 plus its index. A C1 control keeps
// its value only at a table slot marked 0.
int Encode(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == c && c != 0)
            return 0x80 + i;
    // Unassigned bytes round-trip as the C1 controls they decode to.
    if (c >= 0x80 && c <= 0x9F && kHighControls[c - 0x80] == 0)
        return c;
    return -1;
}

} // namespace

QString FromCp1252(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes.at(i));
        char16_t c = b;
        if (b >= 0x80 && b <= 0x9F && kHighControls[b - 0x80] != 0)
            c = kHighControls[b - 0x80];
        out[i] = QChar(c);
    }
    return text;
}

QByteArray ToCp1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const int e = Encode(c.unicode());
        bytes.append(e < 0 ? '?' : static_cast<char>(e));
    }
    return bytes;
}

bool FitsCp1252(const QString &text)
{
    for (QChar c : text)
        if (Encode(c.unicode()) < 0)
            return false;
    return true;
}

QByteArray EncodeEightBitText(const QString &text)
{
    return FitsCp1252(text) ? ToCp1252(text) : QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString DecodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        return decoder(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringConverter::Utf16BE);
        return decoder(bytes.mid(2));
    }
    return FromCp1252(bytes);
}

bool LoadTextFile(const QString &path, QString &text)
{
    text.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = DecodeText(file.readAll());
    return true;
}

QStringList LoadTextLines(const QString &path, bool *ok)
{
    QString text;
    const bool loaded = LoadTextFile(path, text);
    if (ok)
        *ok = loaded;
    if (!loaded)
        return {};
    // CR LF becomes LF before lone CR is handled, so it counts as one break, not two. The empty
    // piece after a final break is dropped, so "a\nb\n" gives two lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
