/*
 * Carries out the order commands on the order list and the order store: pictures go through the
 * sink when one was given, saved orders are found by name or by file path and loaded through the
 * store, and clearing and counting act on the order list directly.
 */
#include "order/UOrderListCommands.h"

#include "images/UOrderSink.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"

#include <QFileInfo>

#include <stdexcept>

void TOrderListCommands::AddPictures(const QStringList &paths)
{
    if (m_sink)
        m_sink->AddPicturesToOrder(paths);
    else
        m_order.AddPictures(paths);
}

void TOrderListCommands::LoadSavedOrder(const QString &name)
{
    QString file;
    // A stored order of that name takes precedence over a file of the same name; a file path is
    // made absolute before it is loaded.
    if (const auto order = m_store.FindByName(name))
        file = order->FilePath;
    else if (QFileInfo(name).isFile())
        file = QFileInfo(name).absoluteFilePath();
    else
        throw std::runtime_error(QStringLiteral("No saved order \"%1\".").arg(name).toStdString());
    const TOrderLoadResult result = m_store.Load(file);
    // A load the customer stopped is not an error: only a load that neither finished nor was
    // stopped throws.
    if (!result.Loaded && !result.Stopped)
        throw std::runtime_error(
            QStringLiteral("The saved order \"%1\" cannot be read.").arg(name).toStdString());
}

void TOrderListCommands::ClearOrder()
{
    m_order.Clear();
}

int TOrderListCommands::OrderItemCount() const
{
    return m_order.Count();
}
