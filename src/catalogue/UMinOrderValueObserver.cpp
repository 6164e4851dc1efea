/*
 * Keeps the skin's labels in step with the dealer's minimum order value. The constructor ties
 * Update to every PricesRecalculated signal, and Update writes each registered label's "visible"
 * and "text" properties from LabelText. The current value comes from the voucher total when a
 * voucher exists, else from the calculation's order value.
 */
#include "catalogue/UMinOrderValueObserver.h"

#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"

#include <QVariant>

TMinOrderValueObserver::TMinOrderValueObserver(TPriceCalculation &calculation, QObject *parent)
    : QObject(parent), m_calculation(calculation)
{
    connect(&m_calculation, &TPriceCalculation::PricesRecalculated, this, &TMinOrderValueObserver::Update);
}

double TMinOrderValueObserver::MinOrderValue() const
{
    return m_calculation.Environment().MinOrderValue;
}

double TMinOrderValueObserver::CurrentOrderValue() const
{
    if (TPriceVoucher *voucher = m_calculation.Voucher())
        return voucher->ApplyVouchers(true);
    return m_calculation.OrderValue();
}

bool TMinOrderValueObserver::OrderValueReached() const
{
    const double minimum = MinOrderValue();
    // A minimum of 0 or below means there is no minimum, so any order passes, even an empty one.
    return minimum <= 0 || CurrentOrderValue() >= minimum;
}

QString TMinOrderValueObserver::LabelText() const
{
    const TPriceEnvironment &env = m_calculation.Environment();
    const double minimum = MinOrderValue();
    const double current = CurrentOrderValue();
    const TAmountFormat format = m_calculation.AmountFormat();
    return ReplacePlaceholders(env.LanguageText(minimum > current ? 26142 : 26143),
                               {{QStringLiteral("$MINORDERVALUE"), FormatAmount(minimum, format)},
                                {QStringLiteral("$CURRENTORDERVALUE"), FormatAmount(current, format)}});
}

void TMinOrderValueObserver::RegisterLabel(QObject *label)
{
    if (!label || m_labels.contains(label))
        return;
    m_labels.append(label);
    // A new label is filled at once instead of waiting for the next recalculation.
    Update();
}

void TMinOrderValueObserver::Update()
{
    // Labels destroyed elsewhere leave null QPointers behind. They are dropped here, before the
    // loop dereferences each one.
    m_labels.removeAll(QPointer<QObject>());
    const bool shown = MinOrderValue() > 0;
    const QString text = shown ? LabelText() : QString();
    for (const QPointer<QObject> &label : m_labels) {
        label->setProperty("visible", shown);
        if (shown)
            label->setProperty("text", text);
    }
}
