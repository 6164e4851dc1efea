/*
 * Reads the payment methods offered for a route and checks what the customer types on the payment
 * page. TPaymentMethodManager fetches the method list from the NQ3 or NQ4 service, or from an
 * injected Fetch function, and keeps it until the source, destination or delivery method changes
 * or SetReload is called. It also records whether any method needs customer data. A single shared
 * manager is created on first use and can be thrown away with ResetPaymentMethodManager. The free
 * check functions validate card fields, IBAN and BIC, and return the names of the failing controls
 * plus a message text number.
 */
#include "wizard/UPaymentMethod.h"

#include "catalogue/UFee.h"
#include "wizard/UWizardXml.h"
#include "frame/UIndividualization.h"
#include "service/UNQ3.h"
#include "service/UNQ4.h"
#include "wizard/UCountries.h"
#include "wizard/UOWController.h"

#include <QHash>
#include <QRegularExpression>

#include <memory>

namespace {

// Created lazily by PaymentMethodManager; after ResetPaymentMethodManager the next call builds a
// fresh manager, whose m_reload starts true.
std::unique_ptr<TPaymentMethodManager> g_manager;

} // namespace

double TPaymentMethod::HandlingCost() const
{
    // A Fee of 0 means no fee entry is looked up. When the entry is not in the fee list, the
    // method's own Handlingcosts are used instead.
    const TFee *fee = Fee != 0 ? FindFee(Fee) : nullptr;
    return fee ? fee->FeePrice : Handlingcosts;
}

QString TPaymentMethod::FeeProductId() const
{
    // Uses the same lookup as HandlingCost, so the fee's product id goes with its price; without a
    // fee entry the id is "0".
    const TFee *fee = Fee != 0 ? FindFee(Fee) : nullptr;
    return fee ? fee->FeeProductId : QStringLiteral("0");
}

QList<TPaymentMethod> ParsePaymentMethods(const QString &xml)
{
    return ParseMethodList<TPaymentMethod>(
        xml, QStringLiteral("PaymentMethods"), QStringLiteral("PaymentMethod"), "the payment methods cannot be read",
        "no payment method offered", [](const TPXmlNode &e, TPaymentMethod &m) {
            // toInt gives 0 for a missing or non-numeric kind, and the lambda returns false for
            // kind 0.
            m.Kind = RawValue(e, QStringLiteral("PaymentMethodKind/ID")).trimmed().toInt();
            // Only the exact text "1", after trimming, sets these flags; "true" or "yes" leave
            // them false.
            m.RequireCSC = RawValue(e, QStringLiteral("PaymentMethodKind/RequireCSC")).trimmed() == QLatin1String("1");
            m.RequireCCValidFrom =
                RawValue(e, QStringLiteral("PaymentMethodKind/RequireCCValidFrom")).trimmed() == QLatin1String("1");
            m.IsCreditCard =
                RawValue(e, QStringLiteral("PaymentMethodKind/IsCreditCard")).trimmed() == QLatin1String("1");
            // An unreadable amount counts as 0.
            m.Handlingcosts = RawValue(e, QStringLiteral("Handlingcosts")).trimmed().toDouble();
            m.Fee = RawValue(e, QStringLiteral("Fee")).trimmed().toInt();
            return m.Kind != 0;
        });
}

const QList<TPaymentMethod> &TPaymentMethodManager::Load(int source, int destination, int deliveryMethod)
{
    // The cache answers only when no reload is pending, the list is not empty and all three
    // parameters match. An empty list is therefore fetched again on every call.
    if (!m_reload && !m_methods.isEmpty() && source == m_source && destination == m_destination &&
        deliveryMethod == m_delivery)
        return m_methods;
    QString xml;
    // An injected Fetch replaces the service call completely, including the exception mapping and
    // the ErrorResult check below.
    if (Fetch) {
        xml = Fetch(source, destination, deliveryMethod);
    } else {
        try {
            if (!Individualization().NewProtocol())
                xml = NQ3Manager().getPaymentMethods(source, destination, deliveryMethod);
            else
                xml = NQ4Manager().getPaymentMethods(WizardVendorId(), QString::number(source),
                                                     QString::number(destination), QString::number(deliveryMethod));
        } catch (const TNQ4RefusedException &e) {
            // Service errors are rethrown as the wizard's own exceptions with code 4: a refusal
            // stays a refusal, and any other std::exception is reported as a connection failure.
            throw EServiceRefusedException(4, e.Message());
        } catch (const std::exception &e) {
            throw EInternetConnectionException(4, e.what());
        }
        if (xml == TNQ4Manager::ErrorResult)
            throw EInternetConnectionException(4, "no payment methods");
    }
    // If parsing throws, the old list, the stored parameters and the reload flag are left as they
    // were, so the next call fetches again.
    m_methods = ParsePaymentMethods(xml);
    // Skipping stays allowed only while no method has a kind from 3 to 7 or from 9 to 11.
    m_skipAllowed = true;
    for (const TPaymentMethod &m : m_methods)
        if ((m.Kind >= 3 && m.Kind <= 7) || (m.Kind >= 9 && m.Kind <= 11))
            m_skipAllowed = false;
    // The parameters are stored only after a successful parse, which is what makes the cache test
    // at the top valid.
    m_source = source;
    m_destination = destination;
    m_delivery = deliveryMethod;
    m_reload = false;
    return m_methods;
}

TPaymentMethodManager &PaymentMethodManager()
{
    if (!g_manager)
        g_manager = std::make_unique<TPaymentMethodManager>();
    return *g_manager;
}

void ResetPaymentMethodManager()
{
    g_manager.reset();
}

bool CardNumberPasses(int kind, const QString &number)
{
    const QString n = number;
    const int len = int(n.size());
    // Twelve or fewer characters fail for every kind before any prefix rule is tested.
    if (len <= 12)
        return false;
    const auto starts = [&](const char *prefix) { return n.startsWith(QLatin1String(prefix)); };
    // The first two and three characters are read as numbers for the range rules. For
    // "5412345678901234", two is 54, which is inside 51 to 55, and the length is 16, so kind 5
    // passes on to the check-digit test.
    const int two = n.left(2).toInt();
    const int three = n.left(3).toInt();
    bool rule = true;
    switch (kind) {
    case 4:
    case 9:
        rule = starts("4") && (len == 13 || len == 16);
        break;
    case 5:
    case 10:
        rule = len == 16 && two >= 51 && two <= 55;
        break;
    case 6:
    case 11:
        rule = len == 15 && (starts("34") || starts("37"));
        break;
    case 12:
        rule = len == 14 && ((three >= 300 && three <= 305) || starts("36") || starts("38"));
        break;
    case 13:
        rule = ((starts("2131") || starts("1800")) && len == 15) || (starts("3088") && len == 16);
        break;
    case 14:
        rule = len == 16 && starts("6011");
        break;
    // A kind without its own rule only needs more than twelve characters and a passing check
    // digit.
    default:
        break;
    }
    return rule && LuhnPasses(n);
}

TCheckResult CheckCard(const TPaymentMethod &method, const TCardForm &card, const QDate &today)
{
    TCheckResult r;
    // Every empty field is collected before returning, so the page can mark them all at once.
    if (IsEmptyField(card.ExpYearText))
        r.ControlNames.append(QStringLiteral("ccExpYear"));
    if (IsEmptyField(card.ExpMonthText))
        r.ControlNames.append(QStringLiteral("ccExpMonth"));
    if (IsEmptyField(card.Number))
        r.ControlNames.append(QStringLiteral("ccNumber"));
    if (IsEmptyField(card.Name))
        r.ControlNames.append(QStringLiteral("ccName"));
    if (method.RequireCSC) {
        // The CSC is measured after trimming and must be 3 to 5 characters long.
        const int len = int(card.Csc.trimmed().size());
        if (IsEmptyField(card.Csc) || len < 3 || len > 5)
            r.ControlNames.append(QStringLiteral("ccCSC"));
    }
    if (!r.ControlNames.isEmpty())
        return r;
    // Kind 7 needs either an issue number or both issue month and year; otherwise it fails with
    // text 24099.
    if (method.Kind == 7 && card.IssueNumber.trimmed().isEmpty() && (card.IssueMonth == 0 || card.IssueYear == 0)) {
        r.MessageText = 24099;
        r.ControlNames.append(QStringLiteral("ccIssueMonth"));
        return r;
    }
    // ExpMonth and ExpYear are list indexes here, 0 meaning not chosen. The date below is built
    // from the entry texts instead.
    if (card.ExpMonth == 0 || card.ExpYear == 0) {
        r.MessageText = 24098;
        r.ControlNames.append(QStringLiteral("ccExpMonth"));
        return r;
    }
    // Both dates are set to the first of their month, so a card that expires in the current month
    // still passes. A month text such as "13" makes an invalid date and fails with the same text
    // 24080 as an expired card.
    const QDate expiry(FullYear(card.ExpYearText).toInt(), card.ExpMonthText.toInt(), 1);
    const QDate thisMonth(today.year(), today.month(), 1);
    if (!expiry.isValid() || expiry < thisMonth) {
        r.MessageText = 24080;
        return r;
    }
    // The number is checked without its spaces, the same form FillTransmissionOrder sends.
    QString digits = card.Number;
    digits.remove(QLatin1Char(' '));
    if (!CardNumberPasses(method.Kind, digits))
        r.MessageText = 24080;
    return r;
}

QString CompactBankText(const QString &text)
{
    QString compact;
    // Every whitespace character is dropped, not just spaces, and letters are upper-cased. For
    // example "de89 3704" becomes "DE893704".
    for (const QChar c : text)
        if (!c.isSpace())
            compact.append(c.toUpper());
    return compact;
}

bool IbanPasses(const QString &text)
{
    // The IBAN lengths of the SEPA countries and their neighbours.
    static const QHash<QString, int> lengths = {
        {"AD", 24}, {"AE", 23}, {"AT", 20}, {"BA", 20}, {"BE", 16}, {"BG", 22}, {"CH", 21}, {"CY", 28},
        {"CZ", 24}, {"DE", 22}, {"DK", 18}, {"EE", 20}, {"ES", 24}, {"FI", 18}, {"FO", 18}, {"FR", 27},
        {"GB", 22}, {"GI", 23}, {"GL", 18}, {"GR", 27}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IS", 26},
        {"IT", 27}, {"LI", 21}, {"LT", 20}, {"LU", 20}, {"LV", 21}, {"MC", 27}, {"MD", 24}, {"ME", 22},
        {"MK", 19}, {"MT", 31}, {"NL", 18}, {"NO", 15}, {"PL", 28}, {"PT", 25}, {"RO", 24}, {"RS", 22},
        {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"XK", 20},
    };
    const QString iban = CompactBankText(text);
    // The input is compacted first, so spaces and lower case do not count against the length or
    // character rules below.
    if (iban.size() < 5)
        return false;
    for (int i = 0; i < iban.size(); ++i) {
        const QChar c = iban.at(i);
        const bool letter = c >= QLatin1Char('A') && c <= QLatin1Char('Z');
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        // The first two characters must be letters, the next two digits, and every character an
        // ASCII letter or digit.
        if ((i < 2 && !letter) || (i >= 2 && i < 4 && !digit) || (!letter && !digit))
            return false;
    }
    const int expected = lengths.value(iban.left(2), 0);
    // A known country prefix needs its exact length; an unknown one accepts any length from 15 to
    // 34.
    if (expected > 0 ? iban.size() != expected : (iban.size() < 15 || iban.size() > 34))
        return false;
    // The country and check digits move to the end, letters count 10 to 35.
    const QString moved = iban.mid(4) + iban.left(4);
    int remainder = 0;
    for (const QChar c : moved) {
        const int value = c.isDigit() ? c.digitValue() : c.unicode() - 'A' + 10;
        // The remainder is kept below 97 at each step. A letter adds two decimal digits, so with
        // remainder 5 the letter D (13) gives 513 % 97 = 28; a digit adds one.
        remainder = value >= 10 ? (remainder * 100 + value) % 97 : (remainder * 10 + value) % 97;
    }
    return remainder == 1;
}

bool BicPasses(const QString &text)
{
    static const QRegularExpression bic(QStringLiteral("^[A-Z]{4}[A-Z]{2}[A-Z0-9]{2}([A-Z0-9]{3})?$"));
    // After compacting only 8 or 11 characters can match, and lower-case input is accepted because
    // it is upper-cased first.
    return bic.match(CompactBankText(text)).hasMatch();
}

TCheckResult CheckBank(const TBankForm &bank, bool olderFields)
{
    TCheckResult r;
    if (IsEmptyField(bank.AccountHolder))
        r.ControlNames.append(QStringLiteral("bankHolder"));
    const bool iban = !IsEmptyField(bank.Iban);
    // With olderFields and no IBAN, the account number, bank code and bank name are all required,
    // and no format check follows.
    if (olderFields && !iban) {
        if (IsEmptyField(bank.AccountNumber))
            r.ControlNames.append(QStringLiteral("bankAccount"));
        if (IsEmptyField(bank.BankCode))
            r.ControlNames.append(QStringLiteral("bankCode"));
        if (IsEmptyField(bank.BankName))
            r.ControlNames.append(QStringLiteral("bankName"));
        return r;
    }
    if (!iban)
        r.ControlNames.append(QStringLiteral("bankIban"));
    // The format checks run only once every required field is filled.
    if (!r.ControlNames.isEmpty())
        return r;
    if (!IbanPasses(bank.Iban)) {
        r.MessageText = 27182;
        r.ControlNames.append(QStringLiteral("bankIban"));
    } else if (!IsEmptyField(bank.Bic) && !BicPasses(bank.Bic)) {
        r.MessageText = 27183;
        r.ControlNames.append(QStringLiteral("bankBic"));
    }
    return r;
}

QString FullYear(const QString &year)
{
    const QString y = year.trimmed();
    // Only a two-character year gets the "20" prefix, so "27" becomes "2027". "2027" and "7" stay
    // as they are.
    return y.size() == 2 ? QStringLiteral("20") + y : y;
}
