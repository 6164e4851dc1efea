#pragma once

#include "service/UVoucherHooks.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TVoucherManager;

// The code and PIN form of a dealer voucher: the code field "VoucherCodeEdt", the PIN field
// "VoucherPINEdt" (never shown in clear), the box "cbHaveNoVoucher" (contingent mode only) and
// the buttons "ok" and "Abbrechen".
class TDBasicDealerTokenDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TDBasicDealerTokenDlg(QWidget *parent = nullptr);

    QLineEdit *CodeEdit() const { return m_code; }
    QLineEdit *PinEdit() const { return m_pin; }
    QCheckBox *HaveNoVoucher() const { return m_haveNoVoucher; }
    QPushButton *OkButton() const { return m_ok; }
    QPushButton *AbortButton() const { return m_abort; }
    // The counters of an older free-print voucher ("lblVoucherCounters"); hidden for other vouchers.
    QLabel *CountersLabel() const { return m_counters; }

protected:
    virtual void OkClicked() = 0;

private:
    QLineEdit *m_code = nullptr;
    QLineEdit *m_pin = nullptr;
    QCheckBox *m_haveNoVoucher = nullptr;
    QLabel *m_counters = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_abort = nullptr;
};

// The voucher dialog. OK fetches the voucher from the service and ends with OK when it is valid
// (the voucher becomes active), else with abort after text 24202. In contingent mode nothing is
// fetched: the code is kept for the product-line request. Abort leaves the voucher as it was.
class TDTokenDlg : public TDBasicDealerTokenDlg
{
    Q_OBJECT
public:
    using TFetch = std::function<QString(const QString &code, const QString &pin)>;
    // What the dialog shows: information (24201) or error (24202).
    using TMessage = std::function<void(bool error, const QString &text)>;

    explicit TDTokenDlg(TVoucherManager &manager, QWidget *parent = nullptr);

    void SetContingentMode(bool on);
    // No messages (a check on the customer's behalf).
    void SetSilent(bool silent) { m_silent = silent; }
    // The service request; the order vendor defaults to the configured one.
    void SetFetch(TFetch fetch) { m_fetch = std::move(fetch); }
    void SetMessage(TMessage message) { m_message = std::move(message); }
    // The language texts of the messages; the program's when not set.
    void SetText(std::function<QString(int)> text) { m_text = std::move(text); }
    // Run before a fetch, so that delivery and payment methods are fetched again for the next order.
    std::function<void()> ResetListManagers;

    // Shows the counters of the voucher in use when it is an older free-print voucher: its prints, those
    // earlier orders spent and those the order at hand takes.
    void ShowCounters();

    // The request of the running program (ServiceVoucherFetch).
    static TFetch ServiceFetch(const QString &orderVendorId);
    // The answer of the fetch set is the older protocol's answer file. Without a fetch of its own the
    // dialog fetches and reads as the configured protocol says.
    void SetOlderForm(bool older) { m_olderForm = older; }

protected:
    void OkClicked() override;

private:
    void Show(bool error, int number);

    TVoucherManager &m_manager;
    bool m_contingentMode = false;
    bool m_silent = false;
    bool m_olderForm = false;
    TFetch m_fetch;
    TMessage m_message;
    std::function<QString(int)> m_text;
};
