// A customer orders from the main window through the real order wizard, offscreen, against
// kivo-labd on 127.0.0.1 with the demo dealer's lists: address, pickup shop, card payment,
// terms; the lab's record holds the order confirmed with what the pages collected.

#include "wizard_support.h"

#include "service/LabService_support.h"
#include "service/ServiceTest_support.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "order/UOrderList.h"
#include "order/UVoucher.h"
#include "platform/URegistry.h"
#include "service/UHttpClient.h"
#include "service/ULis.h"
#include "service/UNQ4.h"
#include "service/UTransmissionController.h"
#include "ui/UMainWindow.h"
#include "ui/UOWCustomer.h"
#include "ui/UOWPayment.h"
#include "ui/UOWShipping.h"
#include "ui/UOWTransmission.h"
#include "ui/UTokenDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// The real window; only its message dialog is scripted (Yes, OK).
class TOrderWindow : public TDMainWindow
{
public:
    TOrderWindow() : TDMainWindow({}) {}
    QStringList Messages;
    QMessageBox::StandardButton MessageDialog(TMessageType, const QString &text,
                                              QMessageBox::StandardButtons buttons) override
    {
        Messages << text;
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }

protected:
    bool ConfirmConnectionSettings() override { return true; }
    void ShowSecondSplash() override {}
    void ShowExplanation() override {}
    TUpdateOutcome RunUpdate() override { return TUpdateOutcome::Failed; }
};

bool WaitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void Type(QWidget *page, const char *name, const QString &text)
{
    if (auto *edit = page->findChild<QLineEdit *>(QString::fromLatin1(name)))
        edit->setText(text);
    else
        ADD_FAILURE() << name;
}

class OrderWizardAtTheLab : public ::testing::Test
{
protected:
    OrderWizardAtTheLab() : m_lab({QStringLiteral("--dealer"), SourcePath(QStringLiteral("data/demo"))}) {}

    void SetUp() override
    {
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        TTestFolders &f = m_env.Folders();
        f.WriteFile(QStringLiteral("install/locale.inf"),
                    "[SETTINGS]\r\nVENDORID=4711\r\nCLIENTTYPE=-1\r\nCS_DATACENTER=" + m_lab.Url().toUtf8() +
                        "\r\nUseOrdering2=1\r\nCS_AGBCONFIRMATIONMODE=1\r\nCS_SHOWCONTINUEONLINEORDER=0\r\n"
                        "CS_ALLOWCDORDER=0\r\n[UPDATE]\r\nAppBaseURL=" +
                        m_lab.Url().toUtf8() + "\r\nAppServer=" + m_lab.Url().toUtf8() + "\r\n");
        f.WriteFile(QStringLiteral("data/net/clientconfig.xml"),
                    "<DATA><SETTINGS><CS_AGBURL VALUE=\"https://kivo.example.org/agb.html\"/></SETTINGS></DATA>");
        for (const char *name : {"Formate.inf", "Haendler.inf"}) {
            QFile::remove(f.DataFolder() + QStringLiteral("net/") + QString::fromLatin1(name));
            QFile::copy(SourcePath(QStringLiteral("data/demo/") + QString::fromLatin1(name)),
                        f.DataFolder() + QStringLiteral("net/") + QString::fromLatin1(name));
        }
        ResetIndividualization();
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        NQ4Manager().SetWaitFunction([](int) {});
        ResetLisManager();
        ResetTransmissionController();
        TransmissionController().UploadReconnect = [] {};
        TransmissionController().PreparationPauseMs = 0;
        ResetWizardLists();
        ResetCatalogue();
        ResetVoucherManager();
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        for (int i = 0; i < 2; ++i) {
            QImage image(900, 600, QImage::Format_RGB32);
            image.fill(QColor(60 * i, 120, 200));
            const QString path = f.Root() + QStringLiteral("/urlaub%1.jpg").arg(i);
            ASSERT_TRUE(image.save(path, "JPG"));
            m_pictures << path;
        }
    }
    void TearDown() override
    {
        ResetVoucherManager();
        ResetWizardLists();
        ResetTransmissionController();
        ResetLisManager();
        ResetCatalogue();
    }

    QJsonArray LabOrders() const
    {
        QProcess inspect;
        inspect.start(QStringLiteral(KIVO_LABD),
                      {QStringLiteral("orders"), QStringLiteral("--data"), m_lab.DataFolder() + QStringLiteral("/lab")});
        inspect.waitForFinished(30000);
        return QJsonDocument::fromJson(inspect.readAllStandardOutput()).array();
    }

    // Answers every dialog the customer meets as a customer would (the voucher dialog with
    // m_voucherCode and m_voucherPin); start opens the first (the order wizard by default).
    void RunWizard(TOrderWindow &window, QStringList &pages, QStringList &boxes,
                   const std::function<void()> &start = nullptr)
    {
        if (!start) {
            RunWizard(window, pages, boxes, [&window] { window.StartOrder(); });
            return;
        }
        // The customer: each page once, in order; message boxes of the pages are answered with OK/No.
        QPointer<QWidget> acted;
        QTimer driver;
        driver.setInterval(20);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (qEnvironmentVariableIsSet("KIVO_TRACE_WIZARD_TEST") && modal)
                fprintf(stderr, "modal %s %s\n", modal->metaObject()->className(), qPrintable(modal->objectName()));
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                boxes << box->text();
                QAbstractButton *b = box->button(QMessageBox::No) ? box->button(QMessageBox::No) : box->buttons().value(0);
                if (b)
                    b->click();
                return;
            }
            if (!modal || modal == acted || !modal->isVisible())
                return;
            acted = modal;
            const QString name = modal->objectName();
            pages << name;
            if (auto *voucher = qobject_cast<TDTokenDlg *>(modal)) {
                voucher->CodeEdit()->setText(m_voucherCode);
                voucher->PinEdit()->setText(m_voucherPin);
                voucher->OkButton()->click();
            } else if (name == QLatin1String("TDOWCustomer")) {
                auto *page = static_cast<TDOWCustomer *>(modal);
                page->CountryBox()->setCurrentIndex(0);
                page->GenderBox()->setCurrentIndex(1);
                Type(page, "custNameEdt", QStringLiteral("Muster"));
                Type(page, "custFirstNameEdt", QStringLiteral("Erika"));
                Type(page, "custAddress1Edt", QStringLiteral("Bildweg 1"));
                Type(page, "custZipEdt", QStringLiteral("12345"));
                Type(page, "custCityEdt", QStringLiteral("Musterstadt"));
                Type(page, "custEMailEdt", QStringLiteral("erika@example.org"));
                page->SeparateDelivery()->setChecked(false);
                page->NextButton()->click();
            } else if (name == QLatin1String("TDOWShipping")) {
                auto *page = static_cast<TDOWShipping *>(modal);
                page->MethodBox()->setCurrentIndex(2); // pickup in a shop
                page->ShopGrid()->setCurrentCell(0, 0);
                page->NextButton()->click();
            } else if (name == QLatin1String("TDOWPayment")) {
                auto *page = static_cast<TDOWPayment *>(modal);
                page->MethodBox()->setCurrentIndex(2); // card
                Type(page, "ccName", QStringLiteral("Erika Muster"));
                Type(page, "ccNumber", QStringLiteral("4111111111111111"));
                Type(page, "ccCSC", QStringLiteral("123"));
                page->findChild<QComboBox *>(QStringLiteral("ccExpMonth"))->setCurrentIndex(12);
                page->findChild<QComboBox *>(QStringLiteral("ccExpYear"))->setCurrentIndex(2);
                page->NextButton()->click();
            } else if (name == QLatin1String("TDOWAGBConfirmation")) {
                modal->findChild<QCheckBox *>(QStringLiteral("ccAGB"))->setChecked(true);
                modal->findChild<QPushButton *>(QStringLiteral("btnNext"))->click();
            }
            // The transmission page runs by itself and closes when the order has ended.
        });
        driver.start();
        start();
        driver.stop();
    }

    TServiceTestEnvironment m_env;
    TLabService m_lab;
    QStringList m_pictures;
    QString m_voucherCode, m_voucherPin;
};

TEST_F(OrderWizardAtTheLab, CustomerOrdersWithPickupShopAndCard)
{
    TOrderWindow window;
    window.Create();
    window.resize(1200, 800);
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));

    QStringList pages, boxes;
    RunWizard(window, pages, boxes);

    EXPECT_EQ(pages, (QStringList{QStringLiteral("TDOWCustomer"), QStringLiteral("TDOWShipping"),
                                  QStringLiteral("TDOWPayment"), QStringLiteral("TDOWAGBConfirmation"),
                                  QStringLiteral("TDOWTransmission")}))
        << boxes.join(QLatin1Char('|')).toStdString();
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

TEST_F(OrderWizardAtTheLab, CustomerRedeemsAFreePrintsVoucherAndOrders)
{
    TOrderWindow window;
    window.Create();
    window.resize(1200, 800);
    window.QueuePicturesForOrder(m_pictures);
    ASSERT_TRUE(WaitFor([&] { return window.PicturesWaiting() == 0 && window.OrderList().Count() == 2; }, 20000));
    const double before = window.Prices().Total();

    // "Gutscheine" -> "Gutschein einlösen": the demo voucher of 10 free prints, fetched from the lab.
    m_voucherCode = QStringLiteral("DEMO-FOTO-2026");
    m_voucherPin = QStringLiteral("4711");
    QStringList pages, boxes;
    RunWizard(window, pages, boxes, [&window] { window.Action(QStringLiteral("actVoucher"))->trigger(); });
    ASSERT_TRUE(VoucherManager().Active()) << window.Messages.join(QLatin1Char('|')).toStdString();
    auto *description = window.findChild<QLabel *>(QStringLiteral("lblVoucherDescription"));
    ASSERT_NE(description, nullptr);
    EXPECT_FALSE(description->text().isEmpty());
    // Both prints are free: the total drops by their price.
    EXPECT_LT(window.Prices().Total(), before);

    pages.clear();
    RunWizard(window, pages, boxes);
    EXPECT_TRUE(pages.contains(QStringLiteral("TDOWTransmission"))) << boxes.join(QLatin1Char('|')).toStdString();
    const QJsonArray orders = LabOrders();
    ASSERT_EQ(orders.size(), 1) << m_lab.Log().toStdString();
    const QJsonObject order = orders.first().toObject();
    EXPECT_EQ(order.value(QStringLiteral("state")).toString(), QStringLiteral("confirmed"));
    const QJsonArray vouchers = order.value(QStringLiteral("vouchers")).toArray();
    ASSERT_EQ(vouchers.size(), 1) << QJsonDocument(order).toJson().constData();
    const QJsonObject voucher = vouchers.first().toObject();
    EXPECT_EQ(voucher.value(QStringLiteral("ID")).toString(), m_voucherCode);
    EXPECT_EQ(voucher.value(QStringLiteral("PRODUCT")).toObject().value(QStringLiteral("USE")).toObject().value(
                  QStringLiteral("FREEPRINTS")).toString(),
              QStringLiteral("2"));
    // The voucher is kept for the next order with what is left of it.
    ASSERT_TRUE(WaitFor([] { return VoucherManager().Voucher() && VoucherManager().Voucher()->FreePrintsAvail == 8; },
                        5000));
    EXPECT_TRUE(VoucherManager().Active());
}

} // namespace
