/*
 * Holds the delivery methods offered for a customer country and a delivery country, prices them,
 * and picks the one to preselect. The manager gets the answer text from its Fetch hook or from the
 * old or new order service. It parses the text with ParseMethodList into TDeliveryMethod records
 * and derives from them whether the delivery page may be skipped. A method's cost and fee product
 * come from the fee list when it names a fee, else from its own shipping costs.
 */
#include "wizard/UDeliveryMethod.h"

#include "catalogue/UFee.h"
#include "frame/LanguageManager.h"
#include "wizard/UWizardXml.h"
#include "frame/UIndividualization.h"
#include "service/UNQ3.h"
#include "service/UNQ4.h"
#include "wizard/UCountries.h"
#include "wizard/UOWController.h"

#include <memory>

namespace {

// Created on first use by DeliveryMethodManager and destroyed by ResetDeliveryMethodManager, which
// drops the Fetch hook and the order values too.
std::unique_ptr<TDeliveryMethodManager> g_manager;

// Accepts a decimal comma, so " 4,95 " reads as 4.95; unreadable text gives 0.
double MoneyOf(const QString &text)
{
    return QString(text).trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
}

} // namespace

double TDeliveryMethod::ShippingCost(bool voucherGrantsShipping) const
{
    // A fee number missing from the fee list yields 0, not the method's own costs. Otherwise the
    // reduced AntiPrice applies under a voucher or free shipping, and FeePrice in all other cases.
    if (Fee != 0) {
        const TFee *fee = FindFee(Fee);
        if (!fee)
            return 0;
        return (voucherGrantsShipping || FreeShipping) ? fee->AntiPrice : fee->FeePrice;
    }
    // A voucher's free shipping makes a method without fee as free as one that ships free.
    return (voucherGrantsShipping || FreeShipping) ? 0 : Shippingcosts;
}

QString TDeliveryMethod::FeeProductId(bool voucherGrantsShipping) const
{
    // Without a fee, or with one that is not found, the product id is the text "0". Otherwise the
    // same voucher and free-shipping rule as ShippingCost picks the reduced fee's product.
    const TFee *fee = Fee != 0 ? FindFee(Fee) : nullptr;
    if (!fee)
        return QStringLiteral("0");
    return (voucherGrantsShipping || FreeShipping) ? fee->AntiProductId : fee->FeeProductId;
}

QString MethodText(const QString &text, const QString &price)
{
    bool number = false;
    // Only text that is wholly an integer after trimming counts as a language text number: "105"
    // looks up text 105, while "Fast 2" goes through Resolve.
    const int n = text.trimmed().toInt(&number);
    QString t = number ? Languages().Text(n) : Languages().Resolve(text);
    t.replace(QStringLiteral("$price"), price, Qt::CaseInsensitive);
    return t;
}

QList<TDeliveryMethod> ParseDeliveryMethods(const QString &xml)
{
    return ParseMethodList<TDeliveryMethod>(
        xml, QStringLiteral("DeliveryMethods"), QStringLiteral("DeliveryMethod"), "the delivery methods cannot be read",
        "no delivery method offered", [](const TPXmlNode &e, TDeliveryMethod &m) {
            // Non-numeric DeliveryKind or Fee values read as 0, which for Fee means no fee.
            m.DeliveryKind = RawValue(e, QStringLiteral("DeliveryKind")).trimmed().toInt();
            m.Shippingcosts = MoneyOf(RawValue(e, QStringLiteral("Shippingcosts")));
            m.Fee = RawValue(e, QStringLiteral("Fee")).trimmed().toInt();
            m.FreeShipping = RawValue(e, QStringLiteral("FreeShipping")).trimmed() == QLatin1String("1");
            return true;
        });
}

// There is no cache check, so each call replaces m_methods and references from an earlier call see
// the new list.
const QList<TDeliveryMethod> &TDeliveryMethodManager::Load(int source, int destination)
{
    QString xml;
    if (Fetch) {
        xml = Fetch(source, destination);
    } else {
        // The new protocol sends the weight with three decimals, for example 1.5 as "1.500". Every
        // failure carries code 3.
        try {
            // The older order service keeps the methods behind a script of its own.
            if (!Individualization().NewProtocol())
                xml = NQ3Manager().getDeliveryMethods(source, destination);
            else
                xml = NQ4Manager().getDeliveryMethods(WizardVendorId(), QString::number(source),
                                                      QString::number(destination), GoodsAmount,
                                                      QString::number(OrderWeight, 'f', 3));
        } catch (const TNQ4RefusedException &e) {
            throw EServiceRefusedException(3, e.Message());
        } catch (const std::exception &e) {
            throw EInternetConnectionException(3, e.what());
        }
        // The ErrorResult check applies only to the service path; text from Fetch goes straight to
        // the parser.
        if (xml == TNQ4Manager::ErrorResult)
            throw EInternetConnectionException(3, "no delivery methods");
    }
    m_methods = ParseDeliveryMethods(xml);
    // The page may be skipped only when no method is a shop pickup (DeliveryKind 2); a single
    // pickup method anywhere clears the flag.
    m_skipAllowed = true;
    for (const TDeliveryMethod &m : m_methods)
        if (m.DeliveryKind == 2)
            m_skipAllowed = false;
    m_reload = false;
    return m_methods;
}

int TDeliveryMethodManager::DefaultIndex() const
{
    // Scanning from the end finds the last pickup, so kinds 1, 2, 1, 2 give index 3. With no
    // pickup the first method is chosen, and an empty list gives -1.
    for (int i = int(m_methods.size()) - 1; i >= 0; --i)
        if (m_methods.at(i).DeliveryKind == 2)
            return i;
    return m_methods.isEmpty() ? -1 : 0;
}

TDeliveryMethodManager &DeliveryMethodManager()
{
    if (!g_manager)
        g_manager = std::make_unique<TDeliveryMethodManager>();
    return *g_manager;
}

void ResetDeliveryMethodManager()
{
    g_manager.reset();
}
