#pragma once

#include "frame/UNumberText.h"
#include "wizard/UAddress.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

// A payment method of the service's list.
struct TPaymentMethod
{
    int ID = 0;
    QString Name;
    QString Description;
    int Kind = 0; // 3 direct debit, 7 card with issue number or date; card kinds 4-6, 9-14
    bool RequireCSC = false;
    bool RequireCCValidFrom = false;
    bool IsCreditCard = false;
    double Handlingcosts = 0;
    int Fee = 0;

    // Through its fee when the fee list has it, else its own handling costs.
    double HandlingCost() const;
    QString FeeProductId() const;
};

// Parses every "PaymentMethod"; methods of kind 0 are dropped. Throws EXMLParseException: code 5
// when nothing is left, 4 when the answer cannot be read.
QList<TPaymentMethod> ParsePaymentMethods(const QString &xml);

class TPaymentMethodManager
{
public:
    std::function<QString(int source, int destination, int deliveryMethod)> Fetch;

    // Loads again only when a parameter changed or after a reset.
    const QList<TPaymentMethod> &Load(int source, int destination, int deliveryMethod);
    const QList<TPaymentMethod> &Methods() const { return m_methods; }
    // No method needs data of the customer (bank or card).
    bool SkipAllowed() const { return m_skipAllowed; }
    void SetReload() { m_reload = true; }

private:
    QList<TPaymentMethod> m_methods;
    bool m_skipAllowed = true;
    bool m_reload = true;
    int m_source = -1, m_destination = -1, m_delivery = -1;
};

TPaymentMethodManager &PaymentMethodManager();
void ResetPaymentMethodManager();

// ---- Checks of the payment page.
// The card number rules by payment kind (length, leading digits) and the check digit.
bool CardNumberPasses(int kind, const QString &number);

// What the customer entered on the card panel. Month and year indexes of 0 mean "not chosen";
// the texts are the list entries.
struct TCardForm
{
    QString Name, Number, Csc, IssueNumber;
    int ExpMonth = 0, ExpYear = 0;      // list indexes
    QString ExpMonthText, ExpYearText;  // "01".."12", "2027"
    int IssueMonth = 0, IssueYear = 0;
};
// The card check; today gives the current month.
TCheckResult CheckCard(const TPaymentMethod &method, const TCardForm &card, const QDate &today);

struct TBankForm
{
    QString BankName, AccountNumber, AccountHolder, BankCode;
    QString Iban, Bic;
};
// The holder and the IBAN are needed (a wrong IBAN: text 27182; a BIC given but malformed: 27183).
// With olderFields (dealers whose service still wants them) account number, bank code and bank
// name may stand instead of the IBAN.
TCheckResult CheckBank(const TBankForm &bank, bool olderFields = false);
// Spaces removed, letters in upper case.
QString CompactBankText(const QString &text);
// ISO 13616: letters and digits only, the country's length (15 to 34 for countries not in the
// table), and check digits that make the number modulo 97 give 1.
bool IbanPasses(const QString &iban);
// ISO 9362: bank, country, place and an optional branch (8 or 11 characters).
bool BicPasses(const QString &bic);

// "27" becomes "2027"; other texts stay.
QString FullYear(const QString &year);
