// The parts of the service protocol that need no server: documents, escaping, the query,
// answers, zipped answers and the host list.

#include "ServiceTest_support.h"

#include "frame/PXmlModel.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "service/UServiceIdentity.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Checks the parts of the service protocol that work without a server, mostly by tables of inputs
// and expected outputs. It covers XML escaping and percent encoding of values, the line and node
// documents that TNQ4Manager builds with their CLIENT block, removal of request files left by a
// killed run, and the query string built from the client info. It also covers the status code read
// from answers, taking the first entry out of a zipped answer under size limits, and the host list
// that TSSLManager loads. Tests that read configuration first create a TServiceTestEnvironment, so
// NQ4Manager() and the temporary folder see the settings given to it.
TEST(NQ4Documents, EscapingAndPercentEncoding)
{
    // Each row gives one input with its expected XML form and its expected percent form. The rows
    // cover a value both leave alone, all five XML entities, an entity that must be escaped a
    // second time, reserved URL characters, and a non-ASCII letter. That letter percent-encodes to
    // the single byte %FC, not to a two-byte UTF-8 sequence. Apostrophe, quote, comma and @ stay
    // as they are in the percent form.
    const struct
    {
        QString in, xml, percent;
    } cases[] = {
        {QStringLiteral("plain-value_1.jpg"), QStringLiteral("plain-value_1.jpg"),
         QStringLiteral("plain-value_1.jpg")},
        {QStringLiteral("A & B's <\"x\">"), QStringLiteral("A &amp; B&apos;s &lt;&quot;x&quot;&gt;"),
         QStringLiteral("A%20%26%20B's%20%3C\"x\"%3E")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;"), QStringLiteral("%26amp;")},
        {QStringLiteral("a+b#c%d*e,f"), QStringLiteral("a+b#c%d*e,f"), QStringLiteral("a%2Bb%23c%25d%2Ae,f")},
        {QString::fromUtf8("M\xC3\xBCller@x.de"), QString::fromUtf8("M\xC3\xBCller@x.de"),
         QStringLiteral("M%FCller@x.de")},
    };
    for (const auto &c : cases) {
        // Streaming the input into the failure message makes a failing row name itself.
        EXPECT_EQ(XmlEscape(c.in), c.xml) << c.in.toStdString();
        EXPECT_EQ(PercentEncode(c.in), c.percent) << c.in.toStdString();
    }
}

TEST(NQ4Documents, LineDocumentAndClientBlock)
{
    TServiceTestEnvironment env({QStringLiteral("VENDORID=V<1>"), QStringLiteral("CLIENTTYPE=-1"),
                                 QStringLiteral("CS_CLIENTLANGUAGE=EN"), QStringLiteral("SID=Shop:4.3.2.1")});
    TNQ4Manager &m = NQ4Manager();
    // The TARGET line is copied into DATA as given, and the CLIENT block is appended after it. The
    // VENDORID value comes out entity-escaped, VERSION is the part of SID after the colon,
    // CURRENCY is empty because no currency is configured, and every line ends in CRLF.
    const QString text = m.LineDocument({QStringLiteral("<TARGET>home</TARGET>")});
    const QString expected =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATA>\r\n"
                       "<TARGET>home</TARGET>\r\n<CLIENT>\r\n<VENDORID>V&lt;1&gt;</VENDORID>\r\n"
                       "<VERSION>4.3.2.1</VERSION>\r\n<ENGINE>%1</ENGINE>\r\n"
                       "<CLIENTTYPE>-1</CLIENTTYPE>\r\n<LANG>EN</LANG>\r\n"
                       "<CURRENCY></CURRENCY>\r\n</CLIENT>\r\n</DATA>\r\n")
            .arg(ProgramVersion());
    EXPECT_EQ(text, expected);
    // The document carries the configured -1 unchanged, while ClientInfo reports 1 for the same
    // setting.
    EXPECT_EQ(m.ClientInfo().ClientType(), 1);
    // With false the CLIENT block is left out, so an empty line list gives only the declaration
    // and an empty DATA element.
    EXPECT_EQ(m.LineDocument({}, false),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATA>\r\n</DATA>\r\n"));

    EXPECT_EQ(RequestVersion(QStringLiteral("Shop:4.3.2.1")), QStringLiteral("4.3.2.1"));
    EXPECT_EQ(RequestVersion(QStringLiteral("7.1")), QStringLiteral("7.1.0.0"));
    EXPECT_EQ(RequestVersion(QString()), ProgramVersion());
    EXPECT_EQ(ProgramVersion().count(QLatin1Char('.')), 3);
}

TEST(NQ4Documents, NodeDocumentEscapesOnceAndLeavesNoFiles)
{
    TServiceTestEnvironment env({QStringLiteral("VENDORID=4711")});
    TPXmlDocument document;
    TPXmlNode *data = document.CreateRoot()->AddChild(QStringLiteral("DATA"));
    // The value holds raw &, ' and <, so the checks below can tell single escaping from double:
    // "&amp;" must appear and "&amp;amp;" must not.
    data->AddChild(QStringLiteral("NAME"), QStringLiteral("Smith & O'Brien <Ltd>"));
    const QString text = NQ4Manager().NodeDocument(document);

    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
    EXPECT_TRUE(text.contains(QStringLiteral("Smith &amp; O")));
    EXPECT_FALSE(text.contains(QStringLiteral("&amp;amp;")));
    TPXmlParser parser;
    // Parsing the text back proves the escaping round-trips to the original value. It also shows
    // that NodeDocument appends the CLIENT block as the last child of DATA.
    ASSERT_TRUE(parser.ParseText(text));
    QString value;
    parser.Document()->ValueAt(QStringLiteral("/DATA/NAME"), value);
    EXPECT_EQ(value, QStringLiteral("Smith & O'Brien <Ltd>"));
    parser.Document()->ValueAt(QStringLiteral("/DATA/CLIENT/VENDORID"), value);
    EXPECT_EQ(value, QStringLiteral("4711"));
    EXPECT_EQ(parser.Document()->Root()->FirstChild(QStringLiteral("DATA"))->ChildNodes().back()->Name(),
              QStringLiteral("CLIENT"));
    // Building the document must not leave the request files behind in the temporary folder.
    EXPECT_FALSE(QFile::exists(env.TempFolder() + QStringLiteral("nq4-2.xml")));
    EXPECT_FALSE(QFile::exists(env.TempFolder() + QStringLiteral("nq4.xml")));
    // The temporary folder is the user's alone.
    EXPECT_EQ(QFile::permissions(env.TempFolder()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

// A run killed during a payment request leaves "trans.xml" with the card data behind; the next
// start removes it (and only the request files).
TEST(NQ4Documents, RequestFilesOfAKilledRunAreRemovedAtStart)
{
    TServiceTestEnvironment env({QStringLiteral("VENDORID=4711")});
    QDir().mkpath(env.TempFolder());
    // Every file, keep.txt included, gets the same card-like content, so only the file name
    // decides what RemoveRequestLeftovers deletes.
    for (const char *name : {"trans.xml", "nq4.xml", "nq4-2.xml", "om.xml", "keep.txt"}) {
        QFile file(env.TempFolder() + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<CARD><NUMBER>4111111111111111</NUMBER></CARD>");
    }
    RemoveRequestLeftovers();
    for (const char *name : {"trans.xml", "nq4.xml", "nq4-2.xml", "om.xml"})
        EXPECT_FALSE(QFile::exists(env.TempFolder() + QLatin1String(name))) << name;
    // A file whose name is not one of the request files survives.
    EXPECT_TRUE(QFile::exists(env.TempFolder() + QStringLiteral("keep.txt")));
}

TEST(NQ4Documents, ServiceQuery)
{
    // With these settings the query shows several mappings. COOPID=-1 is sent as coopid=1,
    // LABID=-1 as labid=730, lang is DE with no language configured, and the blank in the vendor
    // id and in VERSION2 becomes %20.
    TServiceTestEnvironment env({QStringLiteral("VENDORID=V 1"), QStringLiteral("COOPID=-1"),
                                 QStringLiteral("LABID=-1"), QStringLiteral("CLIENTTYPE=3"),
                                 QStringLiteral("GID=12"), QStringLiteral("VERSION2=2.0 beta")});
    TNQ4ClientInfo info = NQ4Manager().ClientInfo();
    EXPECT_EQ(
        BuildServiceQuery(),
        QStringLiteral("vendorid=V%201&coopid=1&clienttype=3&labid=730&gid=12&lang=DE&ver2=2.0%20beta"));
    // The email is added through SetClientInfoSource with a changed copy of the info. In the
    // query, + and & are percent-encoded while @ is kept, and email sits between lang and ver2.
    info.CustomerEMail = QStringLiteral("a+b&c@x.de");
    NQ4Manager().SetClientInfoSource([info] { return info; });
    EXPECT_EQ(BuildServiceQuery(),
              QStringLiteral("vendorid=V%201&coopid=1&clienttype=3&labid=730&gid=12&lang=DE"
                             "&email=a%2Bb%26c@x.de&ver2=2.0%20beta"));
}

TEST(NQ4Documents, StatusOfAnswers)
{
    // Each row pairs a raw answer with the status StatusOf must find. Blanks around the code are
    // trimmed, and an empty or missing CODE, a non-number, truncated XML, a non-XML page or an
    // empty answer all give 99999.
    const struct
    {
        QByteArray answer;
        int status;
    } cases[] = {
        {"<DATA><STATUS><CODE>0</CODE></STATUS></DATA>", 0},
        {"<?xml version=\"1.0\"?>\r\n<DATA><STATUS><CODE> 12002 </CODE></STATUS></DATA>", 12002},
        {"<DATA><STATUS><CODE></CODE></STATUS></DATA>", 99999},
        {"<DATA><STATUS/></DATA>", 99999},
        {"<DATA><STATUS><CODE>zero</CODE></STATUS></DATA>", 99999},
        {"<DATA><STATUS><CODE>0</CODE>", 99999},
        {"<html>Service Unavailable</html>", 99999},
        {"", 99999},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TNQ4Manager::StatusOf(c.answer), c.status) << c.answer.constData();
}

TEST(NQ4Documents, ZippedAnswers)
{
    TServiceTestEnvironment env;
    const QByteArray xml = "<DATA><STATUS><CODE>0</CODE></STATUS></DATA>";
    // Writes the bytes to z.zip in the test folders and returns the path, so each case overwrites
    // the previous archive.
    const auto write = [&](const QByteArray &zip) {
        return env.Folders().WriteFile(QStringLiteral("z.zip"), zip);
    };
    const TZipLimits limits;

    // The archive holds two entries locked with the password 4711; FirstZipEntry must return
    // a.xml, the first one. A wrong password or no password throws.
    const QString locked = write(MakeZip({{QStringLiteral("a.xml"), xml}, {QStringLiteral("b.xml"), "other"}},
                                         QStringLiteral("4711")));
    EXPECT_EQ(TNQ4Manager::FirstZipEntry(locked, QStringLiteral("4711"), limits), xml);
    EXPECT_THROW(TNQ4Manager::FirstZipEntry(locked, QStringLiteral("4712"), limits), std::runtime_error);
    EXPECT_THROW(TNQ4Manager::FirstZipEntry(locked, QString(), limits), std::runtime_error);

    const QString open = write(MakeZip({{QStringLiteral("a.xml"), xml}}));
    EXPECT_EQ(TNQ4Manager::FirstZipEntry(open, QString(), limits), xml);

    // 20 MB of zeros pack to a few kilobytes: refused before it is unpacked.
    const QString bomb = write(MakeZip({{QStringLiteral("a.xml"), QByteArray(20 << 20, '\0')}}));
    EXPECT_THROW(TNQ4Manager::FirstZipEntry(bomb, QString(), limits), std::runtime_error);
    TZipLimits small;
    // The 44-byte XML entry is larger than this 10-byte limit, so even the open archive is
    // refused.
    small.MaxEntrySize = 10;
    EXPECT_THROW(TNQ4Manager::FirstZipEntry(open, QString(), small), std::runtime_error);

    // A file that is not a zip archive at all, and a path that does not exist, both end in
    // std::runtime_error rather than in an empty result.
    EXPECT_THROW(TNQ4Manager::FirstZipEntry(write("<DATA/>"), QString(), limits), std::runtime_error);
    EXPECT_THROW(
        TNQ4Manager::FirstZipEntry(env.Folders().Root() + QStringLiteral("/none.zip"), QString(), limits),
        std::runtime_error);
}

TEST(NQ4Documents, HostList)
{
    TServiceTestEnvironment env;
    // Hosts 7 and 9 to 12 each test one rule. The URL of host 7 is escaped twice and must come out
    // as a single "&". Host 8 has no URL, host 9 has a priority that is not a number, and hosts 10
    // and 11 use plain http. Host 12 percent-encodes its priority and id, which must read as 5 and
    // 12, and host 13 has "1+2" as its id.
    const QString answer = QStringLiteral(
        "<DATA><STATUS><CODE>0</CODE></STATUS><HOSTS>"
        "<HOST><URL>https://a.example/a&amp;amp;b/</URL><PRIORITY>1</PRIORITY><ID>7</ID></HOST>"
        "<HOST><PRIORITY>2</PRIORITY><ID>8</ID></HOST>"
        "<HOST><URL>https://b.example/</URL><PRIORITY>high</PRIORITY><ID>9</ID></HOST>"
        "<HOST><URL>http://c.example/</URL><PRIORITY>3</PRIORITY><ID>10</ID></HOST>"
        "<HOST><URL>http://127.0.0.1:8080</URL><PRIORITY>4</PRIORITY><ID>11</ID></HOST>"
        "<HOST><URL>https://d.example</URL><PRIORITY>%35</PRIORITY><ID>1%32</ID></HOST>"
        "<HOST><URL>https://e.example/</URL><PRIORITY>6</PRIORITY><ID>1+2</ID></HOST>"
        "</HOSTS></DATA>");
    const auto urls = [](const TSSLManager &m) {
        QStringList list;
        for (const TSSLHost &h : m.Hosts())
            list.append(h.URL);
        return list;
    };
    TSSLManager hosts;
    // No URL, a priority or id that is no number ("1+2" is "1 2"), and plain http drop
    // that host only; entities in the URL are undone once more.
    ASSERT_TRUE(hosts.Load(answer, QStringLiteral("https://order.example/")));
    // Only hosts 7 and 12 remain, in their priority order, and the URL of host 12 gains a trailing
    // slash.
    EXPECT_EQ(urls(hosts),
              (QStringList{QStringLiteral("https://a.example/a&b/"), QStringLiteral("https://d.example/")}));
    EXPECT_EQ(hosts.Hosts().at(1).PRIORITY, 5);
    EXPECT_EQ(hosts.Hosts().at(1).Key, QStringLiteral("5"));
    EXPECT_EQ(hosts.Hosts().at(1).ID, 12);

    // Plain http on loopback only when the data centre itself is plain http on loopback.
    ASSERT_TRUE(hosts.Load(answer, QStringLiteral("http://127.0.0.1:9/")));
    const QStringList local = urls(hosts);
    ASSERT_EQ(local.size(), 3);
    EXPECT_EQ(local.at(1), QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_EQ(hosts.CurrentHost(), local.at(0));
    // NextHost walks the list in order and wraps from the last host back to the first.
    EXPECT_EQ(hosts.NextHost(), local.at(1));
    EXPECT_EQ(hosts.NextHost(), local.at(2));
    EXPECT_EQ(hosts.NextHost(), local.at(0));

    // An answer without HOSTS makes Load return false and leaves the list empty, so CurrentHost is
    // an empty string.
    EXPECT_FALSE(hosts.Load(QStringLiteral("<DATA><STATUS><CODE>0</CODE></STATUS></DATA>"), QString()));
    EXPECT_TRUE(hosts.IsEmpty());
    EXPECT_TRUE(hosts.CurrentHost().isEmpty());
}
