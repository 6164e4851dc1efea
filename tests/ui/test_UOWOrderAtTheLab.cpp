// A customer orders from the main window through the real order wizard, offscreen, against
// kivo-labd on 127.0.0.1 with the demo dealer's lists: address, pickup shop, card payment,
// terms; the lab's record holds the order confirmed with what the pages collected.

#include "lab_order_support.h"

#include "order/UOrderList.h"
#include "order/UVoucher.h"
#include "service/UNQ4.h"
#include "ui/UTokenDlg.h"
#include "catalogue/UFormatSpecification.h"
#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QAction>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Resets the voucher manager before and after each test, so a voucher redeemed in one test is not
// active in the next.
class OrderWizardAtTheLab : public TLabOrderTest
{
protected:
    void SetUp() override
    {
        TLabOrderTest::SetUp();
        ResetVoucherManager();
    }
    void TearDown() override
    {
        ResetVoucherManager();
        TLabOrderTest::TearDown();
    }
};

TEST_F(OrderWizardAtTheLab, CustomerOrdersWithPickupShopAndCard)
{
    TLabOrderWindow window;
    window.Create();
    window.resize(1200, 800);
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(
        WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));

    // Created before StartOrder so it is ready to answer the wizard. It records the pages it saw
    // in Pages and the message texts in Boxes.
    TOrderWizardCustomer customer;
    window.StartOrder();

    // On failure, the message texts are streamed, to show why the wizard left its usual page
    // order.
    EXPECT_EQ(customer.Pages, (QStringList{QStringLiteral("TDOWCustomer"), QStringLiteral("TDOWShipping"),
                                           QStringLiteral("TDOWPayment"), QStringLiteral("TDOWAGBConfirmation"),
                                           QStringLiteral("TDOWTransmission"), QStringLiteral("TOrderInfoDlg")}))
        << customer.Boxes.join(QLatin1Char('|')).toStdString();
    // A pickup costs no shipping: the confirmation's amount is the window's total without the product
    // list's flat shipping (it showed the flat shipping on top).
    const double expected = window.Prices().Total() - Catalogue().Info().PriceShipping;
    // Guards the check below: with zero flat shipping, the pickup amount and the total would be
    // the same number and the check would prove nothing.
    ASSERT_GT(Catalogue().Info().PriceShipping, 0.0);
    // Exactly one message shows the pickup amount, formatted as the window formats amounts.
    EXPECT_EQ(customer.Boxes.filter(FormatAmount(expected)).size(), 1)
        << FormatAmount(expected).toStdString() << "\n"
        << customer.Boxes.join(QLatin1Char('|')).toStdString();
    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1) << m_lab.Log().toStdString();
    const QJsonObject order = orders.first().toObject();
    // The whole record is turned into JSON text, so each value the pages collected can be found
    // with a plain substring check.
    const QString record = QString::fromUtf8(QJsonDocument(order).toJson());
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed")) << record.toStdString();
    for (const char *expected : {"Muster", "Erika", "Bildweg 1", "erika@example.org", "Foto Demo Mitte", "Kreditkarte",
                                 "Abholung im Gesch", "************1111"})
        EXPECT_TRUE(record.contains(QString::fromUtf8(expected))) << expected << "\n" << record.toStdString();
    // Only the masked card number may reach the lab's record, never the full number that was
    // typed.
    EXPECT_FALSE(record.contains(QStringLiteral("4111111111111111")));
    // The pictures went prepared for the lab (recompressed Exif JPEGs), not as the customer's files.
    QStringList originals;
    // MD5 of each original file, in hex, to compare with the md5 the lab stored for each uploaded
    // file.
    for (const QString &path : m_pictures) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        originals << QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
    }
    const QJsonArray files = order.value(QStringLiteral("files")).toArray();
    ASSERT_EQ(files.size(), 2);
    for (const QJsonValue &f : files)
        EXPECT_FALSE(originals.contains(f.toObject().value(QStringLiteral("md5")).toString()));
    // The wizard must give control back: the window is enabled again after the order.
    EXPECT_TRUE(window.isEnabled());
}

TEST_F(OrderWizardAtTheLab, CustomerRedeemsAFreePrintsVoucherAndOrders)
{
    TLabOrderWindow window;
    window.Create();
    window.resize(1200, 800);
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(
        WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));
    // Total before the voucher, to show that redeeming it lowers the price.
    const double before = window.Prices().Total();

    // "Gutscheine" -> "Gutschein einlösen": the demo voucher of 10 free prints, fetched from the lab.
    const QString code = QStringLiteral("DEMO-FOTO-2026");
    AnswerDialogOf<TDTokenDlg>(
        [code](TDTokenDlg *dialog) {
            dialog->CodeEdit()->setText(code);
            dialog->PinEdit()->setText(QStringLiteral("4711"));
            dialog->OkButton()->click();
        },
        [&window] { window.Action(QStringLiteral("actVoucher"))->trigger(); });
    // On failure, the window's messages are printed, to show why the voucher was not taken.
    ASSERT_TRUE(VoucherManager().Active()) << window.Messages.join(QLatin1Char('|')).toStdString();
    auto *description = window.findChild<QLabel *>(QStringLiteral("lblVoucherDescription"));
    ASSERT_NE(description, nullptr);
    EXPECT_FALSE(description->text().isEmpty());
    // Both prints are free: the total drops by their price.
    EXPECT_LT(window.Prices().Total(), before);

    {
        // The braces keep this customer only for the order that follows.
        TOrderWizardCustomer customer;
        window.StartOrder();
        EXPECT_TRUE(customer.Pages.contains(QStringLiteral("TDOWTransmission")))
            << customer.Boxes.join(QLatin1Char('|')).toStdString();
    }
    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1) << m_lab.Log().toStdString();
    const QJsonObject order = orders.first().toObject();
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    const QJsonArray vouchers = order.value(QStringLiteral("vouchers")).toArray();
    ASSERT_EQ(vouchers.size(), 1) << QJsonDocument(order).toJson().constData();
    const QJsonObject voucher = vouchers.first().toObject();
    EXPECT_EQ(voucher.value(QStringLiteral("ID")).toString(), code);
    // Two free prints were used, one for each of the two order lines.
    EXPECT_EQ(voucher.value(QStringLiteral("PRODUCT")).toObject().value(QStringLiteral("USE")).toObject().value(
                  QStringLiteral("FREEPRINTS")).toString(),
              QStringLiteral("2"));
    // The voucher is kept for the next order with what is left of it.
    ASSERT_TRUE(WaitFor(
        [] { return VoucherManager().Voucher() && VoucherManager().Voucher()->FreePrintsAvail == 8; }, 5000));
    EXPECT_TRUE(VoucherManager().Active());
}

// Redeems the voucher through the window's voucher dialog ("Gutschein einlösen").
void RedeemInWindow(TLabOrderWindow &window, const QString &code, const QString &pin)
{
    // Types the code and PIN into the voucher dialog that the window's actVoucher action opens,
    // then confirms with the dialog's OK button.
    AnswerDialogOf<TDTokenDlg>(
        [code, pin](TDTokenDlg *dialog) {
            dialog->CodeEdit()->setText(code);
            dialog->PinEdit()->setText(pin);
            dialog->OkButton()->click();
        },
        [&window] { window.Action(QStringLiteral("actVoucher"))->trigger(); });
}

TEST_F(OrderWizardAtTheLab, VoucherWithFreeShippingLeavesNoShippingChargeAtTheLab)
{
    TLabOrderWindow window;
    window.Create();
    window.resize(1200, 800);
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(
        WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));
    RedeemInWindow(window, QStringLiteral("DEMO-VERSAND-2026"), QStringLiteral("4716"));
    ASSERT_TRUE(VoucherManager().Active()) << window.Messages.join(QLatin1Char('|')).toStdString();

    {
        TOrderWizardCustomer customer;
        customer.DeliveryMethod = 0; // "Versand mit der Post ($price)": fee 10, 3.95, reduced 0.00
        window.StartOrder();
        EXPECT_TRUE(customer.Pages.contains(QStringLiteral("TDOWTransmission")))
            << customer.Boxes.join(QLatin1Char('|')).toStdString();
    }
    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1) << m_lab.Log().toStdString();
    const QJsonObject order = orders.first().toObject();
    const QString record = QString::fromUtf8(QJsonDocument(order).toJson());
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed")) << record.toStdString();
    // Delivery method 0 sends the order home, so target must be home rather than a shop.
    EXPECT_EQ(order.value(QStringLiteral("target")).toString(), QStringLiteral("home")) << record.toStdString();
    // No fee line charges the shipping, and the method's name carries the price paid.
    const QString fees = QString::fromUtf8(QJsonDocument(order.value(QStringLiteral("fees")).toArray()).toJson());
    // The fee lines are checked apart from the record, so a shipping charge hidden in the fees
    // alone would also fail the test.
    EXPECT_FALSE(fees.contains(QStringLiteral("3.95"))) << fees.toStdString();
    EXPECT_FALSE(record.contains(QStringLiteral("3.95"))) << record.toStdString();
    // The method's name must carry the price paid, 0 formatted as the window formats amounts.
    EXPECT_TRUE(record.contains(QStringLiteral("Versand mit der Post (") + FormatAmount(0)))
        << record.toStdString();
}

TEST_F(OrderWizardAtTheLab, SameFreePrintsVoucherInTwoOrdersAtOnceGoesToOneOfThem)
{
    TLabOrderWindow window;
    window.Create();
    window.resize(1200, 800);
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(
        WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));
    const QString code = QStringLiteral("DEMO-FOTO-2026");
    RedeemInWindow(window, code, QStringLiteral("4711"));
    ASSERT_TRUE(VoucherManager().Active()) << window.Messages.join(QLatin1Char('|')).toStdString();

    // Meanwhile another client's order registers all 10 free prints of the same voucher.
    TNQ4Manager &nq4 = NQ4Manager();
    QString tan, orderId;
    // Opens a second order for home delivery on the same service, which gives its own TAN and
    // order id.
    nq4.getTAN(QStringLiteral("home"), tan, orderId);
    TNQ4Voucher other;
    other.Tan = tan;
    other.OrderId = orderId;
    other.Pin = QStringLiteral("4711");
    other.Code = code;
    other.OrderVendorId = TLabService::Vendor;
    other.FreePrint = true;
    other.Confirmed = true;
    // The other order claims all 10 free prints and is marked confirmed, so nothing is left when
    // the window's wizard checks the voucher.
    other.FreePrints = QStringLiteral("10");
    other.ProductValue = other.OrderValue = QStringLiteral("0.00");
    nq4.registerVoucher(other);

    QStringList boxes;
    {
        TOrderWizardCustomer customer; // answers "order without the voucher?" with No
        window.StartOrder();
        boxes = customer.Boxes;
    }
    // The customer read why the voucher was refused.
    EXPECT_TRUE(boxes.join(QLatin1Char('|')).contains(QStringLiteral("0 free prints left")))
        << boxes.join(QLatin1Char('|')).toStdString();
    // Only now is the other order opened and confirmed at the lab, after the window's wizard has
    // ended.
    nq4.openOrder(tan, orderId, 0, TLabService::Vendor, QStringLiteral("1"), QStringLiteral("EUR"),
                  QStringLiteral("de"), QStringLiteral("1.0.0.0"), QStringLiteral("a@b.example"));
    nq4.confirmOrder(tan, orderId);

    int confirmed = 0;
    // Any confirmed order must be the other client's, with its 10 free prints. The window's order
    // must not be confirmed, since the customer declined to order without the voucher.
    for (const QJsonValue &o : LabOrders()) {
        const QJsonObject order = o.toObject();
        if (order.value(QStringLiteral("state")).toString() != QStringLiteral("confirmed"))
            continue;
        ++confirmed;
        EXPECT_EQ(order.value(QStringLiteral("orderId")).toString(), orderId);
        const QJsonObject voucher = order.value(QStringLiteral("vouchers")).toArray().first().toObject();
        EXPECT_EQ(voucher.value(QStringLiteral("PRODUCT")).toObject().value(QStringLiteral("USE")).toObject().value(
                      QStringLiteral("FREEPRINTS")).toString(),
                  QStringLiteral("10"));
    }
    EXPECT_EQ(confirmed, 1) << m_lab.Log().toStdString();
}

// A wizard list the lab refuses (a status other than 0): the wizard ends with the lab's message, or text
// 21355 when it sent none, and the address the customer typed is still there the next time.
struct TRefusedListCase
{
    // Suffix of the test's name, set by the instantiation below.
    const char *Name;
    const char *Rule;    // the lab's fault rule
    const char *Message; // what the customer reads; nullptr: text 21355
    // Whether the customer page comes up before the refused list ends the wizard; it does not when
    // payment countries are refused.
    bool CustomerPageShown;
};

const TRefusedListCase kRefusedLists[] = {
    {"DeliveryMethodsWithMessage",
     "getDeliveryMethods answer <DATA><STATUS><CODE>131</CODE><MESSAGE>Keine Lieferung nach Musterland</MESSAGE>"
     "</STATUS></DATA>",
     "Keine Lieferung nach Musterland", true},
    {"PaymentMethodsWithoutMessage", "getPaymentMethods answer <DATA><STATUS><CODE>131</CODE></STATUS></DATA>",
     nullptr, true},
    {"PaymentCountriesWithMessage",
     "getPaymentCountries answer <DATA><STATUS><CODE>131</CODE><MESSAGE>Bestellungen erst ab Montag</MESSAGE>"
     "</STATUS></DATA>",
     "Bestellungen erst ab Montag", false},
};

// Lets gtest print a case by its Name instead of as raw bytes.
void PrintTo(const TRefusedListCase &c, std::ostream *out)
{
    *out << c.Name;
}

class OrderWizardRefusedList : public OrderWizardAtTheLab, public ::testing::WithParamInterface<TRefusedListCase>
{
};

TEST_P(OrderWizardRefusedList, EndsWithTheServicesMessageAndKeepsTheTypedAddress)
{
    const TRefusedListCase &c = GetParam();
    TLabOrderWindow window;
    window.Create();
    window.resize(1200, 800);
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(
        WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));
    // Installs the case's rule on the lab; later calls of the named list get the refusing answer
    // given in the rule.
    ASSERT_TRUE(m_lab.AddFaults(QString::fromUtf8(c.Rule)));
    const QString expected = c.Message ? QString::fromUtf8(c.Message) : Languages().Text(21355);
    // An empty expected text would make the box check below meaningless, so it stops the test.
    ASSERT_FALSE(expected.isEmpty());

    // Two runs check that the refusal ends the wizard each time and that the second run starts
    // from the address typed in the first.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        TOrderWizardCustomer customer;
        window.StartOrder();
        // The refusal must be the only message the customer sees, and it must end the wizard
        // before transmission.
        EXPECT_EQ(customer.Boxes, QStringList{expected}) << customer.Pages.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(customer.Pages.contains(QStringLiteral("TDOWTransmission")));
        EXPECT_EQ(customer.Pages.contains(QStringLiteral("TDOWCustomer")), c.CustomerPageShown);
        // The second time the customer page comes up with what was typed the first time.
        if (run == 1 && c.CustomerPageShown) {
            EXPECT_EQ(customer.NameShown, QStringLiteral("Muster"));
        }
    }
    // No run may leave an order at the lab, and the window must be usable again.
    EXPECT_TRUE(LabOrders().isEmpty()) << m_lab.Log().toStdString();
    EXPECT_TRUE(window.isEnabled());
}

// Each instance is named after the case's Name, for example
// Lists/OrderWizardRefusedList.EndsWithTheServicesMessageAndKeepsTheTypedAddress/PaymentMethodsWithoutMessage.
INSTANTIATE_TEST_SUITE_P(Lists, OrderWizardRefusedList, ::testing::ValuesIn(kRefusedLists),
                         [](const ::testing::TestParamInfo<TRefusedListCase> &info) {
                             return std::string(info.param.Name);
                         });

} // namespace
