/*
 * Checks how TProductLineManager handles product lines and their contingents. It reads a server
 * answer into lines, merges later answers into the lines it already holds, and picks a current
 * line through an IProductLineUi. In contingent mode it also limits the catalogue and checks
 * ordered products through a callback the caller supplies. Each test builds its own manager. The
 * mode and the current line are set before Install, LoadProductList or CheckContingents are
 * called. Text turns a text number into "text N", so every text the manager looks up can be
 * compared literally.
 */
#include "TestFolders.h"

#include "catalogue/UFormatSpecification.h"
#include "order/UContingent.h"

#include <gtest/gtest.h>

namespace {

// Two lines: 1 "Schule" with contingents for products 11 (3 free) and 12 (used up, with an address to
// extend it), 2 "Verein" whose only contingent is used up. A line without number and a contingent
// without product are skipped.
const QString kAnswer = QStringLiteral(
    "<DATA><STATUS><CODE>0</CODE></STATUS><ProductLines>"
    "<ProductLine><ID>1</ID><Name>26001</Name><Description></Description><ContingentList>"
    "<Contingent><ID>501</ID><Release>2</Release><Available>100</Available><Product>11</Product>"
    "<Customer><Free>3</Free></Customer><ExpiredUrl></ExpiredUrl></Contingent>"
    "<Contingent><ID>502</ID><Available>100</Available><Product>12</Product><Customer><Free>0</Free></Customer>"
    "<ExpiredUrl>https%3A%2F%2Fshop.example%2Fmehr?a=1+2</ExpiredUrl></Contingent>"
    "<Contingent><ID>503</ID><Available>5</Available><Customer><Free>5</Free></Customer></Contingent>"
    "</ContingentList></ProductLine>"
    "<ProductLine><ID>2</ID><Name>Verein</Name><Description>26002</Description><ContingentList>"
    "<Contingent><ID>601</ID><Available>10</Available><Product>13</Product><Customer><Free>0</Free></Customer>"
    "<ExpiredUrl>https://verein.example/</ExpiredUrl></Contingent></ContingentList></ProductLine>"
    "<ProductLine><Name>ohne Nummer</Name></ProductLine>"
    "</ProductLines></DATA>");

// Turns a number into "text N". A line whose Name or Description is a number comes back through
// it, so Name 26001 becomes "text 26001", while a plain name such as "Club" is kept as it is.
QString Text(int number)
{
    return QStringLiteral("text %1").arg(number);
}

// Records every message, question and opened address in call order. AskYesNo returns the public
// flag yes, which a test sets before each call to script the reply.
class ScriptedUi : public IProductLineUi
{
public:
    void ShowMessage(const QString &text) override { messages.append(text); }
    bool AskYesNo(const QString &text) override
    {
        questions.append(text);
        return yes;
    }
    void OpenAddress(const QString &url) override { opened.append(url); }
    QStringList messages, questions, opened;
    bool yes = true;
};

TEST(ProductLines, AnswerIsReadAndMergedIntoTheLines)
{
    TProductLineManager lines;
    int notified = 0;
    lines.AddObserver([&] { ++notified; });
    // The return value counts the lines that were taken. The third ProductLine has no ID and is
    // left out, so 2 of the 3 elements count.
    ASSERT_EQ(lines.LoadProductLinesFromAnswer(kAnswer, Text), 2);
    ASSERT_EQ(lines.Lines().size(), 2);
    const TProductLineDefinition *school = lines.FindLine(1);
    ASSERT_NE(school, nullptr);
    EXPECT_EQ(school->Name, QStringLiteral("text 26001"));
    EXPECT_TRUE(school->Description.isEmpty());
    EXPECT_EQ(school->Contingents.Items().size(), 2); // the one without product is dropped
    const TContingent *c = school->Contingents.ForProduct(11);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ID, 501);
    EXPECT_EQ(c->Release, 2);
    EXPECT_EQ(c->Available, 100);
    EXPECT_EQ(c->Free, 3);
    // The stored expired address comes back decoded: escaped characters are restored and '+' reads
    // as a space.
    EXPECT_EQ(lines.ExpiredAddress(1), QStringLiteral("https://shop.example/mehr?a=1 2"));
    EXPECT_EQ(lines.FindLine(2)->Description, QStringLiteral("text 26002"));
    // At least one notification is expected; how many a single load sends is not pinned down.
    EXPECT_GE(notified, 1);

    // A known number is replaced, a new one added; the current line survives.
    lines.SetCurrentLine(2);
    lines.LoadProductLinesFromAnswer(QStringLiteral("<DATA><ProductLines><ProductLine><ID>2</ID><Name>Club</Name>"
                                                    "</ProductLine><ProductLine><ID>3</ID><Name>Neu</Name>"
                                                    "</ProductLine></ProductLines></DATA>"),
                                     Text);
    EXPECT_EQ(lines.Lines().size(), 3);
    EXPECT_EQ(lines.FindLine(2)->Name, QStringLiteral("Club"));
    // A replaced line takes the contingents of the new answer, here none, instead of keeping the
    // ones it had before.
    EXPECT_TRUE(lines.FindLine(2)->Contingents.IsEmpty());
    EXPECT_EQ(lines.CurrentLine(), 2);
    EXPECT_EQ(lines.CurrentLabelText(), QStringLiteral("Club"));

    // An answer without ProductLines and an answer that is not well-formed XML both end in
    // EProductLineException.
    EXPECT_THROW(lines.LoadProductLinesFromAnswer(QStringLiteral("<DATA><OTHER/></DATA>"), Text),
                 EProductLineException);
    EXPECT_THROW(lines.LoadProductLinesFromAnswer(QStringLiteral("<DATA"), Text), EProductLineException);
    lines.Clear();
    // Clear also resets the current line to -1.
    EXPECT_EQ(lines.CurrentLine(), -1);
}

TEST(ProductLines, LoadingKeepsTheLinesOnErrorsAndFailsInContingentModeWithoutLines)
{
    TProductLineManager lines;
    QStringList errors;
    const auto show = [&](const QString &text) { errors.append(text); };
    EXPECT_TRUE(lines.LoadProductLines([] { return kAnswer; }, Text, show));
    // A fetch that throws is reported through show with the exception text, and the call still
    // returns true because the two lines of the earlier load remain.
    EXPECT_TRUE(lines.LoadProductLines([]() -> QString { throw std::runtime_error("NQ4-Error: 0"); }, Text, show));
    EXPECT_EQ(errors, QStringList{QStringLiteral("NQ4-Error: 0")});
    EXPECT_EQ(lines.Lines().size(), 2);

    TProductLineManager contingent;
    contingent.SetContingentMode(true);
    // In contingent mode, a load that leaves no lines returns false; once kAnswer supplies lines,
    // the same call returns true.
    EXPECT_FALSE(contingent.LoadProductLines(
        [] { return QStringLiteral("<DATA><ProductLines/></DATA>"); }, Text, show));
    EXPECT_TRUE(contingent.LoadProductLines([] { return kAnswer; }, Text, show));
}

TEST(ProductLines, SelectionNeedsStockAndOffersTheExpiredAddress)
{
    TProductLineManager lines;
    lines.LoadProductLinesFromAnswer(kAnswer, Text);
    ScriptedUi ui;
    EXPECT_TRUE(lines.SelectProductLine(1, &ui, Text));
    EXPECT_EQ(lines.CurrentLine(), 1);
    EXPECT_TRUE(ui.messages.isEmpty());

    ui.yes = true;
    EXPECT_FALSE(lines.SelectProductLine(2, &ui, Text));
    EXPECT_EQ(lines.CurrentLine(), 1);
    EXPECT_EQ(ui.messages, QStringList{QStringLiteral("text 26155")});
    EXPECT_EQ(ui.questions, QStringList{QStringLiteral("text 26156")});
    EXPECT_EQ(ui.opened, QStringList{QStringLiteral("https://verein.example/")});
    ui.yes = false;
    // Answering no shows the question again but opens nothing more.
    EXPECT_FALSE(lines.SelectProductLine(2, &ui, Text));
    EXPECT_EQ(ui.opened.size(), 1);

    // With a single line any number answers it.
    TProductLineManager single;
    single.AddLine(TProductLineDefinition{7, QStringLiteral("Nur"), QString()});
    // With exactly one line, ProductLine ignores the number asked for; the two-line manager gives
    // nullptr for the unknown number 42.
    ASSERT_NE(single.ProductLine(42), nullptr);
    EXPECT_EQ(single.ProductLine(42)->ID, 7);
    EXPECT_TRUE(single.SelectFirstProductLine(&ui, Text));
    EXPECT_EQ(single.CurrentName(), QStringLiteral("Nur"));
    EXPECT_EQ(lines.ProductLine(42), nullptr);
}

// In contingent mode only the products of the chosen line are listed, each limited to what its
// contingent leaves free; a used-up contingent refuses its product.
TEST(ProductLines, ContingentModeLimitsTheProductList)
{
    TTestFolders folders;
    ResetCatalogue();
    folders.WriteFile(QStringLiteral("data/net/Formate.inf"),
                      "[INFO]\ncurrency=EUR\n"
                      "[1]\nid=11\nname=A\nprice=0.19\n"
                      "[2]\nid=12\nname=B\nprice=0.29\n"
                      "[3]\nid=14\nname=C\nprice=0.39\n"
                      "[4]\nid=15\nname=D\nprice=0\n");
    TProductLineManager lines;
    lines.LoadProductLinesFromAnswer(kAnswer, Text);
    lines.SetContingentMode(true);
    lines.SetCurrentLine(1);
    TCatalogueEnvironment env;
    // Install is called after the mode and the current line are set, and LoadProductList then
    // reads the list through env.
    lines.Install(env);
    LoadProductList(0, false, env);
    QStringList codes;
    for (const TFormatSpecification *p : Catalogue().FiledProducts())
        codes.append(p->Code);
    EXPECT_EQ(codes, QStringList{QStringLiteral("11")});
    // MaxCopies takes the 3 that contingent 501 leaves free.
    EXPECT_EQ(FindProduct(QStringLiteral("11"))->MaxCopies, 3);

    TFormatSpecification other;
    other.Code = QStringLiteral("14");
    // ApplyLimit throws TContingentNotFoundException for a product with no contingent in the
    // current line, and TContingentNotAvailableException for one whose contingent has 0 free.
    EXPECT_THROW(lines.ApplyLimit(other), TContingentNotFoundException);
    other.Code = QStringLiteral("12");
    EXPECT_THROW(lines.ApplyLimit(other), TContingentNotAvailableException);

    // Outside contingent mode nothing is limited and priced products stay.
    lines.SetContingentMode(false);
    TCatalogueEnvironment plain;
    lines.Install(plain);
    LoadProductList(0, false, plain);
    // Three of the four products remain: price-0 product 15 is the one left out.
    EXPECT_EQ(Catalogue().FiledProducts().size(), 3);
    // MaxCopies -1 is the value that sets no limit.
    EXPECT_EQ(FindProduct(QStringLiteral("11"))->MaxCopies, -1);
    ResetCatalogue();
}

TEST(ProductLines, ContingentCheckCallsPerOrderedProductAndNeedsEveryAnswer)
{
    TProductLineManager lines;
    lines.LoadProductLinesFromAnswer(kAnswer, Text);
    lines.SetCurrentLine(1);
    TFormatSpecification a, b, c;
    a.Code = QStringLiteral("11");
    a.OrderedCount = 2;
    b.Code = QStringLiteral("12");
    b.OrderedCount = 1;
    c.Code = QStringLiteral("14"); // no contingent: not asked
    c.OrderedCount = 4;
    const QList<const TFormatSpecification *> products{&a, &b, &c};
    QStringList calls;
    const auto answering = [&](const QString &answerFor12) {
        // Each call is logged as "ID:amount:dryRun". Contingent 502 gets the answer under test;
        // every other contingent gets "status=1".
        return [&calls, answerFor12](const TContingent &contingent, qint64 amount, bool dryRun) {
            calls.append(QStringLiteral("%1:%2:%3").arg(contingent.ID).arg(amount).arg(dryRun));
            return contingent.ID == 502 ? answerFor12 : QStringLiteral("status=1");
        };
    };
    // Outside contingent mode nothing is asked.
    EXPECT_TRUE(lines.CheckContingents(products, true, answering(QStringLiteral("status=0"))));
    EXPECT_TRUE(calls.isEmpty());

    lines.SetContingentMode(true);
    // Only "status=1" is accepted, in any letter case and with nothing more. A trailing space,
    // "status=0" and an empty answer all refuse.
    const struct
    {
        const char *answer;
        bool ok;
    } cases[] = {{"STATUS=1", true}, {"status=0", false}, {"status=1 ", false}, {"", false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.answer);
        calls.clear();
        EXPECT_EQ(lines.CheckContingents(products, true, answering(QString::fromLatin1(k.answer))), k.ok);
        // There are two calls each time, for 501 (a) and 502 (b); c has no contingent and is never
        // asked.
        EXPECT_EQ(calls.size(), 2);
    }
    // The last answer being fine does not hide an earlier refusal.
    calls.clear();
    EXPECT_FALSE(lines.CheckContingents(products, false, [&](const TContingent &contingent, qint64, bool) {
        return contingent.ID == 501 ? QStringLiteral("status=0") : QStringLiteral("status=1");
    }));
    // A callback that throws counts as a refusal; the exception does not leave CheckContingents.
    EXPECT_FALSE(lines.CheckContingents(products, false, [](const TContingent &, qint64, bool) -> QString {
        throw std::runtime_error("NQ4-Error: 0");
    }));
}

} // namespace
