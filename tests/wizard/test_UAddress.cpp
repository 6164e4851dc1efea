// Address forms: the required-field option, the checks per country, the e-mail rule and the
// address text of a shop or storefront.

#include "wizard/UAddress.h"

#include <gtest/gtest.h>

namespace {

// A form that passes every check: the zip has five digits and the e-mail is valid. Each case
// changes only the fields it tests.
TAddressForm Filled()
{
    TAddressForm f;
    f.Gender = QStringLiteral("Frau");
    f.Name = QStringLiteral("Muster");
    f.FirstName = QStringLiteral("Erika");
    f.Address1 = QStringLiteral("Bildweg 1");
    f.Zip = QStringLiteral("12345");
    f.City = QStringLiteral("Musterstadt");
    f.EMail = QStringLiteral("erika@example.org");
    return f;
}

TEST(AddressOption, ReadsTheValueFromItsRightEnd)
{
    // Under the default option, first name, name, address and e-mail are required; company, zip
    // and city are not.
    const TAddressOption standard;
    EXPECT_TRUE(standard.Required(TAddressField::FirstName));
    EXPECT_TRUE(standard.Required(TAddressField::Name));
    EXPECT_TRUE(standard.Required(TAddressField::Address1));
    EXPECT_FALSE(standard.Required(TAddressField::Company));
    EXPECT_FALSE(standard.Required(TAddressField::Zip));
    EXPECT_FALSE(standard.Required(TAddressField::City));
    EXPECT_TRUE(standard.Required(TAddressField::EMail)); // always

    // One character is padded to nineteen "0" and a "1": position 0 marks no field.
    const TAddressOption one(QStringLiteral("1"));
    // None of these fields is required under the one-character option.
    for (const TAddressField f : {TAddressField::FirstName, TAddressField::Name, TAddressField::Zip,
                                  TAddressField::City, TAddressField::Address1})
        EXPECT_FALSE(one.Required(f));
    // Characters other than "0" and "1" count as "0".
    EXPECT_FALSE(TAddressOption(QStringLiteral("x00")).Required(TAddressField::Name));
    // The same eleven-character string makes both City and Zip required, so a single string can
    // switch several fields at once.
    EXPECT_TRUE(TAddressOption(QStringLiteral("11000000000")).Required(TAddressField::City));
    EXPECT_TRUE(TAddressOption(QStringLiteral("11000000000")).Required(TAddressField::Zip));
}

TEST(AddressVerificator, ChecksPerCountry)
{
    TCountryDefinition germany;
    germany.ZipLength = 5;
    germany.ZipType = 1;
    TCountryDefinition anyZip;
    anyZip.ZipLength = 5;
    anyZip.ZipType = 2;
    TCountryDefinition noZipLength;
    noZipLength.ZipLength = 0;
    const TAddressOption standard;
    // An option string under which the zip is required, unlike standard; the two cases with " 1234
    // " differ only in this option.
    const TAddressOption zipRequired(QStringLiteral("00000001101001100110"));

    // Each case holds the change applied to Filled(), the country (nullptr for no country record),
    // the option, and the fields expected to fail, in order.
    struct TCase
    {
        const char *name;
        std::function<void(TAddressForm &)> change;
        const TCountryDefinition *country;
        const TAddressOption *option;
        QList<TAddressField> failing;
    };
    const TCase cases[] = {
        {"a complete address passes", [](TAddressForm &) {}, &germany, &standard, {}},
        {"no country record: only the fields", [](TAddressForm &f) { f.Zip = QStringLiteral("x"); }, nullptr,
         &standard, {}},
        {"a letter among the digits", [](TAddressForm &f) { f.Zip = QStringLiteral("12a45"); }, &germany,
         &standard, {TAddressField::Zip}},
        {"letters are fine where the country allows them", [](TAddressForm &f) { f.Zip = QStringLiteral("AB 12"); },
         &anyZip, &standard, {}},
        {"four digits in spaces fail when the zip is required",
         [](TAddressForm &f) { f.Zip = QStringLiteral(" 1234 "); }, &germany, &zipRequired, {TAddressField::Zip}},
        {"four digits in spaces pass when it is not", [](TAddressForm &f) { f.Zip = QStringLiteral(" 1234 "); },
         &germany, &standard, {}},
        {"zip length 0: an empty zip fails even when not required",
         [](TAddressForm &f) { f.Zip = QStringLiteral("  "); }, &noZipLength, &standard, {TAddressField::Zip}},
        {"spaces only count as empty", [](TAddressForm &f) { f.Name = QStringLiteral("   "); }, &germany,
         &standard, {TAddressField::Name}},
        {"failing fields in the order of the checks",
         [](TAddressForm &f) {
             // The fields are emptied in one order, but the expected list is EMail, Address1,
             // FirstName, Name. The result follows the order of the checks, not the order of the
             // changes.
             f.Name.clear();
             f.FirstName.clear();
             f.EMail = QStringLiteral("a b@c.d");
             f.Address1.clear();
         },
         &germany, &standard, {TAddressField::EMail, TAddressField::Address1, TAddressField::FirstName, TAddressField::Name}},
        {"a hidden field is not checked",
         [](TAddressForm &f) {
             // Name is empty but hidden, so the check leaves it out and no field fails.
             f.Name.clear();
             f.Hidden.append(TAddressField::Name);
         },
         &germany, &standard, {}},
    };
    for (const TCase &c : cases) {
        // Every case starts from a fresh Filled() form, so one case's change never carries into
        // the next.
        TAddressForm form = Filled();
        c.change(form);
        const TCheckResult r = TAddressVerificator::CheckAddress(form, c.country, *c.option);
        // The fields are compared as a list, so both the order and any duplicates count.
        EXPECT_EQ(r.Fields, c.failing) << c.name;
    }
}

TEST(AddressVerificator, EMailRule)
{
    const struct
    {
        const char *address;
        bool passes;
    } cases[] = {
        {"a@b.c", true},   {"erika.muster@example.org", true}, {".a@b.c", false}, {"a b@c.d", false},
        {"@b.c", false},   {"ab@cd", false},                   {"", false},
    };
    // Leading dot, space, missing local part, missing dot in the domain and empty input all fail.
    for (const auto &c : cases)
        EXPECT_EQ(EMailPasses(QString::fromLatin1(c.address)), c.passes) << c.address;
}

TEST(Address, TextFromTheTemplate)
{
    TAddress a;
    a.Name = QStringLiteral("Foto Demo");
    a.FirstName = QStringLiteral("Mitte");
    a.AddressLine1 = QStringLiteral("Bildweg 12");
    a.Zip = QStringLiteral("12345");
    a.City = QStringLiteral("Musterstadt");
    // Without a template, the name and first name share one line, the zip and city share another,
    // and the lines are joined with "\r".
    EXPECT_EQ(a.AddressText(), QStringLiteral("Foto Demo Mitte\rBildweg 12\r12345 Musterstadt"));
    // The template holds a literal backslash-n (escaped in C++), and AddressText(true) turns it
    // into <BR>. $title takes Title, $Name gives only the name, and $ZIP gives 12345. This gives
    // "Herr<BR>Foto Demo<BR>12345".
    a.Template = QStringLiteral("$title\\n$Name\\n$email$ZIP");
    a.Title = QStringLiteral("Herr");
    EXPECT_EQ(a.AddressText(true), QStringLiteral("Herr<BR>Foto Demo<BR>12345"));
}

} // namespace
