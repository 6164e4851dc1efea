/*
 * Loads and parses the customer (payment) country list and the delivery country list for one
 * customer country, with their state lists, and keeps each in a process-wide cache. Parsing turns
 * the answer text into an XML document, reads the state lists into a map keyed by country number,
 * and builds one TCountryDefinition per country node with ReadCountry. Each manager either calls
 * its Fetch hook or has the order service write a file that it then reads. It caches the parsed
 * result until SetReload or, for delivery countries, until the customer country changes. Failures
 * surface as wizard exceptions with code 1 for payment, 2 for delivery and 5 for an empty list.
 */
#include "wizard/UCountries.h"

#include "wizard/UWizardXml.h"
#include "frame/ULogging.h"
#include "platform/UPaths.h"
#include "service/UNQ4.h"
#include "wizard/UOWController.h"

#include <QFile>

#include <memory>

namespace {

// Created on first use by the accessor functions below and destroyed by ResetCountriesManagers,
// which also drops any Fetch hook set on them.
std::unique_ptr<TPaymentCountriesManager> g_payment;
std::unique_ptr<TDeliveryCountriesManager> g_delivery;

std::unique_ptr<TPXmlDocument> Parse(const QString &xml, int code)
{
    // A null document means the text could not be parsed; code tells the caller which list failed.
    auto document = ParseAnswer(xml);
    if (!document)
        throw EXMLParseException(code, "the country list cannot be read");
    return document;
}

// Keys are the integer "ID" of each "Country", and countries with a non-numeric ID are skipped.
// States missing an ID or a name are dropped, and repeated country entries append to the same
// list. Without a "CountryStates" node the map is empty.
QMap<int, QList<TStateDefinition>> ReadStates(const TPXmlNode &root)
{
    QMap<int, QList<TStateDefinition>> states;
    const TPXmlNode *list = root.NodeAt(QStringLiteral("CountryStates"));
    if (!list)
        return states;
    for (const TPXmlNode *country : list->Children(QStringLiteral("Country"))) {
        bool ok = false;
        const int number = RawValue(*country, QStringLiteral("ID")).toInt(&ok);
        if (!ok)
            continue;
        for (const TPXmlNode *s : country->Children(QStringLiteral("State"))) {
            TStateDefinition state{RawValue(*s, QStringLiteral("ID")), RawValue(*s, QStringLiteral("Name"))};
            if (!state.ID.isEmpty() && !state.Name.isEmpty())
                states[number].append(state);
        }
    }
    return states;
}

// Missing, blank or non-integer values give defaultValue; surrounding spaces are ignored, so " 7 "
// reads as 7.
int IntOf(const TPXmlNode &node, const QString &key, int defaultValue)
{
    bool ok = false;
    const int v = RawValue(node, key).trimmed().toInt(&ok);
    return ok ? v : defaultValue;
}

TCountryDefinition ReadCountry(const TPXmlNode &node, bool delivery, const QMap<int, QList<TStateDefinition>> &states)
{
    // The defaults passed below match those of TCountryDefinition, so an absent value leaves the
    // same setting as a fresh struct.
    TCountryDefinition c;
    c.CountryNumber = IntOf(node, QStringLiteral("Country"), 0);
    c.CountryISO2 = RawValue(node, QStringLiteral("COUNTRYISO2")).trimmed();
    c.RegionCode = IntOf(node, QStringLiteral("RegionCode"), 0);
    c.DisplayName = RawValue(node, QStringLiteral("TargetName")).trimmed();
    c.ZipLength = IntOf(node, QStringLiteral("ZipLength"), 5);
    c.ZipType = IntOf(node, QStringLiteral("ZipType"), 2);
    c.AddressType = IntOf(node, QStringLiteral("AddressType"), 1);
    // Only the exact text "1" turns the state field on.
    c.StateField = RawValue(node, QStringLiteral("StateField")).trimmed() == QLatin1String("1");
    // Delivery countries may come without "StateField": then "AddressType" 1 shows the state
    // list, when the country has states at all.
    if (delivery && !node.NodeAt(QStringLiteral("StateField")))
        c.StateField = c.AddressType == 1 && !states.value(c.CountryNumber).isEmpty();
    // Every country gets the states listed under its number, even when StateField is false.
    c.States = states.value(c.CountryNumber);
    return c;
}

QString VendorForLists()
{
    return WizardVendorId();
}

} // namespace

QString WizardVendorId()
{
    return NQ4Manager().ClientInfo().VendorId;
}

QList<TSourceCountry> ParsePaymentCountries(const QString &xml)
{
    // root and the node pointers come from doc, which stays alive until the list is built.
    const auto doc = Parse(xml, 1);
    const TPXmlNode &root = *DocumentElement(*doc);
    const TPXmlNode *list = root.NodeAt(QStringLiteral("DeliveryCountries"));
    if (!list)
        throw EXMLParseException(1, "no DeliveryCountries");
    const auto states = ReadStates(root);
    QList<TSourceCountry> countries;
    // Every "Source" becomes a payment country, without filtering.
    for (const TPXmlNode *source : list->Children(QStringLiteral("Source"))) {
        countries.append(ReadCountry(*source, false, states));
    }
    if (countries.isEmpty())
        throw EXMLParseException(5, "no country offered");
    return countries;
}

QList<TDeliveryCountry> ParseDeliveryCountries(const QString &xml, int sourceCountry)
{
    const auto doc = Parse(xml, 2);
    const TPXmlNode &root = *DocumentElement(*doc);
    const TPXmlNode *list = root.NodeAt(QStringLiteral("DeliveryCountries"));
    if (!list)
        throw EXMLParseException(2, "no DeliveryCountries");
    const auto states = ReadStates(root);
    QList<TDeliveryCountry> countries;
    // Only the first "Source" whose "Country" equals sourceCountry is used, and the break stops
    // there. A Source without a numeric Country reads as -1.
    for (const TPXmlNode *source : list->Children(QStringLiteral("Source"))) {
        if (IntOf(*source, QStringLiteral("Country"), -1) != sourceCountry)
            continue;
        for (const TPXmlNode *dest : source->Children(QStringLiteral("Dest"))) {
            countries.append(ReadCountry(*dest, true, states));
        }
        break;
    }
    // An empty result covers both cases: no matching Source, or a matching Source without "Dest"
    // entries.
    if (countries.isEmpty())
        throw EXMLParseException(5, "no delivery country offered");
    return countries;
}

const QList<TSourceCountry> &TPaymentCountriesManager::Countries()
{
    // A non-empty cache is reused until SetReload. A successful parse never yields an empty list,
    // so the cache is empty only before the first load or after SetCountries with an empty list.
    if (!m_countries.isEmpty() && !m_reload)
        return m_countries;
    QString xml;
    // A Fetch hook replaces both the service call and the file.
    if (Fetch) {
        xml = Fetch();
    } else {
        const QString file = Paths().DataFile(QStringLiteral("net"), QStringLiteral("pc.xml"));
        try {
            // The service writes the answer to pc.xml. A refusal becomes code 1 with the service's
            // message, and any other std::exception becomes a connection failure. A temporary
            // unavailability passes on unchanged.
            NQ4Manager().getPaymentCountries(VendorForLists(), file);
        } catch (const EServiceTemporaryUnavailableException &) {
            throw;
        } catch (const TNQ4RefusedException &e) {
            throw EServiceRefusedException(1, e.Message());
        } catch (const std::exception &e) {
            throw EInternetConnectionException(1, e.what());
        }
        QFile f(file);
        // If the file cannot be opened, the text stays empty and goes to the parser as it is.
        if (f.open(QIODevice::ReadOnly))
            xml = QString::fromUtf8(f.readAll());
    }
    // The cache and the reload flag change only after a successful parse, so a throw leaves the
    // old list and a pending reload in place.
    m_countries = ParsePaymentCountries(xml);
    m_reload = false;
    return m_countries;
}

void TPaymentCountriesManager::SetCountries(const QList<TSourceCountry> &countries)
{
    m_countries = countries;
    m_reload = false;
}

// Searches only the cached list, without loading. The pointer stays valid only until Countries or
// SetCountries replaces the list.
const TSourceCountry *TPaymentCountriesManager::Find(int number)
{
    for (const TSourceCountry &c : m_countries)
        if (c.CountryNumber == number)
            return &c;
    return nullptr;
}

const QList<TDeliveryCountry> &TDeliveryCountriesManager::Countries(int sourceCountry)
{
    // m_loadedFor starts at -1, so the first call loads, and asking for a different customer
    // country loads again.
    if (m_loadedFor == sourceCountry && !m_reload)
        return m_countries;
    QString xml;
    if (Fetch) {
        xml = Fetch(sourceCountry);
    } else {
        const QString file = Paths().DataFile(QStringLiteral("net"), QStringLiteral("dc.xml"));
        try {
            // Unlike the payment list, there is no separate clause for temporary unavailability
            // here; every failure carries code 2.
            NQ4Manager().getDeliveryCountries(VendorForLists(), QString::number(sourceCountry), file);
        } catch (const TNQ4RefusedException &e) {
            throw EServiceRefusedException(2, e.Message());
        } catch (const std::exception &e) {
            throw EInternetConnectionException(2, e.what());
        }
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            xml = QString::fromUtf8(f.readAll());
    }
    m_countries = ParseDeliveryCountries(xml, sourceCountry);
    m_loadedFor = sourceCountry;
    m_reload = false;
    return m_countries;
}

// Primes the cache, so the next Countries call with the same sourceCountry returns this list
// without fetching.
void TDeliveryCountriesManager::SetCountries(int sourceCountry, const QList<TDeliveryCountry> &countries)
{
    m_countries = countries;
    m_loadedFor = sourceCountry;
    m_reload = false;
}

TPaymentCountriesManager &PaymentCountriesManager()
{
    if (!g_payment)
        g_payment = std::make_unique<TPaymentCountriesManager>();
    return *g_payment;
}

TDeliveryCountriesManager &DeliveryCountriesManager()
{
    if (!g_delivery)
        g_delivery = std::make_unique<TDeliveryCountriesManager>();
    return *g_delivery;
}

void ResetCountriesManagers()
{
    g_payment.reset();
    g_delivery.reset();
}
