/*
 * Checks the order overview: the HTML confirmation page built row by row from order lines and
 * customer values, its eight-bit file form, and the service page produced through a price-check
 * callback. The fixture's text function returns each number in brackets, so the expected pages
 * show which text numbers the overview uses, and Today is fixed so the page does not change from
 * run to run. Lines added through AddLine carry a saved order name, which drives the group
 * headings.
 */
#include "order_support.h"

#include "order/UOrderInformations.h"
#include "order/UOrderOverview.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class Overview : public ::testing::Test, public TOrderTestBase
{
protected:
    Overview()
    {
        // Every line uses product 10, so each row shows the name Print and the category glossy.
        TFormatSpecification &print = AddProduct(QStringLiteral("10"), 10, 15);
        print.Name = QStringLiteral("Print");
        print.Category2 = QStringLiteral("glossy");
        // Brackets around the number let the tests match texts without a language file.
        m_env.Text = [](int number) { return QStringLiteral("[%1]").arg(number); };
        m_env.ShortDate = [](const QDate &date) { return date.toString(QStringLiteral("d.M.yy")); };
        m_env.Today = [] { return QDate(2026, 12, 24); };
    }

    // Adds one 3000 by 2000 picture as a new last line and tags it with a saved order name;
    // leaving the name empty means the line belongs to no saved order.
    TNodeStructure *AddLine(const QString &file, int copies, const QString &storedOrder = QString())
    {
        Order().AddPictures({Picture(file, 3000, 2000)}, QStringLiteral("10"), copies);
        TNodeStructure *line = Order().Line(Order().Count() - 1);
        line->StoredOrderName = storedOrder;
        return line;
    }

    // Customer values holding markup and an ampersand show whether the page escapes them.
    TOrderInformations Values()
    {
        TOrderInformations values{TOrderDocumentEnvironment{}};
        values.SetValue(QStringLiteral("CustName"), QStringLiteral("<script>alert(1)</script>"));
        values.SetValue(QStringLiteral("CustCity"), QStringLiteral("A & B"));
        values.SetValue(QStringLiteral("CustEmail"), QStringLiteral("x@example.org"));
        return values;
    }

    TOverviewEnvironment m_env;
};

} // namespace

TEST_F(Overview, ProfessionalPageLineByLine)
{
    m_env.Text = [](int number) {
        // %ORDERDATE% is replaced with the short form of Today.
        return number == 24455 ? QStringLiteral("Order of %ORDERDATE%") : QStringLiteral("[%1]").arg(number);
    };
    AddLine(QStringLiteral("pics/loose.jpg"), 2);
    AddLine(QStringLiteral("pics/a.jpg"), 1, QStringLiteral("Holiday"));
    TNodeStructure *orphan = AddLine(QStringLiteral("pics/gone.jpg"), 1, QStringLiteral("Other"));
    // Because the next kept line is again Holiday, dropping this line starts no second Holiday
    // heading.
    orphan->SetProduct(QStringLiteral("99")); // names no product: left out
    AddLine(QStringLiteral("pics/b.jpg"), 3, QStringLiteral("Holiday"));

    const TOrderOverview overview(m_env);
    // An order number is passed, but with both flags false it is not shown.
    const QStringList page =
        overview.ProfessionalPage(QStringLiteral("100042"), false, false, Values(), Order().ConstLines());
    const QStringList expected = {
        "<HTML>", "<HEAD>", "<TITLE>", "[24454]", "</TITLE>", "</HEAD>", "<BODY>", "Order of 24.12.26",
        // No order number before sending.
        "<P>", "[24457]", "<BR>", "<TABLE>",
        "<TR><TD>[24157]</TD><TD WIDTH=15></TD><TD>&lt;script&gt;alert(1)&lt;/script&gt;</TD></TR>",
        "<TR><TD>[24154]</TD><TD WIDTH=15></TD><TD>A &amp; B</TD></TR>",
        "<TR><TD>[9]</TD><TD WIDTH=15></TD><TD>x@example.org</TD></TR>", "</TABLE>", "<P><BR>",
        "<B>[24459]</B>", "<TABLE WIDTH=100%>", "<TR HEIGHT=20>", "<TD COLSPAN=6></TD>", "</TR>",
        // The first line has no saved order: no heading, no column headings.
        "<TR>", "<TD ALIGN=LEFT>loose.jpg</TD>", "<TD ALIGN=LEFT>Print</TD>", "<TD ALIGN=CENTER>glossy</TD>",
        "<TD ALIGN=CENTER>2</TD>", "</TR>", "<TR HEIGHT=20>", "<TD COLSPAN=5></TD>", "</TR>", "<TR>",
        "<TD COLSPAN=6><B>[24460]</B> Holiday</TD>", "</TR>", "<TR HEIGHT=10>", "<TD COLSPAN=6></TD>",
        "</TR>", "<TR>", "<TD><B>[24450]</B></TD>", "<TD><B>[24451]</B></TD>",
        "<TD ALIGN=CENTER><B>[24452]</B></TD>", "<TD ALIGN=CENTER><B>[24453]</B></TD>", "</TR>", "<TR>",
        "<TD ALIGN=LEFT>a.jpg</TD>", "<TD ALIGN=LEFT>Print</TD>", "<TD ALIGN=CENTER>glossy</TD>",
        "<TD ALIGN=CENTER>1</TD>", "</TR>",
        // The left-out line of "Other" opens no group; "Holiday" goes on.
        "<TR>", "<TD ALIGN=LEFT>b.jpg</TD>", "<TD ALIGN=LEFT>Print</TD>", "<TD ALIGN=CENTER>glossy</TD>",
        "<TD ALIGN=CENTER>3</TD>", "</TR>", "</TABLE>", "<P>"};
    EXPECT_EQ(page, expected);
}

TEST_F(Overview, OrderNumberOnlyWhenAsked)
{
    const TOrderOverview overview(m_env);
    // show decides whether the number line appears; after decides the title text.
    const struct
    {
        bool show;
        bool after;
        bool numberLine;
        const char *title;
    } cases[] = {
        {false, false, false, "[24454]"}, // confirmation before sending
        {true, true, true, "[24464]"},    // after sending
        {false, true, false, "[24464]"},  // after a CD order
    };
    for (const auto &c : cases) {
        const QStringList page =
            overview.ProfessionalPage(QStringLiteral("<7>"), c.show, c.after, Values(), {});
        EXPECT_EQ(page.at(3), QLatin1String(c.title));
        EXPECT_EQ(page.contains(QStringLiteral("[24456]")), c.numberLine) << c.show << c.after;
    }
    // The %s in the number text takes the order number, escaped; every other text is empty here.
    m_env.Text = [](int number) { return number == 24456 ? QStringLiteral("Order no. %s") : QString(); };
    const QStringList page =
        TOrderOverview(m_env).ProfessionalPage(QStringLiteral("<7>"), true, true, Values(), {});
    EXPECT_EQ(page.at(9), QStringLiteral("Order no. &lt;7&gt;"));
}

TEST_F(Overview, TwoHeadingsForOneSavedOrderSplitByAnother)
{
    // Headings follow runs of adjacent lines, so A, B, A gives two headings for A.
    AddLine(QStringLiteral("pics/1.jpg"), 1, QStringLiteral("A"));
    AddLine(QStringLiteral("pics/2.jpg"), 1, QStringLiteral("B"));
    AddLine(QStringLiteral("pics/3.jpg"), 1, QStringLiteral("A"));
    // Markup in a file name and in an order name checks escaping in both the row and the heading.
    AddLine(QStringLiteral("pics/<i>4&.jpg"), 1, QStringLiteral("A & <b>"));
    const QStringList page =
        TOrderOverview(m_env).ProfessionalPage(QString(), false, false, Values(), Order().ConstLines());
    EXPECT_EQ(page.count(QStringLiteral("<TD COLSPAN=6><B>[24460]</B> A</TD>")), 2);
    EXPECT_EQ(page.count(QStringLiteral("<TD COLSPAN=6><B>[24460]</B> B</TD>")), 1);
    EXPECT_EQ(page.count(QStringLiteral("<TD COLSPAN=6><B>[24460]</B> A &amp; &lt;b&gt;</TD>")), 1);
    EXPECT_TRUE(page.contains(QStringLiteral("<TD ALIGN=LEFT>&lt;i&gt;4&amp;.jpg</TD>")));
    // Each of the four groups gets its own column headings.
    EXPECT_EQ(page.count(QStringLiteral("<TD><B>[24450]</B></TD>")), 4);
}

TEST_F(Overview, PageFileIsEightBitWithReferencesForOtherCharacters)
{
    TOrderInformations values{TOrderDocumentEnvironment{}};
    values.SetValue(
        QStringLiteral("CustName"),
        QString::fromUtf8("M\xC3\xBCller \xE2\x82\xAC \xC5\x81\xC3\xB3" "d\xC5\xBA \xF0\x9F\x98\x80"));
    const QString path = Folders.Root() + QStringLiteral("/test.html");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // A longer older file shows that writing the page truncates it.
    old.write("an older page that is much longer than this one would ever be .............................");
    old.close();
    // Characters outside Windows-1252 are written as decimal character references.
    TOrderOverview(m_env).BuildProfessionalOverview(path, QString(), false, false, values, {});
    const QByteArray bytes = ReadFileBytes(path);
    // Windows-1252 holds ü and the euro sign; Ł, ź and the emoji become references.
    EXPECT_TRUE(bytes.contains("<TD>M\xFC"
                               "ller \x80 &#321;\xF3"
                               "d&#378; &#128512;</TD>"))
        << bytes.toStdString();
    // Page lines end with CR LF.
    EXPECT_TRUE(bytes.startsWith("<HTML>\r\n<HEAD>\r\n"));
    EXPECT_TRUE(bytes.endsWith("</TABLE>\r\n<P>\r\n"));
    EXPECT_FALSE(bytes.contains("older page"));
}

TEST_F(Overview, ServicePageThroughThePriceCheck)
{
    AddLine(QStringLiteral("pics/a.jpg"), 2);
    TOrderInformations values{TOrderDocumentEnvironment{}};
    values.SetValue(QStringLiteral("CustName"), QStringLiteral("A & B"));
    const QString page = Folders.Root() + QStringLiteral("/test.html");
    struct
    {
        // Keeps the arguments of the most recent callback call.
        QString manifest, tan, vendor, output;
        int type = -1;
    } call;
    // The stub records its arguments and writes an answer page to the output path.
    const TOverviewCalcRequest calc = [&](const QString &manifest, const QString &tan, int type,
                                          const QString &vendor, const QString &output) {
        call = {manifest, tan, vendor, output, type};
        QFile answer(output);
        ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
        answer.write("<html>service page</html>");
    };
    const TOrderOverview overview(m_env);
    for (const bool after : {false, true}) {
        overview.RequestServiceOverview(page, after, values, calc);
        // Type 4 is passed before sending and 41 after.
        EXPECT_EQ(call.type, after ? 41 : 4);
        EXPECT_EQ(call.tan, QString());
        EXPECT_EQ(call.vendor, QString());
        EXPECT_EQ(call.output, page);
        // The manifest is the order document as text, without the byte-order mark.
        EXPECT_TRUE(call.manifest.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
        // In the manifest, the ampersand in the name is escaped twice.
        EXPECT_TRUE(call.manifest.contains(QStringLiteral("Name=\"A &amp;amp; B\"")));
        EXPECT_EQ(ReadFileBytes(page), QByteArray("<html>service page</html>"));
    }
    // The manifest stays in the data folder's tmp directory, readable by neither group nor others.
    const QString manifestFile = Folders.DataFolder() + QStringLiteral("tmp/om.xml");
    ASSERT_TRUE(QFile::exists(manifestFile));
    EXPECT_EQ(QFile::permissions(manifestFile) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // A failed price check leaves no page, not even the earlier one.
    const TOverviewCalcRequest failing = [](const QString &, const QString &, int, const QString &,
                                            const QString &) { throw std::runtime_error("NQ4-Error: 1"); };
    // The callback's exception passes out of RequestServiceOverview.
    EXPECT_THROW(overview.RequestServiceOverview(page, true, values, failing), std::runtime_error);
    // The page left by the earlier successful calls is removed.
    EXPECT_FALSE(QFile::exists(page));
}
