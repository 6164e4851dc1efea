#pragma once

#include "frame/UOrderCommands.h"

class IOrderSink;
class TOrderList;
class TOrderStore;

// The order operations of queued start-up commands and the watched folder, on the order
// list and the order store. Pictures go through the sink when one is given (the image pool
// in pool mode), else straight into the order.
class TOrderListCommands : public TOrderCommands
{
public:
    TOrderListCommands(TOrderList &order, TOrderStore &store, IOrderSink *sink = nullptr)
        : m_order(order), m_store(store), m_sink(sink)
    {}

    void AddPictures(const QStringList &paths) override;
    // "/lo=": a saved order by name, else an order file by path. Throws when neither exists
    // or the file cannot be read.
    void LoadSavedOrder(const QString &name) override;
    void ClearOrder() override;
    int OrderItemCount() const override;

private:
    TOrderList &m_order;
    TOrderStore &m_store;
    IOrderSink *m_sink;
};
