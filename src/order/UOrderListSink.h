#pragma once

#include "images/UOrderSink.h"

class TOrderList;

// How pictures of the pool and of the loaders reach the order list.
class TOrderListSink : public IOrderSink
{
public:
    explicit TOrderListSink(TOrderList &order) : m_order(order) {}

    // Every picture becomes a line, with the format preselection when the setting asks for it.
    void AddPicturesToOrder(const QStringList &paths) override;
    // Asks for a product; a print product makes one line per picture, a layout product one
    // line that receives all of them.
    void MovePicturesToOrder(const QList<TImagePoolEntryPtr> &entries) override;
    // Pool pictures dropped on the line at index: a print line takes a single picture (with a
    // new default crop) unless several lines are selected (message 6004), several pictures go
    // as if dropped beside the lines; layout lines place them in their layout. False when
    // nothing changed.
    bool DropPicturesOnLine(int index, const QList<TImagePoolEntryPtr> &entries);

private:
    TOrderList &m_order;
};
