/*
 * Shows an order's lines in a list view, either as thumbnail icons or, in report view, as rows
 * under a four-column custom header. TOrderListModel mirrors only the order's row count: it resets
 * on inserts and removes, batched through a zero timer, and emits dataChanged for refreshes. The
 * cell delegate fetches each line through LineRole and paints it with TOrderCellPainter. Selection
 * flows both ways between view and order, guarded by m_syncingSelection so neither direction
 * retriggers the other. TOrderThumbnailQueue makes thumbnails on a thread pool and hands them back
 * on the interface thread.
 */
#include "ui/UOrderListView.h"

#include "order/UOrderList.h"
#include "ui/ImagePool.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>

// ---------------------------------------------------------------- thumbnails

TOrderThumbnailQueue::TOrderThumbnailQueue(QObject *parent) : QObject(parent)
{
    // Never fewer than one worker, even when the ideal thread count is not known.
    m_pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

TOrderThumbnailQueue::~TOrderThumbnailQueue()
{
    // Queued jobs that have not started are dropped and running ones are waited for, so no worker
    // outlives the queue.
    m_pool.clear();
    m_pool.waitForDone();
}

void TOrderThumbnailQueue::WaitForWorkers()
{
    m_pool.waitForDone();
}

void TOrderThumbnailQueue::Request(const QString &path, int rotation)
{
    // m_pending counts requests not yet delivered; the maker is copied now, so a later change of
    // m_maker affects only later requests.
    ++m_pending;
    const TMaker maker = m_maker;
    m_pool.start([this, maker, path, rotation] {
        TOrderThumbnail made;
        try {
            // A missing maker, or one that throws, gives an empty thumbnail, which is still
            // delivered so the pending count can reach zero.
            made = maker ? maker(path, rotation) : TOrderThumbnail{};
        } catch (...) {
            made = TOrderThumbnail{};
        }
        // Delivered on the interface thread; dropped when the queue is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, path, rotation, made] {
                --m_pending;
                if (m_ready)
                    m_ready(path, rotation, made);
                // AllDelivered fires each time the count drops back to zero, e.g. once after three
                // requests answered in any order.
                if (m_pending == 0)
                    Q_EMIT AllDelivered();
            },
            Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------- model

TOrderListModel::TOrderListModel(TOrderList &order, QObject *parent) : QAbstractListModel(parent), m_order(order)
{
    // Only the row count is cached; the lines themselves are read from the order on every data
    // call.
    m_rows = order.Count();
    // Inserts and removes are batched into one reset at the next event-loop turn; a clear resets
    // at once.
    connect(&order, &TOrderList::LineInserted, this, [this] { ScheduleSync(); });
    connect(&order, &TOrderList::LineRemoved, this, [this] { ScheduleSync(); });
    connect(&order, &TOrderList::OrderCleared, this, [this] { SyncNow(); });
    connect(&order, &TOrderList::LineRefreshed, this, [this](int row) { RowChanged(row); });
    connect(&order, &TOrderList::OrderChanged, this, [this] {
        // A general change resets the model when the count differs, and otherwise only repaints
        // all rows.
        if (m_rows != m_order.Count())
            SyncNow();
        else
            AllRowsChanged();
    });
}

int TOrderListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : m_rows;
}

TNodeStructure *TOrderListModel::LineAt(int row) const
{
    // Rows beyond the cached count give null, so between a change of the order and the next sync
    // only rows the model knows are read.
    return row < m_rows ? m_order.Line(row) : nullptr;
}

QVariant TOrderListModel::data(const QModelIndex &index, int role) const
{
    TNodeStructure *line = index.isValid() ? LineAt(index.row()) : nullptr;
    if (!line)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return line->Caption;
    case Qt::ToolTipRole:
        return line->PicturePath;
    case LineRole:
        // The delegate gets the line pointer back from this void* value.
        return QVariant::fromValue(static_cast<void *>(line));
    default:
        return {};
    }
}

Qt::ItemFlags TOrderListModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the empty area, so drops are accepted there too.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
}

void TOrderListModel::ScheduleSync()
{
    // The flag keeps at most one timer pending; SyncNow clears it, so a reset that comes first
    // (e.g. from OrderCleared) turns the timer into a no-op.
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_syncScheduled)
            SyncNow();
    });
}

void TOrderListModel::SyncNow()
{
    m_syncScheduled = false;
    beginResetModel();
    m_rows = m_order.Count();
    endResetModel();
    // Synced lets the view reapply the order's selection, which the reset dropped.
    Q_EMIT Synced();
}

void TOrderListModel::RowChanged(int row)
{
    // Rows outside the cached count are ignored; such a row shows after the next sync.
    if (row >= 0 && row < m_rows)
        Q_EMIT dataChanged(index(row), index(row));
}

void TOrderListModel::AllRowsChanged()
{
    if (m_rows > 0)
        Q_EMIT dataChanged(index(0), index(m_rows - 1));
}

// ---------------------------------------------------------------- header

TOrderListHeader::TOrderListHeader(const TOrderCellStyle &style, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_style(style)
{
    // Column texts come from Texts, not from the header's model, which only supplies the sections.
    setSectionsClickable(false);
    setStretchLastSection(true);
}

void TOrderListHeader::paintEvent(QPaintEvent *event)
{
    {
        // The painter is scoped so it ends before the base class paints the sections on the same
        // viewport.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), m_style.ReportBackground);
    }
    QHeaderView::paintEvent(event);
}

void TOrderListHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    // The fill reaches 100 pixels beyond the column's right edge (the next column paints over it).
    painter->fillRect(rect.adjusted(0, 0, 100, 0), m_style.HeaderColor);
    painter->setFont(m_style.HeaderFont);
    painter->setPen(m_style.HeaderTextColor);
    // A column without a text is drawn with its colour only; column 1 is centred and all others
    // are left-aligned.
    const QString text = logicalIndex < Texts.size() ? Texts.at(logicalIndex) : QString();
    const Qt::Alignment align = logicalIndex == 1 ? Qt::AlignHCenter : Qt::AlignLeft;
    // Leaves 5 pixels of padding on each side of the text.
    painter->drawText(rect.adjusted(5, 0, -5, 0), int(align | Qt::AlignVCenter), text);
    painter->restore();
}

// ---------------------------------------------------------------- delegate

namespace {

class TOrderCellDelegate : public QStyledItemDelegate
{
public:
    explicit TOrderCellDelegate(TOrderListView &view, TOrderList &order)
        : QStyledItemDelegate(&view), m_view(view), m_order(order)
    {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Nothing is painted while drawing is suspended, while the view is closing, or while it is
        // disabled.
        if (m_view.DrawingSuspended() || m_view.Closing() || !m_view.isEnabled())
            return;
        TNodeStructure *line = static_cast<TNodeStructure *>(index.data(TOrderListModel::LineRole).value<void *>());
        if (!line)
            return;
        const QRect vis = m_view.viewport()->rect();
        // Cells wholly above or below the visible viewport are skipped.
        if (option.rect.top() > vis.bottom() || option.rect.bottom() < vis.top())
            return;
        const bool selected = option.state & QStyle::State_Selected;
        const TOrderCellPainter cellPainter(m_view.Style());
        if (m_view.ReportView()) {
            // In report view the row is split into the header's current column rectangles.
            QList<QRect> columns = m_view.ReportColumns();
            cellPainter.PaintReportRow(*painter, option.rect, columns, *line, selected);
            return;
        }
        cellPainter.PaintThumbnailCell(*painter, option.rect, *line, m_order.Thumbnail(line->ImageIndex), selected);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        (void)index;
        // Report rows span the viewport width and are the body font's height plus 4 pixels tall;
        // icon cells take the view's CellSize.
        if (m_view.ReportView())
            return QSize(m_view.viewport()->width(), QFontMetrics(m_view.Style().BodyFont).height() + 4);
        (void)option;
        return m_view.CellSize();
    }

private:
    TOrderListView &m_view;
    TOrderList &m_order;
};

} // namespace

// ---------------------------------------------------------------- view

TOrderListView::TOrderListView(TOrderList &order, QWidget *parent) : TKivoListView(parent), m_order(order)
{
    setObjectName(QStringLiteral("ListView1"));
    m_model = new TOrderListModel(order, this);
    setModel(m_model);
    setItemDelegate(new TOrderCellDelegate(*this, order));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_header = new TOrderListHeader(m_style, this);
    // The header's model only supplies four empty sections; the first three get fixed widths here,
    // and the last stretches.
    m_header->setModel(new QStandardItemModel(0, 4, m_header));
    m_header->resizeSection(0, 260);
    m_header->resizeSection(1, 70);
    m_header->resizeSection(2, 160);
    // Applies icon mode, grid and hidden header; it needs m_header, which is created just above.
    SetReportView(false);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { PushSelectionToOrder(); });
    connect(m_model, &TOrderListModel::Synced, this, [this] { ShowOrderSelection(); });
    // Both directions are guarded by m_syncingSelection, so a push to the order and its
    // SelectionChanged echo do not loop.
    connect(&order, &TOrderList::SelectionChanged, this, [this] { ShowOrderSelection(); });
    connect(m_header, &QHeaderView::sectionResized, viewport(), [this] { viewport()->update(); });
}

void TOrderListView::SetThumbnailSize(const QSize &size)
{
    // A zero or negative size keeps the old one but still triggers a relayout.
    if (size.width() > 0 && size.height() > 0)
        m_thumbnailSize = size;
    if (!m_report)
        setGridSize(CellSize() + QSize(4, 4));
    scheduleDelayedItemsLayout();
}

QSize TOrderListView::CellSize() const
{
    const int text = QFontMetrics(m_style.IconFont).height();
    // Example: 120x90 thumbnails with a 15-pixel icon font give cells of 136x121 and, in icon
    // mode, a grid of 140x125.
    return QSize(m_thumbnailSize.width() + 16, m_thumbnailSize.height() + text + 16);
}

void TOrderListView::SetReportView(bool report)
{
    m_report = report;
    m_order.ReportView = report;
    if (report) {
        setViewMode(QListView::ListMode);
        setGridSize(QSize());
        setSpacing(0);
        m_header->show();
        // The top margin leaves room for the header, which updateGeometries places inside it.
        setViewportMargins(0, m_header->sizeHint().height(), 0, 0);
    } else {
        setViewMode(QListView::IconMode);
        setSpacing(0);
        setGridSize(CellSize() + QSize(4, 4));
        m_header->hide();
        setViewportMargins(0, 0, 0, 0);
    }
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(!report);
    updateGeometries();
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void TOrderListView::updateGeometries()
{
    TKivoListView::updateGeometries();
    if (m_header && m_report) {
        const int h = m_header->sizeHint().height();
        // Placed directly above the viewport, in the top margin that SetReportView reserved.
        m_header->setGeometry(viewport()->x(), viewport()->y() - h, viewport()->width(), h);
    }
}

void TOrderListView::resizeEvent(QResizeEvent *event)
{
    TKivoListView::resizeEvent(event);
    updateGeometries();
}

QList<QRect> TOrderListView::ReportColumns() const
{
    QList<QRect> columns;
    // Each column rectangle spans the viewport's height; x is the header's scroll-adjusted section
    // position.
    for (int i = 0; i < 4; ++i)
        columns.append(QRect(m_header->sectionViewportPosition(i), 0, m_header->sectionSize(i),
                             viewport()->height()));
    return columns;
}

void TOrderListView::SetDrawingSuspended(bool suspended)
{
    m_suspended = suspended;
    // Resuming repaints once to show what was skipped meanwhile.
    if (!suspended)
        viewport()->update();
}

int TOrderListView::RowAt(const QPoint &viewportPos) const
{
    const QModelIndex index = indexAt(viewportPos);
    // -1 when the point hits no item, e.g. the empty area; the signals pass this on as the row.
    return index.isValid() ? index.row() : -1;
}

void TOrderListView::PushSelectionToOrder()
{
    if (m_syncingSelection)
        return;
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        rows.append(index.row());
    // The flag stops ShowOrderSelection, reached through the order's SelectionChanged, from
    // rewriting the view's selection during the push.
    m_syncingSelection = true;
    m_order.SetSelection(rows);
    m_syncingSelection = false;
}

void TOrderListView::ShowOrderSelection()
{
    if (m_syncingSelection)
        return;
    m_syncingSelection = true;
    QItemSelection selection;
    const QList<int> rows = m_order.Selection();
    int start = -1, previous = -2;
    // Consecutive rows are merged into ranges: rows 2, 3, 4, 7 give the ranges 2-4 and 7-7. Rows
    // past the model's count are skipped.
    for (int row : rows) {
        if (row >= m_model->rowCount())
            continue;
        if (row != previous + 1) {
            if (start >= 0)
                selection.select(m_model->index(start), m_model->index(previous));
            start = row;
        }
        previous = row;
    }
    if (start >= 0)
        selection.select(m_model->index(start), m_model->index(previous));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // The last selected row becomes current without changing the selection.
    if (!rows.isEmpty() && rows.last() < m_model->rowCount())
        selectionModel()->setCurrentIndex(m_model->index(rows.last()), QItemSelectionModel::NoUpdate);
    m_syncingSelection = false;
}

void TOrderListView::keyPressEvent(QKeyEvent *event)
{
    // Select-all goes through the order, whose SelectionChanged then updates the view.
    if (event->matches(QKeySequence::SelectAll)) {
        QList<int> all;
        for (int i = 0; i < m_order.Count(); ++i)
            all.append(i);
        m_order.SetSelection(all);
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        Q_EMIT DeleteRequested();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter asks for editing only when something is selected.
        if (!m_order.Selection().isEmpty())
            Q_EMIT EditRequested();
        return;
    }
    TKivoListView::keyPressEvent(event);
}

void TOrderListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    (void)event;
    // A double click asks to load when nothing is selected and to edit otherwise; where the click
    // lands is not checked.
    if (m_order.Selection().isEmpty())
        Q_EMIT LoadRequested();
    else
        Q_EMIT EditRequested();
}

void TOrderListView::contextMenuEvent(QContextMenuEvent *event)
{
    // Passes the row under the mouse, or -1, together with the global position.
    const int row = RowAt(viewport()->mapFromGlobal(event->globalPos()));
    Q_EMIT MenuRequested(row, event->globalPos());
}

void TOrderListView::paintEvent(QPaintEvent *event)
{
    if (m_closing)
        return;
    if (m_report) {
        QPainter painter(viewport());
        // In report view the background is filled before the rows are painted over it.
        painter.fillRect(viewport()->rect(), m_style.ReportBackground);
    }
    TKivoListView::paintEvent(event);
}

void TOrderListView::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    // File URLs, product codes and pictures dragged from the image pool are accepted.
    if (data->hasUrls() || data->hasFormat(QString::fromLatin1(ProductDragMime)) || TImagePool::DragSource(data))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TOrderListView::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void TOrderListView::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    const int row = RowAt(event->position().toPoint());
    event->acceptProposedAction();
    // Pool pictures are checked first, then product codes, then files; each drop reports only one
    // kind.
    if (TImagePool::DragSource(data)) {
        Q_EMIT PoolPicturesDropped(row);
        return;
    }
    if (data->hasFormat(QString::fromLatin1(ProductDragMime))) {
        // Product codes arrive one per line as UTF-8; empty lines are dropped.
        const QStringList codes = QString::fromUtf8(data->data(QString::fromLatin1(ProductDragMime)))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        Q_EMIT ProductsDropped(codes, row);
        return;
    }
    QStringList paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    // Non-local URLs are skipped, and a drop with none left emits nothing.
    if (!paths.isEmpty())
        Q_EMIT FilesDropped(paths, row);
}
