// With CS_SHOWORDERMANAGERAFTERORDER the order management opens once an order went to the lab
// (kivo-labd), after the wizard is gone. The setting was read and never used.

#include "lab_order_support.h"

#include "frame/UIndividualization.h"
#include "order/UOrderList.h"
#include "ui/UOrderStoreDlg.h"

#include <QDialog>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class OrderManagerAfterOrder : public TLabOrderTest
{
protected:
    void SetUp() override
    {
        TLabOrderTest::SetUp();
        const QString locale = m_env.Folders().InstallFolder() + QStringLiteral("locale.inf");
        QFile file(locale);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // The switch is inserted right after the section header, using the file's CRLF line ends.
        // If the header is not found exactly as written, nothing is inserted and the assertion
        // below fails.
        text.replace("[SETTINGS]\r\n", "[SETTINGS]\r\nCS_SHOWORDERMANAGERAFTERORDER=1\r\n");
        m_env.Folders().WriteFile(QStringLiteral("install/locale.inf"), text);
        // Individualization is re-read so it picks up the edited locale.inf.
        ResetIndividualization();
        ASSERT_TRUE(Individualization().CS_SHOWORDERMANAGERAFTERORDER);
    }
};

} // namespace

TEST_F(OrderManagerAfterOrder, OpensAfterTheOrderWentToTheLab)
{
    TLabOrderWindow window;
    window.Create();
    window.resize(1200, 800);
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));

    TOrderWizardCustomer customer;
    bool wizardGone = false;
    int opened = 0;
    customer.OtherPage = [&](QWidget *page, const QString &name) {
        // Every page other than the order management returns untouched.
        if (name != QLatin1String("OrderStoreDlg"))
            return;
        ++opened;
        // The transmission dialog is looked up at the moment the order management opens. Being
        // either absent or hidden counts as gone.
        wizardGone = !window.findChild<QDialog *>(QStringLiteral("TDOWTransmission")) ||
                     !window.findChild<QDialog *>(QStringLiteral("TDOWTransmission"))->isVisible();
        // Rejecting the dialog closes it, so StartOrder can return.
        static_cast<QDialog *>(page)->reject();
    };
    window.StartOrder();
    ASSERT_EQ(LabOrders().size(), 1) << customer.Boxes.join(QLatin1Char('|')).toStdString();
    // The test waits up to ten seconds for the dialog, then requires that it opened exactly once.
    EXPECT_TRUE(WaitFor([&] { return opened > 0; }, 10000)) << customer.Pages.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(wizardGone);
}
