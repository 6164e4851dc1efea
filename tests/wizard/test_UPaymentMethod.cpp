// The payment page's checks (card numbers by kind and check digit, expiry, security code, bank
// fields) and the method lists with their prices.

#include "catalogue/UFee.h"
#include "wizard/UCountries.h"
#include "wizard/UDeliveryMethod.h"
#include "wizard/UOWController.h"
#include "wizard/UOWValues.h"
#include "wizard/UPaymentMethod.h"
#include "service/UTransmissionController.h"

#include <gtest/gtest.h>

namespace {

// CardNumberPasses judges a bare number for a card kind. Kind 4 passes "4111111111111111" but
// fails "5555555555554444", which kinds 5 and 10 pass, so the leading digits must fit the kind.
// Kind 1 also passes a number starting with 4. Rows that differ only in their last digit
// ("4111111111111111" against "4111111111111112", "378282246310005" against "…006") show the check
// digit is tested.
TEST(CardCheck, NumbersByKindAndCheckDigit)
{
    const struct
    {
        int kind;
        const char *number;
        bool passes;
    } cases[] = {
        {4, "4111111111111111", true},   {4, "4222222222222", true},     {4, "4111111111111112", false},
        {4, "5555555555554444", false},  {9, "4012888888881881", true},  {5, "5555555555554444", true},
        {5, "5105105105105100", true},   {5, "5610591081018250", false}, // starts "56"
        {10, "5555555555554444", true},  {6, "378282246310005", true},   {6, "371449635398431", true},
        {6, "378282246310006", false},   {11, "341111111111111", true},  {12, "30569309025904", true},
        {12, "38520000023237", true},    {12, "30669309025904", false},  {14, "6011111111111117", true},
        {14, "6011000990139424", true},  {14, "6012111111111116", false}, {1, "4111111111111111", true},
        {4, "411111111111", false}, // not longer than 12
        {4, "4111-1111-1111-1111", false},
    };
    // The kind and number are streamed with each failure, so a broken row can be told apart from
    // the others.
    for (const auto &c : cases)
        EXPECT_EQ(CardNumberPasses(c.kind, QString::fromLatin1(c.number)), c.passes)
            << c.kind << " " << c.number;
}

// Builds a card method with only Kind, IsCreditCard and RequireCSC set; the other members keep
// TPaymentMethod's defaults.
TPaymentMethod Card(int kind, bool csc)
{
    TPaymentMethod m;
    m.Kind = kind;
    m.IsCreditCard = true;
    m.RequireCSC = csc;
    return m;
}

// Every case in FieldsExpiryAndMessages starts from this form. Its expiry text "05"/"2026" is the
// month of the day the test passes as today, so the unchanged form must pass. Its number is
// written in groups of four, so CheckCard is expected to accept those blanks.
TCardForm ValidCard()
{
    TCardForm f;
    f.Name = QStringLiteral("Erika Muster");
    f.Number = QStringLiteral("4111 1111 1111 1111");
    f.Csc = QStringLiteral("123");
    // ExpMonth and ExpYear are numbers kept beside their texts. In the cases, changing only
    // ExpMonthText to "04" makes the card expire, so expiry is judged on the texts. Setting
    // ExpMonth to 0 alone counts as no month chosen.
    f.ExpMonth = 5;
    f.ExpMonthText = QStringLiteral("05");
    f.ExpYear = 1;
    f.ExpYearText = QStringLiteral("2026");
    return f;
}

TEST(CardCheck, FieldsExpiryAndMessages)
{
    // A fixed day keeps the expiry cases off the clock: month 5 of that year is still valid and
    // month 4 has passed.
    const QDate today(2026, 5, 20);
    // A case gives the method, an edit of the valid form, the expected message number (0 for none)
    // and the control names to mark, in the order CheckCard lists them.
    struct TCase
    {
        const char *name;
        TPaymentMethod method;
        std::function<void(TCardForm &)> change;
        int message;
        QStringList fields;
    };
    // Two kinds of failure show up. Content that is wrong (a passed expiry, a bad check digit)
    // gives a message number and no control names, while missing or too-short fields give control
    // names and message 0. An unchosen expiry month and kind 7's missing issue data give both. A
    // two-digit year "27" is read as valid.
    const TCase cases[] = {
        {"valid, expiring this month", Card(4, true), [](TCardForm &) {}, 0, {}},
        {"expired last month", Card(4, true), [](TCardForm &f) { f.ExpMonthText = QStringLiteral("04"); }, 24080, {}},
        {"two-digit year", Card(4, true), [](TCardForm &f) { f.ExpYearText = QStringLiteral("27"); }, 0, {}},
        {"wrong check digit", Card(4, true), [](TCardForm &f) { f.Number = QStringLiteral("4111111111111112"); },
         24080, {}},
        {"empty holder and number", Card(4, true),
         [](TCardForm &f) {
             f.Name.clear();
             // Two blanks count as an empty number, and the expected list names ccNumber before
             // ccName.
             f.Number = QStringLiteral("  ");
         },
         0, {QStringLiteral("ccNumber"), QStringLiteral("ccName")}},
        {"security code too short", Card(4, true), [](TCardForm &f) { f.Csc = QStringLiteral("12"); }, 0,
         {QStringLiteral("ccCSC")}},
        {"security code not asked", Card(4, false), [](TCardForm &f) { f.Csc.clear(); }, 0, {}},
        {"expiry month not chosen", Card(4, true), [](TCardForm &f) { f.ExpMonth = 0; }, 24098,
         {QStringLiteral("ccExpMonth")}},
        {"kind 7 without issue number or date", Card(7, true), [](TCardForm &) {}, 24099,
         {QStringLiteral("ccIssueMonth")}},
    };
    // Each case edits a fresh copy of ValidCard, so no edit carries over into the next case.
    for (const TCase &c : cases) {
        TCardForm form = ValidCard();
        c.change(form);
        const TCheckResult r = CheckCard(c.method, form, today);
        EXPECT_EQ(r.MessageText, c.message) << c.name;
        EXPECT_EQ(r.ControlNames, c.fields) << c.name;
    }
}

// Dealers whose service still wants account number and bank code: without an IBAN every one of
// the older fields is needed.
TEST(BankCheck, OlderFieldsAreAllNeededWithoutAnIban)
{
    // IBAN and BIC are left empty here. Passing true as CheckBank's second argument makes the
    // older fields required, as the calls below show.
    TBankForm bank{QStringLiteral("Demo-Bank"), QStringLiteral("123456"), QStringLiteral("Erika"),
                   QStringLiteral("10010010"), {}, {}};
    EXPECT_TRUE(CheckBank(bank, true).Passed());
    // A lone blank counts as empty, and only this field's control is named.
    bank.BankCode = QStringLiteral(" ");
    EXPECT_EQ(CheckBank(bank, true).ControlNames, QStringList{QStringLiteral("bankCode")});
    // With an IBAN added, the same form passes even though the bank code is still blank.
    bank.Iban = QStringLiteral("DE89 3704 0044 0532 0130 00");
    EXPECT_TRUE(CheckBank(bank, true).Passed()) << "an IBAN stands for the older fields";
}

// IbanPasses ignores case, blanks and tabs but not dashes, needs two letters for the country and
// digits for the check, and holds each country to its own length. "AT61 1904 3002 3457 3201"
// passes with 20 characters, but the same number with "00" added, at Germany's 22, fails.
TEST(BankCheck, IbanFollowsIso13616)
{
    const struct
    {
        const char *iban;
        bool passes;
    } cases[] = {
        {"DE89 3704 0044 0532 0130 00", true},
        {"DE89370400440532013000", true},
        {"de89 3704 0044 0532 0130 00", true},       // lower case
        {" DE89 3704\t0044 0532 0130 00 ", true},    // blanks and tabs anywhere
        {"GB82 WEST 1234 5698 7654 32", true},
        {"AT61 1904 3002 3457 3201", true},
        {"NL91 ABNA 0417 1643 00", true},
        {"CH93 0076 2011 6238 5295 7", true},
        {"NO93 8601 1117 947", true},
        {"BE68 5390 0754 7034", true},
        {"DE88 3704 0044 0532 0130 00", false},      // wrong check digits
        {"DE89 3704 0044 5032 0130 00", false},      // two digits swapped
        {"DE89 3704 0044 0532 0130 0", false},       // one short for Germany
        {"DE89 3704 0044 0532 0130 000", false},     // one too many
        {"GB82 WEST 1234 5698 7654 3", false},       // one short for Britain
        {"AT61 1904 3002 3457 3201 00", false},      // German length, Austrian number
        {"DE89-3704-0044-0532-0130-00", false},      // dashes
        {"D989 3704 0044 0532 0130 00", false},      // no country
        {"DEXX 3704 0044 0532 0130 00", false},      // letters for check digits
        {"", false},
        {"DE", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IbanPasses(QString::fromLatin1(c.iban)), c.passes) << c.iban;
    // CompactBankText drops blanks and upper-cases, so " de89 3704 " becomes "DE893704", the same
    // form the order test expects for the IBAN and BIC it sends.
    EXPECT_EQ(CompactBankText(QStringLiteral(" de89 3704 ")), QStringLiteral("DE893704"));
}

// Without the second argument, CheckBank needs a holder and an IBAN, while a BIC may be left
// empty. A BIC of 8 or 11 characters passes, even in lower case, but 7 characters fail, and so
// does a zero in "C0BADEFF". Empty fields give only control names; a wrong IBAN adds message 27182
// and a wrong BIC 27183.
TEST(BankCheck, IbanIsNeededAndABicGivenMustBeOne)
{
    const struct
    {
        const char *name, *holder, *iban, *bic;
        int message;
        QStringList fields;
    } cases[] = {
        {"IBAN without BIC", "Erika", "DE89 3704 0044 0532 0130 00", "", 0, {}},
        {"IBAN and BIC", "Erika", "DE89 3704 0044 0532 0130 00", "COBADEFFXXX", 0, {}},
        {"short BIC in lower case", "Erika", "DE89 3704 0044 0532 0130 00", "cobadeff", 0, {}},
        {"nothing", "", "", "", 0, {QStringLiteral("bankHolder"), QStringLiteral("bankIban")}},
        {"no IBAN", "Erika", " ", "COBADEFF", 0, {QStringLiteral("bankIban")}},
        {"wrong IBAN", "Erika", "DE88 3704 0044 0532 0130 00", "", 27182, {QStringLiteral("bankIban")}},
        {"BIC of seven", "Erika", "DE89 3704 0044 0532 0130 00", "COBADEF", 27183, {QStringLiteral("bankBic")}},
        {"BIC with a digit for the bank", "Erika", "DE89 3704 0044 0532 0130 00", "C0BADEFF", 27183,
         {QStringLiteral("bankBic")}},
    };
    // Only holder, IBAN and BIC are set; the older fields stay empty, which this form of the call
    // does not require.
    for (const auto &c : cases) {
        TBankForm bank;
        bank.AccountHolder = QString::fromLatin1(c.holder);
        bank.Iban = QString::fromLatin1(c.iban);
        bank.Bic = QString::fromLatin1(c.bic);
        const TCheckResult r = CheckBank(bank);
        EXPECT_EQ(r.MessageText, c.message) << c.name;
        EXPECT_EQ(r.ControlNames, c.fields) << c.name;
    }
}

// Three methods. The first has "$PRICE" in its name and a cost written with a dot. The second
// writes its cost with a comma and names fee 77 with free shipping. The third is of kind 2 and
// costs nothing.
const char kDelivery[] = R"(<Data><DeliveryMethods>
<DeliveryMethod><ID>1</ID><Name>Post ($PRICE)</Name><DeliveryKind>1</DeliveryKind><Shippingcosts>3.95</Shippingcosts><Fee>0</Fee><FreeShipping>0</FreeShipping></DeliveryMethod>
<DeliveryMethod><ID>2</ID><Name>Express</Name><DeliveryKind>1</DeliveryKind><Shippingcosts>6,90</Shippingcosts><Fee>77</Fee><FreeShipping>1</FreeShipping></DeliveryMethod>
<DeliveryMethod><ID>3</ID><Name>Abholung</Name><DeliveryKind>2</DeliveryKind><Shippingcosts>0</Shippingcosts><Fee>0</Fee><FreeShipping>1</FreeShipping></DeliveryMethod>
</DeliveryMethods></Data>)";

TEST(DeliveryMethods, PricesSkipRuleAndDefault)
{
    // Fees() is shared, and methods[1]'s price comes from it. It is cleared before fee 77 is added
    // and again at the end, so no other test sees that fee.
    ResetFees();
    auto fee = std::make_unique<TFee>();
    fee->FeeId = 77;
    fee->FeePrice = 9.5;
    fee->FeeProductId = QStringLiteral("F77");
    fee->AntiPrice = 1.5;
    fee->AntiProductId = QStringLiteral("A77");
    // Fees() takes ownership of the fee through the unique_ptr.
    Fees().Add(std::move(fee));

    TDeliveryMethodManager manager;
    // Fetch stands in for the service request; the lambda ignores both arguments and returns the
    // fixed list.
    manager.Fetch = [](int, int) { return QString::fromUtf8(kDelivery); };
    const auto &methods = manager.Load(1, 1);
    ASSERT_EQ(methods.size(), 3);
    // With three methods the step may not be skipped. DefaultIndex 2 points at the third method,
    // the one of kind 2.
    EXPECT_FALSE(manager.SkipAllowed());
    EXPECT_EQ(manager.DefaultIndex(), 2);
    EXPECT_DOUBLE_EQ(methods[0].ShippingCost(), 3.95);
    // A method with a fee and free shipping is priced with the fee's reduced price.
    EXPECT_DOUBLE_EQ(methods[1].ShippingCost(), 1.5);
    EXPECT_EQ(methods[1].FeeProductId(), QStringLiteral("A77"));
    EXPECT_DOUBLE_EQ(methods[2].ShippingCost(), 0);
    // MethodText puts the price text in place of "$PRICE", so "Post ($PRICE)" becomes "Post (3.95
    // EUR)".
    EXPECT_EQ(MethodText(methods[0].Name, QStringLiteral("3.95 EUR")), QStringLiteral("Post (3.95 EUR)"));

    // A single method of kind 1, with no name or cost, lets the step be skipped.
    manager.Fetch = [](int, int) {
        return QStringLiteral("<Data><DeliveryMethods><DeliveryMethod><ID>1</ID><DeliveryKind>1</DeliveryKind>"
                              "</DeliveryMethod></DeliveryMethods></Data>");
    };
    manager.Load(1, 1);
    EXPECT_TRUE(manager.SkipAllowed());
    // A list with no methods is an error rather than an empty result, and the exception carries
    // text number 24501.
    manager.Fetch = [](int, int) { return QStringLiteral("<Data><DeliveryMethods/></Data>"); };
    try {
        manager.Load(1, 1);
        FAIL() << "an empty list must fail";
    } catch (const EXMLParseException &e) {
        EXPECT_EQ(e.TextNumber(), 24501);
    }
    ResetFees();
}

// TPaymentMethodManager drops kind 0, reads the unreadable handling cost "x" as 0, and requests
// the list again only when the arguments change.
TEST(PaymentMethods, SkipRuleAndReload)
{
    int loads = 0;
    QString answer = QStringLiteral("<Data><PaymentMethods><PaymentMethod><ID>1</ID><PaymentMethodKind><ID>1</ID>"
                                    "</PaymentMethodKind><Handlingcosts>x</Handlingcosts></PaymentMethod>"
                                    "<PaymentMethod><ID>9</ID><PaymentMethodKind><ID>0</ID></PaymentMethodKind>"
                                    "</PaymentMethod></PaymentMethods></Data>");
    TPaymentMethodManager manager;
    // The lambda captures answer and loads by reference, so loads counts every request and the
    // later replace changes what the next fetch returns.
    manager.Fetch = [&](int, int, int) {
        ++loads;
        return answer;
    };
    const auto &methods = manager.Load(1, 1, 3);
    ASSERT_EQ(methods.size(), 1); // kind 0 is dropped
    EXPECT_DOUBLE_EQ(methods[0].HandlingCost(), 0);
    EXPECT_TRUE(manager.SkipAllowed());
    manager.Load(1, 1, 3);
    EXPECT_EQ(loads, 1);
    // Turns the remaining method's kind from 1 into 3. Load is then called with a different third
    // argument, because with the same arguments the cached list would be returned without a
    // request.
    answer.replace(QStringLiteral("<ID>1</ID></PaymentMethodKind>"), QStringLiteral("<ID>3</ID></PaymentMethodKind>"));
    manager.Load(1, 1, 2); // another delivery method
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(manager.SkipAllowed()); // direct debit needs the customer's data
}

// ParsePaymentCountries builds one entry per Source and attaches the states listed under
// CountryStates by country ID. Germany gives no ZipLength and gets 5; StateField defaults to
// false.
TEST(Countries, CustomerAndDeliveryLists)
{
    const QString pc = QStringLiteral(
        "<Data><CountryStates><Country><ID>3</ID><State><ID>ZH</ID><Name>Zürich</Name></State>"
        "<State><ID></ID><Name>leer</Name></State></Country></CountryStates><DeliveryCountries>"
        "<Source><Country>1</Country><COUNTRYISO2>DE</COUNTRYISO2><TargetName>Deutschland</TargetName>"
        "<ZipType>1</ZipType></Source>"
        "<Source><Country>3</Country><COUNTRYISO2>CH</COUNTRYISO2><TargetName>Schweiz</TargetName>"
        "<ZipLength>4</ZipLength><StateField>1</StateField></Source></DeliveryCountries></Data>");
    const QList<TSourceCountry> countries = ParsePaymentCountries(pc);
    ASSERT_EQ(countries.size(), 2);
    EXPECT_EQ(countries[0].ZipLength, 5);
    EXPECT_EQ(countries[0].ZipType, 1);
    EXPECT_FALSE(countries[0].StateField);
    EXPECT_EQ(countries[1].ZipLength, 4);
    EXPECT_TRUE(countries[1].StateField);
    ASSERT_EQ(countries[1].States.size(), 1); // the state without id is dropped
    EXPECT_EQ(countries[1].States[0].Name, QStringLiteral("Zürich"));

    const QString dc = QStringLiteral(
        "<Data><DeliveryCountries><Source><Country>1</Country><Dest><Country>2</Country><TargetName>AT</TargetName>"
        "</Dest></Source><Source><Country>3</Country><Dest><Country>3</Country><TargetName>CH</TargetName></Dest>"
        "<Dest><Country>1</Country><TargetName>DE</TargetName></Dest></Source></DeliveryCountries></Data>");
    // ParseDeliveryCountries takes only the Dest entries of the Source for country 3, in document
    // order, so CH comes first and DE second; the Source for country 1 is ignored.
    const QList<TDeliveryCountry> delivery = ParseDeliveryCountries(dc, 3);
    ASSERT_EQ(delivery.size(), 2);
    EXPECT_EQ(delivery[1].DisplayName, QStringLiteral("DE"));

    const struct
    {
        const char *xml;
        int code;
    } broken[] = {{"", 1}, {"<Data/>", 1}, {"<Data><DeliveryCountries/></Data>", 5}};
    for (const auto &b : broken) {
        try {
            ParsePaymentCountries(QString::fromLatin1(b.xml));
            ADD_FAILURE() << b.xml;
        } catch (const EXMLParseException &e) {
            EXPECT_EQ(e.Code(), b.code) << b.xml;
        }
    }
}

} // namespace

// What the payment request carries: the IBAN and BIC compact, and in the account number and bank
// code when the customer left those empty (a dealer's service that reads only them still gets the
// account); older fields the customer filled stay as they are.
TEST(BankCheck, TheOrderCarriesIbanAndBicAlsoInTheOlderFields)
{
    const struct
    {
        const char *name, *account, *code;
        const char *sentAccount, *sentCode;
    } cases[] = {
        {"IBAN only", "", "", "DE89370400440532013000", "COBADEFFXXX"},
        {"older fields too", "532013000", "37040044", "532013000", "37040044"},
    };
    // Both cases give the IBAN and BIC in lower case with blanks, so the same compact upper-case
    // values are expected each time; only the older fields differ.
    for (const auto &c : cases) {
        TOWOrderChoices choices;
        choices.HasPaymentMethod = true;
        choices.PaymentMethod.ID = 3;
        choices.PaymentMethod.Kind = 3;
        choices.Bank.AccountHolder = QStringLiteral("Erika Muster");
        choices.Bank.Iban = QStringLiteral("de89 3704 0044 0532 0130 00");
        choices.Bank.Bic = QStringLiteral("cobadeff xxx");
        choices.Bank.AccountNumber = QString::fromLatin1(c.account);
        choices.Bank.BankCode = QString::fromLatin1(c.code);
        TTransmissionOrder order;
        FillTransmissionOrder(choices, order);
        EXPECT_EQ(order.Payment.Iban, QStringLiteral("DE89370400440532013000")) << c.name;
        EXPECT_EQ(order.Payment.Bic, QStringLiteral("COBADEFFXXX")) << c.name;
        EXPECT_EQ(order.Payment.AccountNumber, QString::fromLatin1(c.sentAccount)) << c.name;
        EXPECT_EQ(order.Payment.BankCode, QString::fromLatin1(c.sentCode)) << c.name;
        EXPECT_EQ(order.Payment.AccountHolder, QStringLiteral("Erika Muster")) << c.name;
    }
}
