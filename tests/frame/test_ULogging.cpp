/*
 * Tests of the program's log file and of secret masking. Each LogFileTest case resets the logger
 * before and after, writes data/logs/logfile.log into a temporary folder or leaves it out, gets
 * the logger from LogFile(), and reads the result back through LogLines. The cases check five
 * things. Logging happens only when the file already exists. An existing file is cleared and gets
 * a header. Each line form keeps its exact separators. Text reaches the file as Code Page 1252
 * bytes. Lines written from several threads at once stay whole. The last two tests check that
 * TLogVacility accepts calls and that MaskSecretFields hides secret values.
 */
#include "frame/ULogging.h"

#include "TestFolders.h"
#include "platform/UCodePage.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class LogFileTest : public ::testing::Test
{
protected:
    // LogFile() hands out a reference to one logger, so resetting in both SetUp and TearDown keeps
    // one test's file state from leaking into the next.
    void SetUp() override { ResetLogFile(); }
    void TearDown() override { ResetLogFile(); }

    QString LogPath() const { return m_folders.DataFolder() + QStringLiteral("logs/logfile.log"); }
    // Reads the whole log, requires it to end with CRLF, decodes it from Code Page 1252 and splits
    // it at CRLF. The empty piece after the final CRLF is dropped, so "a\r\nb\r\n" gives two
    // lines.
    QStringList LogLines() const
    {
        QFile file(LogPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        QStringList lines = FromCp1252(bytes).split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

    // LogPath appends "logs/..." straight to DataFolder(), so that folder path ends with a
    // separator.
    TTestFolders m_folders;
};

} // namespace

TEST_F(LogFileTest, WithoutTheFileNothingIsLoggedAndNoFileAppears)
{
    // No logfile.log was written, so logging is disabled. LogStart still reports success, and the
    // Log calls must do nothing.
    TLogFile &log = LogFile();
    EXPECT_FALSE(log.Enabled());
    EXPECT_TRUE(log.LogStart());
    log.LogInfo(QStringLiteral("Src"), QStringLiteral("text"));
    log.LogError(QStringLiteral("Src"), QStringLiteral("Step"), QStringLiteral("text"));
    EXPECT_FALSE(QFileInfo::exists(LogPath()));
    // The logs folder is created even though the file is not.
    EXPECT_TRUE(QFileInfo(m_folders.DataFolder() + QStringLiteral("logs")).isDir());
}

TEST_F(LogFileTest, AnExistingFileIsClearedAndGetsTheHeaderAndTheStartLine)
{
    // 100000 bytes of old content: the exact count of five lines below proves they were thrown
    // away.
    m_folders.WriteFile(QStringLiteral("data/logs/logfile.log"), QByteArray(100000, 'x'));
    TLogFile &log = LogFile();
    ASSERT_TRUE(log.Enabled());
    ASSERT_TRUE(log.LogStart());
    const QStringList lines = LogLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("KIVO-Logfile"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2],
              QStringLiteral("Please do not modify this file --- Diese Datei bitte nicht ver\u00e4ndern"));
    EXPECT_EQ(lines[3], QString(72, QLatin1Char('-')));
    // The start line is "Logfile starts (" plus a time plus ")". mid(16, size - 17) takes whatever
    // lies between the 16-character prefix and the closing parenthesis, so only the frame is
    // checked, not the time.
    EXPECT_EQ(lines[4], QStringLiteral("Logfile starts (") + lines[4].mid(16, lines[4].size() - 17) + ')');
    EXPECT_TRUE(lines[4].endsWith(')'));
}

TEST_F(LogFileTest, LineFormsKeepEverySeparatorAndWriteCodePage1252)
{
    // An empty file is enough to enable logging. Getting the logger writes the four header lines,
    // which mid(4) skips below.
    m_folders.WriteFile(QStringLiteral("data/logs/logfile.log"), QByteArray());
    TLogFile &log = LogFile();
    log.WriteLine(QStringLiteral("plain \u00fc"));
    log.LogInfo(QString(), QStringLiteral("t"));
    log.LogTrace(QString(), QString(), QStringLiteral("t"));
    log.LogError(QStringLiteral("S"), QString(), QStringLiteral("t"));
    log.LogException(QStringLiteral("S"), QStringLiteral("P"), QStringLiteral("boom"));
    const QStringList lines = LogLines().mid(4);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("plain \u00fc"));
    // Each case gives the index of a line and the text expected after its date-time. For example,
    // an empty source in LogInfo leaves ":  : t", and an empty step still keeps "(, )".
    const struct
    {
        int line;
        const char *tail;
    } cases[] = {
        {1, ":  : t"}, {2, ": (, ) : t"}, {3, ": ERROR (S, ) : t"}, {4, ": EXCEPTION (S, P) : boom"}};
    for (const auto &c : cases) {
        const QString line = lines[c.line];
        const QString tail = QString::fromLatin1(c.tail);
        ASSERT_TRUE(line.endsWith(tail)) << line.toStdString();
        // What precedes the tail is the date-time, which has no ": " of its own.
        const QString dateTime = line.left(line.size() - tail.size());
        // The prefix must be exactly as long as TLogFile::DateTimeText(), which ties the check to
        // that function rather than to a fixed width.
        EXPECT_EQ(dateTime.size(), TLogFile::DateTimeText().size());
        EXPECT_FALSE(dateTime.contains(QStringLiteral(": ")));
    }
    QFile raw(LogPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The character ü must reach the file as the single byte 0xFC, not as UTF-8.
    EXPECT_TRUE(raw.readAll().contains("plain \xFC\r\n"));
}

TEST_F(LogFileTest, LinesFromSeveralThreadsStayWhole)
{
    m_folders.WriteFile(QStringLiteral("data/logs/logfile.log"), QByteArray());
    TLogFile &log = LogFile();
    // Four threads each write 100 lines of about 220 characters. If writes interleaved, some line
    // would lose its "thread " start or its run of 200 'z' characters.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 100; ++i)
                log.WriteLine(QStringLiteral("thread %1 line %2 ").arg(t).arg(i) +
                              QString(200, QLatin1Char('z')));
        });
    for (auto &th : threads)
        th.join();
    const QStringList lines = LogLines().mid(4);
    // 4 × 100 = 400 lines, so no line was lost or split in two.
    ASSERT_EQ(lines.size(), 400);
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("thread ")) &&
                    line.endsWith(QString(200, QLatin1Char('z'))));
}

TEST(LogVacility, AcceptsEverything)
{
    TLogVacility vacility;
    vacility.LogError(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    EXPECT_TRUE(vacility.LogStart());
}

// Each case pairs an input with its expected output. TAN, CardNumber and SecurityCode values in
// elements, attributes and query parameters become "****" whatever their length or quote style,
// and ProxyPassword= values do too. Names match without case, so "<tan ...>" closed by "</TAN>" is
// still masked. Names that merely contain "tan", such as STANDARD, tango and TANK, stay untouched.
TEST(SecretMasking, FieldsInXmlAttributesAndQueriesAreMasked)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"<ORDER><TAN>1234567</TAN><ORDERID>99</ORDERID></ORDER>",
         "<ORDER><TAN>****</TAN><ORDERID>99</ORDERID></ORDER>"},
        {"<tan x=\"1\">77</TAN>", "<tan x=\"1\">****</TAN>"},
        {"<CreditCard CardNumber=\"4111\" SecurityCode='123' NameOnCard=\"A B\"/>",
         "<CreditCard CardNumber=\"****\" SecurityCode='****' NameOnCard=\"A B\"/>"},
        {"https://h/x?tan=5551&orderid=3", "https://h/x?tan=****&orderid=3"},
        {"ProxyPassword=geheim", "ProxyPassword=****"},
        {"<STANDARD>keep</STANDARD> tango=1 <TANK>2</TANK>",
         "<STANDARD>keep</STANDARD> tango=1 <TANK>2</TANK>"},
        {"no secrets here", "no secrets here"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskSecretFields(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}
