/*
 * Tests the language text manager reached through Languages(). They cover how "%N" references
 * resolve, with their escapes and their loop, nesting, length and work limits. A plain resolver
 * defined here gives the same results as reused texts. Further tests cover runtime texts, which
 * file is read and when the manager is rebuilt, the system language table, the first-run copy,
 * switching through a scripted host, token and placeholder filling, and the shipped language
 * files. Fixture tests write their files through m_folders and reset the shared state before and
 * after each test.
 */
#include "frame/LanguageManager.h"
#include "frame/UBuiltInTexts.h"
#include "frame/UDealerFileLimits.h"
#include "frame/UIndividualization.h"
#include "frame/ULanguage.h"

#include "TestFolders.h"
#include "platform/UCodePage.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class LanguageTest : public ::testing::Test
{
protected:
    // Both resets run on entry and on exit, so no manager or individualization built in one test
    // answers lookups in the next.
    void SetUp() override
    {
        ResetIndividualization();
        ResetLanguages();
    }
    void TearDown() override
    {
        ResetLanguages();
        ResetIndividualization();
    }
    void InstallTexts(const QByteArray &text)
    {
        m_folders.WriteFile(QStringLiteral("install/lang.def"), text);
    }

    TTestFolders m_folders;
};

} // namespace

TEST_F(LanguageTest, ReferencesResolveBeforeEscapes)
{
    // Fourteen lines, of which the one without "=" and the one whose key is no number must be
    // skipped.
    InstallTexts("1=A%12B\r\n2=A%13B\r\n3=%1 and %1\r\n12=x\r\n4=100\\p5 \\p12\r\n5=a\\nb\\rc\r\n"
                 "6=%1%12\r\n7=a=b\r\nno equals sign\r\nabc=skipped\r\n8=50%\r\n9=%12%\r\n"
                 "10=\\p\r\n11=%10%12\r\n");
    // Digits after "%" are read greedily, so "%12" names text 12 and never text 1 followed by "2".
    // Text 6, "%1%12", thus gives "AxB" then "x". The last case overflows the number conversion
    // and resolves to empty, leaving "[]".
    const struct
    {
        const char *text;
        QString resolved;
    } cases[] = {
        {"%1", QStringLiteral("AxB")},
        {"%2", QStringLiteral("AB")}, // text 13 is missing
        {"%3", QStringLiteral("AxB and AxB")},
        {"%4", QStringLiteral("100%5 %12")}, // "\p" is a literal "%"
        {"%5", QStringLiteral("a\rb\nc")},
        {"%6", QStringLiteral("AxBx")}, // "%1" leaves the "%12" beside it alone
        {"%7", QStringLiteral("a=b")},
        {"%8", QStringLiteral("50%")}, // "%" without digits stays
        {"%9", QStringLiteral("x%")},
        {"%11", QStringLiteral("%x")},            // a resolved "%" is not scanned again
        {"[%99999999999]", QStringLiteral("[]")}, // a number that does not convert
    };
    for (const auto &c : cases)
        EXPECT_EQ(Languages().Resolve(QString::fromUtf8(c.text)), c.resolved) << c.text;
    EXPECT_EQ(Languages().Text(12), QStringLiteral("x"));
    // A number that was never written gives an empty string.
    EXPECT_EQ(Languages().Text(13), QString());
    // The fourteen lines give 12 texts: 1 to 12.
    EXPECT_EQ(Languages().Count(), 12);
}

TEST_F(LanguageTest, SelfReferencesEndAtTheNestingLimit)
{
    InstallTexts("1=a%1b\r\n2=<%3>\r\n3=(%2)\r\n4=%5%5%5%5\r\n5=%6%6%6%6\r\n6=%7%7%7%7\r\n7=%8%8%8%8\r\n"
                 "8=%9%9%9%9\r\n9=%10%10%10%10\r\n10=%11%11%11%11\r\n11=%12%12%12%12\r\n12=%13%13%13%13\r\n"
                 "13=0123456789\r\n");
    // A reference already on the chain being resolved becomes empty. "a%1b" therefore gives "ab",
    // and the loop 2 to 3 to 2 gives "<()>".
    EXPECT_EQ(Languages().Text(1), QStringLiteral("ab"));
    EXPECT_EQ(Languages().Text(2), QStringLiteral("<()>"));
    // Texts 4 to 12 each repeat the next one four times down to the ten digits of text 13, which
    // unlimited would be 4^9 × 10 characters. The result is capped at MaxResolvedLength and must
    // still begin with the digits, so the first chain of ten numbers reaches text 13.
    const QString wide = Languages().Text(4);
    EXPECT_LE(wide.size(), TLanguageManager::MaxResolvedLength);
    EXPECT_TRUE(wide.startsWith(QStringLiteral("0123456789")));
}

namespace {

// Texts in which every text of a level refers to all texts of the next level
// (level L, text i has the number L * 100 + i); the last level's texts are given.
QByteArray FanOutTexts(int levels, int width, const QByteArray &lastLevel)
{
    // For example, FanOutTexts(2, 2, "X") gives "100=%200%201", "101=%200%201", "200=X" and
    // "201=X". width must stay below 100 so that numbers of neighbouring levels do not overlap.
    QByteArray file;
    for (int level = 1; level <= levels; ++level)
        for (int i = 0; i < width; ++i) {
            file += QByteArray::number(level * 100 + i) + "=";
            for (int j = 0; j < width && level < levels; ++j)
                file += "%" + QByteArray::number((level + 1) * 100 + j);
            if (level == levels)
                file += lastLevel;
            file += "\r\n";
        }
    return file;
}

// The resolution as it was before texts were reused: every reference resolved afresh.
struct TPlainResolver
{
    // Resolves every reference afresh and shares nothing between lookups, as the reference the
    // manager's reused texts are compared with. A number absent from texts resolves to an empty
    // string.
    std::map<int, QString> texts;

    QString Number(int number, QList<int> &active) const
    {
        // active is the chain of numbers being resolved. A number already on it (a loop), or a
        // chain already MaxNesting long, gives an empty text.
        if (active.contains(number) || active.size() >= TLanguageManager::MaxNesting)
            return {};
        active.append(number);
        const auto it = texts.find(number);
        QString text = Text(it == texts.end() ? QString() : it->second, active);
        active.removeLast();
        return text;
    }
    QString Text(const QString &text, QList<int> &active) const
    {
        QString out;
        // Repeated tokens within one text share one result. That result cannot differ between
        // them, since active is the same at each of them.
        std::map<QString, QString> resolved;
        for (qsizetype i = 0; i < text.size();) {
            qsizetype end = i + 1;
            if (text.at(i) == QLatin1Char('%'))
                while (end < text.size() && text.at(end).isDigit())
                    ++end;
            if (end == i + 1) {
                out += text.at(i++);
                continue;
            }
            const QString token = text.mid(i, end - i);
            if (!resolved.count(token))
                resolved[token] = Number(token.mid(1).toInt(), active);
            // A value that does not fit whole is dropped, not cut, and scanning goes on, so a
            // later, shorter value can still fit.
            if (out.size() + resolved[token].size() <= TLanguageManager::MaxResolvedLength)
                out += resolved[token];
            i = end;
        }
        return out;
    }
};

} // namespace

// The dealer file of 8 levels of 10 texts each referring to all of the next took seconds
// for one text; each text is now expanded once per lookup.
TEST_F(LanguageTest, FanOutReferencesExpandEachTextOnce)
{
    int computed = 0;
    // Every last-level text refers to this runtime text, so the counter shows whether it is
    // computed once per lookup rather than once per reference.
    SetRuntimeText(900010, [&computed] {
        ++computed;
        return QStringLiteral("y");
    });
    InstallTexts(FanOutTexts(6, 10, "%900010"));
    TLanguageManager::TResolveStatistics statistics;
    // Level 2 holds 10^5 copies of "y", exactly the longest resolved text; level 1 takes one of them.
    EXPECT_EQ(Languages().Text(100, &statistics), QString(TLanguageManager::MaxResolvedLength, QLatin1Char('y')));
    EXPECT_EQ(computed, 1);
    // Read as one expansion for each of the 5 × 10 texts below level 1, one for text 100 and one
    // for the runtime text.
    EXPECT_EQ(statistics.Expansions, 5 * 10 + 1 + 1);
    // Clearing the runtime text keeps the lambda, which holds a reference to a local, from
    // outliving this test.
    SetRuntimeText(900010, {});

    // Without the reset, the texts already loaded would keep answering.
    ResetLanguages();
    InstallTexts(FanOutTexts(8, 10, "abcdefghijklmnopqrstuvwxyz"));
    // Level 5 texts are 26,000 characters long; three of them fit below the longest resolved text.
    EXPECT_EQ(Languages().Text(100, &statistics).size(), 3 * 26000);
    // At most one expansion for each of the 8 × 10 texts written.
    EXPECT_LE(statistics.Expansions, 8 * 10);
    // The budget may be exceeded by at most one longest resolved text for each of the 8 levels.
    EXPECT_LE(statistics.Work, TLanguageManager::MaxResolutionWork + TLanguageManager::MaxResolvedLength * 8);
}

// Texts that all refer to each other cannot be reused (where a loop is cut depends on the
// path); the work budget ends them.
TEST_F(LanguageTest, ReferenceLoopsEndWithinTheWorkBudget)
{
    // Twelve texts each refer to all twelve, themselves included, once with no filler and once
    // with "abc" in front.
    for (const QByteArray &filler : {QByteArray(), QByteArray("abc")}) {
        ResetLanguages();
        QByteArray file;
        for (int n = 1; n <= 12; ++n) {
            file += QByteArray::number(n) + "=" + filler;
            for (int m = 1; m <= 12; ++m)
                file += "%" + QByteArray::number(m);
            file += "\r\n";
        }
        InstallTexts(file);
        TLanguageManager::TResolveStatistics statistics;
        const QString text = Languages().Text(1, &statistics);
        EXPECT_LE(text.size(), TLanguageManager::MaxResolvedLength);
        // Text 1 gives its filler, its own "%1" is cut as a loop, and "%2" brings text 2's filler,
        // so the result begins with the filler twice.
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(filler + filler))) << filler.constData();
        EXPECT_LE(statistics.Expansions, TLanguageManager::MaxResolutionWork / 20);
        EXPECT_LE(statistics.Work, TLanguageManager::MaxResolutionWork +
                                       TLanguageManager::MaxNesting * TLanguageManager::MaxResolvedLength);
    }
}

// Reusing texts changes no result: small files with loops, shared texts, missing texts and
// chains deeper than the nesting limit resolve as every reference resolved afresh.
TEST_F(LanguageTest, ReusedTextsResolveAsFreshOnes)
{
    // A fixed seed makes every run build the same 60 files, so a failing round can be repeated by
    // its number.
    quint32 seed = 20;
    const auto next = [&seed](int bound) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this linear congruential step repeat with a short period, so the value
        // is taken from the upper bits.
        return int((seed >> 16) % quint32(bound));
    };
    for (int round = 0; round < 60; ++round) {
        ResetLanguages();
        TPlainResolver plain;
        QByteArray file;
        for (int n = 1; n <= 24; ++n) {
            QString text = QString(QLatin1Char(char('a' + n % 26)));
            const int references = next(3);
            for (int r = 0; r < references; ++r) {
                // Mostly forward (deep chains and shared texts), sometimes back (loops) or missing.
                const int target = next(8) == 0 ? 1 + next(26) : std::min(26, n + 1 + next(3));
                text += QLatin1Char('%') + QString::number(target) + QLatin1Char('.');
            }
            plain.texts[n] = text;
            file += QByteArray::number(n) + "=" + text.toLatin1() + "\r\n";
        }
        InstallTexts(file);
        for (int n = 1; n <= 24; ++n) {
            QList<int> active;
            // Each lookup starts with an empty chain. ASSERT_EQ ends the test at the first
            // difference and names the round and the text.
            ASSERT_EQ(Languages().Text(n), plain.Number(n, active)) << "round " << round << " text " << n;
        }
    }
}

TEST_F(LanguageTest, RuntimeTextsAreComputedAndNeverEmpty)
{
    InstallTexts("1=Shop: %900010!\r\n2=%900001\r\n");
    m_folders.WriteFile(QStringLiteral("install/locale.inf"),
                        "[APP]\r\nAppCaption=Foto Kivo\r\n[SETTINGS]\r\nCS_SKINOPTION1=first option\r\n");
    // Runtime texts without a value give a single space, never an empty string. 900032 takes the
    // option written in locale.inf.
    EXPECT_EQ(Languages().Text(900031), QStringLiteral(" "));
    EXPECT_EQ(Languages().Text(900032), QStringLiteral("first option"));
    EXPECT_EQ(Languages().Text(900033), QStringLiteral(" "));
    // Text 2 resolves through runtime text 900001 to the AppCaption in locale.inf.
    EXPECT_EQ(Languages().Text(2), QStringLiteral("Foto Kivo"));
    // The unset 900010 gives its single space, so two spaces stand between "Shop:" and "!".
    EXPECT_EQ(Languages().Text(1), QStringLiteral("Shop:  !"));
    // A number that is neither written nor a runtime text stays empty.
    EXPECT_EQ(Languages().Text(999999), QString());
    EXPECT_TRUE(Languages().Text(900251).endsWith(QStringLiteral("/files/")));
    EXPECT_FALSE(Languages().Text(900300).trimmed().isEmpty());
    SetRuntimeText(900010, [] { return QStringLiteral("Foto Meier"); });
    EXPECT_EQ(Languages().Text(1), QStringLiteral("Shop: Foto Meier!"));
    SetRuntimeText(900010, {});
    EXPECT_EQ(Languages().Text(900010), QStringLiteral(" "));
}

TEST_F(LanguageTest, TheNetCopyWinsAndAnotherNameRecreatesTheManager)
{
    InstallTexts("1=install\r\n");
    EXPECT_EQ(Languages().Text(1), QStringLiteral("install"));
    EXPECT_EQ(Languages().Name(), QStringLiteral("DEF"));
    // Written after the manager already exists: a UTF-8 byte order mark, then an "ä" in UTF-8.
    m_folders.WriteFile(QStringLiteral("data/net/lang.def"), "\xEF\xBB\xBF"
                                                             "1=net \xC3\xA4\r\n");
    // The manager built earlier keeps its texts; writing the file alone changes nothing.
    EXPECT_EQ(Languages().Text(1), QStringLiteral("install"));
    // A different name, here differing only in case, builds a new manager. It prefers the net
    // copy, drops the byte order mark and decodes UTF-8.
    EXPECT_EQ(Languages(QStringLiteral("def")).Text(1), QStringLiteral("net \u00e4"));
    EXPECT_EQ(Languages().Name(), QStringLiteral("def"));
}

TEST_F(LanguageTest, MissingFileGivesEmptyTexts)
{
    // Without any language file the manager holds no texts, and every lookup is empty.
    EXPECT_EQ(Languages().Count(), 0);
    EXPECT_EQ(Languages().Text(1), QString());
}

TEST(LanguageFilling, TokensAndPlaceholdersAreReplacedWithoutPrintf)
{
    // "%d" and "%s" take the values in order, and values go in as they are, so the "%s%n" inside
    // the third value stays.
    EXPECT_EQ(FillText(QStringLiteral("%d von %d - (%s)"),
                       {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("a%s%n.jpg")}),
              QStringLiteral("1 von 3 - (a%s%n.jpg)"));
    // Tokens beyond the values, and other "%" letters, are left as written.
    EXPECT_EQ(FillText(QStringLiteral("%s %x %n %s"), {QStringLiteral("A")}), QStringLiteral("A %x %n %s"));
    // Names match regardless of case and as whole words, so "$freeprintsavail" takes 2 rather than
    // 5 followed by "avail". The inserted "$COUNT!" is not replaced again.
    EXPECT_EQ(ReplacePlaceholders(QStringLiteral("$freeprintsavail / $FREEPRINTS / $Count"),
                                  {{QStringLiteral("$FREEPRINTSAVAIL"), QStringLiteral("2")},
                                   {QStringLiteral("$FREEPRINTS"), QStringLiteral("5")},
                                   {QStringLiteral("$COUNT"), QStringLiteral("$COUNT!")}}),
              QStringLiteral("2 / 5 / $COUNT!"));
}

TEST_F(LanguageTest, SystemLanguageTableFallsBackToTheClientLanguage)
{
    m_folders.WriteFile(QStringLiteral("install/locale.inf"), "[SETTINGS]\r\nCS_CLIENTLANGUAGE=FR\r\n");
    const struct
    {
        QLocale::Language language;
        const char *code;
    } cases[] = {{QLocale::German, "DE"},          {QLocale::English, "EN"},  {QLocale::Czech, "CZ"},
                 {QLocale::NorwegianBokmal, "NW"}, {QLocale::Croatian, "CR"}, {QLocale::Swedish, "SW"},
                 {QLocale::Estonian, "ET"},        {QLocale::Korean, "FR"},   {QLocale::C, "FR"}};
    // Languages in the table give their own code, which is not always the ISO one (Czech gives
    // CZ). Korean and the C locale have no entry and take the client language FR.
    for (const auto &c : cases)
        EXPECT_EQ(TLanguageMaintainer::SystemLanguageCode(QLocale(c.language)), QLatin1String(c.code))
            << QLocale::languageToString(c.language).toStdString();
}

TEST_F(LanguageTest, FirstRunCopiesTheSystemLanguageOnce)
{
    InstallTexts("1=Deutsch\r\n");
    m_folders.WriteFile(QStringLiteral("install/lang.def.EN"), "1=English\r\n");
    EXPECT_EQ(Languages().Text(1), QStringLiteral("Deutsch"));
    // No file for this language: nothing happens.
    EXPECT_EQ(TLanguageMaintainer::FirstRunLanguageCopy(QLocale(QLocale::Italian)), QString());
    EXPECT_FALSE(QFileInfo::exists(m_folders.DataFolder() + QStringLiteral("net/lang.def")));
    // The English file is copied into the net folder and its code returned. The running manager
    // reads the copy at its next lookup.
    EXPECT_EQ(TLanguageMaintainer::FirstRunLanguageCopy(QLocale(QLocale::English)), QStringLiteral("EN"));
    EXPECT_EQ(Languages().Text(1), QStringLiteral("English"));
    // A "lang.def" in the net folder is never replaced by the copy.
    m_folders.WriteFile(QStringLiteral("install/lang.def.FR"), "1=Fran\xE7"
                                                               "ais\r\n");
    // A net lang.def now exists, so the French file is not copied and nothing is returned.
    EXPECT_EQ(TLanguageMaintainer::FirstRunLanguageCopy(QLocale(QLocale::French)), QString());
    EXPECT_EQ(Languages(QString(), true).Text(1), QStringLiteral("English"));
}

TEST_F(LanguageTest, AClientLanguageThatIsNoPlainCodeNeverNamesAFile)
{
    // The client language holds path characters, and "x" is written where such a name would lead.
    m_folders.WriteFile(QStringLiteral("install/locale.inf"), "[SETTINGS]\r\nCS_CLIENTLANGUAGE=/../x\r\n");
    m_folders.WriteFile(QStringLiteral("x"), "1=outside\r\n");
    // Korean falls back to the client language; as that is no plain code, nothing is copied and
    // the answer is empty.
    EXPECT_EQ(TLanguageMaintainer::FirstRunLanguageCopy(QLocale(QLocale::Korean)), QString());
}

namespace {

// Records each question, error, wait state and completed switch in log, in call order. It answers
// questions, the service-host check and the download from its flags, and keeps the language
// setting it is given.
struct TScriptedHost : TLanguageSwitchHost
{
    bool confirm = true;
    bool hosts = true;
    bool download = true;
    QStringList log;
    QString setting;
    bool Confirm(const QString &text) override
    {
        log << QStringLiteral("ask ") + text;
        return confirm;
    }
    void ShowError(const QString &text) override { log << QStringLiteral("error ") + text; }
    void ShowWait(bool visible) override
    {
        log << (visible ? QStringLiteral("wait") : QStringLiteral("done"));
    }
    bool EnsureServiceHosts() override { return hosts; }
    void SetLanguageSetting(const QString &code) override { setting = code; }
    bool DownloadLanguageFiles() override { return download; }
    void LanguageSwitched() override { log << QStringLiteral("switched"); }
};

} // namespace

TEST_F(LanguageTest, LanguageListAndSwitching)
{
    // As the logs below expect, 11002 is the question asked before a switch and 21355 the error
    // shown when it fails.
    InstallTexts("11002=Switch?\r\n21355=Failed\r\n50=Deutsch\r\n");
    // The list's values are decoded before their text references are resolved, so the
    // reference to text 50 is written "%2550".
    m_folders.WriteFile(QStringLiteral("data/net/langs.xml"),
                        "<DATA><LANGUAGES><LANG CODE=\"DE\" DESCR=\"%2550\"/>"
                        "<LANG><CODE>EN</CODE><DESCR>English+(UK)</DESCR></LANG><LANG DESCR=\"no code\"/>"
                        "</LANGUAGES></DATA>");
    TLanguageMaintainer maintainer;
    // The list takes CODE and DESCR as attributes or as child elements, and "+" decodes to a
    // space. The entry without CODE is left out, giving two names.
    EXPECT_EQ(maintainer.DisplayNames(),
              (QStringList{QStringLiteral("Deutsch"), QStringLiteral("English (UK)")}));
    EXPECT_EQ(maintainer.CurrentCode(), QStringLiteral("DE"));
    EXPECT_EQ(maintainer.CurrentIndex(), 0);

    TScriptedHost host;
    host.setting = QStringLiteral("DE");
    host.confirm = false;
    // A declined question ends the switch before anything else is shown or changed.
    EXPECT_FALSE(maintainer.SwitchLanguage(1, host));
    EXPECT_EQ(host.log, QStringList{QStringLiteral("ask Switch?")});

    host.confirm = true;
    host.download = false;
    host.log.clear();
    // A failed download shows the wait indicator, reports text 21355 and hides the indicator
    // again; index and setting stay as they were.
    EXPECT_FALSE(maintainer.SwitchLanguage(1, host));
    EXPECT_EQ(maintainer.CurrentIndex(), 0);
    EXPECT_EQ(host.setting, QStringLiteral("DE"));
    EXPECT_EQ(host.log, (QStringList{QStringLiteral("ask Switch?"), QStringLiteral("wait"),
                                     QStringLiteral("error Failed"), QStringLiteral("done")}));

    host.download = true;
    host.log.clear();
    // Written before the switch, so the texts read after it show "Switch now?".
    m_folders.WriteFile(QStringLiteral("data/net/lang.def"), "11002=Switch now?\r\n");
    EXPECT_TRUE(maintainer.SwitchLanguage(1, host));
    EXPECT_EQ(maintainer.CurrentCode(), QStringLiteral("EN"));
    EXPECT_EQ(host.setting, QStringLiteral("EN"));
    EXPECT_EQ(Languages().Text(11002), QStringLiteral("Switch now?"));
    EXPECT_TRUE(host.log.contains(QStringLiteral("switched")));
    EXPECT_EQ(host.log.last(), QStringLiteral("done"));
    // An index outside the two-entry list is refused.
    EXPECT_FALSE(maintainer.SwitchLanguage(7, host));
}

namespace {

// Placeholders a text is filled with: "$NAME" words, "%s"/"%d" tokens, text references.
QStringList PlaceholdersOf(const QString &text)
{
    QStringList found;
    static const QRegularExpression pattern(QStringLiteral("\\$[A-Za-z]+|%[sd]|%[0-9]+|%[A-Z]+%"));
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Sorting makes only which placeholders occur and how often count, not their order, which
    // translations may change.
    found.sort();
    return found;
}

std::map<int, QString> ShippedTexts(const QString &fileName)
{
    std::map<int, QString> texts;
    bool ok = false;
    for (const QString &line : LoadTextLines(SourcePath(QStringLiteral("data/install/") + fileName), &ok)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Every line must hold "=" after at least one character.
        EXPECT_GT(eq, 0) << line.toStdString();
        texts[line.left(eq).toInt()] = line.mid(eq + 1);
    }
    EXPECT_TRUE(ok) << fileName.toStdString();
    return texts;
}

} // namespace

TEST(ShippedLanguageFiles, EveryTextExistsInBothLanguagesWithTheSamePlaceholders)
{
    const std::map<int, QString> german = ShippedTexts(QStringLiteral("lang.def"));
    const std::map<int, QString> english = ShippedTexts(QStringLiteral("lang.def.EN"));
    // More than 300 texts must be read, so an empty or unreadable file cannot pass. Both files
    // need equally many texts and, checked below, the same numbers.
    ASSERT_GT(german.size(), 300u);
    ASSERT_EQ(german.size(), english.size());
    for (const auto &[number, text] : german) {
        ASSERT_TRUE(english.count(number)) << number;
        EXPECT_FALSE(text.trimmed().isEmpty()) << number;
        EXPECT_EQ(PlaceholdersOf(text), PlaceholdersOf(english.at(number))) << number;
    }
    // Captions the program's forms carry as built-in German texts stay the same.
    EXPECT_EQ(german.at(45), QStringLiteral("Bilder laden"));
    EXPECT_EQ(german.at(2222), QStringLiteral("Aktion: Kunden werben Kunden"));
    EXPECT_EQ(german.at(30008), QStringLiteral("variables Format"));
}

// Texts the program brings speak through language text numbers; a language file without them
// (a dealer's own) gets the built-in German text, the shipped files have every one.
TEST_F(LanguageTest, BuiltInTextsComeFromTheLanguageFileFirst)
{
    const int numbers[] = {TextOrderNameEmpty, TextOrderNameTaken, TextSaveCurrentOrderFirst,
                           TextProductDataNotLoaded};
    // The file holds only the text of TextOrderNameEmpty, so ProgramText finds that one there.
    // TextOrderNameTaken is missing and takes its built-in text.
    InstallTexts("24470=Name fehlt\r\n");
    ResetLanguages();
    EXPECT_EQ(ProgramText(TextOrderNameEmpty), QStringLiteral("Name fehlt"));
    EXPECT_EQ(ProgramText(TextOrderNameTaken), BuiltInText(TextOrderNameTaken));
    // Number 1 has no built-in text.
    EXPECT_TRUE(BuiltInText(1).isEmpty());
    for (const char *file : {"data/install/lang.def", "data/install/lang.def.EN"}) {
        // Built directly from a shipped file, apart from the manager that Languages() shares.
        const TLanguageManager shipped(QStringLiteral("CHECK"), SourcePath(QLatin1String(file)));
        for (int number : numbers) {
            EXPECT_FALSE(BuiltInText(number).isEmpty()) << number;
            EXPECT_FALSE(shipped.Text(number).isEmpty()) << file << " " << number;
        }
    }
}

// A 200 MB "lang.def" took 1.0 GB and 18 s. A language file above the size such files have is not
// read: the downloaded one gives way to the installation's.
TEST_F(LanguageTest, ALanguageFileAboveItsSizeIsNotRead)
{
    InstallTexts("1=install\r\n");
    // The net copy is its 7-byte first line plus LanguageFileBytes semicolons, just above the
    // limit. The new name builds a fresh manager, which skips the copy and reads the
    // installation's file.
    m_folders.WriteFile(QStringLiteral("data/net/lang.def"),
                        "1=net\r\n" + QByteArray(DealerFileLimits::LanguageFileBytes, ';'));
    EXPECT_EQ(Languages(QStringLiteral("big")).Text(1), QStringLiteral("install"));
}
