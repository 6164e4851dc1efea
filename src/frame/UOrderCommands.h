#pragma once

#include <QString>
#include <QStringList>

// The order operations that queued start-up commands and the watched folder run.
// The image pool (adding pictures) and the order store (saved orders) implement it;
// a failure is thrown as an exception and ends only that one command.
class TOrderCommands
{
public:
    virtual ~TOrderCommands() = default;

    // Adds the picture files to the order, all in one step.
    virtual void AddPictures(const QStringList &paths) = 0;
    // Loads the saved order of that name into the order.
    virtual void LoadSavedOrder(const QString &name) = 0;
    // Frees every order item.
    virtual void ClearOrder() = 0;
    virtual int OrderItemCount() const = 0;
};
