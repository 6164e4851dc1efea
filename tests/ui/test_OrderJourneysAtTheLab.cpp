// Whole journeys of a customer against kivo-labd on 127.0.0.1: two orders one after the other in one
// window session, and an upload that breaks off half-way and is resumed, from the window and with
// kivo-cli. What counts is what the lab holds at the end.

#include "lab_order_support.h"

#include "frame/UBuiltInTexts.h"
#include "frame/UUserSettings.h"
#include "order/UOrderList.h"
#include "order/UVoucher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

const QStringList kAllPages{QStringLiteral("TDOWCustomer"), QStringLiteral("TDOWShipping"),
                            QStringLiteral("TDOWPayment"), QStringLiteral("TDOWAGBConfirmation"),
                            QStringLiteral("TDOWTransmission")};

class OrderJourneysAtTheLab : public TLabOrderTest
{
protected:
    void SetUp() override
    {
        TLabOrderTest::SetUp();
        ResetVoucherManager();
        // Six pictures of distinct colours: the lab's files can be told apart and matched to them.
        for (int i = 0; i < 6; ++i) {
            QImage image(640, 480, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 60, 220, 200));
            const QString path = m_env.Folders().Root() + QStringLiteral("/reise%1.jpg").arg(i);
            ASSERT_TRUE(image.save(path, "JPG", 95));
            m_six << path;
        }
    }
    void TearDown() override
    {
        ResetUserSettings();
        ResetVoucherManager();
        TLabOrderTest::TearDown();
    }

    void LoadPictures(TLabOrderWindow &window, const QStringList &pictures)
    {
        window.QueuePicturesForOrder(pictures);
        ASSERT_TRUE(WaitFor(
            [&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == pictures.size(); },
            30000));
    }

    // The lab holds every picture of the order whole: as many files as pictures, each stored file
    // the bytes whose MD5 the client announced, a JPEG showing the colour of a picture of its own.
    void ExpectEveryPictureAtTheLab(const QJsonObject &order, const QStringList &pictures)
    {
        const QJsonArray files = order.value(QStringLiteral("files")).toArray();
        ASSERT_EQ(files.size(), pictures.size()) << QJsonDocument(order).toJson().constData();
        QList<int> hues;
        for (const QJsonValue &value : files) {
            const QJsonObject f = value.toObject();
            QFile stored(f.value(QStringLiteral("storedPath")).toString());
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << stored.fileName().toStdString();
            const QByteArray bytes = stored.readAll();
            EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()),
                      f.value(QStringLiteral("md5")).toString());
            const QImage image = QImage::fromData(bytes, "JPEG");
            ASSERT_FALSE(image.isNull());
            hues << (QColor(image.pixel(image.width() / 2, image.height() / 2)).hsvHue() + 30) / 60 % 6;
        }
        std::sort(hues.begin(), hues.end());
        QList<int> expected;
        for (int i = 0; i < pictures.size(); ++i)
            expected << i;
        EXPECT_EQ(hues, expected) << "each picture once";
    }

    QStringList m_six;
};

TEST_F(OrderJourneysAtTheLab, TwoOrdersOneAfterTheOtherEachThroughEveryPage)
{
    TLabOrderWindow window;
    window.Create();
    // Set after the window read the user settings at its start: the order is cleared after sending.
    UserSettings().Set(TUserSetting::AfterOrderOption, 2);
    window.resize(1200, 800);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QStringList pictures = round == 0 ? m_pictures : m_six.mid(0, 3);
        LoadPictures(window, pictures);
        TOrderWizardCustomer customer;
        window.StartOrder();
        EXPECT_FALSE(customer.TimedOut);
        EXPECT_TRUE(customer.DisabledPages.isEmpty()) << customer.DisabledPages.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(customer.Pages.mid(0, kAllPages.size()), kAllPages)
            << customer.Boxes.join(QLatin1Char('|')).toStdString();
        // After sending: the priced page of the lab, then the order number the customer keeps.
        EXPECT_TRUE(customer.Pages.contains(QStringLiteral("TOrderInfoDlg")));
        const QJsonArray orders = LabOrders();
        ASSERT_EQ(orders.size(), round + 1) << m_lab.Log().toStdString();
        const QJsonObject order = orders.last().toObject();
        EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
        EXPECT_EQ(order.value(QStringLiteral("files")).toArray().size(), pictures.size());
        const QString orderId = order.value(QStringLiteral("orderId")).toString();
        ASSERT_FALSE(orderId.isEmpty());
        EXPECT_TRUE(customer.Boxes.filter(orderId).size() == 1) << customer.Boxes.join(QLatin1Char('|')).toStdString();
        // The overview after sending is a page for the customer: the order number, every picture by
        // its name, and a total.
        ASSERT_FALSE(customer.OverviewTexts.isEmpty());
        const QString overview = customer.OverviewTexts.last();
        EXPECT_TRUE(overview.contains(orderId)) << overview.toStdString();
        for (const QString &picture : pictures)
            EXPECT_TRUE(overview.contains(QFileInfo(picture).fileName())) << overview.toStdString();
        EXPECT_TRUE(overview.contains(QStringLiteral("Gesamtbetrag"))) << overview.toStdString();
        EXPECT_FALSE(overview.contains(QStringLiteral("Images/Image"))) << overview.toStdString();
        if (round == 1) {
            EXPECT_NE(orders.first().toObject().value(QStringLiteral("orderId")).toString(), orderId);
        }
        EXPECT_TRUE(window.isEnabled());
    }
}

TEST_F(OrderJourneysAtTheLab, AnOrderKeptAfterSendingGoesAgainOnlyWhenTheCustomerSaysSo)
{
    UserSettings().Set(TUserSetting::AfterOrderOption, 1); // keep the order after sending
    TLabOrderWindow window;
    window.Create();
    LoadPictures(window, m_pictures);
    {
        TOrderWizardCustomer customer;
        window.StartOrder();
    }
    ASSERT_EQ(LabOrders().size(), 1);
    const QString orderId = LabOrders().first().toObject().value(QStringLiteral("orderId")).toString();
    EXPECT_EQ(window.OrderList().SentOrderId, orderId);
    EXPECT_EQ(window.OrderList().Count(), 2);

    // "Bestellen" again: the question names the order number; No leaves everything as it is.
    window.Messages.clear();
    window.AnswerNo = true;
    {
        TOrderWizardCustomer customer;
        window.StartOrder();
        EXPECT_TRUE(customer.Pages.isEmpty());
    }
    ASSERT_EQ(window.Messages.size(), 1);
    EXPECT_TRUE(window.Messages.first().contains(orderId)) << window.Messages.first().toStdString();
    EXPECT_EQ(LabOrders().size(), 1);

    // Yes sends it deliberately once more, as an order of its own.
    window.AnswerNo = false;
    {
        TOrderWizardCustomer customer;
        window.StartOrder();
    }
    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 2);
    EXPECT_EQ(orders.last().toObject().value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));

    // A change of the order takes the mark away: no question.
    window.OrderList().Remove(0);
    EXPECT_TRUE(window.OrderList().SentOrderId.isEmpty());
}

TEST_F(OrderJourneysAtTheLab, AnUploadBrokenOffHalfWayAndResumedFromTheWindowBringsEveryPicture)
{
    TLabOrderWindow window;
    window.Create();
    LoadPictures(window, m_six);
    // The third and later uploads fail on every attempt of the first run.
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("upload status 500 after=2 count=5\n")));
    TOrderWizardCustomer customer;
    customer.AnswerYes << QStringLiteral("Prozent");
    window.StartOrder();
    EXPECT_FALSE(customer.TimedOut);
    EXPECT_FALSE(customer.Boxes.filter(QStringLiteral("Prozent")).isEmpty())
        << customer.Boxes.join(QLatin1Char('|')).toStdString();

    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1) << "the resume goes on with the same order";
    const QJsonObject order = orders.first().toObject();
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    ExpectEveryPictureAtTheLab(order, m_six);
}

TEST_F(OrderJourneysAtTheLab, AnUploadBrokenOffHalfWayAndResumedWithKivoCliBringsEveryPicture)
{
    ASSERT_TRUE(m_lab.AddFaults(QStringLiteral("upload status 500 after=2 count=5\n")));
    const QString customerFile = m_env.Folders().WriteFile(
        QStringLiteral("customer.ini"), "[Customer]\r\nCustName=Muster\r\nCustFirstName=Erika\r\nCustStreet=Bildweg 1\r\n"
                                        "CustZip=12345\r\nCustCity=Musterstadt\r\nCustCountryISO2=DE\r\n"
                                        "CustEmail=erika@example.org\r\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KIVO_CA_FILE"), TestCertificate(QStringLiteral("ca.pem")));
    environment.insert(QStringLiteral("KIVO_DATACENTER"), m_lab.Url());
    environment.insert(QStringLiteral("KIVO_CONFIG_DIR"), m_env.Folders().Root() + QStringLiteral("/cliconfig"));
    QProcess cli;
    cli.setProcessEnvironment(environment);
    // --resume answers the resume question of the broken-off upload with yes, in the same run.
    cli.start(QStringLiteral(KIVO_CLI),
              QStringList{QStringLiteral("order"), QStringLiteral("--pictures")} + m_six +
                  QStringList{QStringLiteral("--product"), QStringLiteral("101"), QStringLiteral("--customer"),
                              customerFile, QStringLiteral("--delivery"), QStringLiteral("1"),
                              QStringLiteral("--payment"), QStringLiteral("1"), QStringLiteral("--resume"),
                              QStringLiteral("--data-dir"), m_env.Folders().DataFolder(),
                              QStringLiteral("--install-dir"), m_env.Folders().InstallFolder()});
    ASSERT_TRUE(cli.waitForFinished(120000));
    const QByteArray err = cli.readAllStandardError();
    const QJsonObject result = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    EXPECT_EQ(cli.exitCode(), 0) << err.constData();
    EXPECT_TRUE(err.contains("-> yes")) << err.constData();

    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1);
    const QJsonObject order = orders.first().toObject();
    EXPECT_EQ(order.value(QStringLiteral("orderId")).toString(), result.value(QStringLiteral("orderId")).toString());
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    ExpectEveryPictureAtTheLab(order, m_six);
}

} // namespace
