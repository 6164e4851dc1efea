#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class TPriceCalculation;

// The dealer's minimum order value (CS_MINORDERVALUE): the labels the skin registers
// show how far the order is from it, and an order below it is not sent.
class TMinOrderValueObserver : public QObject
{
    Q_OBJECT
public:
    // Follows every run of the calculation.
    explicit TMinOrderValueObserver(TPriceCalculation &calculation, QObject *parent = nullptr);

    double MinOrderValue() const;
    // With a voucher dialog, the order total computed without voucher; else the
    // order value of the last calculation.
    double CurrentOrderValue() const;
    // False when a minimum is set and the order does not reach it.
    bool OrderValueReached() const;
    // Text 26142 while the minimum is not reached, else 26143, with $MINORDERVALUE
    // and $CURRENTORDERVALUE filled in.
    QString LabelText() const;

    // A label of the skin: its "visible" and "text" properties are kept up to date;
    // hidden while there is no minimum.
    void RegisterLabel(QObject *label);
    void Update();

private:
    TPriceCalculation &m_calculation;
    QList<QPointer<QObject>> m_labels;
};
