/*
 * Tests of the ini readers and of number parsing. TTnTIniFile needs section headers that are
 * exactly the bracketed name, matches keys without case, does not trim values, reads 0x and $ hex
 * numbers and picks its text encoding from a byte order mark. TPlainIniFile trims, keeps the first
 * of duplicate keys, handles a section of 200000 keys and writes Code Page 1252 bytes for text
 * that fits. TryStrToInt and TryStrToInt64 are checked at the edges of the 32- and 64-bit ranges.
 */
#include "TestFolders.h"

#include "frame/UNumberText.h"
#include "frame/UPlainIniFile.h"
#include "frame/UTnTIniFile.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Writes the FF FE byte order mark, then each UTF-16 code unit with its low byte first.
QByteArray Utf16Le(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

// "url=a=b" shows that only the first '=' separates key from value. Section 3 uses LF-only line
// endings after a blank line and is still read.
TEST(TnTIniFile, LooksUpByLiteralSectionLineAndKeyWithoutCase)
{
    TTestFolders folders;
    const QString path =
        folders.WriteFile(QStringLiteral("a.inf"), "[1]\r\nid=5\r\nPrice=1.5\r\nurl=a=b\r\n"
                                                   "[2] ; comment\r\nid=7\r\n\r\n[3]\nname= spaced \n");
    TTnTIniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("1"), QStringLiteral("PRICE"), QString()), QStringLiteral("1.5"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("1"), QStringLiteral("id"), 0), 5);
    EXPECT_EQ(ini.ReadString(QStringLiteral("1"), QStringLiteral("url"), QString()), QStringLiteral("a=b"));
    // A comment after the bracket makes the whole section unreachable.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("2"), QStringLiteral("id"), -1), -1);
    // Values are not trimmed.
    EXPECT_EQ(ini.ReadString(QStringLiteral("3"), QStringLiteral("name"), QString()),
              QStringLiteral(" spaced "));
    QStringList sections;
    ini.ReadSections(sections);
    // ReadSections still lists "2" even though that section's keys cannot be reached.
    EXPECT_EQ(sections, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
}

// The default -1 marks a rejected value. "0x" without digits, a trailing blank and a word are
// refused. A leading blank is accepted, and "$1A" is hex for 26.
TEST(TnTIniFile, NumberRules)
{
    TTestFolders folders;
    const QString path = folders.WriteFile(
        QStringLiteral("n.inf"), "[n]\nhex=0x10\nhexbig=0XfF\nshort=0x\nblank=5 \nlead= 7\n"
                                 "dollar=$1A\nword=true\nneg=-3\nf1=1.5\nf2=1,5\nf3=1. 5\nf4=abc\nf5=2\n");
    TTnTIniFile ini(path);
    struct Case
    {
        const char *key;
        int expected;
    } ints[] = {{"hex", 16},    {"hexbig", 255}, {"short", -1}, {"blank", -1},  {"lead", 7},
                {"dollar", 26}, {"word", -1},    {"neg", -3},   {"missing", -1}};
    for (const Case &c : ints)
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("n"), QString::fromLatin1(c.key), -1), c.expected) << c.key;
    // ReadBool treats -3 as true, and a non-number gives back whichever default was passed.
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("n"), QStringLiteral("neg"), false));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("n"), QStringLiteral("word"), true));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("n"), QStringLiteral("word"), false));
    // ReadFloat accepts both '.' and ',' as the decimal separator, and "1. 5" also reads as 1.5. A
    // non-number gives the default.
    for (const char *key : {"f1", "f2", "f3"})
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("n"), QString::fromLatin1(key), 0), 1.5) << key;
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("n"), QStringLiteral("f4"), 9.0), 9.0);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("n"), QStringLiteral("f5"), 9.0), 2.0);
}

TEST(TnTIniFile, ByteOrderMarksSelectTheEncoding)
{
    TTestFolders folders;
    // The same text, with Ä and a CJK character, is stored three ways: UTF-8 with its BOM,
    // UTF-16LE with its BOM, and single bytes with no BOM.
    const QString text = QStringLiteral("[s]\r\nname=\u00c4pfel \u4e2d\r\n");
    const QString utf8 = folders.WriteFile(QStringLiteral("u8.inf"), "\xEF\xBB\xBF" + text.toUtf8());
    const QString utf16 = folders.WriteFile(QStringLiteral("u16.inf"), Utf16Le(text));
    const QString ansi = folders.WriteFile(QStringLiteral("a.inf"), "[s]\r\nname=\xC4pfel \x80\r\n");
    EXPECT_EQ(TTnTIniFile(utf8).ReadString(QStringLiteral("S"), QStringLiteral("NAME"), {}),
              QStringLiteral("\u00c4pfel \u4e2d"));
    EXPECT_EQ(TTnTIniFile(utf16).ReadString(QStringLiteral("s"), QStringLiteral("name"), {}),
              QStringLiteral("\u00c4pfel \u4e2d"));
    // Without a BOM the bytes are read as Code Page 1252, so C4 becomes Ä and 80 becomes the euro
    // sign.
    EXPECT_EQ(TTnTIniFile(ansi).ReadString(QStringLiteral("s"), QStringLiteral("name"), {}),
              QStringLiteral("\u00c4pfel \u20ac"));
}

TEST(TnTIniFile, MissingFileAnswersDefaults)
{
    TTnTIniFile ini(QStringLiteral("/nonexistent/kivo/none.inf"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("a"), QStringLiteral("b"), 4), 4);
}

// " DISABLED " is trimmed and matched to "disabled". The later "Disabled=1" does not replace 3,
// and the URL value is trimmed as well.
TEST(PlainIniFile, TrimsMatchesWithoutCaseFirstKeyWins)
{
    TTestFolders folders;
    const QString path = folders.WriteFile(
        QStringLiteral("p.inf"), "[Disable]\r\n DISABLED = 3 \r\nDisabled=1\r\nDISABLEDURL= http://x \r\n"
                                 "[other]\r\nhex=0x10\r\n");
    TPlainIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("DISABLE"), QStringLiteral("disabled"), 0), 3);
    EXPECT_EQ(ini.ReadString(QStringLiteral("disable"), QStringLiteral("disabledurl"), {}),
              QStringLiteral("http://x"));
    // No "0x" rule in the plain reader.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("other"), QStringLiteral("hex"), -1), -1);
}

// 200,000 keys in one section: each key compared with every earlier one took minutes.
TEST(PlainIniFile, ASectionOfManyKeysReadsAndWritesThroughItsIndex)
{
    // 200000 lines of the form KeyN=7N, followed by two late duplicates in another case and then a
    // small second section.
    constexpr int keys = 200000;
    QByteArray text = "[Big]\r\n";
    text.reserve(keys * 20);
    for (int i = 0; i < keys; ++i)
        text += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i * 7) + "\r\n";
    // Later spellings of a key in another case never replace the first.
    text += "KEY17=late\r\nkey0=late\r\n[Small]\r\na=1\r\n";
    TTestFolders folders;
    TPlainIniFile ini(folders.WriteFile(QStringLiteral("big.inf"), text));

    const QStringList names = ini.Keys(QStringLiteral("BIG"));
    ASSERT_EQ(names.size(), keys);
    EXPECT_EQ(names.first(), QStringLiteral("Key0"));
    EXPECT_EQ(names.last(), QStringLiteral("Key199999"));
    int wrong = 0;
    // Counts the mismatches instead of asserting each of the 200000 lookups, so a failure is
    // reported once.
    for (int i = 0; i < keys; ++i)
        wrong += ini.ReadInteger(QStringLiteral("big"), QStringLiteral("KEY") + QString::number(i), -1) != i * 7;
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Big"), QStringLiteral("Key200000")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("small"), QStringLiteral("A"), {}), QStringLiteral("1"));

    // Writing keeps the order of the keys and the lookups in step.
    ini.WriteString(QStringLiteral("Big"), QStringLiteral(" key5 "), QStringLiteral("five"));
    ini.WriteString(QStringLiteral("Big"), QStringLiteral("KEY3"), QStringLiteral("three"));
    ini.WriteString(QStringLiteral("big"), QStringLiteral("Added"), QStringLiteral("new"));
    const QStringList after = ini.Keys(QStringLiteral("Big"));
    ASSERT_EQ(after.size(), keys + 1);
    // Key2 to Key5 are still in their original positions after the rewrites.
    EXPECT_EQ(after.mid(2, 4), (QStringList{QStringLiteral("Key2"), QStringLiteral("Key3"), QStringLiteral("Key4"),
                                            QStringLiteral("Key5")}));
    EXPECT_EQ(after.last(), QStringLiteral("Added"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("BIG"), QStringLiteral("added"), {}), QStringLiteral("new"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("big"), QStringLiteral("key5"), {}), QStringLiteral("five"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("big"), QStringLiteral("key3"), {}), QStringLiteral("three"));
    // Key4 was not written, so it keeps 4 × 7 = 28.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("big"), QStringLiteral("key4"), -1), 28);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("big"), QStringLiteral("key199999"), -1), 199999 * 7);
}

// Café must be written as the Code Page 1252 byte E9. After a value with a character outside Code
// Page 1252 is added, both values must read back unchanged.
TEST(PlainIniFile, WritesAtomicallyAndKeepsTextThatCp1252CannotHold)
{
    TTestFolders folders;
    const QString path = folders.Root() + QStringLiteral("/w.inf");
    {
        TPlainIniFile ini(path);
        ini.WriteString(QStringLiteral("A"), QStringLiteral("name"), QStringLiteral("Caf\u00e9"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    QFile plain(path);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    // Header line, key line, then an empty line ending the section, all with CRLF.
    EXPECT_EQ(plain.readAll(), QByteArray("[A]\r\nname=Caf\xE9\r\n\r\n"));
    plain.close();
    {
        TPlainIniFile ini(path);
        ini.WriteString(QStringLiteral("A"), QStringLiteral("path"), QStringLiteral("/p/\u4e2d.jpg"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    TPlainIniFile again(path);
    EXPECT_EQ(again.ReadString(QStringLiteral("a"), QStringLiteral("path"), {}),
              QStringLiteral("/p/\u4e2d.jpg"));
    EXPECT_EQ(again.ReadString(QStringLiteral("a"), QStringLiteral("name"), {}), QStringLiteral("Caf\u00e9"));
}

// Each row gives the text, the 32-bit success and value, and the 64-bit success and value. Values
// just outside the int range fail for TryStrToInt but succeed for TryStrToInt64. "$FFFFFFFF" is
// taken as a 32-bit pattern and gives -1, while the 64-bit parse gives 4294967295; likewise
// "$FFFFFFFFFFFFFFFF" gives -1 at 64 bits. A lone sign, a lone "$" or a trailing blank fails both.
TEST(NumberText, IntegerLimitsAnd64BitValues)
{
    struct Case
    {
        const char *text;
        bool ok;
        // Stored as qint64 only so that one table holds both widths; it is compared against the
        // int result.
        qint64 value32; // as int
        bool ok64;
        qint64 value64;
    } cases[] = {
        {"2147483647", true, 2147483647, true, 2147483647},
        {"2147483648", false, 0, true, Q_INT64_C(2147483648)},
        {"-2147483648", true, -2147483647 - 1, true, -Q_INT64_C(2147483648)},
        {"-2147483649", false, 0, true, -Q_INT64_C(2147483649)},
        {"$FFFFFFFF", true, -1, true, Q_INT64_C(0xFFFFFFFF)},
        {"-$80000000", true, -2147483647 - 1, true, -Q_INT64_C(0x80000000)},
        {"$100000000", false, 0, true, Q_INT64_C(0x100000000)},
        {"9223372036854775807", false, 0, true, std::numeric_limits<qint64>::max()},
        {"9223372036854775808", false, 0, false, 0},
        {"-9223372036854775808", false, 0, true, std::numeric_limits<qint64>::min()},
        {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
        {"$10000000000000000", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"$", false, 0, false, 0},
        {"1 ", false, 0, false, 0},
    };
    for (const Case &c : cases) {
        int v32 = 0;
        qint64 v64 = 0;
        EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.text), v32), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v32, c.value32) << c.text;
        }
        EXPECT_EQ(TryStrToInt64(QString::fromLatin1(c.text), v64), c.ok64) << c.text;
        if (c.ok64) {
            EXPECT_EQ(v64, c.value64) << c.text;
        }
    }
}

// 4102444800 is beyond the int range, so ReadInteger falls back to -1 while ReadInt64 reads it.
// The 0x form also reaches past 32 bits.
TEST(TnTIniFile, ReadsTimeStampsBeyond32Bits)
{
    TTestFolders folders;
    const QString path =
        folders.WriteFile(QStringLiteral("t.inf"), "[Info]\npricetill=4102444800\nhex=0x100000000\n");
    TTnTIniFile ini(path);
    EXPECT_EQ(ini.ReadInt64(QStringLiteral("INFO"), QStringLiteral("pricetill"), -1), Q_INT64_C(4102444800));
    EXPECT_EQ(ini.ReadInt64(QStringLiteral("info"), QStringLiteral("hex"), -1), Q_INT64_C(0x100000000));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("info"), QStringLiteral("pricetill"), -1), -1);
}
