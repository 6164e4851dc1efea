#pragma once

#include "wizard/UAddress.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The storefront locator: before the first order (or when the customer asks) the customer says
// whether the order goes by mail or is picked up, gives country, postal code and city, and picks
// a storefront from the service's answer. The storefront's vendor id becomes the order's vendor.

// A country of "land.xml" (the storefront countries carry number and name only).
struct TLand
{
    int Number = 0;
    QString Iso2;
    QString Name;
    QString AddressLayout;
};
using TLandList = QList<TLand>;

// A storefront or one of its pickup points.
struct TStoreFrontAddress : TAddress
{
    QString PickupId;
    QString VendorId;
    QString StorefrontId;
};

// How the customer gets the order.
enum TRetrievalKind
{
    RetrievalByMail = 1,
    RetrievalPickup = 2
};

// What the customer entered on the start page.
struct TSFLSearch
{
    int Kind = RetrievalByMail;
    int Country = -1; // -1: none selected
    QString City;
    QString Zip;
};

// The locator's pages and windows (the interface layer implements it; tests script it).
class ISFLUi
{
public:
    virtual ~ISFLUi() = default;
    virtual void ShowWait(bool shown) = 0;
    // The start page: answers next (1) or abort (3); fills search on next.
    virtual int RunStartPage(TSFLSearch &search) = 0;
    // The selection page over the manager's storefronts: answers next (1), back (2) or abort (3);
    // row is the selected storefront's index or -1.
    virtual int RunSelectionPage(int &row) = 0;
    virtual void ShowError(const QString &text) = 0;
};

class TSFLManager
{
public:
    // The service requests (tests replace them). Each answers the text of the service's answer;
    // a failed request throws.
    struct TRequests
    {
        std::function<bool()> EnsureHosts;                  // the host list is there (loaded when empty)
        std::function<QString()> StorefrontCountries;       // getAvailableCountriesOfStorefronts
        std::function<QString()> CountryList;               // "land.xml" from "net", else getAvailCountries
        std::function<QString(const TSFLSearch &)> Storefronts; // getStorefronts
        std::function<QString(int)> Text;                   // language texts
    };

    TSFLManager();
    explicit TSFLManager(TRequests requests);

    TLandList Countries;
    TLandList StorefrontCountries;
    QList<TStoreFrontAddress> Storefronts;
    std::optional<TStoreFrontAddress> Chosen;
    QString ChosenVendorId;
    bool HasChoice = false;
    bool Cancelled = false;
    int RetrievalKind = RetrievalByMail;

    // Runs the locator; true when the run ended normally (a choice or a cancel), false when it
    // cannot run or a search failed.
    bool StartLocator(ISFLUi &ui);
    // The search; false when the request failed. The storefronts are sorted by name.
    bool PrepareStorefronts(const TSFLSearch &search, ISFLUi *ui = nullptr);
    // The entries of the start page's country box, in "land.xml" order: every country that has
    // storefronts (all of them when that list is empty); number and name.
    QList<QPair<int, QString>> CountryChoices() const;
    // The entry selected after filling: the second one (index 1); -1 when there is none.
    static int DefaultCountryIndex(int count) { return count > 1 ? 1 : -1; }

    // Reading the answers (single bad entries are skipped).
    static TLandList ParseStorefrontCountries(const QString &xml);
    static TLandList ParseCountries(const QString &xml);
    QList<TStoreFrontAddress> ParseStorefronts(const QString &xml) const;

    TRequests &Requests() { return m_requests; }

private:
    // The countries (only while Countries is empty); false: the run cannot go on.
    bool LoadCountries(ISFLUi &ui);
    QString Text(int number) const;

    TRequests m_requests;
};

// The shared locator (created on first use with the service's requests).
TSFLManager &SFLManager();
void ResetSFLManager();

// The chosen storefront in the user settings (section "SF").
void WriteChosenStorefront(const TStoreFrontAddress &storefront);
std::optional<TStoreFrontAddress> ReadChosenStorefront();
