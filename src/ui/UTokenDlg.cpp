#include "ui/UTokenDlg.h"

#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "catalogue/UFormatSpecification.h"
#include "order/UContingent.h"
#include "order/UVoucher.h"
#include "service/UTransmissionController.h"
#include "service/UNQ4.h"
#include "ui/UTranslate.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>

TDBasicDealerTokenDlg::TDBasicDealerTokenDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TokenDlg"));
    setWindowTitle(QStringLiteral("Gutschein einlösen"));
    SetTag(this, 2221);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("VoucherCodeEdt"));
    m_pin = new QLineEdit(this);
    m_pin->setObjectName(QStringLiteral("VoucherPINEdt"));
    m_pin->setEchoMode(QLineEdit::Password);
    auto *codeLabel = new QLabel(QStringLiteral("Gutscheincode"), this);
    auto *pinLabel = new QLabel(QStringLiteral("PIN"), this);
    form->addRow(codeLabel, m_code);
    form->addRow(pinLabel, m_pin);
    layout->addLayout(form);
    m_haveNoVoucher = new QCheckBox(QStringLiteral("Ich habe keinen Gutschein"), this);
    m_haveNoVoucher->setObjectName(QStringLiteral("cbHaveNoVoucher"));
    m_haveNoVoucher->setVisible(false);
    layout->addWidget(m_haveNoVoucher);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    m_ok->setDefault(true);
    m_abort = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_abort->setObjectName(QStringLiteral("Abbrechen"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_abort);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(m_abort, &QPushButton::clicked, this, &QDialog::reject);
}

TDTokenDlg::TDTokenDlg(TVoucherManager &manager, QWidget *parent)
    : TDBasicDealerTokenDlg(parent), m_manager(manager)
{
    CodeEdit()->setText(manager.Code());
    TranslateForm(this);
}

void TDTokenDlg::SetContingentMode(bool on)
{
    m_contingentMode = on;
    HaveNoVoucher()->setVisible(on);
}

TDTokenDlg::TFetch TDTokenDlg::ServiceFetch(const QString &orderVendorId)
{
    return [orderVendorId](const QString &code, const QString &pin) {
        const QString vendor = Individualization().VENDORID;
        return NQ4Manager().decryptFTVoucher(vendor, code, pin, orderVendorId.isEmpty() ? vendor : orderVendorId,
                                             code);
    };
}

void TDTokenDlg::Show(bool error, int number)
{
    if (m_silent)
        return;
    const QString text = m_text ? m_text(number) : Languages().Text(number);
    if (m_message)
        m_message(error, text);
    else if (error)
        QMessageBox::critical(this, windowTitle(), text);
    else
        QMessageBox::information(this, windowTitle(), text);
}

void TDTokenDlg::OkClicked()
{
    const QString code = CodeEdit()->text().trimmed();
    if (m_contingentMode) {
        if (HaveNoVoucher()->isChecked() || code.isEmpty()) {
            reject();
            return;
        }
        m_manager.SetProductLineCode(code);
        accept();
        return;
    }
    if (ResetListManagers)
        ResetListManagers();
    const TFetch fetch = m_fetch ? m_fetch : ServiceFetch(QString());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TVoucherManager::TRedeemResult result = m_manager.Redeem(code, PinEdit()->text(), fetch);
    QApplication::restoreOverrideCursor();
    // The PIN stays in the manager only; the field forgets it.
    PinEdit()->clear();
    if (result != TVoucherManager::Redeemed) {
        Show(true, 24202);
        reject();
        return;
    }
    Show(false, 24201);
    accept();
}

void InstallOrderHooks(TTransmissionController &controller, QObject *context, std::function<void()> afterOrder)
{
    controller.ContingentCheck = [&controller](bool dryRun, const TTransmissionOrder &order) {
        QList<const TFormatSpecification *> products;
        for (const TFormatSpecification *p : Catalogue().AllProducts())
            products.append(p);
        const QString line = QString::number(ProductLines().CurrentLine());
        return ProductLines().CheckContingents(
            products, dryRun, [&](const TContingent &contingent, qint64 amount, bool dry) {
                return NQ4Manager().callContingent(controller.LastTan(), controller.LastOrderId().trimmed(),
                                                   order.Value(QStringLiteral("CustomerId")),
                                                   order.Value(QStringLiteral("VENDORID")), line,
                                                   QString::number(contingent.ID), QString::number(amount), dry);
            });
    };
    controller.RegisterVoucher = [](const TTransmissionOrder &order, const QString &tan, const QString &orderId) {
        TVoucherManager &vouchers = VoucherManager();
        const TVoucher *v = vouchers.Voucher();
        if (!vouchers.Active() || !v)
            return true;
        TNQ4Voucher request;
        request.Tan = tan;
        request.OrderId = orderId;
        request.Pin = vouchers.Pin();
        request.CustomerEMail = order.Value(QStringLiteral("CustEmail"));
        request.Code = vouchers.Code();
        request.Description = vouchers.DescriptionText();
        request.OrderVendorId = order.Value(QStringLiteral("VENDORID"));
        request.FreePrint = v->IsKind5();
        request.Confirmed = v->Valid;
        request.FreePrints = QString::number(v->FreePrintsUsed);
        request.ProductValue = QString::number(v->ProductValueUsed, 'f', 2);
        request.OrderValue = QString::number(v->OrderValueUsed, 'f', 2);
        request.ProductId = v->ProductID;
        request.UsedPrints = v->FreePrintsUsed;
        request.SinglePrice = v->AvgUnitPrice;
        try {
            NQ4Manager().registerVoucher(request);
            return true;
        } catch (const std::exception &) {
            return false;
        }
    };
    controller.OrderSucceeded = [guard = QPointer<QObject>(context), afterOrder = std::move(afterOrder)] {
        if (guard)
            QMetaObject::invokeMethod(guard.data(), afterOrder, Qt::QueuedConnection);
    };
}
