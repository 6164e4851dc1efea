#pragma once

#include "ui/UDOWBasic.h"
#include "wizard/UPaymentMethod.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

// Page 3: the payment method, with the card or bank fields it needs.
class TDOWPayment : public TDOWBasic
{
    Q_OBJECT
public:
    TDOWPayment(TOWWizard &wizard, QWidget *parent);

    QComboBox *MethodBox() const { return m_methods; }
    QLabel *HintLabel() const { return m_hint; }
    QWidget *CardPanel() const { return m_card; }
    QWidget *BankPanel() const { return m_bank; }
    const TPaymentMethod *SelectedMethod() const;
    TCardForm Card() const;
    QString CardBank() const;
    TBankForm Bank() const;
    // Card and bank fields emptied, date lists at their first entry.
    void ClearCardAndBank();
    // The day the expiry is compared with (tests).
    QDate Today;
    // The card pictures: "img/mastervisa.bmp" over the card fields and, beside the security code,
    // where the code stands on the card: "img/cc2.bmp" for kinds 6 and 11 (four digits on the
    // front), "img/cc3.bmp" for kind 7 (cards with issue number), else "img/cc1.bmp".
    static QString CscPictureName(int kind);
    QLabel *CardPicture() const { return m_cardPicture; }
    QLabel *CscPicture() const { return m_cscPicture; }

protected:
    bool PreparePage() override;
    int NextResult() override;

private:
    void MethodChanged();
    void ShowCardPictures(const TPaymentMethod *method);
    QLineEdit *Edit(QWidget *parent, const QString &name);

    QComboBox *m_methods = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_card = nullptr;
    QWidget *m_bank = nullptr;
    QWidget *m_issue = nullptr;
    QWidget *m_issueNumber = nullptr;
    QWidget *m_csc = nullptr;
    QLabel *m_cardPicture = nullptr;
    QLabel *m_cscPicture = nullptr;
    QLabel *m_cscLabel = nullptr;
    QList<TPaymentMethod> m_list;
};
