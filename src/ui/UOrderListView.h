#pragma once

#include "images/UThumbnailEngine.h"
#include "ui/UKivoListView.h"
#include "ui/UOrderCellPainter.h"

#include <QAbstractListModel>
#include <QHeaderView>
#include <QThreadPool>

#include <functional>

class TOrderList;
class TNodeStructure;

// Makes the order list's cells (RebuildOrderThumbnail) on worker threads and hands each result
// back on the interface thread, so that no picture is decoded there.
class TOrderThumbnailQueue : public QObject
{
    Q_OBJECT
public:
    using TMaker = std::function<TOrderThumbnail(const QString &path, int rotation)>;
    using TReady = std::function<void(const QString &path, int rotation, const TOrderThumbnail &thumbnail)>;

    explicit TOrderThumbnailQueue(QObject *parent = nullptr);
    ~TOrderThumbnailQueue() override;

    // How a cell is made (RebuildOrderThumbnail for the cell size unless set) and where it goes.
    void SetMaker(TMaker maker) { m_maker = std::move(maker); }
    void SetReady(TReady ready) { m_ready = std::move(ready); }
    void Request(const QString &path, int rotation);
    // Requests not delivered yet.
    int Pending() const { return m_pending; }
    // Waits until the workers are idle (tests, shutdown); results are delivered by the event loop.
    void WaitForWorkers();

Q_SIGNALS:
    void AllDelivered();

private:
    QThreadPool m_pool;
    TMaker m_maker;
    TReady m_ready;
    int m_pending = 0;
};

// The order list as a list model: one row per order line, in list order.
class TOrderListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum TRole
    {
        LineRole = Qt::UserRole + 1
    };
    explicit TOrderListModel(TOrderList &order, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    TNodeStructure *LineAt(int row) const;
    // Takes up the order's rows now (normally a moment after the lines changed).
    void SyncNow();
    void RowChanged(int row);
    void AllRowsChanged();

Q_SIGNALS:
    // The rows were taken up again: the view shows the order's selection.
    void Synced();

private:
    void ScheduleSync();

    TOrderList &m_order;
    int m_rows = 0;
    bool m_syncScheduled = false;
};

// The report view's header: the header colour and font, texts placed with a 5-pixel inset, the
// fill reaching 100 pixels beyond the last column.
class TOrderListHeader : public QHeaderView
{
    Q_OBJECT
public:
    TOrderListHeader(const TOrderCellStyle &style, QWidget *parent);
    QStringList Texts;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    const TOrderCellStyle &m_style;
};

// The order list "ListView1": the order lines drawn by the program in thumbnail view or report
// view, multi-select, with the keyboard and mouse bindings of the main window.
class TOrderListView : public TKivoListView
{
    Q_OBJECT
public:
    TOrderListView(TOrderList &order, QWidget *parent = nullptr);

    TOrderListModel &Model() { return *m_model; }
    TOrderCellStyle &Style() { return m_style; }
    TOrderListHeader *Header() const { return m_header; }

    void SetReportView(bool report);
    bool ReportView() const { return m_report; }
    // The thumbnail size of the order list's cells; the cell grows by the frame and caption.
    void SetThumbnailSize(const QSize &size);
    QSize ThumbnailSize() const { return m_thumbnailSize; }
    QSize CellSize() const;
    // The report columns' rectangles (viewport coordinates, full height).
    QList<QRect> ReportColumns() const;
    // While the window changes many lines at once nothing is drawn; the list is repainted after.
    void SetDrawingSuspended(bool suspended);
    bool DrawingSuspended() const { return m_suspended; }
    // Nothing is drawn while the window closes.
    void SetClosing(bool closing) { m_closing = closing; }
    bool Closing() const { return m_closing; }
    int RowAt(const QPoint &viewportPos) const;

Q_SIGNALS:
    void DeleteRequested();
    void EditRequested();
    void LoadRequested();
    // A right-button press at the global position on the row (-1: empty space).
    void MenuRequested(int row, const QPoint &globalPos);
    void FilesDropped(const QStringList &paths, int row);
    // Pictures dragged from the image pool, or products from the product pool, dropped on a row.
    void PoolPicturesDropped(int row);
    void ProductsDropped(const QStringList &codes, int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void updateGeometries() override;

private:
    void PushSelectionToOrder();
    void ShowOrderSelection();

    TOrderList &m_order;
    TOrderListModel *m_model = nullptr;
    TOrderListHeader *m_header = nullptr;
    TOrderCellStyle m_style;
    QSize m_thumbnailSize = QSize(100, 100);
    bool m_report = false;
    bool m_suspended = false;
    bool m_closing = false;
    bool m_syncingSelection = false;
};

// The mime type of a product pool drag: product codes, one a line.
inline constexpr const char *ProductDragMime = "application/x-kivo-products";
