// Vouchers and contingents against kivo-labd on 127.0.0.1: the demo dealer's vouchers are fetched
// through decryptFTVoucher, a used voucher is answered with what is left, and contingent bookings
// lower the lab's contingent once per order.

#include "LabService_support.h"
#include "ServiceTest_support.h"

#include "order/UContingent.h"
#include "order/UVoucher.h"
#include "service/UHttpClient.h"
#include "service/UNQ4.h"
#include "service/UServiceIdentity.h"
#include "service/UServiceUi.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kDemoVendor = QStringLiteral("KIVODEMO");

class VoucherService : public ::testing::Test
{
protected:
    explicit VoucherService(const QString &dealer = SourcePath(QStringLiteral("data/demo")))
        : m_lab({QStringLiteral("--dealer"), dealer, QStringLiteral("--vendor-id"), kDemoVendor})
    {}
    void SetUp() override
    {
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        m_env.Configure({QStringLiteral("VENDORID=") + kDemoVendor, QStringLiteral("CLIENTTYPE=1"),
                         QStringLiteral("CS_DATACENTER=") + m_lab.Url()});
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        SetServiceUi(&m_ui);
    }
    TVoucherManager::TRedeemResult Redeem(TVoucherManager &vouchers, const QString &code, const QString &pin)
    {
        return vouchers.Redeem(code, pin, [](const QString &c, const QString &p) {
            return NQ4Manager().decryptFTVoucher(kDemoVendor, c, p, kDemoVendor, c);
        });
    }
    // An order that the lab confirms, with the voucher registered as the client registers it.
    void ConfirmedOrderUsing(const TVoucherManager &vouchers)
    {
        TNQ4Manager &m = NQ4Manager();
        QString tan, orderId;
        m.getTAN(QStringLiteral("home"), tan, orderId);
        m.openOrder(tan, orderId, 0, kDemoVendor, QStringLiteral("1"), QStringLiteral("EUR"), QStringLiteral("de"),
                    QStringLiteral("1.0.0.0"), QStringLiteral("a@b.example"));
        TNQ4Voucher v;
        v.Tan = tan;
        v.OrderId = orderId;
        v.Pin = vouchers.Pin();
        v.Code = vouchers.Code();
        v.Description = QStringLiteral("demo");
        v.OrderVendorId = kDemoVendor;
        v.FreePrint = true;
        v.Confirmed = true;
        v.FreePrints = QString::number(vouchers.Voucher()->FreePrintsUsed);
        v.ProductValue = QStringLiteral("0.00");
        v.OrderValue = QString::number(vouchers.Voucher()->OrderValueUsed, 'f', 2);
        m.registerVoucher(v);
        m.confirmOrder(tan, orderId);
    }

    TServiceTestEnvironment m_env;
    TLabService m_lab;
    TRecordingServiceUi m_ui;
};

TEST_F(VoucherService, DemoVouchersAreFetchedCheckedAndSpent)
{
    struct
    {
        const char *code, *pin;
        TVoucherManager::TRedeemResult result;
        int kind;
    } cases[] = {
        {"DEMO-FOTO-2026", "4711", TVoucherManager::Redeemed, 5},
        {"DEMO-WERT-2026", "4712", TVoucherManager::Redeemed, 5},
        {"DEMO-RABATT-2026", "4713", TVoucherManager::Redeemed, 5},
        {"DEMO-KLASSE4", "4715", TVoucherManager::Redeemed, 4},
        {"DEMO-ALT-2020", "4714", TVoucherManager::NotValid, 0},
        {"DEMO-FOTO-2026", "0000", TVoucherManager::NoVoucher, 0},
        {"UNBEKANNT", "4711", TVoucherManager::NoVoucher, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        TVoucherManager vouchers;
        EXPECT_EQ(Redeem(vouchers, QString::fromLatin1(c.code), QString::fromLatin1(c.pin)), c.result);
        EXPECT_EQ(vouchers.Kind(), c.kind);
    }
    // The answer file is not left behind.
    EXPECT_FALSE(QFile::exists(m_env.TempFolder() + QStringLiteral("vi.xml")));
    // The PIN travels to the lab, which masks it in its record.
    const QString recorded = QString::fromUtf8(QJsonDocument(m_lab.Requests(QStringLiteral("decryptFTVoucher")))
                                                   .toJson());
    EXPECT_FALSE(recorded.isEmpty());
    EXPECT_FALSE(recorded.contains(QStringLiteral("4713")));

    // 3.00 of the 5.00 order value are used by a confirmed order: the lab answers the rest.
    TVoucherManager value;
    ASSERT_EQ(Redeem(value, QStringLiteral("DEMO-WERT-2026"), QStringLiteral("4712")), TVoucherManager::Redeemed);
    value.Voucher()->Consume(0, 3.0, 0);
    ConfirmedOrderUsing(value);
    TVoucherManager again;
    ASSERT_EQ(Redeem(again, QStringLiteral("DEMO-WERT-2026"), QStringLiteral("4712")), TVoucherManager::Redeemed);
    EXPECT_DOUBLE_EQ(again.Voucher()->OrderValueAvail, 2.0);
    // The other 2.00 as well: the voucher is spent.
    again.Voucher()->Consume(0, 2.0, 0);
    ConfirmedOrderUsing(again);
    TVoucherManager spent;
    EXPECT_EQ(Redeem(spent, QStringLiteral("DEMO-WERT-2026"), QStringLiteral("4712")), TVoucherManager::NotValid);
}

// Two orders redeem the same 10 free prints at once: what the first registers is reserved for it, the
// second is refused with the reason; a cancelled order gives its reservation back, and a confirmed one
// keeps the prints spent.
TEST_F(VoucherService, TheSameFreePrintsGoToOneOfTwoOrdersAtOnce)
{
    TVoucherManager vouchers;
    ASSERT_EQ(Redeem(vouchers, QStringLiteral("DEMO-FOTO-2026"), QStringLiteral("4711")), TVoucherManager::Redeemed);
    TNQ4Manager &m = NQ4Manager();
    const auto order = [&](int prints, QString &tan, QString &orderId) {
        m.getTAN(QStringLiteral("home"), tan, orderId);
        TNQ4Voucher v;
        v.Tan = tan;
        v.OrderId = orderId;
        v.Pin = vouchers.Pin();
        v.Code = vouchers.Code();
        v.OrderVendorId = kDemoVendor;
        v.FreePrint = true;
        v.Confirmed = true;
        v.FreePrints = QString::number(prints);
        v.ProductValue = QStringLiteral("0.00");
        v.OrderValue = QStringLiteral("0.00");
        m.registerVoucher(v);
    };
    QString tanA, idA, tanB, idB, tanC, idC;
    order(10, tanA, idA);
    try {
        order(10, tanB, idB);
        ADD_FAILURE() << "the second order got the prints the first one holds";
    } catch (const TNQ4RefusedException &e) {
        EXPECT_EQ(e.Status(), 122);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("0 free prints left"))) << e.Message().toStdString();
    }
    // The first order is cancelled: its prints are free again, and the second order takes them.
    m.cancelOrder(tanA, idA, QStringLiteral("1"), QStringLiteral("customer"));
    order(10, tanB, idB);
    m.openOrder(tanB, idB, 0, kDemoVendor, QStringLiteral("1"), QStringLiteral("EUR"), QStringLiteral("de"),
                QStringLiteral("1.0.0.0"), QStringLiteral("a@b.example"));
    m.confirmOrder(tanB, idB);
    // Confirmed, they stay spent.
    EXPECT_THROW(order(1, tanC, idC), TNQ4RefusedException);
    TVoucherManager spent;
    EXPECT_EQ(Redeem(spent, QStringLiteral("DEMO-FOTO-2026"), QStringLiteral("4711")), TVoucherManager::NotValid);
}

// A dealer with product lines and contingents: a copy of the demo dealer plus productlines.xml.
class ContingentService : public VoucherService
{
protected:
    ContingentService() : VoucherService(MakeDealer()) {}
    static QString MakeDealer()
    {
        static QTemporaryDir dealer;
        QDir source(SourcePath(QStringLiteral("data/demo")));
        for (const QString &name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), dealer.filePath(name));
        QFile file(dealer.filePath(QStringLiteral("productlines.xml")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("<DATA><STATUS><CODE>0</CODE></STATUS><ProductLines><ProductLine><ID>4</ID><Name>Schule</Name>"
                       "<ContingentList><Contingent><ID>401</ID><Available>50</Available><Product>103</Product>"
                       "<Customer><Free>10</Free></Customer></Contingent></ContingentList></ProductLine>"
                       "</ProductLines></DATA>");
        return dealer.path();
    }
};

TEST_F(ContingentService, DryRunAndBookingLowerTheContingentOncePerOrder)
{
    TNQ4Manager &m = NQ4Manager();
    TProductLineManager lines;
    lines.SetContingentMode(true);
    ASSERT_TRUE(lines.LoadProductLines([&] { return m.getProductlines(kDemoVendor, QString(), QString(), QString()); },
                                       [](int n) { return QString::number(n); }, nullptr));
    lines.SetCurrentLine(4);
    ASSERT_EQ(lines.FindLine(4)->Contingents.ForProduct(103)->Free, 10);

    TFormatSpecification print;
    print.Code = QStringLiteral("103");
    print.OrderedCount = 12;
    QString tan, orderId;
    const auto call = [&](const TContingent &c, qint64 amount, bool dryRun) {
        return m.callContingent(tan, orderId, QStringLiteral("cust"), kDemoVendor, QStringLiteral("4"),
                                QString::number(c.ID), QString::number(amount), dryRun);
    };
    // More than the contingent allows: the dry run refuses before any TAN exists.
    EXPECT_FALSE(lines.CheckContingents({&print}, true, call));
    EXPECT_TRUE(m_lab.Requests(QStringLiteral("getTAN")).isEmpty());

    print.OrderedCount = 6;
    EXPECT_TRUE(lines.CheckContingents({&print}, true, call));
    m.getTAN(QStringLiteral("home"), tan, orderId);
    EXPECT_TRUE(lines.CheckContingents({&print}, false, call));
    // A resumed order books again: the lab keeps the first booking only.
    EXPECT_TRUE(lines.CheckContingents({&print}, false, call));
    lines.LoadProductLines([&] { return m.getProductlines(kDemoVendor, QString(), QString(), QString()); },
                           [](int n) { return QString::number(n); }, nullptr);
    EXPECT_EQ(lines.FindLine(4)->Contingents.ForProduct(103)->Free, 4);
    // The next order may take no more than is left.
    EXPECT_FALSE(lines.CheckContingents({&print}, true, call));
}

} // namespace
