// The storefront locator without a screen: reading the service's answers, the country box, the
// run with scripted pages and requests, and the chosen storefront in the user settings.

#include "TestFolders.h"

#include "wizard/USFLManager.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>

namespace {

// Four countries: one in elements, whose layout holds a literal backslash followed by n; one in
// attributes; one with the non-numeric ID "x"; and one without a layout.
const char *kLand = R"(<DATA><COUNTRIES>
  <COUNTRY><ID>1</ID><COUNTRYISO2>DE</COUNTRYISO2><NAME>Deutschland</NAME><ADDRESSLAYOUT>$NAME\n$ZIP $CITY</ADDRESSLAYOUT></COUNTRY>
  <COUNTRY ID="2" COUNTRYISO2="AT" NAME="Österreich" ADDRESSLAYOUT=""/>
  <COUNTRY><ID>x</ID><NAME>kaputt</NAME></COUNTRY>
  <COUNTRY><ID>3</ID><COUNTRYISO2>CH</COUNTRYISO2><NAME>Schweiz</NAME></COUNTRY>
</COUNTRIES></DATA>)";

// The service lists countries 3, 0 and 1 in that order.
const char *kStorefrontCountries = R"(<DATA><STOREFRONTS>
  <STOREFRONT><LAND>3</LAND><LANDTEXT>Schweiz</LANDTEXT></STOREFRONT>
  <STOREFRONT><LAND>0</LAND><LANDTEXT>keins</LANDTEXT></STOREFRONT>
  <STOREFRONT><LAND>1</LAND><LANDTEXT>Deutschland</LANDTEXT></STOREFRONT>
</STOREFRONTS></DATA>)";

// Pickup points: the first storefront has no vendor, so its point is left out.
const char *kPickups = R"(<DATA><RESULTTYPE>1</RESULTTYPE><STOREFRONTS>
  <STOREFRONT><ID>7</ID><NAME>ohne</NAME>
    <PICKUPS><PICKUP><ID>70</ID><NAME>nie</NAME></PICKUP></PICKUPS></STOREFRONT>
  <STOREFRONT><ID>8</ID><VENDORID>V8</VENDORID><NAME>Zentrale</NAME>
    <PICKUPS>
      <PICKUP><ID>81</ID><NAME>b</NAME><ZIP>12345</ZIP><CITY>Musterstadt</CITY><LAND>1</LAND><LANDTEXT>DE</LANDTEXT></PICKUP>
      <PICKUP><ID>82</ID><NAME>B</NAME><ZIP>12349</ZIP><CITY>Musterstadt</CITY><LAND>zwei</LAND><STATE>4</STATE></PICKUP>
    </PICKUPS></STOREFRONT>
</STOREFRONTS></DATA>)";

// Storefronts themselves (result type other than 1).
const char *kStorefronts = R"(<DATA><RESULTTYPE>0</RESULTTYPE><STOREFRONTS>
  <STOREFRONT><ID>9</ID><VENDORID>V9</VENDORID><NAME>Wien</NAME><LAND>2</LAND><LANDTEXT>AT</LANDTEXT>
    <PICKUPS><PICKUP><ID>91</ID><NAME>Punkt</NAME></PICKUP></PICKUPS></STOREFRONT>
  <STOREFRONT><ID>10</ID><VENDORID></VENDORID><NAME>leer</NAME></STOREFRONT>
</STOREFRONTS></DATA>)";

TEST(SFLAnswers, CountriesAndStorefrontCountriesSkipBadEntries)
{
    // ParseCountries reads values from child elements or attributes and drops the entry whose ID
    // "x" is not a number, leaving 3.
    const TLandList countries = TSFLManager::ParseCountries(QString::fromUtf8(kLand));
    ASSERT_EQ(countries.size(), 3);
    // The layout is kept as read, with the backslash and n as two characters.
    EXPECT_EQ(countries.at(0).AddressLayout, QStringLiteral("$NAME\\n$ZIP $CITY"));
    EXPECT_EQ(countries.at(1).Name, QStringLiteral("Österreich")); // attributes read as well
    EXPECT_EQ(countries.at(2).Iso2, QStringLiteral("CH"));

    const TLandList offered = TSFLManager::ParseStorefrontCountries(QString::fromUtf8(kStorefrontCountries));
    ASSERT_EQ(offered.size(), 2); // LAND 0 is no country
    EXPECT_EQ(offered.at(0).Number, 3);
    // Unreadable XML gives an empty list rather than an exception.
    EXPECT_TRUE(TSFLManager::ParseCountries(QStringLiteral("<DATA><unclosed>")).isEmpty());
}

TEST(SFLAnswers, PickupPointsComeOnlyFromStorefrontsWithAVendorAndSortOrdinally)
{
    // The manager gets empty requests; only its Countries list is filled, and ParseStorefronts
    // takes names and layouts from it.
    TSFLManager manager{TSFLManager::TRequests{}};
    manager.Countries = TSFLManager::ParseCountries(QString::fromUtf8(kLand));
    // RESULTTYPE 1 makes each pickup of a storefront an entry. Storefront 7 has no VENDORID, so
    // pickup 70 is left out and two entries remain.
    const QList<TStoreFrontAddress> found = manager.ParseStorefronts(QString::fromUtf8(kPickups));
    ASSERT_EQ(found.size(), 2);
    // "B" before "b".
    EXPECT_EQ(found.at(0).Name, QStringLiteral("B"));
    EXPECT_EQ(found.at(0).PickupId, QStringLiteral("82"));
    EXPECT_EQ(found.at(0).CountryNumber, 0); // "zwei" leaves the number as it was
    EXPECT_EQ(found.at(0).StateNumber, 4);
    const TStoreFrontAddress &b = found.at(1);
    EXPECT_EQ(b.VendorId, QStringLiteral("V8"));
    EXPECT_EQ(b.StorefrontId, QStringLiteral("8"));
    // The known country gives its name and address layout.
    EXPECT_EQ(b.CountryText, QStringLiteral("Deutschland"));
    // The German layout "$NAME\n$ZIP $CITY", with name b, zip 12345 and city Musterstadt, gives
    // "b\r12345 Musterstadt"; the literal backslash-n turns into a carriage return.
    EXPECT_EQ(b.AddressText(), QStringLiteral("b\r12345 Musterstadt"));

    // With RESULTTYPE 0 each storefront is an entry and its own ID becomes PickupId ("9", not
    // pickup 91). Storefront 10's VENDORID is present but empty and is dropped like a missing one.
    const QList<TStoreFrontAddress> storefronts = manager.ParseStorefronts(QString::fromUtf8(kStorefronts));
    ASSERT_EQ(storefronts.size(), 1);
    EXPECT_EQ(storefronts.at(0).Name, QStringLiteral("Wien"));
    EXPECT_EQ(storefronts.at(0).PickupId, QStringLiteral("9"));
    // A country without its own layout keeps the default one but takes the name.
    EXPECT_EQ(storefronts.at(0).CountryText, QStringLiteral("Österreich"));
    EXPECT_TRUE(storefronts.at(0).Template.contains(QStringLiteral("$ADDRESSLINE1")));
}

TEST(SFLAnswers, CountryBoxHoldsTheStorefrontCountriesInListOrder)
{
    TSFLManager manager{TSFLManager::TRequests{}};
    manager.Countries = TSFLManager::ParseCountries(QString::fromUtf8(kLand));
    // No storefront countries: every country.
    EXPECT_EQ(manager.CountryChoices().size(), 3);
    // The service offers 3 and 1 in that order, while the country list holds 1, 2 and 3; Austria
    // has no storefronts and drops out.
    manager.StorefrontCountries = TSFLManager::ParseStorefrontCountries(QString::fromUtf8(kStorefrontCountries));
    const auto choices = manager.CountryChoices();
    // Each choice is a pair of country number and name.
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices.at(0).second, QStringLiteral("Deutschland")); // "land.xml" order, not the service's
    EXPECT_EQ(choices.at(1).first, 3);
    // The second entry is selected; a single country leaves none selected.
    EXPECT_EQ(TSFLManager::DefaultCountryIndex(2), 1);
    EXPECT_EQ(TSFLManager::DefaultCountryIndex(1), -1);
    EXPECT_EQ(TSFLManager::DefaultCountryIndex(0), -1);
}

// The pages as a script: each start page answer and selection answer in turn.
class TScriptedUi : public ISFLUi
{
public:
    // One scripted answer of the selection page: the result to return and the row to report.
    struct TSelection
    {
        int result;
        int row;
    };
    std::deque<int> StartResults;
    std::deque<TSelection> Selections;
    TSFLSearch Entered;
    QList<TSFLSearch> Searches;
    QStringList Errors;
    // WaitDepth rises on each show and falls on each hide, so it ends at 0 only when every show is
    // matched; WaitShown counts the shows alone.
    int WaitDepth = 0;
    int WaitShown = 0;

    void ShowWait(bool shown) override
    {
        WaitDepth += shown ? 1 : -1;
        WaitShown += shown ? 1 : 0;
    }
    // Hands the manager the search in Entered every time. Once the script runs out it returns 3,
    // which the runs below treat as an abort.
    int RunStartPage(TSFLSearch &search) override
    {
        if (StartResults.empty())
            return 3;
        const int r = StartResults.front();
        StartResults.pop_front();
        search = Entered;
        return r;
    }
    // Reports the scripted row, where -1 means none, and returns 3 once the script runs out.
    int RunSelectionPage(int &row) override
    {
        if (Selections.empty())
            return 3;
        const TSelection s = Selections.front();
        Selections.pop_front();
        row = s.row;
        return s.result;
    }
    void ShowError(const QString &text) override { Errors << text; }
};

// The service as a script: fixed answers, one storefront answer per search.
struct TFakeService
{
    // The counters tell how often each list was requested, so a test can check that the lists are
    // kept between runs.
    int countryRequests = 0;
    int listRequests = 0;
    QString storefrontCountries = QString::fromUtf8(kStorefrontCountries);
    QString land = QString::fromUtf8(kLand);
    QStringList answers; // one per search
    QList<TSFLSearch> searches;
    bool hosts = true;

    TSFLManager::TRequests Requests()
    {
        TSFLManager::TRequests r;
        r.EnsureHosts = [this] { return hosts; };
        r.StorefrontCountries = [this] {
            ++countryRequests;
            return storefrontCountries;
        };
        r.CountryList = [this] {
            ++listRequests;
            return land;
        };
        // Records each search and hands out the answers in order; once they run out it throws,
        // which the "failed search" case relies on.
        r.Storefronts = [this](const TSFLSearch &s) {
            searches << s;
            if (answers.isEmpty())
                throw std::runtime_error("no answer");
            return answers.takeFirst();
        };
        // Error texts come out as "text" plus their number, so a test can check which number was
        // shown.
        r.Text = [](int n) { return QStringLiteral("text %1").arg(n); };
        return r;
    }
};

// Trace of the script. The first search finds no storefronts, so error 23306 is shown and the
// start page runs again. The second search returns kPickups, and selection result 2 steps back to
// the start page. The third search is answered with result 1 and row 1, and row 1 of the sorted
// list is pickup 81 of vendor V8.
TEST(SFLRun, ChoosingAStorefrontAfterAnEmptySearchAndAStepBack)
{
    TFakeService service;
    TSFLManager manager(service.Requests());
    TScriptedUi ui;
    ui.Entered = TSFLSearch{RetrievalPickup, 1, QStringLiteral("Musterstadt"), QStringLiteral("123")};
    service.answers = {QStringLiteral("<DATA><RESULTTYPE>1</RESULTTYPE><STOREFRONTS/></DATA>"), QString::fromUtf8(kPickups),
               QString::fromUtf8(kPickups)};
    ui.StartResults = {1, 1, 1};
    ui.Selections = {{2, -1}, {1, 1}};
    ASSERT_TRUE(manager.StartLocator(ui));
    EXPECT_EQ(ui.Errors, QStringList{QStringLiteral("text 23306")}); // nothing found: the start page again
    ASSERT_EQ(service.searches.size(), 3);
    EXPECT_EQ(service.searches.at(0).Zip, QStringLiteral("123"));
    EXPECT_EQ(service.searches.at(0).Kind, int(RetrievalPickup));
    ASSERT_TRUE(manager.HasChoice);
    EXPECT_FALSE(manager.Cancelled);
    EXPECT_EQ(manager.Chosen->PickupId, QStringLiteral("81"));
    EXPECT_EQ(manager.ChosenVendorId, QStringLiteral("V8"));
    EXPECT_EQ(manager.RetrievalKind, int(RetrievalPickup));
    EXPECT_EQ(ui.WaitDepth, 0); // the wait window is hidden again every time
    EXPECT_GE(ui.WaitShown, 4);

    // A second run keeps the countries and starts without a choice.
    ui.StartResults = {3};
    // The start page now returns 3 at once. The run still returns true but is cancelled, the
    // earlier choice is cleared, and neither list is requested again, so both counters stay at 1.
    ASSERT_TRUE(manager.StartLocator(ui));
    EXPECT_TRUE(manager.Cancelled);
    EXPECT_FALSE(manager.HasChoice);
    EXPECT_FALSE(manager.Chosen.has_value());
    EXPECT_EQ(service.countryRequests, 1);
    EXPECT_EQ(service.listRequests, 1);
}

// Each case builds a new service and UI. Failures before the pages (no hosts, empty or unreadable
// storefront countries, an empty country list) return false without cancelling. An abort by result
// 3 returns true and cancelled. A search whose request throws returns false but is marked
// cancelled. No case may leave a choice or an open wait window.
TEST(SFLRun, EndsOfARun)
{
    struct TCase
    {
        const char *name;
        std::function<void(TFakeService &, TScriptedUi &)> arrange;
        bool result;
        bool cancelled;
    };
    const TCase cases[] = {
        {"no host list", [](TFakeService &t, TScriptedUi &) { t.hosts = false; }, false, false},
        {"no storefront countries", [](TFakeService &t, TScriptedUi &) { t.storefrontCountries.clear(); }, false, false},
        {"storefront countries unreadable",
         [](TFakeService &t, TScriptedUi &) { t.storefrontCountries = QStringLiteral("<DATA>"); }, false, false},
        {"empty country list", [](TFakeService &t, TScriptedUi &) { t.land.clear(); }, false, false},
        {"abort on the start page", [](TFakeService &, TScriptedUi &ui) { ui.StartResults = {3}; }, true, true},
        {"failed search", [](TFakeService &, TScriptedUi &ui) { ui.StartResults = {1}; }, false, true},
        {"abort on the selection page",
         [](TFakeService &t, TScriptedUi &ui) {
             t.answers = {QString::fromUtf8(kPickups)};
             ui.StartResults = {1};
             ui.Selections = {{3, 0}};
         },
         true, true},
        {"next without a row, then abort",
         [](TFakeService &t, TScriptedUi &ui) {
             t.answers = {QString::fromUtf8(kPickups)};
             ui.StartResults = {1, 3};
             // Result 1 with row -1 chooses nothing. The start page's next answer is 3 and the
             // selection script is empty, so either page ends the run.
             ui.Selections = {{1, -1}};
         },
         true, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TFakeService t;
        TScriptedUi ui;
        c.arrange(t, ui);
        TSFLManager manager(t.Requests());
        EXPECT_EQ(manager.StartLocator(ui), c.result);
        EXPECT_EQ(manager.Cancelled, c.cancelled);
        EXPECT_FALSE(manager.HasChoice);
        EXPECT_EQ(ui.WaitDepth, 0);
    }
}

// Nothing is stored before the write, so no chosen storefront is read. After the write, the read
// copy must match in address text, address line, numbers, e-mail and all three IDs.
TEST(SFLSettings, ChosenStorefrontRoundTripsInTheSettings)
{
    TTestFolders folders;
    EXPECT_FALSE(ReadChosenStorefront().has_value());
    TStoreFrontAddress s;
    s.Name = QStringLiteral("Foto Demo Nord");
    s.AddressLine1 = QStringLiteral("Hafenstraße 3");
    s.Zip = QStringLiteral("12349");
    s.City = QStringLiteral("Musterstadt");
    s.CountryText = QStringLiteral("Deutschland");
    s.CountryNumber = 1;
    s.StateNumber = 7;
    s.EMail = QStringLiteral("nord@kivo.example.org");
    s.VendorId = QStringLiteral("KIVODEMO");
    s.PickupId = QStringLiteral("2");
    s.StorefrontId = QStringLiteral("100");
    // The layout holds the literal backslash and n as in the country list, so the read copy's
    // AddressText must build the same text as the original's.
    s.Template = QStringLiteral("$NAME\\n$ZIP $CITY");
    WriteChosenStorefront(s);
    const std::optional<TStoreFrontAddress> read = ReadChosenStorefront();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->AddressText(), s.AddressText());
    EXPECT_EQ(read->AddressLine1, s.AddressLine1);
    EXPECT_EQ(read->CountryNumber, 1);
    EXPECT_EQ(read->StateNumber, 7);
    EXPECT_EQ(read->EMail, s.EMail);
    EXPECT_EQ(read->PickupId, QStringLiteral("2"));
    EXPECT_EQ(read->StorefrontId, QStringLiteral("100"));
    EXPECT_EQ(read->VendorId, QStringLiteral("KIVODEMO"));
}

} // namespace
