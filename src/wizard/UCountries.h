#pragma once

#include "wizard/UAddress.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

// Parses the answer "pc.xml" (customer countries): the state lists of "/Data/CountryStates" and
// one country per "Source" of "/Data/DeliveryCountries". Throws EXMLParseException (code 1) when
// the document or "DeliveryCountries" is missing, code 5 when no country is offered.
QList<TSourceCountry> ParsePaymentCountries(const QString &xml);
// Parses the answer "dc.xml": the "Dest" countries of the "Source" whose "Country" is
// sourceCountry. Throws EXMLParseException (code 2), code 5 when none is offered.
QList<TDeliveryCountry> ParseDeliveryCountries(const QString &xml, int sourceCountry);

// The customer countries the dealer accepts; loaded once and again after a reset.
class TPaymentCountriesManager
{
public:
    // The answer's text; the default asks the order service and keeps "pc.xml" in "net".
    std::function<QString()> Fetch;

    const QList<TSourceCountry> &Countries();
    void SetCountries(const QList<TSourceCountry> &countries);
    void SetReload() { m_reload = true; }
    const TSourceCountry *Find(int number);

private:
    QList<TSourceCountry> m_countries;
    bool m_reload = true;
};

// The delivery countries of one customer country; loaded again when that country changes.
class TDeliveryCountriesManager
{
public:
    std::function<QString(int sourceCountry)> Fetch;

    const QList<TDeliveryCountry> &Countries(int sourceCountry);
    void SetCountries(int sourceCountry, const QList<TDeliveryCountry> &countries);
    void SetReload() { m_reload = true; }

private:
    QList<TDeliveryCountry> m_countries;
    int m_loadedFor = -1;
    bool m_reload = true;
};

TPaymentCountriesManager &PaymentCountriesManager();
TDeliveryCountriesManager &DeliveryCountriesManager();
void ResetCountriesManagers();

// The vendor id the wizard's lists are asked for (the order's vendor when one is set).
QString WizardVendorId();
