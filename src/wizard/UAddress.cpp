/*
 * Decides which address fields a customer must fill, checks a typed address form against those
 * rules and the chosen country's zip format, and fills address templates. TAddressOption turns a
 * 20-character flag string into per-field requirements through PositionOf. CheckAddress walks a
 * fixed field order, asks TAddressForm for each field's visibility and text, and collects the
 * failures in a TCheckResult. TAddress reads its fields from an XML element through RawValue and
 * renders them into its placeholder template.
 */
#include "wizard/UAddress.h"

#include "wizard/UWizardXml.h"

namespace {

// Maps a field to its position counted from the right end of the option string. Positions 0, 5 and
// 11 to 19 belong to no field, and Gender, Land, State and EMail get -1.
int PositionOf(TAddressField field)
{
    switch (field) {
    case TAddressField::FirstName:
        return 1;
    case TAddressField::Name:
        return 2;
    case TAddressField::Company:
        return 3;
    case TAddressField::Phone:
        return 4;
    case TAddressField::Address1:
        return 6;
    case TAddressField::Address2:
        return 7;
    case TAddressField::Address3:
        return 8;
    case TAddressField::Zip:
        return 9;
    case TAddressField::City:
        return 10;
    default:
        return -1;
    }
}

} // namespace

TAddressOption::TAddressOption(const QString &value)
{
    // Only the last 20 characters count, and every character other than '1' becomes '0', so m_bits
    // is always exactly 20 characters of '0' and '1'. For example, "1x1" becomes "101" and then
    // "00000000000000000101".
    QString bits = value.right(20);
    for (QChar &c : bits)
        if (c != QLatin1Char('1'))
            c = QLatin1Char('0');
    m_bits = bits.rightJustified(20, QLatin1Char('0'));
}

bool TAddressOption::Required(TAddressField field) const
{
    // Gender, EMail, Land and State are required whatever the bits say.
    switch (field) {
    case TAddressField::Gender:
    case TAddressField::EMail:
    case TAddressField::Land:
    case TAddressField::State:
        return true;
    default:
        break;
    }
    // Position p is read at index 19 - p. The default "00000001100001100110" has '1' at indexes
    // 18, 17 and 13, so it requires FirstName, Name and Address1. The position >= 0 guard keeps -1
    // from reading index 20.
    const int position = PositionOf(field);
    return position >= 0 && m_bits.at(19 - position) == QLatin1Char('1');
}

QString TAddressForm::Text(TAddressField field) const
{
    switch (field) {
    case TAddressField::Gender:
        return Gender;
    case TAddressField::Name:
        return Name;
    case TAddressField::FirstName:
        return FirstName;
    case TAddressField::Company:
        return Company;
    case TAddressField::Address1:
        return Address1;
    case TAddressField::Address2:
        return Address2;
    case TAddressField::Address3:
        return Address3;
    case TAddressField::State:
        return State;
    case TAddressField::Zip:
        return Zip;
    case TAddressField::City:
        return City;
    case TAddressField::EMail:
        return EMail;
    case TAddressField::Phone:
        return Phone;
    // Land has no text of its own, so it yields an empty string.
    case TAddressField::Land:
        break;
    }
    return QString();
}

bool IsEmptyField(const QString &text)
{
    // Only spaces are removed, so a text of tabs or line breaks counts as filled.
    QString t = text;
    return t.remove(QLatin1Char(' ')).isEmpty();
}

bool EMailPasses(const QString &address)
{
    if (address.contains(QLatin1Char(' ')))
        return false;
    return address.indexOf(QLatin1Char('.')) >= 1 && address.indexOf(QLatin1Char('@')) >= 1;
}

TCheckResult TAddressVerificator::CheckAddress(const TAddressForm &form, const TCountryDefinition *country,
                                               const TAddressOption &option)
{
    TCheckResult result;
    // Adds a field only once, so a field that fails both the required check and a format check
    // appears a single time, at its first failure.
    const auto fail = [&](TAddressField f) {
        if (!result.Fields.contains(f))
            result.Fields.append(f);
    };
    // This order fixes the order of result.Fields. Gender, Land and State are not in it, so they
    // are never checked here despite being always required.
    const TAddressField order[] = {TAddressField::Company,  TAddressField::Phone,    TAddressField::Zip,
                                   TAddressField::City,     TAddressField::EMail,    TAddressField::Address1,
                                   TAddressField::Address2, TAddressField::Address3, TAddressField::FirstName,
                                   TAddressField::Name};
    for (const TAddressField f : order) {
        if (form.Visible(f) && option.Required(f) && IsEmptyField(form.Text(f)))
            fail(f);
        // The zip format is checked only for a visible zip and a known country, independently of
        // the required check above.
        if (f == TAddressField::Zip && form.Visible(f) && country) {
            const QString zip = form.Zip.trimmed();
            bool bad = false;
            if (country->ZipType == 1)
                for (const QChar c : zip)
                    if (!c.isDigit())
                        bad = true;
            // With ZipLength 5 and a required zip, "1234" fails on length. A zip that is not
            // required passes this rule at any length, and ZipLength 0 only rejects an empty zip.
            if (!bad && country->ZipLength > 0 && option.Required(f) && zip.size() != country->ZipLength)
                bad = true;
            if (!bad && country->ZipLength == 0 && zip.isEmpty())
                bad = true;
            if (bad)
                fail(f);
        }
        if (f == TAddressField::EMail && form.Visible(f) && !EMailPasses(form.EMail))
            fail(f);
    }
    // Skin fields are checked whether or not anything else failed, and their names are appended
    // without removing duplicates.
    for (const auto &[name, text] : form.SkinRequired)
        if (IsEmptyField(text))
            result.SkinFields.append(name);
    return result;
}

QString TAddress::AddressText(bool html) const
{
    QString t = Template;
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("$NAME"), Name},
        {QStringLiteral("$FIRSTNAME"), FirstName},
        {QStringLiteral("$ADDRESSLINE1"), AddressLine1},
        {QStringLiteral("$ADDRESSLINE2"), AddressLine2},
        {QStringLiteral("$ADDRESSLINE3"), AddressLine3},
        {QStringLiteral("$PHONE"), Phone},
        {QStringLiteral("$EMAIL"), QString()},
        {QStringLiteral("$STATE"), StateText},
        {QStringLiteral("$CITY"), City},
        {QStringLiteral("$ZIP"), Zip},
        {QStringLiteral("$URL"), QString()},
        {QStringLiteral("$TITLE"), Title},
    };
    // Placeholders are replaced in list order, ignoring case, and $EMAIL and $URL always vanish.
    // With the default template, Name "Doe", FirstName "Jo", AddressLine1 "Main St 1", Zip "12345"
    // and City "Town" give the lines "Doe Jo", "Main St 1" and "12345 Town".
    for (const auto &[key, value] : values)
        t.replace(key, value, Qt::CaseInsensitive);
    // The two-character sequence backslash-n is converted after the values are put in, so the same
    // sequence inside a value also becomes a line break.
    t.replace(QStringLiteral("\\n"), html ? QStringLiteral("<BR>") : QStringLiteral("\r"));
    return t;
}

void TAddress::ReadXml(const TPXmlNode &e)
{
    // Company, Salutation and Template are not read and keep their values.
    const auto text = [&](const char *key) { return RawValue(e, QString::fromLatin1(key)); };
    Title = text("TITLE");
    FirstName = text("FIRSTNAME");
    Name = text("NAME");
    AddressLine1 = text("ADDRESSLINE1");
    AddressLine2 = text("ADDRESSLINE2");
    AddressLine3 = text("ADDRESSLINE3");
    Zip = text("ZIP");
    City = text("CITY");
    bool ok = false;
    // CountryNumber and StateNumber change only when the text is an integer, so a missing or
    // non-numeric LAND or STATE keeps the earlier value. The text fields are always overwritten.
    int n = text("LAND").toInt(&ok);
    if (ok)
        CountryNumber = n;
    CountryText = text("LANDTEXT");
    n = text("STATE").toInt(&ok);
    if (ok)
        StateNumber = n;
    StateText = text("STATETEXT");
    Phone = text("PHONE");
    Fax = text("FAX");
    EMail = text("EMail");
    Info = text("Info");
}
