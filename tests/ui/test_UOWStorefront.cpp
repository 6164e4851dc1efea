// The storefront locator offscreen: its two pages against kivo-labd with the demo dealer's
// storefronts, and the main window's frame around a run (the chosen vendor, the storefront in the
// user settings, the shop it brings, the shipping page that follows the chosen way).

#include "TestSupport.h"
#include "wizard_support.h"

#include "service/LabService_support.h"
#include "service/ServiceTest_support.h"

#include "catalogue/UDealerInformation.h"
#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "frame/UUserSettings.h"
#include "order/UOrderList.h"
#include "platform/URegistry.h"
#include "service/UHttpClient.h"
#include "service/UNQ4.h"
#include "service/USSLManager.h"
#include "ui/UMainWindow.h"
#include "ui/UOWSFL.h"
#include "wizard/USFLManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <deque>

namespace {

// Runs the actions one after the other, each on the next locator page that is shown (a page shown
// again counts again; message boxes are left to TBoxAnswers). A dialog still open after deadlineMs
// fails the test and is closed.
class TPageScript
{
public:
    // Steps run front to back, one for each newly shown modal TDOWFrame, driven by a timer that
    // fires every 10 ms.
    explicit TPageScript(std::deque<std::function<void(TDOWFrame *)>> steps, int deadlineMs = 60000)
        : m_steps(std::move(steps)), m_deadline(deadlineMs)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The deadline counts only while a modal widget is open. After it expires, the failure
            // is reported once, and every later tick rejects open dialogs again.
            if (m_deadline.hasExpired() && QApplication::activeModalWidget()) {
                if (!m_timedOut)
                    ADD_FAILURE() << "the locator still waits after the script's time, " << m_steps.size()
                                  << " steps left";
                m_timedOut = true;
                RejectOpenDialogs();
                return;
            }
            // m_acted is a QPointer, so a deleted page reads as null. A page that has been hidden
            // is forgotten, so it counts again when it is shown again.
            if (m_acted && !m_acted->isVisible())
                m_acted = nullptr;
            auto *page = qobject_cast<TDOWFrame *>(QApplication::activeModalWidget());
            // The page already handled stays skipped while it is visible, so each showing runs
            // exactly one step.
            if (!page || page == m_acted || m_steps.empty())
                return;
            m_acted = page;
            // The step is copied and popped before it runs, so a step that opens a nested modal
            // loop finds the queue already advanced.
            auto step = m_steps.front();
            m_steps.pop_front();
            step(page);
        });
        m_timer.start(10);
    }
    // Tests check this after StartLocator returns; a step that never ran means a page never
    // appeared.
    bool Done() const { return m_steps.empty(); }

private:
    std::deque<std::function<void(TDOWFrame *)>> m_steps;
    QPointer<TDOWFrame> m_acted;
    QDeadlineTimer m_deadline;
    bool m_timedOut = false;
    QTimer m_timer;
};

class StorefrontLocatorAtTheLab : public ::testing::Test
{
protected:
    // The lab service starts with the demo dealer folder, which supplies the storefronts and
    // "land.xml".
    StorefrontLocatorAtTheLab() : m_lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo"))}) {}

    void SetUp() override
    {
        // If the lab fails to start, its log is printed with the failure.
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        m_env.Configure({QStringLiteral("VENDORID=4711"), QStringLiteral("CS_DATACENTER=") + m_lab.Url(),
                         QStringLiteral("CS_SFL=1")});
        // The lab's test CA is set so that TLS connections to its URL are accepted; TearDown
        // clears it again.
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        // The wait function is replaced by one that does nothing.
        NQ4Manager().SetWaitFunction([](int) {});
        // Locator state is reset in both SetUp and TearDown, so no choice carries over between
        // tests.
        ResetSFLManager();
    }
    void TearDown() override
    {
        ResetSFLManager();
        SetServiceCaFile(QString());
    }

    TServiceTestEnvironment m_env;
    TLabService m_lab;
};

TEST_F(StorefrontLocatorAtTheLab, CustomerFindsAPickupPointAndAStorefrontByMail)
{
    TSFLWindowUi ui(nullptr);
    TDSFLSimpleStart &start = ui.StartPage();
    TDSFLSelection &selection = ui.SelectionPage();
    QStringList countries;
    // -2 is no valid combo index, so if the first step never runs, the check on defaultCountry
    // fails.
    int defaultCountry = -2;
    // Each flag starts opposite to its expected value, so a step that did not run cannot pass by
    // default.
    bool zipForMail = true, zipForPickup = false, backEnabled = true;
    QStringList rows;
    {
        TPageScript script({
            [&](TDOWFrame *) {
                for (int i = 0; i < start.CountryBox()->count(); ++i)
                    countries << start.CountryBox()->itemText(i);
                defaultCountry = start.CountryBox()->currentIndex();
                backEnabled = start.BackButton()->isEnabled();
                // With mail order selected the postcode field is disabled; clicking Pickup enables
                // it.
                zipForMail = start.ZipEdit()->isEnabled();
                start.Pickup()->click();
                zipForPickup = start.ZipEdit()->isEnabled();
                EXPECT_FALSE(start.MailOrder()->isChecked());
                // Index 0 is "Deutschland", the first country listed.
                start.CountryBox()->setCurrentIndex(0);
                start.ZipEdit()->setText(QStringLiteral("1234"));
                start.NextButton()->click();
            },
            [&](TDOWFrame *) {
                for (int r = 0; r < selection.Grid()->rowCount(); ++r)
                    rows << selection.Grid()->item(r, 1)->text().section(QLatin1Char('\r'), 0, 0).trimmed();
                // Row 1 is "Foto Demo Nord", the pickup point expected as the choice.
                selection.Grid()->selectRow(1);
                selection.NextButton()->click();
            },
        });
        // StartLocator shows the pages modally, and the script's timer drives them from inside
        // that loop.
        ASSERT_TRUE(SFLManager().StartLocator(ui)) << m_lab.Log().toStdString();
        EXPECT_TRUE(script.Done());
    }
    // The countries that have storefronts, in "land.xml" order; the second one selected.
    EXPECT_EQ(countries, (QStringList{QStringLiteral("Deutschland"), QStringLiteral("Österreich")}));
    EXPECT_EQ(defaultCountry, 1);
    EXPECT_FALSE(backEnabled);
    EXPECT_FALSE(zipForMail);
    EXPECT_TRUE(zipForPickup);
    // Pickup points of Germany with a postal code beginning "1234", by name.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Foto Demo Mitte"), QStringLiteral("Foto Demo Nord")}));
    TSFLManager &locator = SFLManager();
    ASSERT_TRUE(locator.HasChoice);
    EXPECT_EQ(locator.Chosen->Name, QStringLiteral("Foto Demo Nord"));
    EXPECT_EQ(locator.Chosen->PickupId, QStringLiteral("2"));
    EXPECT_EQ(locator.ChosenVendorId, QStringLiteral("KIVODEMO"));
    EXPECT_EQ(locator.RetrievalKind, int(RetrievalPickup));
    const QJsonObject request = m_lab.LastRequest(QStringLiteral("getStorefronts"));
    // The getStorefronts request the lab received last must contain the text "Shop".
    EXPECT_TRUE(QJsonDocument(request).toJson().contains("Shop")) << QJsonDocument(request).toJson().toStdString();

    // By mail from Austria: the storefront itself, with its vendor, after an empty search.
    QStringList errors;
    // Message boxes are answered with Ok and their texts recorded.
    TBoxAnswers boxes(QMessageBox::Ok);
    {
        TPageScript script({
            [&](TDOWFrame *) {
                start.Pickup()->click();
                start.ZipEdit()->setText(QStringLiteral("9"));
                start.CountryBox()->setCurrentIndex(1);
                // The empty result brings message 23306 and the start page again, which is why the
                // next step is another start-page step.
                start.NextButton()->click(); // no pickup point in Austria begins with 9
            },
            [&](TDOWFrame *) {
                start.MailOrder()->click();
                EXPECT_FALSE(start.ZipEdit()->isEnabled());
                start.ZipEdit()->clear();
                start.NextButton()->click();
            },
            [&](TDOWFrame *) {
                rows.clear();
                for (int r = 0; r < selection.Grid()->rowCount(); ++r)
                    rows << selection.Grid()->item(r, 1)->text() + QLatin1Char('|') + selection.Grid()->item(r, 2)->text();
                selection.Grid()->selectRow(0);
                selection.NextButton()->click();
            },
        });
        ASSERT_TRUE(SFLManager().StartLocator(ui));
        EXPECT_TRUE(script.Done());
    }
    EXPECT_EQ(boxes.Texts, QStringList{Languages().Text(23306)});
    // Austria's address layout from "land.xml".
    EXPECT_EQ(rows, QStringList{QStringLiteral("Foto Demo Wien \rLichtgasse 5\rA-1010 Wien|Österreich")});
    EXPECT_EQ(locator.ChosenVendorId, QStringLiteral("KIVODEMO-AT"));
    EXPECT_EQ(locator.RetrievalKind, int(RetrievalByMail));
}

TEST_F(StorefrontLocatorAtTheLab, WithoutStorefrontCountriesTheLocatorCannotRun)
{
    // The lab answers getAvailableCountriesOfStorefronts with status 109, so no countries are
    // known and StartLocator returns false.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getAvailableCountriesOfStorefronts status 109\n")));
    TSFLWindowUi ui(nullptr);
    EXPECT_FALSE(SFLManager().StartLocator(ui));
    EXPECT_FALSE(SFLManager().HasChoice);
    EXPECT_TRUE(SFLManager().Countries.isEmpty());
}

// ---------------------------------------------------------------- the main window's frame

// The pages as a script: one storefront to choose from.
class TChooseFirst : public ISFLUi
{
public:
    // RunStartPage passes Kind and country 1, the only country the StorefrontChoice requests
    // return.
    int Kind = RetrievalPickup;
    int Runs = 0;
    void ShowWait(bool) override {}
    int RunStartPage(TSFLSearch &search) override
    {
        ++Runs;
        search.Kind = Kind;
        search.Country = 1;
        // 1 moves on to the selection page; TCancel returns 3 instead, which ends the start.
        return 1;
    }
    int RunSelectionPage(int &row) override
    {
        // Row 0 is pickup 12 "Filiale Markt", the only one in kAnswer.
        row = 0;
        return 1;
    }
    void ShowError(const QString &) override {}
};

class TStorefrontWindow : public TDMainWindow
{
public:
    TStorefrontWindow() : TDMainWindow({}) {}
    using TDMainWindow::ReloadProductList;
    QStringList Messages;
    QMessageBox::StandardButton Answer = QMessageBox::Yes;
    int Updates = 0;
    TChooseFirst Pages;
    // Each text is recorded. The reply is Answer when that button is offered and Ok otherwise.
    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &text, QMessageBox::StandardButtons buttons) override
    {
        Messages << text;
        return buttons.testFlag(Answer) ? Answer : QMessageBox::Ok;
    }
    std::optional<TShop> ChosenShop;
    bool ShopDialogShown = false;
    int ForcedUpdates = 0;

protected:
    bool ConfirmConnectionSettings() override { return true; }
    void ShowSecondSplash() override {}
    void ShowExplanation() override {}
    // No update runs; each call is counted, and forced calls are counted separately.
    TUpdateOutcome RunUpdate() override
    {
        ++Updates;
        ForcedUpdates += UpdateForced() ? 1 : 0;
        return TUpdateOutcome::Done;
    }
    ISFLUi &StorefrontUi() override { return Pages; }
    std::optional<TShop> ChooseShopDialog() override
    {
        ShopDialogShown = true;
        return ChosenShop;
    }
};

// One storefront, vendor SF100, with one pickup point, 12. Its ADDRESSLINE1, ZIP and CITY, plus
// PHONE after "Tel.:", make the stored address text "Markt 1\r54321 Beispielhausen\rTel.:05432
// 1098".
const char *kAnswer = R"(<DATA><RESULTTYPE>1</RESULTTYPE><STOREFRONTS>
  <STOREFRONT><ID>100</ID><VENDORID>SF100</VENDORID><NAME>Zentrale</NAME><PICKUPS>
    <PICKUP><ID>12</ID><NAME>Filiale Markt</NAME><ADDRESSLINE1>Markt 1</ADDRESSLINE1><ZIP>54321</ZIP>
      <CITY>Beispielhausen</CITY><PHONE>05432 1098</PHONE><LAND>1</LAND></PICKUP>
  </PICKUPS></STOREFRONT></STOREFRONTS></DATA>)";

class StorefrontChoice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The product lines the choice reloads are asked for where nothing answers.
        m_env.Configure({QStringLiteral("VENDORID=4711"), QStringLiteral("CS_SFL=1"),
                         QStringLiteral("CS_DATACENTER=https://127.0.0.1:%1/").arg(ClosedPort())});
        NQ4Manager().SetWaitFunction([](int) {});
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"),
                                  ReadFileBytes(SourcePath(QStringLiteral("data/demo/Formate.inf"))));
        ResetCatalogue();
        ResetSFLManager();
        // Every locator request is replaced by a lambda with a fixed answer, so the locator's own
        // lookups use no network.
        TSFLManager::TRequests &r = SFLManager().Requests();
        r.EnsureHosts = [] { return true; };
        r.StorefrontCountries = [] {
            return QStringLiteral("<DATA><STOREFRONTS><STOREFRONT><LAND>1</LAND></STOREFRONT></STOREFRONTS></DATA>");
        };
        r.CountryList = [] {
            return QStringLiteral("<DATA><COUNTRIES><COUNTRY><ID>1</ID><NAME>Deutschland</NAME></COUNTRY></COUNTRIES></DATA>");
        };
        r.Storefronts = [](const TSFLSearch &) { return QString::fromUtf8(kAnswer); };
    }
    void TearDown() override
    {
        ResetSFLManager();
        ResetCatalogue();
    }
    TServiceTestEnvironment m_env;
};

TEST_F(StorefrontChoice, ChosenStorefrontBecomesTheVendorAndTheShop)
{
    TStorefrontWindow window;
    window.Create();
    window.Messages.clear();
    window.ChooseStorefront(true, true);
    // Text 23332 is asked first; the default answer Yes lets the locator run.
    EXPECT_EQ(window.Messages, QStringList{Languages().Text(23332)});
    // The storefront's VENDORID replaces the configured 4711 both in the window's settings and in
    // the user settings.
    EXPECT_EQ(window.Settings().ChosenVendor, QStringLiteral("SF100"));
    EXPECT_EQ(UserSettings().Text(TUserSetting::VendorId), QStringLiteral("SF100"));
    const std::optional<TStoreFrontAddress> stored = ReadChosenStorefront();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->Name, QStringLiteral("Filiale Markt"));
    EXPECT_EQ(stored->StorefrontId, QStringLiteral("100"));
    const TChosenShop shop = ReadChosenShop();
    EXPECT_EQ(shop.Number, 12);
    EXPECT_EQ(shop.AddressText, QStringLiteral("Markt 1\r54321 Beispielhausen\rTel.:05432 1098"));
    EXPECT_EQ(window.Updates, 1); // on request the prices follow at once
    EXPECT_TRUE(window.TakeStorefrontChosen());
    EXPECT_FALSE(window.TakeStorefrontChosen()); // the shipping page takes the flag once

    // At start the locator runs only while no storefront was chosen.
    window.Pages.Runs = 0;
    // A storefront is already stored, so this call does not run the start page.
    window.ChooseStorefront(false, false);
    EXPECT_EQ(window.Pages.Runs, 0);
}

TEST_F(StorefrontChoice, OnRequestTheOrderMustBeEmptyAndTheCustomerAgree)
{
    TStorefrontWindow window;
    window.Create();
    window.Messages.clear();
    // Answering No to 23332 means the locator pages never run.
    window.Answer = QMessageBox::No;
    window.ChooseStorefront(true, true);
    EXPECT_EQ(window.Pages.Runs, 0);
    EXPECT_EQ(window.Messages, QStringList{Languages().Text(23332)});

    window.Messages.clear();
    window.Answer = QMessageBox::Yes;
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    const QString path = m_env.Folders().Root() + QStringLiteral("/p.jpg");
    ASSERT_TRUE(picture.save(path));
    // An order with a line in it gets text 23331 instead, and the locator does not run.
    window.QueuePicturesForOrder({path});
    QDeadlineTimer deadline(10000);
    while (window.OrderList().Count() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(window.OrderList().Count(), 1);
    // The window's first show may have run meanwhile (with its own storefront choice).
    const int runs = window.Pages.Runs;
    window.Messages.clear();
    window.ChooseStorefront(true, true);
    EXPECT_EQ(window.Messages, QStringList{Languages().Text(23331)});
    EXPECT_EQ(window.Pages.Runs, runs);
}

TEST_F(StorefrontChoice, CancelledAtStartEndsTheStart)
{
    class TCancel : public TChooseFirst
    {
    public:
        // 3 cancels at the start page.
        int RunStartPage(TSFLSearch &) override { return 3; }
    };
    class TWindow : public TStorefrontWindow
    {
    protected:
        ISFLUi &StorefrontUi() override { return Cancel; }

    public:
        TCancel Cancel;
    };
    TWindow window;
    window.Create();
    window.Messages.clear();
    // Cancelling at start throws, marks the start as aborted, shows no message and keeps vendor
    // 4711.
    EXPECT_ANY_THROW(window.ChooseStorefront(false, false));
    EXPECT_TRUE(window.StartAborted());
    EXPECT_TRUE(window.Messages.isEmpty());
    EXPECT_EQ(window.Settings().ChosenVendor, QStringLiteral("4711"));
}

// "Händler wechseln": only with dealer prices; the chosen shop is kept and its prices fetched.
TEST_F(StorefrontChoice, ChangingTheDealer)
{
    TStorefrontWindow window;
    window.Create();
    window.Messages.clear();
    // Without pickup prices in the product list, ChangeDealer shows no dialog and no message.
    window.ChangeDealer();
    EXPECT_FALSE(window.ShopDialogShown); // the demo product list has no dealer prices
    EXPECT_TRUE(window.Messages.isEmpty());

    QFile formats(m_env.Folders().DataFolder() + QStringLiteral("net/Formate.inf"));
    ASSERT_TRUE(formats.open(QIODevice::ReadOnly));
    QByteArray text = formats.readAll();
    formats.close();
    // The format file is rewritten with picupprices=1 and reloaded, so the list now has dealer
    // prices.
    text.replace("picupprices=0", "picupprices=1");
    ASSERT_TRUE(text.contains("picupprices=1"));
    ASSERT_TRUE(formats.open(QIODevice::WriteOnly | QIODevice::Truncate));
    formats.write(text);
    formats.close();
    window.ReloadProductList();
    ASSERT_TRUE(Catalogue().Info().PickupPrices);

    // ChosenShop is still empty, which acts as a cancelled dialog: no shop is stored and no update
    // runs.
    window.ChangeDealer(); // cancelled in the dialog
    EXPECT_TRUE(window.ShopDialogShown);
    EXPECT_EQ(window.Updates, 0);

    TShop shop;
    shop.Number = 3;
    shop.Name = QStringLiteral("Foto Demo am Markt");
    shop.Street = QStringLiteral("Markt 1");
    shop.Zip = QStringLiteral("54321");
    shop.City = QStringLiteral("Beispielhausen");
    window.ChosenShop = shop;
    window.ChangeDealer();
    EXPECT_EQ(window.Updates, 1);
    EXPECT_EQ(window.ForcedUpdates, 1); // the new dealer's prices whatever the list's version
    // The chosen shop's number and name are stored as the chosen shop.
    EXPECT_EQ(ReadChosenShop().Number, 3);
    EXPECT_EQ(ReadChosenShop().Name, QStringLiteral("Foto Demo am Markt"));
    // The first message begins with the note about changing to another dealer.
    EXPECT_TRUE(window.Messages.value(0).startsWith(QStringLiteral("Wenn Sie einen anderen Händler")));
}

} // namespace
