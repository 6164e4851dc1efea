#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

// A delivery method of the service's list.
struct TDeliveryMethod
{
    int ID = 0;
    QString Name;
    QString Description;
    int DeliveryKind = 0; // 2 = pickup in a shop
    double Shippingcosts = 0;
    int Fee = 0; // number of a fee in the fee list, 0 = none
    bool FreeShipping = false;

    // What the method costs: through its fee (the reduced price when the voucher grants the
    // shipping fee or the method ships free), else its own costs (0 when it ships free).
    double ShippingCost(bool voucherGrantsShipping = false) const;
    QString FeeProductId(bool voucherGrantsShipping = false) const;
};

// A text of a method list: a language text number, or a text with language references;
// "$price" (any case) replaced by the amount.
QString MethodText(const QString &text, const QString &price);

// Parses every "DeliveryMethod" of the answer's "DeliveryMethods" lists. Throws
// EXMLParseException: code 5 when the list is empty, 4 when the answer cannot be read.
QList<TDeliveryMethod> ParseDeliveryMethods(const QString &xml);

// The delivery methods for a customer and a delivery country, loaded on every call.
class TDeliveryMethodManager
{
public:
    // The answer's text for (customer country, delivery country); the default asks the service
    // with the order's weight and goods amount.
    std::function<QString(int source, int destination)> Fetch;
    double OrderWeight = 0;
    double GoodsAmount = 0;

    const QList<TDeliveryMethod> &Load(int source, int destination);
    const QList<TDeliveryMethod> &Methods() const { return m_methods; }
    // No method is a shop pickup.
    bool SkipAllowed() const { return m_skipAllowed; }
    // The index to select: the last pickup method when there is one, else the first.
    int DefaultIndex() const;
    void SetReload() { m_reload = true; }

private:
    QList<TDeliveryMethod> m_methods;
    bool m_skipAllowed = true;
    bool m_reload = true;
};

TDeliveryMethodManager &DeliveryMethodManager();
void ResetDeliveryMethodManager();
