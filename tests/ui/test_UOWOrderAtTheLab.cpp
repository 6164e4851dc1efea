// A customer orders from the main window through the real order wizard, offscreen, against
// kivo-labd on 127.0.0.1 with the demo dealer's lists: address, pickup shop, card payment,
// terms; the lab's record holds the order confirmed with what the pages collected.

#include "lab_order_support.h"

#include "order/UOrderList.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

class OrderWizardAtTheLab : public TLabOrderTest
{
};

TEST_F(OrderWizardAtTheLab, CustomerOrdersWithPickupShopAndCard)
{
    TLabOrderWindow window;
    window.Create();
    window.resize(1200, 800);
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(PumpUntil([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));

    TOrderWizardCustomer customer;
    window.StartOrder();

    EXPECT_EQ(customer.Pages, (QStringList{QStringLiteral("TDOWCustomer"), QStringLiteral("TDOWShipping"),
                                           QStringLiteral("TDOWPayment"), QStringLiteral("TDOWAGBConfirmation"),
                                           QStringLiteral("TDOWTransmission")}))
        << customer.Boxes.join(QLatin1Char('|')).toStdString();
    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1) << m_lab.Log().toStdString();
    const QJsonObject order = orders.first().toObject();
    const QString record = QString::fromUtf8(QJsonDocument(order).toJson());
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed")) << record.toStdString();
    for (const char *expected : {"Muster", "Erika", "Bildweg 1", "erika@example.org", "Foto Demo Mitte", "Kreditkarte",
                                 "Abholung im Gesch", "************1111"})
        EXPECT_TRUE(record.contains(QString::fromUtf8(expected))) << expected << "\n" << record.toStdString();
    EXPECT_FALSE(record.contains(QStringLiteral("4111111111111111")));
    EXPECT_TRUE(window.isEnabled());
}

} // namespace
