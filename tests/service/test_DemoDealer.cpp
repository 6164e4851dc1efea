// The demo dealer of data/demo, served by kivo-labd: every request of an update run and of the order
// wizard is answered, and an order goes through.

#include "LabService_support.h"
#include "ServiceTest_support.h"

#include "catalogue/UFee.h"
#include "frame/ULogging.h"
#include "service/UHttpClient.h"
#include "service/UNQ4.h"
#include "service/UServiceIdentity.h"
#include "service/UServiceUi.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Drives the NQ4 manager in this process through every request of an update run and of the order
// wizard against kivo-labd serving the demo dealer, then places an order. SetUp checks that the
// lab is running, configures the environment with the demo vendor and the lab URL, and installs
// the CA file and a recording UI. Each request is a table row holding a name, a call and an
// optional saved answer file whose status must be 0. A thrown exception is reported together with
// the start of the last answer, and the loop goes on. Afterwards the test checks the logos, the
// fees and a TAN, open and confirm order sequence, with no UI errors.
const QString kDemoVendor = QStringLiteral("KIVODEMO");

class DemoDealer : public ::testing::Test
{
protected:
    // The lab process starts here with the dealer folder and vendor id; SetUp only checks that it
    // did.
    DemoDealer()
        : m_lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo")), QStringLiteral("--vendor-id"),
                 kDemoVendor})
    {}
    // The assertion stops the test before any request when the lab failed to start, and prints the
    // lab's log.
    void SetUp() override
    {
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        m_env.Configure({QStringLiteral("VENDORID=") + kDemoVendor, QStringLiteral("CLIENTTYPE=1"),
                         QStringLiteral("CS_DATACENTER=") + m_lab.Url()});
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        // m_ui records the errors the service code reports; the test reads them through
        // m_ui.errors.
        SetServiceUi(&m_ui);
    }
    // No slash is added, so DataFolder must end with one.
    QString Net(const QString &name) { return m_env.Folders().DataFolder() + QStringLiteral("net/") + name; }

    TServiceTestEnvironment m_env;
    TLabService m_lab;
    TRecordingServiceUi m_ui;
};

} // namespace

TEST_F(DemoDealer, ServesAnUpdateRunTheWizardAndAnOrder)
{
    // The table steps and the order all use this one manager, so LastAnswer reflects the most
    // recent call.
    TNQ4Manager &m = NQ4Manager();
    const QString v = kDemoVendor;
    const QString tmp = m_env.TempFolder();
    // An empty statusFile means the row is checked only for not throwing.
    const struct
    {
        const char *request;
        std::function<void()> call;
        QString statusFile; // a saved answer whose status must be 0
    } steps[] = {
        {"getDealerVersion", [&] { m.getPickupListVersion(v, Net(QStringLiteral("UpdateF.inf"))); }, {}},
        {"getProdVersion", [&] { m.getProductListVersion(v, QString(), QString(), Net(QStringLiteral("UpdateH.inf"))); }, {}},
        {"getClientVersionInfo", [&] { m.getClientVersionInfo(v, QStringLiteral("4"), Net(QStringLiteral("Update.inf"))); }, {}},
        {"getAdditionalFiles", [&] { m.getAdditionalFiles(v, 0, tmp + QStringLiteral("addfiles.html")); },
         tmp + QStringLiteral("addfiles.html")},
        {"getDealerLogo", [&] { m.getDealerLogo(v, 0, tmp + QStringLiteral("dealerlogo.jpg")); }, {}},
        {"getDealerLogo banner", [&] { m.getDealerLogo(v, 1, tmp + QStringLiteral("banner.jpg")); }, {}},
        {"getLocaleInf", [&] { m.getLocaleInf(v, tmp + QStringLiteral("update.inf")); }, {}},
        {"getStorefrontSettings", [&] { m.getStorefrontSettings(v, Net(QStringLiteral("clientconfig.xml"))); },
         Net(QStringLiteral("clientconfig.xml"))},
        {"getLangDef", [&] { m.getLangDef(QString(), v, QStringLiteral("EN"), Net(QStringLiteral("lang.def"))); }, {}},
        {"getTermsAndConditions",
         [&] { m.getTermsAndConditions(v, QStringLiteral("DE"), tmp + QStringLiteral("agb.html")); }, {}},
        {"getFEEs", [&] { m.getFEEs(v, Net(QStringLiteral("Fees.xml"))); }, Net(QStringLiteral("Fees.xml"))},
        {"getLanguages", [&] { m.getLanguages(v, Net(QStringLiteral("langs.xml"))); }, {}},
        {"getAvailCountries", [&] { m.getAvailCountries(v, Net(QStringLiteral("land.xml"))); }, {}},
        {"getStorefrontInfos", [&] { m.getStorefrontInfos(v, QStringLiteral("1")); }, Net(QStringLiteral("sfi.xml"))},
        {"registerClient", [&] { m.registerClient(v); }, {}},
        {"getProductlines", [&] { m.getProductlines(v, QString(), QString(), QString()); }, {}},
        {"getProducts", [&] { m.getProducts(v, QString(), QString(), Net(QStringLiteral("Formate.inf"))); }, {}},
        {"getPickups", [&] { m.getPickups(v, Net(QStringLiteral("Haendler.inf"))); }, {}},
        {"getLayoutList", [&] { m.getLayoutList(v, tmp + QStringLiteral("layoutlist.xml")); },
         tmp + QStringLiteral("layoutlist.xml")},
        // The order wizard.
        {"getPaymentCountries", [&] { m.getPaymentCountries(v, Net(QStringLiteral("pc.xml"))); }, {}},
        {"getDeliveryCountries", [&] { m.getDeliveryCountries(v, QStringLiteral("1"), Net(QStringLiteral("dc.xml"))); },
         {}},
        {"getDeliveryMethods",
         [&] { m.getDeliveryMethods(v, QStringLiteral("1"), QStringLiteral("1"), 3.0, QStringLiteral("0.1")); }, {}},
        {"getPaymentMethods",
         [&] { m.getPaymentMethods(v, QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")); }, {}},
    };
    // Rows run in table order, and a failing row does not stop the rest, so one run reports every
    // request the lab fails.
    for (const auto &step : steps) {
        try {
            step.call();
        } catch (const std::exception &e) {
            // The first 300 bytes of the last answer show what the lab sent back for the failed
            // request.
            ADD_FAILURE() << step.request << ": " << e.what() << " " << m.LastAnswer().left(300).constData();
            continue;
        }
        // StatusOfFile reads the status saved in the answer file written by the call; anything
        // other than 0 fails that row.
        if (!step.statusFile.isEmpty()) {
            EXPECT_EQ(TNQ4Manager::StatusOfFile(step.statusFile), 0) << step.request;
        }
    }
    // Logo kind 0 and banner kind 1 must both arrive as non-empty files.
    EXPECT_GT(QFileInfo(tmp + QStringLiteral("dealerlogo.jpg")).size(), 0);
    EXPECT_GT(QFileInfo(tmp + QStringLiteral("banner.jpg")).size(), 0);
    EXPECT_TRUE(m_ui.errors.isEmpty()) << m_ui.errors.join(QLatin1Char('|')).toStdString();

    // The fees the delivery and payment methods refer to.
    TFeeList fees;
    // The callback returns an empty string for every int it is given.
    LoadFees(fees, [](int) { return QString(); });
    for (int fee : {10, 11, 20})
        EXPECT_NE(fees.FindFee(fee), nullptr) << fee;

    // An order: TAN, opened, confirmed.
    QString tan, orderId;
    // getTAN fills tan and orderId through its out parameters; without a TAN the open and confirm
    // calls have nothing to act on, so the test stops.
    m.getTAN(QStringLiteral("home"), tan, orderId);
    ASSERT_FALSE(tan.isEmpty());
    m.openOrder(tan, orderId, 0, v, QStringLiteral("1"), QStringLiteral("EUR"), QStringLiteral("DE"),
                ProgramVersion(), QStringLiteral("kunde@example.org"));
    // Uses the same TAN and order id that openOrder was given.
    m.confirmOrder(tan, orderId);
    EXPECT_TRUE(m_ui.errors.isEmpty());
}
