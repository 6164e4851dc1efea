/*
 * Builds the voucher form and connects its OK button to the redeem logic of TDTokenDlg. The base
 * constructor creates the widgets; the hidden box and counters are shown later as needed.
 * TDTokenDlg fills the code from its TVoucherManager, translates the form and updates the
 * counters. OK either keeps the code for the product-line request (contingent mode) or redeems
 * code and PIN through an injectable fetch, then reports the result through injectable text and
 * message functions or through message boxes.
 */
#include "ui/UTokenDlg.h"

#include "frame/LanguageManager.h"
#include "order/UVoucher.h"
#include "service/UVoucherHooks.h"
#include "ui/UTranslate.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TDBasicDealerTokenDlg::TDBasicDealerTokenDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TokenDlg"));
    setWindowTitle(LanguageTextOr(2221, QStringLiteral("Gutschein einlösen")));
    // Tag 2221 lets TranslateForm set the title from the same language text.
    SetTag(this, 2221);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("VoucherCodeEdt"));
    m_pin = new QLineEdit(this);
    m_pin->setObjectName(QStringLiteral("VoucherPINEdt"));
    m_pin->setEchoMode(QLineEdit::Password);
    auto *codeLabel = new QLabel(LanguageTextOr(27153, QStringLiteral("Gutscheincode")), this);
    auto *pinLabel = new QLabel(QStringLiteral("PIN"), this);
    form->addRow(codeLabel, m_code);
    form->addRow(pinLabel, m_pin);
    layout->addLayout(form);
    m_haveNoVoucher = new QCheckBox(LanguageTextOr(27154, QStringLiteral("Ich habe keinen Gutschein")), this);
    m_haveNoVoucher->setObjectName(QStringLiteral("cbHaveNoVoucher"));
    // The box stays hidden until SetContingentMode(true), and the counters stay hidden until
    // ShowCounters finds a kind-2 voucher.
    m_haveNoVoucher->setVisible(false);
    layout->addWidget(m_haveNoVoucher);
    m_counters = new QLabel(this);
    m_counters->setObjectName(QStringLiteral("lblVoucherCounters"));
    m_counters->setWordWrap(true);
    m_counters->setVisible(false);
    layout->addWidget(m_counters);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(LanguageTextOr(801, QStringLiteral("OK")), this);
    m_ok->setObjectName(QStringLiteral("ok"));
    // As the default button, OK is also triggered by Enter.
    m_ok->setDefault(true);
    m_abort = new QPushButton(LanguageTextOr(104, QStringLiteral("Abbrechen")), this);
    m_abort->setObjectName(QStringLiteral("Abbrechen"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_abort);
    layout->addLayout(buttons);
    // A lambda is used because OkClicked is pure virtual and protected; the call goes through
    // virtual dispatch to the derived dialog.
    connect(m_ok, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(m_abort, &QPushButton::clicked, this, &QDialog::reject);
}

TDTokenDlg::TDTokenDlg(TVoucherManager &manager, QWidget *parent)
    : TDBasicDealerTokenDlg(parent), m_manager(manager)
{
    CodeEdit()->setText(manager.Code());
    // Translation runs after the widgets exist, so every tagged child receives its text.
    TranslateForm(this);
    ShowCounters();
}

void TDTokenDlg::ShowCounters()
{
    // The counters are shown only for an active voucher of kind 2; any other state hides and
    // empties the label.
    const bool kind2 = m_manager.Active() && m_manager.Kind() == 2;
    CountersLabel()->setVisible(kind2);
    if (!kind2) {
        CountersLabel()->clear();
        return;
    }
    // Placeholders are replaced by name, so a translation can put them in any order: with 10
    // prints, 3 used and 2 in this order the text reads "Gratisabzüge: 10 · verbraucht: 3 · in
    // dieser Bestellung: 2".
    CountersLabel()->setText(
        LanguageTextOr(27155, QStringLiteral("Gratisabzüge: $COUNT · verbraucht: $USED · in dieser Bestellung: $THISORDER"))
            .replace(QLatin1String("$COUNT"), QString::number(m_manager.Count()))
            .replace(QLatin1String("$USED"), QString::number(m_manager.Used()))
            .replace(QLatin1String("$THISORDER"), QString::number(m_manager.PrintsThisOrder())));
}

void TDTokenDlg::SetContingentMode(bool on)
{
    m_contingentMode = on;
    HaveNoVoucher()->setVisible(on);
}

TDTokenDlg::TFetch TDTokenDlg::ServiceFetch(const QString &orderVendorId)
{
    return ServiceVoucherFetch(orderVendorId);
}

void TDTokenDlg::Show(bool error, int number)
{
    // A silent dialog shows nothing, but the redeem result still decides accept or reject.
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
        // A ticked box or an empty code rejects without storing anything in the manager.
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
    // Without an injected fetch the service request is used, with an empty order vendor, which
    // falls back to the configured one.
    const TFetch fetch = m_fetch ? m_fetch : ServiceFetch(QString());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The older-protocol flag set by SetOlderForm applies only to an injected fetch; otherwise the
    // configured protocol decides.
    const bool olderForm = m_fetch ? m_olderForm : OlderVoucherProtocol();
    const TVoucherManager::TRedeemResult result = m_manager.Redeem(code, PinEdit()->text(), fetch, olderForm);
    QApplication::restoreOverrideCursor();
    // The PIN stays in the manager only; the field forgets it.
    PinEdit()->clear();
    // The counters are refreshed after every attempt, failed ones included, so the label matches
    // the manager's state after Redeem.
    ShowCounters();
    // Any result other than Redeemed counts as a failure: text 24202, then reject.
    if (result != TVoucherManager::Redeemed) {
        Show(true, 24202);
        reject();
        return;
    }
    Show(false, 24201);
    accept();
}
