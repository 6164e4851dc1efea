#pragma once

#include "ui/UDOWBasic.h"
#include "wizard/UAddress.h"
#include "wizard/UOWValues.h"

#include <QList>
#include <QMap>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;

// An address page: the fields of one address with the country-dependent form (zip length,
// state list) and the required-field marks. The customer page's fields are named "cust...",
// the delivery page's "del...".
class TDOWAddressPage : public TDOWBasic
{
    Q_OBJECT
public:
    TDOWAddressPage(TOWWizard &wizard, const QString &prefix, const QString &pageKey, QWidget *parent);

    QLineEdit *Field(TAddressField field) const { return m_edits.value(int(field)); }
    QComboBox *GenderBox() const { return m_gender; }
    QComboBox *CountryBox() const { return m_country; }
    QComboBox *StateBox() const { return m_state; }
    // The chosen country (null when none).
    const TCountryDefinition *Country() const;
    TOWAddressValues Values() const;
    TAddressForm Form() const;
    // Fills the country list and selects the remembered entry.
    void FillCountries(const QList<TCountryDefinition> &countries);
    // Zip length, state list, required marks for the chosen country.
    void ApplyCountry();

protected:
    // The address check; false keeps the page.
    bool CheckFields();

    QString m_prefix;
    QGridLayout *m_grid = nullptr;
    QList<TCountryDefinition> m_countries;

private:
    QLineEdit *AddEdit(TAddressField field, const QString &name, const QString &label);
    void MarkRequired();

    QComboBox *m_gender = nullptr;
    QComboBox *m_country = nullptr;
    QComboBox *m_state = nullptr;
    QLabel *m_stateLabel = nullptr;
    QMap<int, QLineEdit *> m_edits;
    QMap<int, QLabel *> m_stars;
    int m_row = 0;
};

// Page 0: the customer's address, and whether the order goes to another address.
class TDOWCustomer : public TDOWAddressPage
{
    Q_OBJECT
public:
    TDOWCustomer(TOWWizard &wizard, QWidget *parent);
    QCheckBox *SeparateDelivery() const { return m_separate; }

protected:
    bool PreparePage() override;
    int NextResult() override;

private:
    QCheckBox *m_separate = nullptr;
};

// Page 1: the separate delivery address (only when the customer asked for one).
class TDOWDelivery : public TDOWAddressPage
{
    Q_OBJECT
public:
    TDOWDelivery(TOWWizard &wizard, QWidget *parent);

protected:
    bool PreparePage() override;
    int NextResult() override;
};
