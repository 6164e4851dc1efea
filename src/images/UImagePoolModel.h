#pragma once

#include "UImagePoolEntry.h"
#include "UThumbnailEngine.h"

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QPoint>
#include <QSize>

#include <memory>

// The items of an image pool without the widget: one item per entry in pool order, the selection,
// the pool's thumbnail list and maker, the view modes of a secondary pool and the operations the
// pool offers (add, find, remove, select, reorder). The pool widget shows it; tests drive it
// directly.
class TImagePoolModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum TRole
    {
        EntryRole = Qt::UserRole + 1,
        ThumbnailRole,
        PathRole
    };
    enum TViewMode
    {
        PlainView = 0,
        AllPicturesView = 1,
        LayoutPicturesView = 2
    };

    explicit TImagePoolModel(QObject *parent = nullptr);
    ~TImagePoolModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QItemSelectionModel *Selection() const { return m_selection.get(); }
    TThumbnailList &Thumbnails() { return m_thumbnails; }
    const TThumbnailList &Thumbnails() const { return m_thumbnails; }
    // Where the pool's thumbnail maker reads pictures.
    std::shared_ptr<IThumbnailSource> ThumbnailSource() const { return m_source; }

    int Count() const { return int(m_items.size()); }
    TImagePoolEntryPtr EntryAt(int index) const;
    bool IsSelected(int index) const;
    void SetSelected(int index, bool selected);
    int SelectedCount() const;
    // Selected positions in item order.
    QList<int> SelectedIndexes() const;
    // Position of the item with exactly this path, -1 if none.
    int IndexOfPath(const QString &path) const;

    // Selects the item with exactly this path when there is one; else makes the thumbnail now and
    // adds a selected item when it could be made.
    TImagePoolEntryPtr AddPicture(const QString &path, bool arrange);
    // The same with a thumbnail made beforehand (a load in the background).
    TImagePoolEntryPtr AddPicture(const QString &path, const TThumbnailResult &made, bool arrange);
    TImagePoolEntryPtr FindOrAddPicture(const QString &path);
    void RemovePicture(const QString &path);
    void RemoveAt(int index);
    void RemoveSelected();
    void SelectAll();
    void ClearSelection();
    QList<TImagePoolEntryPtr> Entries(bool onlySelected) const;
    int IndexOfEntry(const TImagePoolEntry *entry) const;
    // A copy of the thumbnail at a thumbnail index; null when there is none.
    QImage ThumbnailBitmap(int thumbnailIndex) const;

    // Asks the view to place the items (it knows the geometry).
    void Arrange();
    // Many changes at once: one arrangement and one count update at the end.
    void BeginUpdate();
    void EndUpdate();

    // Dragging: the selected entries in item order with their DragItem set; empty cancels the drag.
    QList<TImagePoolEntryPtr> PrepareDrag();
    QList<TImagePoolEntryPtr> TakeDragEntries();
    // Moves the dragged entries before target (position 0 when target is null), keeping their order;
    // they end selected.
    void MoveEntriesBefore(const QList<TImagePoolEntryPtr> &dragged, const TImagePoolEntryPtr &target);

    // Secondary pool: the main pool's pictures (mode 1) or those of the layout being edited (mode 2).
    int ViewMode() const { return m_viewMode; }
    void SetSourcePool(TImagePoolModel *pool) { m_sourcePool = pool; }
    TImagePoolModel *SourcePool() const { return m_sourcePool; }
    void SetLayoutPictures(const TImagePoolList *pictures) { m_layoutPictures = pictures; }
    const TImagePoolList *LayoutPictures() const { return m_layoutPictures; }
    void ShowAllPictures();
    void ShowLayoutPictures();

    // Text 1710 with "$COUNT" and "$SELECTED" (any case) replaced; empty when the text has 2
    // characters or fewer.
    static QString CountText(const QString &text, int count, int selected);
    QString CountText() const;

Q_SIGNALS:
    void ArrangeRequested();
    void CountsChanged(int count, int selected);
    void ScrollToRequested(int index);
    void MessageRequested(const QString &text);

private:
    void AppendItem(const TImagePoolEntryPtr &entry);
    void SwitchViewMode(int mode, const QStringList &paths);
    void CountsMayHaveChanged();

    std::vector<TImagePoolEntryPtr> m_items;
    std::unique_ptr<QItemSelectionModel> m_selection;
    TThumbnailList m_thumbnails;
    std::shared_ptr<IThumbnailSource> m_source;
    std::unique_ptr<TThumbnailProducer> m_producer;
    QList<TImagePoolEntryPtr> m_dragEntries;
    int m_updateDepth = 0;
    bool m_arrangePending = false;
    bool m_countsPending = false;
    int m_viewMode = PlainView;
    TImagePoolModel *m_sourcePool = nullptr;
    const TImagePoolList *m_layoutPictures = nullptr;
};

// Where item i goes: columns by arrangement mode (0 grid by width, 1 one row, 11 one row unless the
// client is more than 1.5 cells high), cell = item size plus the gaps.
QList<QPoint> ArrangePositions(int count, const QSize &itemSize, const QSize &clientSize, int arrangeMode,
                               int horizontalGap, int verticalGap);
