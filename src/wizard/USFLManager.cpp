/*
 * Runs the storefront locator: it loads the countries that have storefronts and the full country
 * list, then lets the user search for storefronts or pickup points and pick one through an ISFLUi.
 * Every service access goes through the TRequests functions; the default set uses the SSL, NQ4,
 * path and language managers, and tests can pass their own. StartLocator needs LoadCountries to
 * succeed first, and ParseStorefronts uses the loaded Countries to fill country names and address
 * layouts. One shared manager is created on first use. The chosen storefront is also written to
 * and read from the user settings under section "SF".
 */
#include "wizard/USFLManager.h"

#include "frame/LanguageManager.h"
#include "frame/ULogging.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "wizard/UCountries.h"
#include "wizard/UWizardXml.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <memory>

namespace {

const QString kUnit = QStringLiteral("TSFLManager");

void Trace(const QString &step, const QString &text)
{
    LogFile().LogTrace(kUnit, step, text);
}

// value changes only when the trimmed text is a whole number, so a failed read leaves the caller's
// default in place.
bool IntValue(const TPXmlNode &node, const QString &key, int &value)
{
    bool ok = false;
    const int v = RawValue(node, key).trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

// A country list file as text (UTF-16 with byte order mark or UTF-8).
QString ReadListFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty string, which LoadCountries treats as having no
    // country list.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // A byte order mark for either byte order selects UTF-16 decoding; any other content is read
    // as UTF-8.
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        auto decoder = QStringDecoder(QStringDecoder::Utf16);
        return decoder(bytes);
    }
    return QString::fromUtf8(bytes);
}

TSFLManager::TRequests ServiceRequests()
{
    TSFLManager::TRequests r;
    // The hosts count as ready when the SSL manager already has entries or its Init succeeds.
    r.EnsureHosts = [] { return !SSLManager().IsEmpty() || SSLManager().Init(); };
    r.StorefrontCountries = [] { return NQ4Manager().getAvailableCountriesOfStorefronts(WizardVendorId()); };
    r.CountryList = [] {
        const QString file = Paths().DataFile(QStringLiteral("net"), QStringLiteral("land.xml"));
        // land.xml is downloaded only when it does not exist yet, so a file from an earlier run is
        // read as it is.
        if (!QFileInfo(file).isFile())
            NQ4Manager().getAvailCountries(WizardVendorId(), file);
        return ReadListFile(file);
    };
    r.Storefronts = [](const TSFLSearch &s) {
        return NQ4Manager().getStorefronts(WizardVendorId(), QString::number(s.Country), s.Zip, s.City,
                                           s.Kind == RetrievalPickup ? QStringLiteral("Shop")
                                                                     : QStringLiteral("Home"));
    };
    r.Text = [](int number) { return Languages().Text(number); };
    return r;
}

std::unique_ptr<TSFLManager> g_manager;

} // namespace

TSFLManager::TSFLManager() : TSFLManager(ServiceRequests()) {}

TSFLManager::TSFLManager(TRequests requests) : m_requests(std::move(requests)) {}

QString TSFLManager::Text(int number) const
{
    // Without a Text function the number itself is returned as text, for example "23306".
    return m_requests.Text ? m_requests.Text(number) : QString::number(number);
}

TLandList TSFLManager::ParseStorefrontCountries(const QString &xml)
{
    TLandList countries;
    // An answer that does not parse gives an empty list rather than an error.
    const auto document = ParseAnswer(xml);
    if (!document)
        return countries;
    const TPXmlNode *list = DocumentElement(*document)->NodeAt(QStringLiteral("STOREFRONTS"));
    if (!list)
        return countries;
    for (const TPXmlNode *entry : list->Children(QStringLiteral("STOREFRONT"))) {
        TLand land;
        // Entries with a missing, non-numeric, zero or negative LAND are skipped.
        if (!IntValue(*entry, QStringLiteral("LAND"), land.Number) || land.Number <= 0)
            continue;
        land.Name = RawValue(*entry, QStringLiteral("LANDTEXT"));
        countries.append(land);
    }
    return countries;
}

TLandList TSFLManager::ParseCountries(const QString &xml)
{
    TLandList countries;
    const auto document = ParseAnswer(xml);
    if (!document)
        return countries;
    const TPXmlNode *list = DocumentElement(*document)->NodeAt(QStringLiteral("COUNTRIES"));
    if (!list)
        return countries;
    for (const TPXmlNode *entry : list->Children(QStringLiteral("COUNTRY"))) {
        TLand land;
        // Only a non-numeric ID skips an entry here; unlike the storefront countries, an ID of 0
        // is kept.
        if (!IntValue(*entry, QStringLiteral("ID"), land.Number))
            continue;
        land.Iso2 = RawValue(*entry, QStringLiteral("COUNTRYISO2"));
        land.Name = RawValue(*entry, QStringLiteral("NAME"));
        land.AddressLayout = RawValue(*entry, QStringLiteral("ADDRESSLAYOUT"));
        countries.append(land);
    }
    return countries;
}

QList<TStoreFrontAddress> TSFLManager::ParseStorefronts(const QString &xml) const
{
    QList<TStoreFrontAddress> found;
    const auto document = ParseAnswer(xml);
    if (!document)
        return found;
    const TPXmlNode &root = *DocumentElement(*document);
    // With RESULTTYPE "1" the pickup points nested under each storefront are listed; otherwise
    // each storefront is one entry.
    const bool pickups = RawValue(root, QStringLiteral("RESULTTYPE")).trimmed() == QLatin1String("1");
    const TPXmlNode *list = root.NodeAt(QStringLiteral("STOREFRONTS"));
    if (!list)
        return found;
    // The title read from XML is always cleared. For a plain storefront, element and storefront
    // are the same node, so PickupId and StorefrontId both take its ID.
    auto take = [&](const TPXmlNode &element, const TPXmlNode &storefront, const QString &vendor) {
        TStoreFrontAddress a;
        a.ReadXml(element);
        a.Title.clear();
        a.PickupId = RawValue(element, QStringLiteral("ID"));
        a.StorefrontId = RawValue(storefront, QStringLiteral("ID"));
        a.VendorId = vendor;
        // The first country with a matching number supplies the country text. Its address layout
        // replaces the template only when it is not empty. If Countries has not been loaded,
        // neither is changed.
        for (const TLand &land : Countries) {
            if (land.Number != a.CountryNumber)
                continue;
            if (!land.AddressLayout.isEmpty())
                a.Template = land.AddressLayout;
            a.CountryText = land.Name;
            break;
        }
        found.append(a);
    };
    for (const TPXmlNode *storefront : list->Children(QStringLiteral("STOREFRONT"))) {
        const QString vendor = RawValue(*storefront, QStringLiteral("VENDORID")).trimmed();
        // A storefront without a vendor id is skipped together with all its pickup points.
        if (vendor.isEmpty())
            continue;
        if (!pickups) {
            take(*storefront, *storefront, vendor);
            continue;
        }
        if (const TPXmlNode *points = storefront->NodeAt(QStringLiteral("PICKUPS")))
            for (const TPXmlNode *point : points->Children(QStringLiteral("PICKUP")))
                take(*point, *storefront, vendor);
    }
    // Ordinal comparison: "B" before "b".
    std::stable_sort(found.begin(), found.end(), [](const TStoreFrontAddress &a, const TStoreFrontAddress &b) {
        return QString::compare(a.Name, b.Name, Qt::CaseSensitive) < 0;
    });
    return found;
}

QList<QPair<int, QString>> TSFLManager::CountryChoices() const
{
    QList<QPair<int, QString>> choices;
    for (const TLand &land : Countries) {
        // An empty storefront country list offers every country. The order of the choices follows
        // Countries.
        const bool offered = StorefrontCountries.isEmpty() ||
                             std::any_of(StorefrontCountries.begin(), StorefrontCountries.end(),
                                         [&](const TLand &s) { return s.Number == land.Number; });
        if (offered)
            choices.append({land.Number, land.Name});
    }
    return choices;
}

bool TSFLManager::LoadCountries(ISFLUi &ui)
{
    // Once Countries is filled the lists are not fetched again, so a later call succeeds without
    // any request.
    if (!Countries.isEmpty())
        return true;
    // The wait indicator is turned off by the destructor, so it goes away on every return path,
    // including an exception that leaves the function.
    struct TWait
    {
        ISFLUi &ui;
        explicit TWait(ISFLUi &u) : ui(u) { ui.ShowWait(true); }
        ~TWait() { ui.ShowWait(false); }
    } wait(ui);
    bool hosts = false;
    try {
        // A missing EnsureHosts function counts as failure, and so does an exception thrown by it.
        hosts = m_requests.EnsureHosts && m_requests.EnsureHosts();
    } catch (const std::exception &) {
        hosts = false;
    }
    bool countries = false;
    if (hosts) {
        Trace(QStringLiteral("prepareNeededCountries"), QStringLiteral("invoked"));
        if (StorefrontCountries.isEmpty()) {
            QString text;
            try {
                text = m_requests.StorefrontCountries ? m_requests.StorefrontCountries() : QString();
            } catch (const std::exception &) {
                Trace(QStringLiteral("prepareNeededCountries"),
                      QStringLiteral("retrieving availableCountriesOfStorefronts failed"));
            }
            // The text must parse as an answer before it is used. A parsed answer without
            // STOREFRONTS still counts as success and leaves an empty list, which CountryChoices
            // then reads as all countries.
            if (!text.trimmed().isEmpty() && ParseAnswer(text)) {
                StorefrontCountries = ParseStorefrontCountries(text);
                countries = true;
            }
        }
    }
    if (!countries) {
        Trace(QStringLiteral("startLocator"), QStringLiteral("failed - no countries"));
        return false;
    }
    QString list;
    try {
        list = m_requests.CountryList ? m_requests.CountryList() : QString();
    } catch (const std::exception &e) {
        Trace(QStringLiteral("startLocator"), QStringLiteral("no country list: ") + QString::fromUtf8(e.what()));
    }
    // If the country list fails, Countries stays empty, so the next call tries again.
    if (list.trimmed().isEmpty())
        return false;
    Countries = ParseCountries(list);
    return true;
}

bool TSFLManager::PrepareStorefronts(const TSFLSearch &search, ISFLUi *ui)
{
    Trace(QStringLiteral("prepareStorefronts"), QStringLiteral("invoked"));
    if (ui)
        ui->ShowWait(true);
    // The old results are cleared first, so after a failure or an empty answer no earlier
    // storefronts remain.
    Storefronts.clear();
    bool ok = true;
    try {
        const QString text = m_requests.Storefronts ? m_requests.Storefronts(search) : QString();
        // An empty answer is not an error: Storefronts stays empty and true is returned, and
        // StartLocator then shows text 23306.
        if (!text.trimmed().isEmpty())
            Storefronts = ParseStorefronts(text);
    } catch (const std::exception &e) {
        Trace(QStringLiteral("prepareStorefronts"), QStringLiteral("failed: ") + QString::fromUtf8(e.what()));
        ok = false;
    }
    if (ui)
        ui->ShowWait(false);
    return ok;
}

bool TSFLManager::StartLocator(ISFLUi &ui)
{
    Trace(QStringLiteral("startLocator"), QStringLiteral("invoked"));
    // The previous choice and cancel state are cleared before the dialog runs, so they reflect
    // only this run.
    Chosen.reset();
    HasChoice = false;
    Cancelled = false;
    if (!LoadCountries(ui))
        return false;
    for (;;) {
        TSFLSearch search;
        search.Kind = RetrievalKind;
        // Any start page result other than 1 ends the dialog as cancelled, and the function still
        // returns true. It returns false only when loading fails or the storefront request fails.
        if (ui.RunStartPage(search) != 1) {
            Cancelled = true;
            break;
        }
        // The kind is reduced to pickup or by mail and kept, so the next start page opens with it.
        RetrievalKind = search.Kind == RetrievalPickup ? RetrievalPickup : RetrievalByMail;
        if (!PrepareStorefronts(search, &ui)) {
            Cancelled = true;
            return false;
        }
        if (Storefronts.isEmpty()) {
            ui.ShowError(Text(23306));
            continue;
        }
        int row = -1;
        const int result = ui.RunSelectionPage(row);
        if (result == 3) {
            Cancelled = true;
            break;
        }
        if (result == 1 && row >= 0 && row < Storefronts.size()) {
            // The chosen entry is copied, and its vendor id is kept apart in ChosenVendorId.
            Chosen = Storefronts.at(row);
            ChosenVendorId = Chosen->VendorId;
            HasChoice = true;
            break;
        }
        // Back, or next without a row: the start page again.
    }
    Trace(QStringLiteral("startLocator"), QStringLiteral("done"));
    return true;
}

TSFLManager &SFLManager()
{
    // Created lazily; after ResetSFLManager the next call builds a new manager with empty lists
    // and the default service requests.
    if (!g_manager)
        g_manager = std::make_unique<TSFLManager>();
    return *g_manager;
}

void ResetSFLManager()
{
    g_manager.reset();
}

// ---- The chosen storefront in the user settings.

namespace {

const QString kSection = QStringLiteral("SF");

struct TSFText
{
    const char *key;
    QString TStoreFrontAddress::*field;
};

// Each entry pairs a settings key with a text member, so writing and reading walk the same table
// and stay in step.
const TSFText kTexts[] = {
    {"INFO", &TStoreFrontAddress::Info},
    {"TEMPLATE", &TStoreFrontAddress::Template},
    {"VENDORID", &TStoreFrontAddress::VendorId},
    {"TITLE", &TStoreFrontAddress::Title},
    {"NAME", &TStoreFrontAddress::Name},
    {"FIRSTNAME", &TStoreFrontAddress::FirstName},
    {"ADDRESSLINE1", &TStoreFrontAddress::AddressLine1},
    {"ADDRESSLINE2", &TStoreFrontAddress::AddressLine2},
    {"ADDRESSLINE3", &TStoreFrontAddress::AddressLine3},
    {"LAND", &TStoreFrontAddress::CountryText},
    {"STATE", &TStoreFrontAddress::StateText},
    {"ZIP", &TStoreFrontAddress::Zip},
    {"CITY", &TStoreFrontAddress::City},
    {"PHONE", &TStoreFrontAddress::Phone},
    {"FAX", &TStoreFrontAddress::Fax},
    {"Email", &TStoreFrontAddress::EMail},
    {"PICKUPID", &TStoreFrontAddress::PickupId},
    {"SFID", &TStoreFrontAddress::StorefrontId},
};

QString Key(const char *key)
{
    // The prefix is added to the key itself, so "VENDORID" is stored as "SFVENDORID" inside
    // section "SF".
    return QStringLiteral("SF") + QString::fromLatin1(key);
}

} // namespace

void WriteChosenStorefront(const TStoreFrontAddress &storefront)
{
    TRegistry &reg = Registry();
    for (const TSFText &t : kTexts)
        reg.WriteString(kSection, Key(t.key), storefront.*t.field);
    // The country and state numbers are stored as integers apart from the text table; LANID holds
    // CountryNumber.
    reg.WriteInteger(kSection, Key("LANID"), storefront.CountryNumber);
    reg.WriteInteger(kSection, Key("STATEID"), storefront.StateNumber);
    reg.Flush();
}

std::optional<TStoreFrontAddress> ReadChosenStorefront()
{
    const TRegistry &reg = Registry();
    // An empty or missing vendor id means no storefront is saved. Every other field falls back to
    // its default when its key is absent.
    if (reg.ReadString(kSection, Key("VENDORID"), QString()).isEmpty())
        return std::nullopt;
    TStoreFrontAddress storefront;
    for (const TSFText &t : kTexts)
        storefront.*t.field = reg.ReadString(kSection, Key(t.key), storefront.*t.field);
    storefront.CountryNumber = reg.ReadInteger(kSection, Key("LANID"), 0);
    storefront.StateNumber = reg.ReadInteger(kSection, Key("STATEID"), 0);
    return storefront;
}
