#pragma once

#include "UImagePoolEntry.h"

#include <QList>
#include <QStringList>

// What the pictures code hands to the order. The order implements it; the image pool and the
// loading of pictures only call it.
class IOrderSink
{
public:
    virtual ~IOrderSink() = default;
    // Without pool mode every loaded picture becomes an order item at once.
    virtual void AddPicturesToOrder(const QStringList &paths) = 0;
    // The product choice for pool pictures; when a product is chosen, order items are made for all
    // of them with it (one per picture, or one layout product receiving them all).
    virtual void MovePicturesToOrder(const QList<TImagePoolEntryPtr> &entries) = 0;
    // The order list gets the keyboard focus after a load.
    virtual void FocusOrderList() {}
};
