/*
 * Tests the XML model and its parser. Text goes through TPXmlParser::ParseText or ParseFile into a
 * TPXmlDocument, whose nodes and attributes are found by slash-separated paths, and the same
 * parser class writes a document back with SaveDocument. The two helpers use non-fatal
 * expectations, so a failed parse or open is reported and the test then stops at its own ASSERT on
 * the result. The cases cover how paths match and fall back to later siblings, which of an
 * attribute or an element wins, how values are decoded, how text is read in each encoding, which
 * input is rejected, and how documents are saved in UTF-8 and UTF-16.
 */
#include "frame/PXmlModel.h"

#include "TestFolders.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Returns whatever TakeDocument yields even after a failed parse, so callers check the pointer
// with ASSERT_TRUE before using it.
std::unique_ptr<TPXmlDocument> Parse(const QByteArray &text)
{
    TPXmlParser parser;
    // The streamed error text is printed only when the expectation fails.
    EXPECT_TRUE(parser.ParseText(text)) << parser.ErrorText().toStdString();
    return parser.TakeDocument();
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    // A failed open is recorded but not fatal, and readAll then gives an empty array, which makes
    // the later content checks fail visibly.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(PXmlModel, PathTriesLaterSiblingsOfTheSameName)
{
    const auto doc = Parse("<DATA><ITEM id=\"1\"><A/></ITEM><item id=\"2\"><B v=\"x\">t</B></item></DATA>");
    ASSERT_TRUE(doc);
    // The first ITEM has only A, so the lookup moves on to the second sibling, spelled "item", and
    // finds B there with text "t". Name matching ignores case.
    EXPECT_EQ(doc->NodeAt(QStringLiteral("/DATA/ITEM/B"))->Value(), QStringLiteral("t"));
    EXPECT_EQ(doc->AttributeAt(QStringLiteral("/data/item/b/V"))->Value, QStringLiteral("x"));
    // "id" already resolves on the first ITEM, so its "1" is returned and the second item's "2" is
    // never reached.
    EXPECT_EQ(doc->AttributeAt(QStringLiteral("/DATA/ITEM/id"))->Value, QStringLiteral("1"));
    // No ITEM sibling has a C, so the whole path fails with nullptr instead of stopping at the
    // last element that matched.
    EXPECT_EQ(doc->NodeAt(QStringLiteral("/DATA/ITEM/C")), nullptr);
    // Document paths are absolute; a node's are relative, and an empty one is the node.
    EXPECT_EQ(doc->NodeAt(QStringLiteral("DATA")), nullptr);
    const TPXmlNode *data = doc->NodeAt(QStringLiteral("/DATA"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->NodeAt(QString()), data);
    // Both "ITEM" and "item" are counted, so Children matches names without regard to case.
    EXPECT_EQ(data->Children(QStringLiteral("item")).size(), 2);
    // A relative path may end in an attribute name, here "v" below B.
    EXPECT_EQ(data->GetValue(QStringLiteral("ITEM/B/v")), QStringLiteral("x"));
}

TEST(PXmlModel, AttributeComesBeforeElementAndOnlyGetValueDecodes)
{
    const auto doc =
        Parse("<DATA><S VALUE=\"attr\"><VALUE>elem</VALUE></S><T><VALUE>a+b%41</VALUE></T></DATA>");
    ASSERT_TRUE(doc);
    QString text = QStringLiteral("unchanged");
    // S has both an attribute and a child element named VALUE, and the attribute is taken.
    EXPECT_TRUE(doc->ValueAt(QStringLiteral("/DATA/S/VALUE"), text));
    EXPECT_EQ(text, QStringLiteral("attr"));
    EXPECT_EQ(doc->Root()->GetValue(QStringLiteral("DATA/S/VALUE")), QStringLiteral("attr"));
    EXPECT_TRUE(doc->ValueAt(QStringLiteral("/DATA/T/VALUE"), text));
    // ValueAt hands back the stored text as it is, with no decoding.
    EXPECT_EQ(text, QStringLiteral("a+b%41"));
    // GetValue decodes the text: '+' becomes a blank and "%41" becomes 'A'.
    EXPECT_EQ(doc->Root()->GetValue(QStringLiteral("DATA/T/VALUE")), QStringLiteral("a bA"));
    text = QStringLiteral("unchanged");
    // A path that finds nothing returns false and leaves the output string as it was.
    EXPECT_FALSE(doc->ValueAt(QStringLiteral("/DATA/X"), text));
    EXPECT_EQ(text, QStringLiteral("unchanged"));
    EXPECT_EQ(doc->Root()->GetValue(QStringLiteral("DATA/X")), QString());
}

// The cases check malformed escapes near the end of the input. An escape that is not two hex
// digits is dropped together with up to two following characters. In "100%%41", '%' then "%4" is
// dropped as one bad escape and the remaining "1" gives "1001". "%00" is dropped too, and "%2B"
// yields '+', not a blank.
TEST(PXmlModel, DecodingNeverReadsPastTheEnd)
{
    const struct
    {
        const char *in;
        const char *out;
    } cases[] = {
        {"a+b%41", "a bA"}, {"%e4%C4", "\xC3\xA4\xC3\x84"},
        {"x%00y", "xy"},    {"x%G1y", "xy"},
        {"x%4", "x"},       {"x%", "x"},
        {"%", ""},          {"100%%41", "1001"},
        {"%2B", "+"},
    };
    // The input is repeated in the failure message so the failing case can be identified.
    for (const auto &c : cases)
        EXPECT_EQ(DecodeValue(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(PXmlModel, AttributesLoseLineBreaksAndLeaveTheCodePageTextKeepsThem)
{
    const auto doc =
        Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<DATA a=\"one&#10;two&#9;three\" b=\"\xC5\x81\xC3\xB6\">line1\nline2 \xC5\x81</DATA>");
    ASSERT_TRUE(doc);
    const TPXmlNode *data = doc->NodeAt(QStringLiteral("/DATA"));
    // The character references for line feed and tab are removed from the attribute value and not
    // turned into blanks.
    EXPECT_EQ(data->Attribute(QStringLiteral("a"))->Value, QStringLiteral("onetwothree"));
    // In the attribute, U+0141 becomes '?' while U+00F6 is kept. In the element text below, U+0141
    // and the line break survive.
    EXPECT_EQ(data->Attribute(QStringLiteral("b"))->Value, QStringLiteral("?\u00f6"));
    EXPECT_EQ(data->Value(), QStringLiteral("line1\nline2 \u0141"));
    // The declaration is the root's first child, a processing instruction.
    ASSERT_EQ(doc->Root()->ChildNodes().size(), 2u);
    EXPECT_EQ(doc->Root()->ChildNodes()[0]->Kind(), int(TPXmlNode::ProcessingInstruction));
}

TEST(PXmlModel, LastTextChildWinsAndCommentsAndCdataAreIgnored)
{
    // A's text is "first", a comment, "second" and a CDATA section. DATA's last text is the "\n"
    // after <B/>.
    const auto doc = Parse("<DATA>\n  <A>first<!-- c -->second<![CDATA[cdata]]></A>\n  <B/>\n</DATA>");
    ASSERT_TRUE(doc);
    // Of A's text pieces, the last plain one wins and the CDATA after it is not taken.
    EXPECT_EQ(doc->NodeAt(QStringLiteral("/DATA/A"))->Value(), QStringLiteral("second"));
    // Text that is only whitespace is kept, so DATA's value is its final "\n" and not the text
    // before it.
    EXPECT_EQ(doc->NodeAt(QStringLiteral("/DATA"))->Value(), QStringLiteral("\n"));
    // Text, comments and CDATA are not stored as child nodes.
    EXPECT_EQ(doc->NodeAt(QStringLiteral("/DATA/A"))->ChildNodes().size(), 0u);
}

// Without a declaration, the bytes E4 80 read as Windows-1252 give U+00E4 and U+20AC. A UTF-8
// byte-order mark or declaration makes C3 A4 one character. The UTF-16LE case needs its explicit
// length of 20 because it holds NUL bytes.
TEST(PXmlModel, EightBitTextFollowsItsDeclarationOrFallsBackToWindows1252)
{
    const struct
    {
        QByteArray in;
        QString value;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><D>\xE4</D>", QStringLiteral("\u00e4")},
        {"<D>\xE4\x80</D>", QStringLiteral("\u00e4\u20ac")},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><D>\xC3\xA4</D>", QStringLiteral("\u00e4")},
        {"\xEF\xBB\xBF<D>\xC3\xA4</D>", QStringLiteral("\u00e4")},
        {QByteArray("\xFF\xFE<\0D\0>\0\xE4\0<\0/\0D\0>\0", 20), QStringLiteral("\u00e4")},
    };
    for (const auto &c : cases) {
        const auto doc = Parse(c.in);
        // Inputs are printed as hex because some are binary.
        ASSERT_TRUE(doc) << c.in.toHex().toStdString();
        EXPECT_EQ(doc->NodeAt(QStringLiteral("/D"))->Value(), c.value) << c.in.toHex().toStdString();
    }
}

TEST(PXmlModel, HostileOrBrokenTextIsAParseFailure)
{
    QByteArray deep;
    // 200000 start tags that are never closed, far above MaxDepth.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    // This text is balanced and well formed, so only its depth of MaxDepth + 5 can make it fail.
    QByteArray deepClosed = QByteArray("<a>").repeated(TPXmlParser::MaxDepth + 5) +
                            QByteArray("</a>").repeated(TPXmlParser::MaxDepth + 5);
    // The remaining cases are a DOCTYPE with nested internal entities, an external SYSTEM entity,
    // truncated text, a mismatched end tag, empty input, plain text, and an element holding a NUL
    // byte whose length is given explicitly so the NUL stays in.
    const QByteArray cases[] = {
        deep,
        deepClosed,
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;\">]>"
        "<lolz>&lol2;</lolz>",
        "<!DOCTYPE x SYSTEM \"file:///etc/passwd\"><x>&xxe;</x>",
        "<DATA><A>trunc",
        "<DATA><A></B></DATA>",
        "",
        "no xml at all",
        QByteArray("<D>\0</D>", 8),
    };
    for (const QByteArray &text : cases) {
        TPXmlParser parser;
        EXPECT_FALSE(parser.ParseText(text)) << text.left(60).toStdString();
        // A failed parse keeps no document, partial or otherwise.
        EXPECT_EQ(parser.Document(), nullptr);
        EXPECT_FALSE(parser.ErrorText().isEmpty());
    }
    // Nesting just inside the limit is fine.
    TPXmlParser parser;
    // Exactly MaxDepth levels are accepted, so the limit itself is allowed.
    EXPECT_TRUE(parser.ParseText(QByteArray("<a>").repeated(TPXmlParser::MaxDepth) +
                                 QByteArray("</a>").repeated(TPXmlParser::MaxDepth)));
}

TEST(PXmlModel, AFailedParseDropsThePreviousModel)
{
    TPXmlParser parser;
    ASSERT_TRUE(parser.ParseText(QByteArray("<A/>")));
    ASSERT_NE(parser.Document(), nullptr);
    // The second parse fails on an unclosed element, and the document from the first parse must
    // not remain reachable.
    EXPECT_FALSE(parser.ParseText(QByteArray("<A>")));
    EXPECT_EQ(parser.Document(), nullptr);
    EXPECT_FALSE(parser.ParseFile(QStringLiteral("/nonexistent/file.xml")));
}

TEST(PXmlModel, SavesUtf8WithCrLfAndUtf16WithBomAndReadsBack)
{
    TTestFolders folders;
    TPXmlDocument doc;
    // CreateRoot gives the node that holds the top-level nodes, and DATA is added below it.
    TPXmlNode *data = doc.CreateRoot()->AddChild(QStringLiteral("DATA"));
    data->AddAttribute(QStringLiteral("name"), QStringLiteral("A & \"B\" <\u0141>"));
    TPXmlNode *text = data->AddChild(QStringLiteral("TEXT"), QStringLiteral("line1\nline2 & <x>"));
    text->AddChild(QStringLiteral("SUB"), QStringLiteral("s"));
    // An "xml" processing instruction is added after DATA, and the file checks below expect
    // exactly one declaration, at the start.
    doc.Root()->AddChild(std::make_unique<TPXmlNode>(QStringLiteral("xml"), QStringLiteral("version=\"1.0\""),
                                                     TPXmlNode::ProcessingInstruction));
    doc.Root()->AddChild(std::make_unique<TPXmlNode>(QStringLiteral("note"), QStringLiteral("kept"),
                                                     TPXmlNode::ProcessingInstruction));

    TPXmlParser writer;
    const QString utf8Path = folders.DataFolder() + QStringLiteral("out8.xml");
    const QString utf16Path = folders.DataFolder() + QStringLiteral("out16.xml");
    ASSERT_TRUE(writer.SaveDocument(doc, utf8Path, false)) << writer.ErrorText().toStdString();
    ASSERT_TRUE(writer.SaveDocument(doc, utf16Path, true));

    const QByteArray utf8 = ReadAll(utf8Path);
    EXPECT_TRUE(utf8.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATA")) << utf8.toStdString();
    // Child elements are written before the node's own text, LF is written as CR LF, and '&', '<'
    // and '>' are escaped.
    EXPECT_TRUE(utf8.contains("<TEXT><SUB>s</SUB>line1\r\nline2 &amp; &lt;x&gt;</TEXT>"))
        << utf8.toStdString();
    EXPECT_TRUE(utf8.contains("<?note kept?>"));
    // The declaration appears once, so the added "xml" instruction is not written again where it
    // stands, while "note" is written.
    EXPECT_EQ(utf8.count("<?xml"), 1);
    // No doubled line feeds, so no blank lines are written.
    EXPECT_FALSE(utf8.contains("\n\n"));

    const QByteArray utf16 = ReadAll(utf16Path);
    // The UTF-16 file starts with the FF FE byte-order mark followed by the little-endian
    // declaration.
    ASSERT_TRUE(utf16.startsWith("\xFF\xFE<\0?\0x\0m\0l\0"));
    // The explicit length of 12 keeps the NUL bytes of the little-endian "UTF-16".
    EXPECT_TRUE(utf16.contains(QByteArray("U\0T\0F\0-\0"
                                          "1\0"
                                          "6\0",
                                          12)));

    for (const QString &path : {utf8Path, utf16Path}) {
        TPXmlParser reader;
        ASSERT_TRUE(reader.ParseFile(path)) << reader.ErrorText().toStdString();
        const TPXmlDocument *back = reader.Document();
        // After reading back, U+0141 in the attribute is '?', as with attribute reading above. The
        // quotes, '&' and '<' come back unescaped.
        EXPECT_EQ(back->AttributeAt(QStringLiteral("/DATA/name"))->Value, QStringLiteral("A & \"B\" <?>"));
        // The CR LF in the file is read back as the single "\n" that was saved.
        EXPECT_EQ(back->NodeAt(QStringLiteral("/DATA/TEXT"))->Value(), QStringLiteral("line1\nline2 & <x>"));
        EXPECT_EQ(back->NodeAt(QStringLiteral("/DATA/TEXT/SUB"))->Value(), QStringLiteral("s"));
    }
}

TEST(PXmlModel, SavingRefusesNamesThatAreNoXmlNames)
{
    TTestFolders folders;
    TPXmlDocument doc;
    // The blank makes "bad name" an invalid XML element name.
    doc.CreateRoot()->AddChild(QStringLiteral("bad name"));
    TPXmlParser writer;
    EXPECT_FALSE(writer.SaveDocument(doc, folders.DataFolder() + QStringLiteral("x.xml"), false));
    // SaveTo is called on a parser that has parsed nothing and is expected to fail as well.
    EXPECT_FALSE(writer.SaveTo(folders.DataFolder() + QStringLiteral("y.xml"), false));
}

TEST(PXmlModel, SetValueChangesOnlyAnExistingNode)
{
    const auto doc = Parse("<DATA><A>1</A></DATA>");
    TPXmlNode *data = doc->NodeAt(QStringLiteral("/DATA"));
    // A exists, so its text changes from "1" to "2".
    data->SetValue(QStringLiteral("A"), QStringLiteral("2"));
    // B does not exist, and SetValue must not create it.
    data->SetValue(QStringLiteral("B"), QStringLiteral("3"));
    // The lookup with lower-case "a" finds A, so GetValue matches names without regard to case.
    EXPECT_EQ(data->GetValue(QStringLiteral("a")), QStringLiteral("2"));
    EXPECT_EQ(data->FirstChild(QStringLiteral("B")), nullptr);
}
