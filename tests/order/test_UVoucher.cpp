/*
 * Tests the voucher manager and the voucher record against a fixture that registers three products
 * and wires the manager to them through callbacks for order lines, products, description texts and
 * amount format. Each test fills order lines, redeems a code through a stub request function that
 * returns a canned service answer, then checks the totals ApplyVouchers returns and the counters
 * the voucher keeps. Further tests cover parsing of activation codes, activation answers and
 * voucher answers, and saving and restoring state through a file, the registry and a secret store.
 * Table-driven tests loop over rows under SCOPED_TRACE so a failing row reports its own name.
 */
#include "order_support.h"

#include "frame/PXmlModel.h"
#include "frame/ULogging.h"
#include "order/UOrderInformations.h"
#include "order/UVoucher.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "platform/USecretStore.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace {

// A kind-5 answer as the service sends it; fields left out read as 0.
QString Kind5(const QString &inner, int useCase = 1, int valid = 1)
{
    // %1 takes the use case, %2 the valid flag and %3 the inner groups; the inner XML is filled in
    // last, so the earlier arg calls never see its text. DESCRIPTION 500 is the one number the
    // fixture's text callback answers, so descriptions read "V" followed by the free prints used.
    return QStringLiteral("<?xml version=\"1.0\"?><DATA><STATUS><CODE>0</CODE></STATUS><VOUCHER>"
                          "<CLASS USECASE=\"%1\">5</CLASS><ID>77</ID><TEXT>T</TEXT><VALID>%2</VALID>"
                          "<DESCRIPTION>500</DESCRIPTION>%3</VOUCHER></DATA>")
        .arg(useCase)
        .arg(valid)
        .arg(inner);
}

// Total and available free prints are both n. The default VALIDFOR names only group 0 in attribute
// form; the group row in the arithmetic test passes a VALIDFOR that lists product 101, and only
// the 4 prints of 101 then go free.
QString FreePrints(int n, const QString &validFor = QStringLiteral("<VALIDFOR VOUCHERGROUPID=\"0\"/>"))
{
    // QString::arg replaces every occurrence of the lowest marker, so both %2 places receive n.
    return QStringLiteral("<PRODUCT>%1<FREEPRINTS>%2</FREEPRINTS><AVAIL><FREEPRINTS>%2</FREEPRINTS></AVAIL>"
                          "</PRODUCT>")
        .arg(validFor)
        .arg(n);
}

// Stands in for the platform secret store by keeping secrets in a map keyed by the first argument;
// the middle argument is ignored.
class MemorySecrets : public ISecretStore
{
public:
    // Reporting the store as available lets the manager keep the PIN here rather than in the
    // registry.
    bool Available() override { return true; }
    bool Store(const QString &key, const QString &, const QString &secret) override
    {
        values[key] = secret;
        return true;
    }
    std::optional<QString> Lookup(const QString &key) override
    {
        const auto it = values.find(key);
        // An unknown key gives nullopt, which is how a restore with no stored PIN looks.
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    // Erasing a missing key does nothing, so a repeated remove is harmless.
    void Remove(const QString &key) override { values.erase(key); }
    // Public, so tests can count the stored secrets and read them back directly.
    std::map<QString, QString> values;
};

// Products: 101 print 0.50 (0.40 from 8 copies, whole count), 201 poster in tier mode 1.00 (0.80 from
// the 10th copy), 301 print 2.00. The manager prices this order's lines.
class Vouchers : public ::testing::Test, public TOrderTestBase
{
protected:
    // Products are added before the callbacks are set, and the callbacks read the order and
    // product list at call time, so lines added later in a test are still seen.
    Vouchers()
    {
        // AddProduct returns a reference to the stored specification, so the tier fields set below
        // change the product the manager prices.
        TFormatSpecification &print = AddProduct(QStringLiteral("101"), 10, 15, 0.50);
        // Whole-count tier: once a line has 8 copies, every copy costs 0.40, so 8 prints cost 3.20
        // and 2 free prints at 0.40 leave 2.40.
        print.Limit1 = 8;
        print.Price1 = 0.40;
        TFormatSpecification &poster = AddProduct(QStringLiteral("201"), 20, 30, 1.00);
        // Tier mode 1 prices copy by copy: 12 posters cost 9 x 1.00 + 3 x 0.80 = 11.40, and 2 free
        // prints are taken at the dearer 1.00, leaving 9.40.
        poster.TierMode = 1;
        poster.Limit1 = 10;
        poster.Price1 = 0.80;
        AddProduct(QStringLiteral("301"), 10, 10, 2.00);
        // The lambda captures this and calls Order() on every request, so the manager always sees
        // the current lines, including after Order().Clear().
        m_vouchers.SetOrderLines([this] { return Order().ConstLines(); });
        // Returns raw pointers into m_products; the fixture keeps ownership, and the pointers stay
        // valid for the fixture's lifetime.
        m_vouchers.SetProducts([this] {
            QList<TFormatSpecification *> list;
            for (const auto &p : m_products)
                list.append(p.get());
            return list;
        });
        // Only description number 500 has a text; any other number gives an empty string.
        m_vouchers.SetText([](int number) { return number == 500 ? QStringLiteral("V $FREEPRINTSUSED") : QString(); });
        m_vouchers.SetAmountFormat([] { return TAmountFormat{QStringLiteral("EUR"), false}; });
    }

    // Each line gets a distinct picture name (p0.jpg, p1.jpg, ...) with the given product code and
    // copy count.
    void Lines(const QList<QPair<QString, int>> &lines)
    {
        int n = 0;
        for (const auto &[code, copies] : lines) {
            const auto added =
                Order().AddPictures({Picture(QStringLiteral("p%1.jpg").arg(n++), 1800, 1200)}, code, copies);
            // A failed ASSERT in this void helper leaves only the helper, not the calling test.
            ASSERT_EQ(added.Added, 1);
        }
    }

    // Always redeems code CODE-1 with PIN 9876; the stub ignores both arguments it receives and
    // returns the answer. Later tests look for that PIN in files and logs and expect Code() to
    // give CODE-1.
    TVoucherManager::TRedeemResult Redeem(const QString &answer)
    {
        return m_vouchers.Redeem(QStringLiteral("CODE-1"), QStringLiteral("9876"),
                                 [answer](const QString &, const QString &) { return answer; });
    }

    // Owned by the fixture and separate from the shared VoucherManager() used by the order
    // document test.
    TVoucherManager m_vouchers;
};

// --- the arithmetic, one row per voucher kind and edge case ------------------------------------------

struct TArithmeticCase
{
    // Passed to SCOPED_TRACE to label a failing row.
    const char *name;
    QString answer; // empty: no voucher
    QList<QPair<QString, int>> lines;
    // Expected result of ApplyVouchers(false), the total with the voucher taken off.
    double total;
    // This and the two value counters are checked only when a voucher was redeemed.
    int freePrintsUsed;
    double productValueUsed;
    double orderValueUsed;
};

TEST_F(Vouchers, ArithmeticOfEveryKind)
{
    // An older kind-4 answer without the DATA root case or a CLASS attribute. It gives 2 free
    // prints once, to the first line of 101, and 10 percent off every line of that product. The
    // poster keeps its full price.
    const QString kind4 = QStringLiteral("<Data><VOUCHER><CLASS>4</CLASS><PRODUCT><ID>101</ID><PERCENTAGE>10"
                                         "</PERCENTAGE><FREEPRINTS>2</FREEPRINTS></PRODUCT></VOUCHER></Data>");
    // Worked rows: 7 prints cost 3.50 and 15 percent is 0.525, taken off as 0.53, giving 2.97; the
    // order percentage on 1.50 is 0.225, taken off as 0.23, giving 1.27; 5 free prints on 4 prints
    // and 3 posters free the 3 posters (3.00) and 2 prints (1.00), leaving 1.00; 6 prints (3.00)
    // against a 5.00 order value use only 3.00; 5 x 301 make exactly 10.00, which meets MINVALUE
    // 10.00 but not 10.01.
    const TArithmeticCase cases[] = {
        {"no voucher", QString(), {{"101", 3}}, 1.50, 0, 0, 0},
        {"order value worth more than the order", Kind5(QStringLiteral("<ORDER><VALUE>5.00</VALUE><AVAIL><VALUE>5.00"
                                                                       "</VALUE></AVAIL></ORDER>")),
         {{"101", 6}}, 0.00, 0, 0, 3.00},
        {"order value below the order", Kind5(QStringLiteral("<ORDER><VALUE>1.00</VALUE><AVAIL><VALUE>1.00</VALUE>"
                                                             "</AVAIL></ORDER>")),
         {{"101", 6}}, 2.00, 0, 0, 1.00},
        {"product value carries its rest to the next line",
         Kind5(QStringLiteral("<PRODUCT><VALUE>2.00</VALUE><AVAIL><VALUE>2.00</VALUE></AVAIL></PRODUCT>")),
         {{"101", 3}, {"201", 1}}, 0.50, 0, 2.00, 0},
        {"product percentage rounded to the cent", Kind5(QStringLiteral("<PRODUCT><PERCENTAGE>15</PERCENTAGE></PRODUCT>")),
         {{"101", 7}}, 2.97, 0, 0, 0},
        {"order percentage rounded to the cent", Kind5(QStringLiteral("<ORDER><PERCENTAGE>15</PERCENTAGE></ORDER>")),
         {{"201", 1}, {"101", 1}}, 1.27, 0, 0, 0},
        {"free prints go to the most expensive prints first", Kind5(FreePrints(5)),
         {{"101", 4}, {"201", 3}}, 1.00, 5, 0, 0},
        {"free prints on two products of a voucher group",
         Kind5(FreePrints(5, QStringLiteral("<VALIDFOR><VOUCHERGROUPID>7</VOUCHERGROUPID><ID>101</ID></VALIDFOR>"))),
         {{"201", 3}, {"101", 4}}, 3.00, 4, 0, 0},
        {"free prints take the dearer tier of a tier-mode line", Kind5(FreePrints(2)),
         {{"201", 12}}, 9.40, 2, 0, 0},
        {"free prints at the price the whole count reaches", Kind5(FreePrints(2)), {{"101", 8}}, 2.40, 2, 0, 0},
        {"fewer prints than free prints", Kind5(FreePrints(10)), {{"101", 3}}, 0.00, 3, 0, 0},
        {"minimum prints not reached",
         Kind5(FreePrints(2) + QStringLiteral("<VALIDIF><MINPRINTS>20</MINPRINTS></VALIDIF>")),
         {{"301", 19}}, 38.00, 0, 0, 0},
        {"minimum prints reached", Kind5(FreePrints(2) + QStringLiteral("<VALIDIF><MINPRINTS>20</MINPRINTS></VALIDIF>")),
         {{"301", 20}}, 36.00, 2, 0, 0},
        {"minimum value compares with the total without voucher",
         Kind5(QStringLiteral("<VALIDIF><MINVALUE>10.00</MINVALUE></VALIDIF><ORDER><VALUE>3.00</VALUE><AVAIL><VALUE>3.00"
                              "</VALUE></AVAIL></ORDER>")),
         {{"301", 5}}, 7.00, 0, 0, 3.00},
        {"minimum value not reached", Kind5(QStringLiteral("<VALIDIF><MINVALUE>10.01</MINVALUE></VALIDIF><ORDER><VALUE>"
                                                           "3.00</VALUE><AVAIL><VALUE>3.00</VALUE></AVAIL></ORDER>")),
         {{"301", 5}}, 10.00, 0, 0, 0},
        {"older kind: free prints once and a percentage of its product", kind4, {{"101", 4}, {"101", 3}, {"201", 1}},
         // the poster 1.00; 4 x 101 with 2 free: 1.00 - 0.10; 3 x 101: 1.50 - 0.15
         3.25, 2, 0, 0},
    };
    for (const TArithmeticCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from an empty order and no voucher; without Drop a row would also carry
        // the previous row's voucher.
        Order().Clear();
        m_vouchers.Drop();
        Lines(c.lines);
        // An empty answer means nothing is redeemed, so ApplyVouchers returns the plain total.
        if (!c.answer.isEmpty()) {
            ASSERT_EQ(Redeem(c.answer), TVoucherManager::Redeemed);
        }
        // Totals are doubles, so they are compared within 1e-9 rather than exactly.
        EXPECT_NEAR(m_vouchers.ApplyVouchers(false), c.total, 1e-9);
        // Voucher() is null when no voucher was redeemed, so counters are checked only for voucher
        // rows.
        if (const TVoucher *v = m_vouchers.Voucher()) {
            EXPECT_EQ(v->FreePrintsUsed, c.freePrintsUsed);
            EXPECT_NEAR(v->ProductValueUsed, c.productValueUsed, 1e-9);
            EXPECT_NEAR(v->OrderValueUsed, c.orderValueUsed, 1e-9);
        }
        // Computed again (every price calculation): the working counters start over.
        EXPECT_NEAR(m_vouchers.ApplyVouchers(false), c.total, 1e-9);
    }
}

// 6 prints at 0.50 make 3.00 against a 5.00 order value.
TEST_F(Vouchers, PriceCalculationAddsFeesAndShippingAfterTheVoucher)
{
    Lines({{"101", 6}});
    ASSERT_EQ(Redeem(Kind5(QStringLiteral("<ORDER><VALUE>5.00</VALUE><AVAIL><VALUE>5.00</VALUE></AVAIL></ORDER>"))),
              TVoucherManager::Redeemed);
    // The price calculation takes its catalogue and voucher manager by pointer, and both must be
    // set before RecalculatePrices.
    TCatalogue catalogue;
    TPriceCalculation prices;
    prices.SetCatalogue(&catalogue);
    prices.SetVoucher(&m_vouchers);
    prices.RecalculatePrices();
    // The voucher's money comes off the products only; nothing is taken off twice.
    EXPECT_NEAR(prices.OrderValue(), 0.0, 1e-9);
    EXPECT_NEAR(prices.Total(), 0.0, 1e-9);
    // Without the voucher (minimum order value) the plain total.
    EXPECT_NEAR(m_vouchers.ApplyVouchers(true), 3.00, 1e-9);
}

TEST_F(Vouchers, ExpiredOrUnreadableVouchersAreRefusedAndLeaveNoVoucher)
{
    Lines({{"101", 2}});
    // The first redeem succeeds, so the next line shows that a refused answer also drops a voucher
    // already held.
    ASSERT_EQ(Redeem(Kind5(FreePrints(5))), TVoucherManager::Redeemed);
    // VALID 0 gives NotValid, and afterwards neither Active() nor Voucher() reports the earlier
    // voucher.
    EXPECT_EQ(Redeem(Kind5(FreePrints(5), 1, 0)), TVoucherManager::NotValid);
    EXPECT_FALSE(m_vouchers.Active());
    EXPECT_EQ(m_vouchers.Voucher(), nullptr);
    // With no voucher, 2 prints at 0.50 cost the full 1.00.
    EXPECT_NEAR(m_vouchers.ApplyVouchers(false), 1.00, 1e-9);
    // Unreadable XML gives NoVoucher, not NotValid.
    EXPECT_EQ(Redeem(QStringLiteral("<DATA><broken>")), TVoucherManager::NoVoucher);
    // An exception thrown by the request function does not leave Redeem; it becomes NoVoucher.
    EXPECT_EQ(m_vouchers.Redeem(QStringLiteral("C"), QStringLiteral("P"),
                                [](const QString &, const QString &) -> QString {
                                    throw std::runtime_error("NQ4-Error: 0");
                                }),
              TVoucherManager::NoVoucher);
    EXPECT_FALSE(m_vouchers.HasActiveVoucher());
}

// --- older free-print vouchers (kind 2) ---------------------------------------------------------------------

TEST(ActivationCodes, OnlyFiveNumberGroupsWithTheirCheckDigitAreActivationCodes)
{
    // A row is a code string and the fields it should parse to, or nullopt when Parse must refuse
    // it.
    struct TCase
    {
        const char *code;
        std::optional<TActivationCode> expected;
    };
    // Spaces around groups are allowed; exactly five groups are needed, each wholly digits and
    // none empty; the fifth must match the check digit of the other four. Product 0 and an
    // over-long first group are refused. Codes 103 and 101 carry different check digits for
    // otherwise equal groups.
    const TCase cases[] = {
        {"103-10-4711-1-4", TActivationCode{103, 10, 4711, 1}},
        {" 103 - 10 - 4711 - 1 - 4 ", TActivationCode{103, 10, 4711, 1}},
        {"101-10-4711-1-6", TActivationCode{101, 10, 4711, 1}},
        {"103-10-4711-1-5", std::nullopt},   // a mistyped code: the check digit does not fit
        {"103-10-4711-2-4", std::nullopt},
        {"103-10-4711-4", std::nullopt},     // four groups
        {"103-10-4711-1-4-0", std::nullopt}, // six
        {"103-1O-4711-1-4", std::nullopt},   // a letter O
        {"103--4711-1-4", std::nullopt},
        {"0-10-4711-1-9", std::nullopt},     // no product
        {"1234567890-10-1-1-0", std::nullopt},
        {"DEMO-KLASSE4", std::nullopt},
        {"", std::nullopt},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.code);
        // Rows are char literals, so they are turned into QString through Latin-1.
        const std::optional<TActivationCode> code = TActivationCode::Parse(QString::fromLatin1(c.code));
        // A fatal check here keeps a wrongly refused or accepted row from dereferencing an empty
        // optional below.
        ASSERT_EQ(code.has_value(), c.expected.has_value());
        if (!code)
            continue;
        EXPECT_EQ(code->Product, c.expected->Product);
        EXPECT_EQ(code->Value, c.expected->Value);
        EXPECT_EQ(code->Serial, c.expected->Serial);
        EXPECT_EQ(code->Event, c.expected->Event);
        // Text() must produce a code that Parse accepts again with the same serial.
        EXPECT_EQ(TActivationCode::Parse(code->Text())->Serial, code->Serial);
    }
    // Text() writes the groups joined by dashes, with no spaces, and appends the computed check
    // digit.
    EXPECT_EQ((TActivationCode{103, 10, 4711, 1}).Text(), QStringLiteral("103-10-4711-1-4"));
}

TEST(ActivationCodes, AnswersAreReadAndRefusedAsTheCountersSay)
{
    struct TCase
    {
        const char *answer;
        int status, count, used;
        bool accepted;
    };
    // Answers are key=value pairs separated by CR LF, LF or &, with keys matched without regard to
    // case and spaces trimmed. A missing or non-numeric value reads 0. In these rows Accepted
    // needs status above 0, count above 0 and used below count.
    const TCase cases[] = {
        {"status=1\r\ncount=10\r\nused=3\r\n", 1, 10, 3, true},
        {"status=1&count=10&used=0", 1, 10, 0, true},
        {" STATUS = 2 \n Count=5\nUSED=4", 2, 5, 4, true},
        {"status=0\r\ncount=10\r\nused=3", 0, 10, 3, false},
        {"status=-1\r\ncount=10\r\nused=3", -1, 10, 3, false},
        {"status=1\r\ncount=0\r\nused=0", 1, 0, 0, false},
        {"status=1\r\ncount=10\r\nused=10", 1, 10, 10, false},
        {"status=1\r\ncount=10\r\nused=12", 1, 10, 12, false},
        {"count=10\r\nused=0", 0, 10, 0, false},
        {"status=yes\r\ncount=ten", 0, 0, 0, false},
        {"<Error>", 0, 0, 0, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.answer);
        // Parse always returns a value; for "<Error>" every field is 0 and the answer is refused.
        const TActivationAnswer a = TActivationAnswer::Parse(QString::fromLatin1(c.answer));
        EXPECT_EQ(a.Status, c.status);
        EXPECT_EQ(a.Count, c.count);
        EXPECT_EQ(a.Used, c.used);
        EXPECT_EQ(a.Accepted(), c.accepted);
    }
}

TEST_F(Vouchers, OlderFreePrintVoucherGivesFreePrintsOfItsProductAndKeepsItsCounters)
{
    // Description 21005 uses $REST, $PRODUCT and $USED; the later checks show these as the prints
    // left, the product name and the free prints this order takes.
    m_vouchers.SetText([](int number) {
        return number == 21005 ? QStringLiteral("noch $REST Abzüge $PRODUCT frei ($USED verbraucht)") : QString();
    });
    // The product name is what $PRODUCT turns into.
    Product(QStringLiteral("101"))->Name = QStringLiteral("10x15");
    // Redeems the activation code with an empty PIN and the trailing true; accepted answers give a
    // kind-2 voucher.
    const auto activate = [&](const QString &answer) {
        return m_vouchers.Redeem(QStringLiteral("101-10-4711-1-6"), QString(),
                                 [answer](const QString &, const QString &) { return answer; }, true);
    };
    // Refused answers leave no voucher; a failed request is no voucher either.
    EXPECT_EQ(activate(QStringLiteral("status=0\r\ncount=10\r\nused=0")), TVoucherManager::NotValid);
    EXPECT_EQ(activate(QStringLiteral("status=1\r\ncount=10\r\nused=10")), TVoucherManager::NotValid);
    EXPECT_FALSE(m_vouchers.HasActiveVoucher());
    // A throwing request gives NoVoucher here too.
    EXPECT_EQ(m_vouchers.Redeem(QStringLiteral("101-10-4711-1-6"), QString(),
                                [](const QString &, const QString &) -> QString { throw std::runtime_error("down"); },
                                true),
              TVoucherManager::NoVoucher);

    // count 10 and used 3 leave 7 free prints; the product number comes from the code's first
    // group.
    ASSERT_EQ(activate(QStringLiteral("status=1\r\ncount=10\r\nused=3")), TVoucherManager::Redeemed);
    EXPECT_EQ(m_vouchers.Kind(), 2);
    EXPECT_TRUE(m_vouchers.Prepaid());
    EXPECT_EQ(m_vouchers.ProductNumber(), QStringLiteral("101"));
    EXPECT_EQ(m_vouchers.FreePrintsLeft(), 7);
    EXPECT_EQ(m_vouchers.Code(), QStringLiteral("101-10-4711-1-6"));

    // 4 + 5 prints of the voucher's product, 2 of another: 7 of the 9 are free; 8 copies reach the
    // 0.40 tier.
    Lines({{"101", 4}, {"101", 5}, {"301", 2}});
    // 9 prints of product 101 against 7 left: 7 go free. The 2 prints of 301 do not count.
    EXPECT_EQ(m_vouchers.PrintsThisOrder(), 7);
    // The 9 copies of 101 reach the 8-copy tier, so a print costs 0.40.
    EXPECT_NEAR(m_vouchers.SinglePrice(), 0.40, 1e-9);
    EXPECT_EQ(m_vouchers.DescriptionText(), QStringLiteral("noch 7 Abzüge 10x15 frei (7 verbraucht)"));
    // What the price calculation charges: the last copies of the product beyond the free prints.
    const TFormatSpecification &print = *Product(QStringLiteral("101"));
    // Charges the last 9 - 7 = 2 copies at 0.40, which is 0.80.
    EXPECT_NEAR(print.AmountOfLast(print.OrderedCount, print.OrderedCount - m_vouchers.FreePrintsLeft()), 0.80, 1e-9);
    m_vouchers.ReportCount(print, int(print.OrderedCount));
    // After the 9 copies are reported, Wasted() reads 7, the free prints this order takes.
    EXPECT_EQ(m_vouchers.Wasted(), 7);
    // The order total over the lines (kivo-cli order shows it): the same 0.80 and the other 4.00.
    EXPECT_NEAR(m_vouchers.ApplyVouchers(false), 4.80, 1e-9);
    // Without the voucher: 9 x 0.40 = 3.60 plus 4.00.
    EXPECT_NEAR(m_vouchers.ApplyVouchers(true), 7.60, 1e-9);

    // Kept between runs: the counters and the code, from which the product follows.
    TRegistry registry(QStringLiteral("Software\\KivoVoucherTest"));
    MemorySecrets secrets;
    // The VOUCHER section keeps the type and the count, used and wasted counters.
    m_vouchers.SaveState(registry, secrets);
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("VOUCHER"), QStringLiteral("Type"), 0), 2);
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("VOUCHER"), QStringLiteral("count"), 0), 10);
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("VOUCHER"), QStringLiteral("used"), 0), 3);
    EXPECT_EQ(registry.ReadInteger(QStringLiteral("VOUCHER"), QStringLiteral("wasted"), 0), 7);
    TVoucherManager next;
    // A fresh manager rebuilds the kind-2 voucher from the saved section; the product number comes
    // back from the saved code.
    next.RestoreState(registry, secrets);
    ASSERT_TRUE(next.Active());
    EXPECT_EQ(next.Kind(), 2);
    EXPECT_EQ(next.ProductNumber(), QStringLiteral("101"));
    EXPECT_EQ(next.FreePrintsLeft(), 7);

    // A confirmed order that took the last prints spends the voucher.
    m_vouchers.OrderSucceeded();
    EXPECT_FALSE(m_vouchers.Active());
    m_vouchers.SaveState(registry, secrets);
    EXPECT_FALSE(registry.SectionExists(QStringLiteral("VOUCHER")));

    // One that leaves prints keeps the voucher with what is left.
    Order().Clear();
    // Clears the order and re-activates with used 0, so 10 prints are free again.
    ASSERT_EQ(activate(QStringLiteral("status=1\r\ncount=10\r\nused=0")), TVoucherManager::Redeemed);
    Lines({{"101", 9}});
    m_vouchers.OrderSucceeded();
    ASSERT_TRUE(m_vouchers.Active());
    // 9 of the 10 prints are spent, leaving 1; the 9 prints still in the order now take only that
    // 1.
    EXPECT_EQ(m_vouchers.Used(), 9);
    EXPECT_EQ(m_vouchers.FreePrintsLeft(), 1);
    EXPECT_EQ(m_vouchers.DescriptionText(), QStringLiteral("noch 1 Abzüge 10x15 frei (1 verbraucht)"));
    // The service refused it during an order: it goes.
    m_vouchers.ResetDialog(true);
    EXPECT_FALSE(m_vouchers.HasActiveVoucher());
}

// --- readers ---------------------------------------------------------------------------------------------

TEST(VoucherReaders, Kind5AnswerFillsEveryGroupAndABrokenGroupStaysZero)
{
    // This answer sets the use case as a child element of CLASS, carries an empty product ID that
    // is skipped, and has a non-numeric order percentage that reads 0.
    const QString answer = QStringLiteral(
        "<DATA><VOUCHER><CLASS><USECASE>3</USECASE>5</CLASS><ID>12</ID><TEXT>Sommer</TEXT><VALID>1</VALID>"
        "<DESCRIPTION>21040</DESCRIPTION><VALIDIF><MINVALUE>9.5</MINVALUE><MINPRINTS>20</MINPRINTS></VALIDIF>"
        "<PRODUCT><VALUE>4.00</VALUE><AVAIL><VALUE>2.50</VALUE><FREEPRINTS>7</FREEPRINTS></AVAIL>"
        "<FREEPRINTS>10</FREEPRINTS><PERCENTAGE>15</PERCENTAGE>"
        "<VALIDFOR><VOUCHERGROUPID>3</VOUCHERGROUPID><ID>101</ID><ID></ID><ID>102</ID></VALIDFOR></PRODUCT>"
        "<ORDER><PERCENTAGE>x</PERCENTAGE><VALUE>6.00</VALUE><AVAIL><VALUE>1.25</VALUE></AVAIL>"
        "<SHIPPINGFEE>1</SHIPPINGFEE></ORDER></VOUCHER></DATA>");
    // FromAnswer accepts the answer text itself; a later test passes a file path instead.
    const auto v = TVoucher::FromAnswer(answer);
    EXPECT_EQ(v->VoucherClass, 5);
    EXPECT_EQ(v->UseCase, 3);
    // Prepaid reads true although this answer has no PREPAID element.
    EXPECT_TRUE(v->Prepaid);
    EXPECT_TRUE(v->Valid);
    EXPECT_EQ(v->VoucherID, 12);
    EXPECT_EQ(v->Text, QStringLiteral("Sommer"));
    EXPECT_EQ(v->Description, 21040);
    EXPECT_DOUBLE_EQ(v->MinValue, 9.5);
    EXPECT_EQ(v->MinPrints, 20);
    EXPECT_DOUBLE_EQ(v->ProductValueTotal, 4.0);
    EXPECT_DOUBLE_EQ(v->ProductValueAvail, 2.5);
    // ProductValue is the available 2.50, not the total 4.00.
    EXPECT_DOUBLE_EQ(v->ProductValue, 2.5);
    EXPECT_EQ(v->FreePrintsTotal, 10);
    EXPECT_EQ(v->FreePrintsAvail, 7);
    // Percentages arrive as whole numbers and are stored as fractions: 15 becomes 0.15.
    EXPECT_DOUBLE_EQ(v->ProductPercentage, 0.15);
    EXPECT_DOUBLE_EQ(v->OrderPercentage, 0.0); // "x" reads as 0
    EXPECT_DOUBLE_EQ(v->OrderValueTotal, 6.0);
    EXPECT_DOUBLE_EQ(v->OrderValueAvail, 1.25);
    EXPECT_EQ(v->VoucherGroupID, 3);
    // The empty ID element is skipped, leaving 101 and 102.
    EXPECT_EQ(v->ValidProducts, (QList<int>{101, 102}));
    EXPECT_EQ(v->ShippingFee, 1);
    EXPECT_TRUE(v->IsValidFor(102));
    EXPECT_FALSE(v->IsValidFor(103));
    EXPECT_TRUE(v->HasBenefit());
}

TEST(VoucherReaders, CompactAndOlderFormsAndRefusals)
{
    // Scratch folders for the answer files written below.
    TTestFolders folders;
    const auto compact = TVoucher::FromAnswer(QStringLiteral(
        "<Data><VOUCHER><DESCRIPTION>21043</DESCRIPTION><PRODUCT><USED>1</USED><ID>103</ID><VALUE>0.25</VALUE>"
        "<PERCENTAGE>5</PERCENTAGE><FREEPRINTS>5</FREEPRINTS><PREPAID>1</PREPAID></PRODUCT><ORDER><VALUE>2.5</VALUE>"
        "<PERCENTAGE>20</PERCENTAGE><SHIPPINGFEE>1</SHIPPINGFEE></ORDER></VOUCHER></Data>"));
    // A VOUCHER with no CLASS is read as kind 4; PRODUCT ID 103 becomes the one product it is
    // valid for.
    EXPECT_EQ(compact->VoucherClass, 4);
    EXPECT_EQ(compact->ProductID, 103);
    EXPECT_EQ(compact->ProductUsed, 1);
    EXPECT_DOUBLE_EQ(compact->ProductValue, 0.25);
    EXPECT_DOUBLE_EQ(compact->ProductPercent, 0.05);
    EXPECT_EQ(compact->FreePrints, 5);
    EXPECT_DOUBLE_EQ(compact->OrderValue, 2.5);
    EXPECT_DOUBLE_EQ(compact->OrderPercent, 0.2);
    EXPECT_TRUE(compact->Prepaid);
    EXPECT_TRUE(compact->IsValidFor(103));
    EXPECT_FALSE(compact->IsValidFor(101));

    // The older answer file: whole numbers, money in cents; read from the file's path.
    const QString older = folders.WriteFile(
        QStringLiteral("Update.inf"),
        "<Data><Voucher><LangTag>21043</LangTag><Product><ID>103</ID><Value>150</Value><Percentage>10</Percentage>"
        "<FreePrints>4</FreePrints></Product><Order><Value>250</Value><Percentage>5</Percentage></Order></Voucher>"
        "</Data>");
    // FromOlderAnswer reads from a path: money in cents becomes units (150 to 1.5, 250 to 2.5) and
    // percentages become fractions.
    const auto kind4 = TVoucher::FromOlderAnswer(older);
    EXPECT_EQ(kind4->Description, 21043);
    EXPECT_DOUBLE_EQ(kind4->ProductValue, 1.5);
    EXPECT_DOUBLE_EQ(kind4->ProductPercent, 0.1);
    EXPECT_EQ(kind4->FreePrints, 4);
    EXPECT_DOUBLE_EQ(kind4->OrderValue, 2.5);
    EXPECT_DOUBLE_EQ(kind4->OrderPercent, 0.05);
    // The kind-5 answer read from a file as well.
    const QString file = folders.WriteFile(QStringLiteral("vi.xml"), Kind5(FreePrints(3)).toUtf8());
    // Given a path to an existing file, FromAnswer reads the answer from that file.
    EXPECT_EQ(TVoucher::FromAnswer(file)->FreePrintsAvail, 3);

    // Other roots, unclosed XML and a missing file all raise EVoucherException rather than
    // returning a null voucher.
    EXPECT_THROW(TVoucher::FromAnswer(QStringLiteral("<OTHER/>")), EVoucherException);
    EXPECT_THROW(TVoucher::FromAnswer(QStringLiteral("<DATA><VOUCHER>")), EVoucherException);
    EXPECT_THROW(TVoucher::FromAnswer(folders.Root() + QStringLiteral("/missing.xml")), EVoucherException);
}

TEST(VoucherRules, ConsumeNeverDrivesACounterBelowZero)
{
    TVoucher v;
    v.VoucherClass = 5;
    v.FreePrintsAvail = 3;
    v.ProductValueAvail = 2.0;
    v.OrderValueAvail = 1.0;
    // Reset fills the working counters from the available amounts: 3 prints, 2.00 and 1.00.
    v.Reset();
    // Two prints leave 1 of 3. A request that asks for more than is left returns false, sets that
    // counter to 0 and leaves its used total as it was, so FreePrintsUsed stays 2 and the value
    // used totals stay 1.5 and 0.5.
    EXPECT_TRUE(v.Consume(2, 0.5, 1.5));
    EXPECT_EQ(v.FreePrintsLeft, 1);
    EXPECT_TRUE(v.Applied);
    EXPECT_FALSE(v.Consume(2, 0, 0));
    EXPECT_EQ(v.FreePrintsLeft, 0);
    EXPECT_EQ(v.FreePrintsUsed, 2);
    EXPECT_FALSE(v.Consume(0, 0.75, 0.75));
    EXPECT_DOUBLE_EQ(v.ProductValueLeft, 0);
    EXPECT_DOUBLE_EQ(v.OrderValueLeft, 0);
    EXPECT_DOUBLE_EQ(v.ProductValueUsed, 1.5);
    EXPECT_DOUBLE_EQ(v.OrderValueUsed, 0.5);
    // The benefit is what is available: a calculation that uses everything has not spent it.
    EXPECT_TRUE(v.HasBenefit());
    // Commit takes what was used off the available amounts, so the benefit is gone and the used
    // counters start again at 0, while Applied stays set.
    v.Commit();
    EXPECT_FALSE(v.HasBenefit());
    EXPECT_TRUE(v.Applied); // the order it was committed for used it
    EXPECT_EQ(v.FreePrintsUsed, 0);
    // Reset clears Applied along with the working counters.
    v.Reset();
    EXPECT_FALSE(v.Applied);
}

TEST(VoucherRules, DescriptionReplacesLongerNamesFirstAndIgnoresCase)
{
    TVoucher v;
    v.VoucherClass = 5;
    // The text callback below ignores the number, so any nonzero description works.
    v.Description = 1;
    v.FreePrintsTotal = 10;
    v.FreePrintsAvail = 7;
    v.FreePrintsUsed = 2;
    v.ProductValueTotal = 5;
    v.ProductValueAvail = 4;
    v.ProductValueUsed = 1.5;
    v.OrderValueTotal = 3;
    v.OrderValueAvail = 2;
    v.OrderValueUsed = 0.25;
    v.ProductPercentage = 0.15;
    v.OrderPercentage = 0.1;
    v.MinPrints = 20;
    v.MinValue = 9.5;
    // Longer names must be replaced before their prefixes, or $FREEPRINTSAVAIL would become the
    // total followed by AVAIL; case is ignored, as $FreePrintsUsed and $freeprints show. Money
    // prints with two decimals and the currency, percentages as whole numbers, and MINVALUE as a
    // plain 9.5.
    const QString text = QStringLiteral(
        "$FREEPRINTSAVAIL/$FreePrintsUsed/$freeprints|$PRODVALDISCAVAIL/$PRODVALDISCUSED/$PRODVALDISC|"
        "$ORDVALDISCAVAIL/$ORDVALDISCUSED/$ORDVALDISC|$PRODPERDISC/$ORDPERDISC|$MINPRINTS/$MINVALUE|$FREEPRINTS");
    EXPECT_EQ(v.DescriptionText([&](int) { return text; }, TAmountFormat{QStringLiteral("EUR"), false}),
              QStringLiteral("7/2/10|4.00 EUR/1.50 EUR/5.00 EUR|2.00 EUR/0.25 EUR/3.00 EUR|15/10|20/9.5|10"));
}

// --- the saved file and the state between runs -------------------------------------------------------------

TEST(VoucherFile, RoundTripKeepsEveryFieldAndABrokenFileIsRefused)
{
    // Gives the test its own data folder, which SavedFilePath lies under.
    TTestFolders folders;
    TVoucher v;
    v.VoucherClass = 5;
    v.UseCase = 2;
    v.VoucherID = 31;
    v.Text = QStringLiteral("Herbst & mehr");
    v.Valid = true;
    v.Description = 21040;
    v.VoucherGroupID = 4;
    v.ValidProducts = {101, 105};
    v.MinPrints = 3;
    v.MinValue = 7.5;
    v.FreePrintsTotal = 10;
    v.FreePrintsAvail = 6;
    v.ProductValueTotal = 8;
    v.ProductValueAvail = 4.25;
    v.ProductPercentage = 0.12;
    v.OrderValueTotal = 5;
    v.OrderValueAvail = 2.5;
    v.OrderPercentage = 0.05;
    v.ShippingFee = 1;
    const QString path = TVoucher::SavedFilePath();
    EXPECT_TRUE(path.startsWith(Paths().DataFolder()));
    // Writes every field; the load below must give each one back unchanged.
    v.SaveToFile(path);
    const auto back = TVoucher::LoadFromFile(path);
    EXPECT_EQ(back->VoucherClass, 5);
    EXPECT_EQ(back->UseCase, 2);
    EXPECT_EQ(back->VoucherID, 31);
    EXPECT_EQ(back->Text, v.Text);
    EXPECT_TRUE(back->Valid);
    EXPECT_EQ(back->Description, 21040);
    EXPECT_EQ(back->VoucherGroupID, 4);
    EXPECT_EQ(back->ValidProducts, v.ValidProducts);
    EXPECT_EQ(back->MinPrints, 3);
    EXPECT_DOUBLE_EQ(back->MinValue, 7.5);
    EXPECT_EQ(back->FreePrintsTotal, 10);
    EXPECT_EQ(back->FreePrintsAvail, 6);
    EXPECT_DOUBLE_EQ(back->ProductValueTotal, 8);
    EXPECT_DOUBLE_EQ(back->ProductValueAvail, 4.25);
    EXPECT_DOUBLE_EQ(back->ProductPercentage, 0.12);
    EXPECT_DOUBLE_EQ(back->OrderValueTotal, 5);
    EXPECT_DOUBLE_EQ(back->OrderValueAvail, 2.5);
    EXPECT_DOUBLE_EQ(back->OrderPercentage, 0.05);
    EXPECT_EQ(back->ShippingFee, 1);
    EXPECT_TRUE(back->Prepaid);

    // The saved bytes are used to build the broken files below.
    const QByteArray bytes = ReadFileBytes(path);
    // Half a file, an empty file, another document and a class-4 file are each refused, so
    // LoadFromFile accepts only a complete kind-5 file.
    const struct
    {
        const char *name;
        QByteArray content;
    } broken[] = {
        {"cut off in the middle", bytes.left(bytes.size() / 2)},
        {"empty", QByteArray()},
        {"another document", "<DATA><OTHER/></DATA>"},
        {"an older class", QByteArray(bytes).replace(">5</CLASS>", ">4</CLASS>")},
    };
    for (const auto &b : broken) {
        SCOPED_TRACE(b.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(b.content);
        file.close();
        EXPECT_THROW(TVoucher::LoadFromFile(path), EVoucherException);
    }
    QFile::remove(path);
    // A missing file raises as well.
    EXPECT_THROW(TVoucher::LoadFromFile(path), EVoucherException);
}

TEST_F(Vouchers, KeptBetweenRunsWithThePinOnlyInTheSecretStoreAndNeverInTheLog)
{
    // Creates the log file empty before this test's voucher steps write to it.
    Folders.WriteFile(QStringLiteral("data/logs/logfile.log"), QByteArray());
    ResetLogFile();
    TRegistry registry(QStringLiteral("Software\\KivoVoucherTest"));
    MemorySecrets secrets;
    Lines({{"101", 3}});
    // Use case 2 keeps the voucher after an order. The refused redeem in between drops it, and the
    // third call shows a later redeem still succeeds.
    ASSERT_EQ(Redeem(Kind5(FreePrints(5), 2)), TVoucherManager::Redeemed);
    EXPECT_EQ(Redeem(Kind5(FreePrints(5), 2, 0)), TVoucherManager::NotValid);
    ASSERT_EQ(Redeem(Kind5(FreePrints(5), 2)), TVoucherManager::Redeemed);
    m_vouchers.ApplyVouchers(false);
    m_vouchers.SaveState(registry, secrets);
    // Flushes the registry so its file on disk can be searched for the PIN.
    registry.Flush();

    const QByteArray saved = ReadFileBytes(TVoucher::SavedFilePath());
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_FALSE(saved.contains("9876"));
    EXPECT_FALSE(ReadFileBytes(registry.FileName()).contains("9876"));
    // The PIN is the one secret stored, and it appears in neither the voucher file nor the
    // registry file.
    EXPECT_EQ(secrets.values.size(), 1u);

    TVoucherManager next;
    // RestoreState returns an empty message when everything was read back.
    EXPECT_TRUE(next.RestoreState(registry, secrets).isEmpty());
    ASSERT_TRUE(next.Active());
    EXPECT_EQ(next.Kind(), 5);
    EXPECT_EQ(next.Code(), QStringLiteral("CODE-1"));
    // The PIN comes back from the secret store.
    EXPECT_EQ(next.Pin(), QStringLiteral("9876"));
    EXPECT_EQ(next.Voucher()->FreePrintsAvail, 5);

    // A kept file that was damaged is refused with a message and forgotten.
    QFile file(TVoucher::SavedFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Keeping only a third of the file makes it unreadable for the restore below.
    file.write(saved.left(saved.size() / 3));
    file.close();
    TVoucherManager damaged;
    // A damaged file gives a message, and the restore deletes the file, the VOUCHER section and
    // the stored secret.
    EXPECT_FALSE(damaged.RestoreState(registry, secrets).isEmpty());
    EXPECT_FALSE(damaged.Active());
    EXPECT_FALSE(QFileInfo::exists(TVoucher::SavedFilePath()));
    EXPECT_FALSE(registry.SectionExists(QStringLiteral("VOUCHER")));
    EXPECT_TRUE(secrets.values.empty());

    // A PIN an older version kept in clear moves to the secret store.
    registry.WriteString(QStringLiteral("VOUCHER"), QStringLiteral("VoucherPIN"), QStringLiteral("1234"));
    registry.WriteInteger(QStringLiteral("VOUCHER"), QStringLiteral("Type"), 2);
    TVoucherManager older;
    older.RestoreState(registry, secrets);
    EXPECT_FALSE(registry.ValueExists(QStringLiteral("VOUCHER"), QStringLiteral("VoucherPIN")));
    // Only one secret is stored, since the damaged restore above emptied the store.
    EXPECT_EQ(secrets.values.begin()->second, QStringLiteral("1234"));

    // The log is read back only after ResetLogFile.
    ResetLogFile();
    const QByteArray log = ReadFileBytes(Folders.DataFolder() + QStringLiteral("logs/logfile.log"));
    EXPECT_TRUE(log.contains("Voucher is ok"));
    // The log records the successful check but never the PIN.
    EXPECT_FALSE(log.contains("9876"));
}

TEST_F(Vouchers, AConfirmedOrderSpendsWhatItUsedAndDropsAnEmptyVoucher)
{
    TRegistry registry(QStringLiteral("Software\\KivoVoucherTest"));
    MemorySecrets secrets;
    Lines({{"101", 3}});
    // 5 free prints on 3 prints, use case 2: the voucher outlives the order.
    ASSERT_EQ(Redeem(Kind5(FreePrints(5), 2)), TVoucherManager::Redeemed);
    m_vouchers.ApplyVouchers(false);
    // Confirming takes the 3 used prints off, leaving 2 available.
    m_vouchers.OrderSucceeded();
    ASSERT_TRUE(m_vouchers.Active());
    EXPECT_EQ(m_vouchers.Voucher()->FreePrintsAvail, 2);
    // 3 prints with 2 free: one print at 0.50 is charged.
    EXPECT_NEAR(m_vouchers.ApplyVouchers(false), 0.50, 1e-9); // 2 left of 3 prints
    m_vouchers.SaveState(registry, secrets);
    EXPECT_TRUE(QFileInfo::exists(TVoucher::SavedFilePath()));

    // No new ApplyVouchers is needed; the last calculation used the 2 remaining prints, so the
    // voucher is spent and its file deleted.
    m_vouchers.OrderSucceeded(); // the last 2 prints: nothing left, the voucher goes
    EXPECT_FALSE(m_vouchers.Active());
    EXPECT_FALSE(QFileInfo::exists(TVoucher::SavedFilePath()));
    m_vouchers.SaveState(registry, secrets);
    EXPECT_FALSE(registry.SectionExists(QStringLiteral("VOUCHER")));

    // A voucher for this order only (use case 1) is dropped after the order.
    ASSERT_EQ(Redeem(Kind5(FreePrints(50), 1)), TVoucherManager::Redeemed);
    m_vouchers.ApplyVouchers(false);
    m_vouchers.OrderSucceeded();
    EXPECT_FALSE(m_vouchers.Active());
}

TEST_F(Vouchers, OrderDocumentRecordsTheVoucherInUse)
{
    Lines({{"101", 3}});
    // The order document reads the shared manager, so this test wires its callbacks itself instead
    // of using m_vouchers.
    TVoucherManager &vouchers = VoucherManager();
    vouchers.SetOrderLines([this] { return Order().ConstLines(); });
    vouchers.SetProducts([this] {
        QList<TFormatSpecification *> list;
        for (const auto &p : m_products)
            list.append(p.get());
        return list;
    });
    vouchers.SetText([](int) { return QStringLiteral("Gratis: $FREEPRINTSUSED"); });
    // Dashes and spaces are removed from the code, so "AB-12 34" shows as AB1234 in the document.
    ASSERT_EQ(vouchers.Redeem(QStringLiteral("AB-12 34"), QStringLiteral("9876"),
                              [](const QString &, const QString &) { return Kind5(FreePrints(2)); }),
              TVoucherManager::Redeemed);
    // Fills the used counters (2 of 3 prints) that the document reports.
    vouchers.ApplyVouchers(false);
    TOrderInformations info;
    const auto document = info.BuildDocument();
    const TPXmlNode *voucher = document->NodeAt(QStringLiteral("/DATA/Vouchers/Voucher"));
    ASSERT_NE(voucher, nullptr);
    EXPECT_EQ(voucher->GetValue(QStringLiteral("CLASS")), QStringLiteral("5"));
    EXPECT_EQ(voucher->GetValue(QStringLiteral("TEXT")), QStringLiteral("AB1234"));
    EXPECT_EQ(voucher->GetValue(QStringLiteral("ID")), QStringLiteral("77"));
    EXPECT_EQ(voucher->GetValue(QStringLiteral("DESCRIPTION")), QStringLiteral("Gratis: 2"));
    EXPECT_EQ(voucher->GetValue(QStringLiteral("PRODUCT/USE/FREEPRINTS")), QStringLiteral("2"));
    // Without an active voucher there is no block.
    vouchers.Drop();
    EXPECT_EQ(TOrderInformations().BuildDocument()->NodeAt(QStringLiteral("/DATA/Vouchers")), nullptr);
    // Puts the shared manager back, so later tests do not see this voucher.
    ResetVoucherManager();
}

} // namespace
