// A client of the older order protocol (no VENDORID) takes its delivery and payment methods from the
// older service's "/nq3admin/getShippingInfo.php" (kivo-labd with the demo dealer's lists). The wizard
// asked the current service in any case.

#include "service/LabService_support.h"
#include "service/ServiceTest_support.h"

#include "frame/UIndividualization.h"
#include "service/UHttpClient.h"
#include "service/UNQ3.h"
#include "service/UNQ4.h"
#include "wizard/UDeliveryMethod.h"
#include "wizard/UOWController.h"
#include "wizard/UPaymentMethod.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

class OlderProtocolMethods : public ::testing::Test
{
protected:
    // m_env is declared before m_lab, so it is built first.
    OlderProtocolMethods()
        : m_lab({QStringLiteral("--vendor-id"), QString(), QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo"))})
    {}
    void SetUp() override
    {
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        // CS_DATACENTER and AppBaseURL both point at the lab's URL. LABID 731 is the labid the
        // first test expects in the query.
        m_env.Folders().WriteFile(QStringLiteral("install/locale.inf"),
                                  "[VENDOR]\r\nVendorName=Foto Eins\r\nLabName=Lab Eins\r\n"
                                  "[SETTINGS]\r\nLABID=731\r\nGID=5\r\nCS_DATACENTER=" + m_lab.Url().toUtf8() +
                                      "\r\n[UPDATE]\r\nAppBaseURL=" + m_lab.Url().toUtf8() + "\r\n");
        // Individualization is reset after locale.inf is written, so the check that follows sees
        // the new file.
        ResetIndividualization();
        ASSERT_FALSE(Individualization().NewProtocol());
        ResetNQ3Manager();
        ResetDeliveryMethodManager();
        ResetPaymentMethodManager();
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        // Replacing the wait function with a no-op means any wait NQ4Manager asks for returns at
        // once.
        NQ4Manager().SetWaitFunction([](int) {});
    }
    // The managers are reset and the CA file cleared, so later tests do not pick up this lab's
    // settings.
    void TearDown() override
    {
        ResetDeliveryMethodManager();
        ResetPaymentMethodManager();
        ResetNQ3Manager();
        SetServiceCaFile(QString());
    }
    // The query items of the last getShippingInfo request.
    QJsonObject LastQuery() const
    {
        // The request's fields array of name/value pairs becomes one object. If a name appears
        // twice, QJsonObject::insert keeps the later value.
        const QJsonObject request = m_lab.LastRequest(QStringLiteral("getShippingInfo"));
        QJsonObject items;
        for (const QJsonValue &f : request.value(QStringLiteral("fields")).toArray())
            items.insert(f.toObject().value(QStringLiteral("name")).toString(), f.toObject().value(QStringLiteral("value")));
        return items;
    }

    TServiceTestEnvironment m_env;
    TLabService m_lab;
};

} // namespace

TEST_F(OlderProtocolMethods, DeliveryAndPaymentMethodsComeFromTheOlderService)
{
    const QList<TDeliveryMethod> &delivery = DeliveryMethodManager().Load(1, 1);
    ASSERT_FALSE(delivery.isEmpty());
    EXPECT_EQ(delivery.first().ID, 1);
    QJsonObject query = LastQuery();
    EXPECT_EQ(query.value(QStringLiteral("labid")).toString(), QStringLiteral("731"));
    EXPECT_EQ(query.value(QStringLiteral("task")).toString(), QStringLiteral("deliverymethods"));
    // An empty list of getDeliveryMethods requests shows that the current service was not asked.
    EXPECT_TRUE(m_lab.Requests(QStringLiteral("getDeliveryMethods")).isEmpty()) << "the current service was asked";

    // The payment load passes the delivery's ID, which must reach the query as delmethod "1".
    const QList<TPaymentMethod> &payment = PaymentMethodManager().Load(1, 1, delivery.first().ID);
    ASSERT_FALSE(payment.isEmpty());
    query = LastQuery();
    EXPECT_EQ(query.value(QStringLiteral("task")).toString(), QStringLiteral("paymentmethods"));
    EXPECT_EQ(query.value(QStringLiteral("delmethod")).toString(), QStringLiteral("1"));
    EXPECT_TRUE(m_lab.Requests(QStringLiteral("getPaymentMethods")).isEmpty());
}

TEST_F(OlderProtocolMethods, ARefusalIsTheWizardsConnectionError)
{
    // The fault makes the next getShippingInfo answer with <Error>, once.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("getShippingInfo answer <Error> count=1")));
    try {
        DeliveryMethodManager().Load(1, 1);
        // Reached only if Load returns normally instead of throwing.
        ADD_FAILURE() << "no error";
    } catch (const EInternetConnectionException &e) {
        EXPECT_EQ(e.Code(), 3);
    }
}
