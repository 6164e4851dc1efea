/*
 * Builds the order wizard's address pages. A shared base lays out a title combo, a line edit with
 * a red required star for each address field, and country and state combos placed just before the
 * postcode. Choosing a country trims and limits the postcode, shows or hides the state combo,
 * refills the states and marks required fields again. Form collects the raw texts for the address
 * check, and Values the trimmed results with the country. The customer page's check box decides
 * whether the delivery page appears: NextResult returns OWNext or OWNextSkip, and the delivery
 * page's PreparePage returns false when the box is unticked.
 */
#include "ui/UOWCustomer.h"

#include "frame/UIndividualization.h"
#include "ui/UOWWizard.h"
#include "ui/USkinManager.h"
#include "wizard/UCountries.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// One address field: its enum value, the object-name suffix added after the page prefix, and its
// label.
struct TFieldSpec
{
    TAddressField Field;
    const char *Suffix;
    const char *Label;
};

// This order is the row order on the page; the country and state rows are inserted just before
// Zip.
const TFieldSpec kFields[] = {
    {TAddressField::Company, "CompanyEdt", "Firma"},
    {TAddressField::FirstName, "FirstNameEdt", "Vorname"},
    {TAddressField::Name, "NameEdt", "Name"},
    {TAddressField::Address1, "Address1Edt", "Straße, Nr."},
    {TAddressField::Address2, "Address2Edt", "Adresszusatz"},
    {TAddressField::Address3, "Address3Edt", "Adresszusatz 2"},
    {TAddressField::Zip, "ZipEdt", "PLZ"},
    {TAddressField::City, "CityEdt", "Ort"},
    {TAddressField::EMail, "EMailEdt", "E-Mail"},
    {TAddressField::Phone, "PhoneEdt", "Telefon"},
};

} // namespace

TDOWAddressPage::TDOWAddressPage(TOWWizard &wizard, const QString &prefix, const QString &pageKey, QWidget *parent)
    : TDOWBasic(wizard, pageKey, parent), m_prefix(prefix)
{
    // m_row is the next free grid row; every step that adds a row uses it and then increments it.
    m_grid = new QGridLayout(Body());
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setVerticalSpacing(3);
    m_gender = new QComboBox(Body());
    m_gender->setObjectName(prefix + QStringLiteral("GenderEdt"));
    m_gender->addItems({QStringLiteral("Herr"), QStringLiteral("Frau"), QStringLiteral("Firma")});
    m_grid->addWidget(new QLabel(QStringLiteral("Anrede"), Body()), m_row, 0);
    m_grid->addWidget(m_gender, m_row++, 1);
    for (const TFieldSpec &f : kFields) {
        if (f.Field == TAddressField::Zip) {
            m_country = new QComboBox(Body());
            m_country->setObjectName(prefix + QStringLiteral("LandEdt"));
            m_grid->addWidget(new QLabel(QStringLiteral("Land"), Body()), m_row, 0);
            m_grid->addWidget(m_country, m_row++, 1);
            m_state = new QComboBox(Body());
            m_state->setObjectName(prefix + QStringLiteral("StateEdt"));
            m_stateLabel = new QLabel(QStringLiteral("Bundesland"), Body());
            m_grid->addWidget(m_stateLabel, m_row, 0);
            m_grid->addWidget(m_state, m_row++, 1);
        }
        AddEdit(f.Field, prefix + QString::fromLatin1(f.Suffix), QString::fromUtf8(f.Label));
    }
    // Starting limit for the postcode; ApplyCountry replaces it once a country is applied.
    m_edits.value(int(TAddressField::Zip))->setMaxLength(5);
    connect(m_country, &QComboBox::currentIndexChanged, this, [this] { ApplyCountry(); });
}

QLineEdit *TDOWAddressPage::AddEdit(TAddressField field, const QString &name, const QString &label)
{
    auto *edit = new QLineEdit(Body());
    edit->setObjectName(name);
    auto *star = new QLabel(QStringLiteral("*"), Body());
    star->setObjectName(name + QStringLiteral("Star"));
    star->setStyleSheet(QStringLiteral("color: red"));
    m_grid->addWidget(new QLabel(label, Body()), m_row, 0);
    m_grid->addWidget(edit, m_row, 1);
    m_grid->addWidget(star, m_row++, 2, Qt::AlignVCenter);
    // Edits and stars are keyed by the field's enum value; adding the same field twice would
    // replace the earlier entries.
    m_edits.insert(int(field), edit);
    m_stars.insert(int(field), star);
    return edit;
}

void TDOWAddressPage::MarkRequired()
{
    const TAddressOption option(Individualization().CS_FORCEADDRESSELEMENTS);
    for (auto it = m_stars.begin(); it != m_stars.end(); ++it) {
        const TAddressField f = TAddressField(it.key());
        // A star shows only for a field the option requires and whose edit is not hidden, for
        // example by the skin's layout.
        it.value()->setVisible(option.Required(f) && !m_edits.value(it.key())->isHidden());
    }
}

const TCountryDefinition *TDOWAddressPage::Country() const
{
    const int i = m_country->currentIndex();
    // The combo's index selects from m_countries, which has the same order; -1 for an empty combo
    // gives null.
    return i >= 0 && i < m_countries.size() ? &m_countries.at(i) : nullptr;
}

void TDOWAddressPage::FillCountries(const QList<TCountryDefinition> &countries)
{
    m_countries = countries;
    // Signals are blocked during the refill, so ApplyCountry runs once, explicitly, after the
    // selection is settled.
    QSignalBlocker block(m_country);
    m_country->clear();
    for (const TCountryDefinition &c : countries)
        m_country->addItem(c.DisplayName);
    LoadControl(m_country);
    // If LoadControl leaves nothing selected, the first country is taken.
    if (m_country->currentIndex() < 0 && m_country->count() > 0)
        m_country->setCurrentIndex(0);
    ApplyCountry();
}

void TDOWAddressPage::ApplyCountry()
{
    const TCountryDefinition *c = Country();
    QLineEdit *zip = m_edits.value(int(TAddressField::Zip));
    // Without a country the limit stays at five. A length of 0 or less removes the limit (32767,
    // the line edit's default). Example: length 4 cuts "12345" to "1234".
    const int length = c ? c->ZipLength : 5;
    if (length > 0) {
        zip->setText(zip->text().left(length));
        zip->setMaxLength(length);
    } else {
        zip->setMaxLength(32767);
    }
    const bool states = c && c->StateField;
    m_stateLabel->setVisible(states);
    m_state->setVisible(states);
    // The state index survives the refill when it fits. Example: index 3 stays 3 if there are at
    // least four states; otherwise the first state is taken, or none for an empty list.
    const int previous = m_state->currentIndex();
    {
        QSignalBlocker block(m_state);
        m_state->clear();
        if (c)
            for (const TStateDefinition &s : c->States)
                m_state->addItem(s.Name);
        m_state->setCurrentIndex(previous >= 0 && previous < m_state->count() ? previous
                                                                               : (m_state->count() > 0 ? 0 : -1));
    }
    // The customer page hands the country's address layout to the skin, which may arrange the fields.
    if (m_prefix == QLatin1String("cust"))
        SkinManager().ApplyAddressLayout(this, c ? c->AddressType : 1);
    LoadControl(m_state);
    MarkRequired();
}

TAddressForm TDOWAddressPage::Form() const
{
    TAddressForm f;
    f.Gender = m_gender->currentText();
    const auto text = [&](TAddressField field) { return m_edits.value(int(field))->text(); };
    f.Name = text(TAddressField::Name);
    f.FirstName = text(TAddressField::FirstName);
    f.Company = text(TAddressField::Company);
    f.Address1 = text(TAddressField::Address1);
    f.Address2 = text(TAddressField::Address2);
    f.Address3 = text(TAddressField::Address3);
    f.Zip = text(TAddressField::Zip);
    f.City = text(TAddressField::City);
    f.EMail = text(TAddressField::EMail);
    f.Phone = text(TAddressField::Phone);
    f.State = m_state->currentText();
    // Hidden edits are reported so the address check knows which fields the layout removed.
    for (auto it = m_edits.begin(); it != m_edits.end(); ++it)
        if (it.value()->isHidden())
            f.Hidden.append(TAddressField(it.key()));
    // Input fields the skin marks as required (its own fields or the page's).
    for (const QString &name : SkinManager().RequiredFields(this))
        if (auto *edit = findChild<QLineEdit *>(name); edit && !edit->isHidden())
            f.SkinRequired.append({name, edit->text()});
    return f;
}

TOWAddressValues TDOWAddressPage::Values() const
{
    const TAddressForm f = Form();
    TOWAddressValues v;
    v.Gender = f.Gender;
    v.Name = f.Name;
    v.FirstName = f.FirstName;
    v.Company = f.Company;
    v.Address1 = f.Address1;
    v.Address2 = f.Address2;
    v.Address3 = f.Address3;
    // Only the postcode and e-mail are trimmed; the other texts go out as typed.
    v.Zip = f.Zip.trimmed();
    v.City = f.City;
    v.EMail = f.EMail.trimmed();
    v.Phone = f.Phone;
    const TCountryDefinition *c = Country();
    // The state ID is read from the country's list at the combo's index. This matches because
    // ApplyCountry filled the combo from that same list.
    if (c && c->StateField && m_state->currentIndex() >= 0 && m_state->currentIndex() < c->States.size()) {
        v.StateText = m_state->currentText();
        v.StateId = c->States.at(m_state->currentIndex()).ID;
    }
    v.HasCountry = c != nullptr;
    if (c)
        v.Country = *c;
    else
        v.CountryListText = m_country->currentText();
    return v;
}

bool TDOWAddressPage::CheckFields()
{
    const TCheckResult r = TAddressVerificator::CheckAddress(Form(), Country(),
                                                             TAddressOption(Individualization().CS_FORCEADDRESSELEMENTS));
    if (r.Passed())
        return true;
    QStringList names;
    // The object names of failing edits, plus the skin's failing field names, go to ShowHints.
    for (const TAddressField f : r.Fields)
        names.append(m_edits.value(int(f))->objectName());
    names += r.SkinFields;
    ShowHints(names);
    return false;
}

// ---------------------------------------------------------------- customer

TDOWCustomer::TDOWCustomer(TOWWizard &wizard, QWidget *parent)
    : TDOWAddressPage(wizard, QStringLiteral("cust"), QStringLiteral("Customer"), parent)
{
    setObjectName(QStringLiteral("TDOWCustomer"));
    m_separate = new QCheckBox(QStringLiteral("Lieferung an eine andere Adresse"), Body());
    m_separate->setObjectName(QStringLiteral("cbSeperateDelivery"));
    // Row 99 keeps the check box below every address row whatever m_row reached, and it spans all
    // three columns.
    m_grid->addWidget(m_separate, 99, 0, 1, 3);
    SetCaption(QStringLiteral("Ihre Adresse"), QStringLiteral("An diese Adresse geht die Rechnung."));
}

bool TDOWCustomer::PreparePage()
{
    // Back is disabled each time this page is entered.
    BackButton()->setEnabled(false);
    LoadValues();
    // In professional mode the country list is not refilled; the current country is only applied
    // again.
    if (!m_wizard.ProMode())
        FillCountries(PaymentCountriesManager().Countries());
    else
        ApplyCountry();
    return true;
}

int TDOWCustomer::NextResult()
{
    // The check runs only with a selected country and outside professional mode; a failed check
    // returns 0 instead of a next step.
    if (Country() && !m_wizard.ProMode() && !CheckFields())
        return 0;
    // An unticked box gives OWNextSkip, and the delivery page's PreparePage would refuse anyway.
    return m_separate->isChecked() ? OWNext : OWNextSkip;
}

// ---------------------------------------------------------------- delivery

TDOWDelivery::TDOWDelivery(TOWWizard &wizard, QWidget *parent)
    : TDOWAddressPage(wizard, QStringLiteral("del"), QStringLiteral("Delivery"), parent)
{
    setObjectName(QStringLiteral("TDOWDelivery"));
    SetCaption(QStringLiteral("Lieferadresse"), QStringLiteral("An diese Adresse wird die Bestellung geliefert."));
}

bool TDOWDelivery::PreparePage()
{
    if (!m_wizard.Customer().SeparateDelivery()->isChecked())
        return false;
    LoadValues();
    // Delivery countries depend on the customer's country number; without a customer country the
    // current list stays.
    const TCountryDefinition *customer = m_wizard.Customer().Country();
    if (customer)
        FillCountries(DeliveryCountriesManager().Countries(customer->CountryNumber));
    else
        ApplyCountry();
    return true;
}

int TDOWDelivery::NextResult()
{
    // Unlike the customer page, the delivery address is also checked in professional mode.
    if (Country() && !CheckFields())
        return 0;
    return OWNext;
}
