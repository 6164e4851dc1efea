#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TPXmlNode;

// A state of a country's state list; entries with an empty id or name are dropped.
struct TStateDefinition
{
    QString ID;
    QString Name;
};

// A country of the customer's (payment) or delivery country list.
struct TCountryDefinition
{
    int ZipLength = 5;       // required zip length, also the zip field's maximum length
    int ZipType = 2;         // 1 = digits only
    int AddressType = 1;     // arrangement of the address fields
    bool StateField = false; // the country has a state list
    QString CountryISO2;
    int CountryNumber = 0;
    int RegionCode = 0;
    QString DisplayName;
    QList<TStateDefinition> States;
};
using TSourceCountry = TCountryDefinition;
using TDeliveryCountry = TCountryDefinition;

// The fields of an address form.
enum class TAddressField
{
    Gender,
    Name,
    FirstName,
    Company,
    Address1,
    Address2,
    Address3,
    Land,
    State,
    Zip,
    City,
    EMail,
    Phone
};

// Which fields the customer must fill (CS_FORCEADDRESSELEMENTS): the value, padded on the left
// with "0" to 20 characters, read from its right end; "1" at a position requires the field.
class TAddressOption
{
public:
    explicit TAddressOption(const QString &value = QStringLiteral("00000001100001100110"));
    bool Required(TAddressField field) const;

private:
    QString m_bits; // 20 characters, position 0 last
};

// What the customer typed into an address form, and which fields the form shows.
struct TAddressForm
{
    QString Gender, Name, FirstName, Company, Address1, Address2, Address3, State, Zip, City, EMail, Phone;
    QList<TAddressField> Hidden; // fields the form does not show
    // Further fields the skin marks as required (name and text).
    QList<QPair<QString, QString>> SkinRequired;

    bool Visible(TAddressField field) const { return !Hidden.contains(field); }
    QString Text(TAddressField field) const;
};

// A text counts as empty when nothing remains after removing all spaces.
bool IsEmptyField(const QString &text);
// The e-mail rule: no space, the first "." and the first "@" at position 2 or later.
bool EMailPasses(const QString &address);

// What a check found: the failing fields in the order they were checked (names of the skin's
// fields in SkinFields); a message text number for the card rules (0 for none).
struct TCheckResult
{
    QList<TAddressField> Fields;
    QStringList SkinFields;
    QStringList ControlNames; // payment page controls ("ccNumber", "bankCode", ...)
    int MessageText = 0;
    bool Passed() const { return Fields.isEmpty() && SkinFields.isEmpty() && ControlNames.isEmpty() && MessageText == 0; }
};

// The checks of the address pages and the payment page.
class TAddressVerificator
{
public:
    // country may be null.
    static TCheckResult CheckAddress(const TAddressForm &form, const TCountryDefinition *country,
                                     const TAddressOption &option);
};

// An address record (shops, storefronts, pickup points, the CD order address).
struct TAddress
{
    QString Info, FirstName, Name, AddressLine1, AddressLine2, AddressLine3, CountryText;
    int CountryNumber = 0;
    QString StateText;
    int StateNumber = 0;
    QString Zip, City, Phone, Fax, EMail, Company, Salutation;
    QString Template = QStringLiteral("$NAME $FIRSTNAME\\n$ADDRESSLINE1\\n$ZIP $CITY");
    QString Title; // pickup addresses

    // The template filled in; line breaks as carriage returns, or as "<BR>" for HTML.
    QString AddressText(bool html = false) const;
    // Reads "TITLE", "FIRSTNAME", "NAME", ... of an element (attribute or child element).
    void ReadXml(const TPXmlNode &element);
};
