/*
 * Shows the pool's pictures as a strip of thumbnails drawn from a TImagePoolModel. The view places
 * its items itself through Arrange, and repeats this whenever the viewport size changed since the
 * last paint. Context menus, keys, double-clicks and drags all act on the model, which also owns
 * the selection. A drag writes the source pool's address into its MIME data: a drop back on the
 * same pool reorders the entries around the drop point, and a drop of local files is passed on as
 * FilesDropped. Count labels are kept by address and are refreshed from the model's CountsChanged
 * signal.
 */
#include "ImagePool.h"

#include "images/UExifManager.h"
#include "images/UImagesHost.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

namespace {

// Marks a drag that came from a pool; its data is the source pool's address written as a decimal
// number, which DragSource reads back.
const char *const PoolMimeType = "application/x-kivo-image-pool";

// The language text numbers handed to ImagesText for the menu captions, the item name and size
// lines, and the empty-pool hint.
enum TText
{
    TextName = 70,
    TextSize = 71,
    TextEmpty = 6001,
    TextRemove = 6011,
    TextViewAll = 6012,
    TextViewLayout = 6013,
    TextEdit = 22251,
    TextInfo = 22252
};

// Paints one pool item: the skin's item picture (or colour) over its bounds and the thumbnail centred.
class TPoolItemDelegate : public QStyledItemDelegate
{
public:
    // The pool is the delegate's QObject parent, so the pool deletes it; m_pool supplies the skin
    // pictures and colours for painting.
    explicit TPoolItemDelegate(TImagePool *pool) : QStyledItemDelegate(pool), m_pool(pool) {}

    // Every cell has the same size, which matches setUniformItemSizes in the TKivoPool
    // constructor.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return TKivoPool::ItemSize();
    }

    // Draws the skin picture (or colour) over the whole cell first, chosen by selection state, so
    // that an item without a thumbnail still shows its cell.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QRect bounds = option.rect;
        if (m_pool->HasItemPictures())
            painter->drawImage(bounds, selected ? m_pool->SelectedPicture() : m_pool->NormalPicture());
        else
            painter->fillRect(bounds, selected ? m_pool->SelectedColor : m_pool->NormalColor);
        // A null thumbnail leaves only the background painted.
        const QImage thumbnail = index.data(TImagePoolModel::ThumbnailRole).value<QImage>();
        if (thumbnail.isNull())
            return;
        // The green background of a cell is see-through.
        const QImage mask = thumbnail.createMaskFromColor(ThumbnailBackground().rgb(), Qt::MaskOutColor);
        // The thumbnail is converted to ARGB32 so that it can take an alpha channel; with
        // MaskOutColor, pixels of the background colour become transparent in the mask.
        QImage shown = thumbnail.convertToFormat(QImage::Format_ARGB32);
        shown.setAlphaChannel(mask);
        // Centres a PoolThumbnailSize square in the cell: the offset on each axis is (cell side −
        // PoolThumbnailSize) / 2.
        painter->drawImage(QPoint(bounds.left() + (bounds.width() - PoolThumbnailSize) / 2,
                                  bounds.top() + (bounds.height() - PoolThumbnailSize) / 2),
                           shown);
    }

private:
    TImagePool *m_pool;
};

} // namespace

// ---------------------------------------------------------------------------------------------------

TKivoPool::TKivoPool(QWidget *parent) : TKivoListView(parent)
{
    // Free movement keeps the positions that Arrange sets, and the Fixed resize mode stops the
    // list view from laying out the items again on its own.
    setViewMode(QListView::IconMode);
    setMovement(QListView::Free);
    setResizeMode(QListView::Fixed);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
}

// Does nothing without a model or rows. Repaints are switched off while each index gets its
// position, and one viewport update follows at the end; only as many rows are placed as
// ArrangePositions returns.
void TKivoPool::Arrange()
{
    if (!model() || model()->rowCount() == 0)
        return;
    setUpdatesEnabled(false);
    const QList<QPoint> positions = ArrangePositions(model()->rowCount(), ItemSize(), viewport()->size(),
                                                     ArrangeMode, HorizontalGap, VerticalGap);
    for (int i = 0; i < positions.size(); ++i)
        setPositionForIndex(positions[i], model()->index(i, 0));
    setUpdatesEnabled(true);
    viewport()->update();
}

// m_lastPaintSize starts out as an invalid QSize, so the first paint always arranges the items.
void TKivoPool::paintEvent(QPaintEvent *event)
{
    // The pool arranges itself whenever its size changed since the last paint.
    if (viewport()->size() != m_lastPaintSize) {
        m_lastPaintSize = viewport()->size();
        Arrange();
    }
    TKivoListView::paintEvent(event);
}

// ---------------------------------------------------------------------------------------------------

TImagePool::TImagePool(QWidget *parent) : TKivoPool(parent), m_model(std::make_unique<TImagePoolModel>())
{
    // setModel installs a default selection model; it is replaced by the model's own so that the
    // selection lives in the model, and the replaced one is deleted because the view does not
    // delete it.
    setModel(m_model.get());
    QItemSelectionModel *old = selectionModel();
    setSelectionModel(m_model->Selection());
    if (old != m_model->Selection())
        delete old;
    setItemDelegate(new TPoolItemDelegate(this));
    setDragEnabled(true);
    setAcceptDrops(true);
    // The drop indicator stays off because DropDraggedAt works out the drop place itself.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    EmptyHint = ImagesText(TextEmpty);
    // The model asks for arrangement, count updates and scrolling through signals; the lambdas run
    // on this view.
    connect(m_model.get(), &TImagePoolModel::ArrangeRequested, this, [this] { Arrange(); });
    connect(m_model.get(), &TImagePoolModel::CountsChanged, this, [this] { UpdateCountLabels(); });
    connect(m_model.get(), &TImagePoolModel::ScrollToRequested, this,
            [this](int row) { scrollTo(m_model->index(row)); });
    BuildMenus();
}

// Detaches the model before m_model is destroyed with the members, so the base view never keeps a
// pointer to a deleted model.
TImagePool::~TImagePool()
{
    setModel(nullptr);
}

// No data, or data without the pool format, gives nullptr; a payload that is not a number reads as
// 0, which is also nullptr. Callers only compare the result with this.
TImagePool *TImagePool::DragSource(const QMimeData *data)
{
    if (!data || !data->hasFormat(QLatin1String(PoolMimeType)))
        return nullptr;
    return reinterpret_cast<TImagePool *>(data->data(QLatin1String(PoolMimeType)).toULongLong());
}

// The key is the label's address in hex, so registering the same label twice is ignored. The label
// is dropped from the map when it is destroyed, and it shows the current count at once.
void TImagePool::RegisterCountLabel(QLabel *label)
{
    if (!label)
        return;
    const QString key = QString::number(reinterpret_cast<quintptr>(label), 16);
    if (m_countLabels.contains(key))
        return;
    m_countLabels.insert(key, label);
    connect(label, &QObject::destroyed, this, [this, key] { m_countLabels.remove(key); });
    label->setText(CountText());
}

// Skips labels whose QPointer has gone null; CountsToSkin is optional.
void TImagePool::UpdateCountLabels()
{
    const QString text = CountText();
    for (const QPointer<QLabel> &label : m_countLabels)
        if (label)
            label->setText(text);
    if (CountsToSkin)
        CountsToSkin(m_model->Count(), m_model->SelectedCount());
}

// Edits the last of the selected rows. A non-empty result is a new file, which is added to the
// pool with arrange set; an empty result means nothing was written.
void TImagePool::EditSelected()
{
    const QList<int> rows = m_model->SelectedIndexes();
    if (rows.isEmpty() || !EditPicture)
        return;
    const QString written = EditPicture(m_model->EntryAt(rows.last())->Path);
    if (!written.isEmpty())
        m_model->AddPicture(written, true);
}

// The three menus have no parent and are owned through unique_ptr. The Name and Size actions start
// with no text and are filled by PrepareContextMenu; the Exif submenu is reached through
// m_item.Info, so hiding that action hides the whole submenu.
void TImagePool::BuildMenus()
{
    m_itemMenu = std::make_unique<QMenu>();
    m_item.Remove = m_itemMenu->addAction(ImagesText(TextRemove), this, [this] { RemoveSelected(); });
    m_item.NameSeparator = m_itemMenu->addSeparator();
    m_item.Name = m_itemMenu->addAction(QString());
    m_item.Size = m_itemMenu->addAction(QString());
    m_item.InfoSeparator = m_itemMenu->addSeparator();
    m_exifMenu = m_itemMenu->addMenu(ImagesText(TextInfo));
    m_item.Info = m_exifMenu->menuAction();
    m_itemMenu->addSeparator();
    m_item.Edit = m_itemMenu->addAction(ImagesText(TextEdit), this, [this] { EditSelected(); });

    m_viewModeMenu = std::make_unique<QMenu>();
    m_view.Remove = m_viewModeMenu->addAction(ImagesText(TextRemove), this, [this] { RemoveSelected(); });
    m_viewModeMenu->addSeparator();
    m_view.All =
        m_viewModeMenu->addAction(ImagesText(TextViewAll), this, [this] { m_model->ShowAllPictures(); });
    m_view.Layout = m_viewModeMenu->addAction(ImagesText(TextViewLayout), this,
                                              [this] { m_model->ShowLayoutPictures(); });
    m_view.All->setCheckable(true);
    m_view.Layout->setCheckable(true);
    m_viewModeMenu->addSeparator();
    m_view.Edit = m_viewModeMenu->addAction(ImagesText(TextEdit), this, [this] { EditSelected(); });

    m_backgroundMenu = std::make_unique<QMenu>();
    m_backgroundMenu->addAction(ImagesText(TextViewAll), this, [this] { m_model->ShowAllPictures(); });
    m_backgroundMenu->addAction(ImagesText(TextViewLayout), this, [this] { m_model->ShowLayoutPictures(); });
}

QMenu *TImagePool::ItemMenu()
{
    return m_itemMenu.get();
}

QMenu *TImagePool::ViewModeMenu()
{
    return m_viewModeMenu.get();
}

QMenu *TImagePool::BackgroundMenu()
{
    return m_backgroundMenu.get();
}

// Refreshes the counts first. For empty space (row < 0) the background menu is returned only when
// the model has a source pool and layout pictures; otherwise the result is nullptr and nothing is
// shown.
QMenu *TImagePool::PrepareContextMenu(int row)
{
    UpdateCountLabels();
    if (row < 0) {
        if (m_model->SourcePool() && m_model->LayoutPictures())
            return m_backgroundMenu.get();
        return nullptr;
    }
    // In view-mode style, Remove works only in the layout view, and the two checkable actions
    // mirror the current view mode.
    if (ViewModeMenuStyle) {
        m_view.Remove->setEnabled(m_model->ViewMode() == TImagePoolModel::LayoutPicturesView);
        m_view.All->setChecked(m_model->ViewMode() == TImagePoolModel::AllPicturesView);
        m_view.Layout->setChecked(m_model->ViewMode() == TImagePoolModel::LayoutPicturesView);
        return m_viewModeMenu.get();
    }
    // The name line reads as the name caption plus the display name, and the size line reads like
    // "4000x3000". Both appear only for a single selection. With several selected, exif stays
    // false, so the Info submenu is hidden even if it still holds earlier entries.
    const QList<int> selected = m_model->SelectedIndexes();
    const bool single = selected.size() == 1;
    m_item.NameSeparator->setVisible(single);
    m_item.Name->setVisible(single);
    m_item.Size->setVisible(single);
    bool exif = false;
    if (single) {
        const TImagePoolEntryPtr entry = m_model->EntryAt(selected.first());
        m_item.Name->setText(ImagesText(TextName) + QLatin1Char(' ') + entry->DisplayName);
        m_item.Size->setText(ImagesText(TextSize) + QLatin1Char(' ') + QString::number(entry->PixelWidth) +
                             QLatin1Char('x') + QString::number(entry->PixelHeight));
        exif = FillExifMenu(entry->Path, m_exifMenu);
    }
    m_item.InfoSeparator->setVisible(exif);
    m_item.Info->setVisible(exif);
    return m_itemMenu.get();
}

void TImagePool::contextMenuEvent(QContextMenuEvent *event)
{
    // A right-click on an unselected item makes it the only selection; on an item that is already
    // selected, a multiple selection is kept so the menu acts on all of it.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (index.isValid() && !m_model->IsSelected(index.row())) {
        m_model->ClearSelection();
        m_model->SetSelected(index.row(), true);
    }
    if (QMenu *menu = PrepareContextMenu(index.isValid() ? index.row() : -1))
        menu->exec(event->globalPos());
}

void TImagePool::keyPressEvent(QKeyEvent *event)
{
    // Select-all and Delete go straight to the model; every other key keeps the base view's
    // handling, such as navigation.
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        RemoveSelected();
        return;
    }
    TKivoPool::keyPressEvent(event);
}

void TImagePool::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base double-click handling is not called; the signal only reports whether anything is
    // selected.
    Q_UNUSED(event);
    Q_EMIT PoolDoubleClicked(m_model->SelectedCount() > 0);
}

// The image is large enough for both the thumbnail and the path text. For example, a 70×70
// thumbnail with text 300×16 gives 300×70. The path is written top-left over a white box that
// covers part of the thumbnail.
QImage TImagePool::DragImage(const TImagePoolEntryPtr &entry) const
{
    const QImage thumbnail = m_model->Thumbnails().At(entry->ImageIndex);
    const QFontMetrics metrics(font());
    const QSize text = metrics.size(Qt::TextSingleLine, entry->Path);
    QImage image(qMax(text.width(), thumbnail.width()), qMax(text.height(), thumbnail.height()),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, thumbnail);
    painter.setPen(Qt::black);
    painter.fillRect(QRect(QPoint(0, 0), text), Qt::white);
    painter.drawText(QRect(QPoint(0, 0), text), Qt::AlignLeft | Qt::AlignTop, entry->Path);
    return image;
}

void TImagePool::startDrag(Qt::DropActions supportedActions)
{
    // The model decides which entries the drag carries; with none there is no drag.
    const QList<TImagePoolEntryPtr> entries = m_model->PrepareDrag();
    if (entries.isEmpty())
        return;
    auto *data = new QMimeData;
    data->setData(QLatin1String(PoolMimeType), QByteArray::number(reinterpret_cast<quintptr>(this)));
    QDrag drag(this);
    drag.setMimeData(data);
    drag.setPixmap(QPixmap::fromImage(DragImage(entries.first())));
    // MoveAction is always offered and is the default, and exec blocks until the drop or cancel,
    // so a drop on this pool runs DropDraggedAt before the call returns.
    drag.exec(supportedActions | Qt::MoveAction, Qt::MoveAction);
    // A drop elsewhere took the entries; what is left of a cancelled drag is dropped here.
    m_model->TakeDragEntries();
}

void TImagePool::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepts this pool's own drags and URL drags; drags from any other pool are ignored.
    if (DragSource(event->mimeData()) == this || event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TImagePool::dragMoveEvent(QDragMoveEvent *event)
{
    // Uses the same test as dragEnterEvent so that the accepted drags keep being accepted while
    // the pointer moves.
    if (DragSource(event->mimeData()) == this || event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TImagePool::dropEvent(QDropEvent *event)
{
    // event->position() is the drop point in viewport coordinates, which is what indexAt and
    // visualRect in DropDraggedAt use.
    if (DragSource(event->mimeData()) == this) {
        DropDraggedAt(event->position().toPoint());
        event->acceptProposedAction();
        return;
    }
    // Only local files are passed on. The drop is accepted even when no URL is local, and then no
    // signal is sent.
    if (event->mimeData()->hasUrls()) {
        QStringList paths;
        for (const QUrl &url : event->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        event->acceptProposedAction();
        if (!paths.isEmpty())
            Q_EMIT FilesDropped(paths);
        return;
    }
    event->ignore();
}

// Taking the entries ends the model's drag state; when none are left, nothing moves.
void TImagePool::DropDraggedAt(const QPoint &pos)
{
    const QList<TImagePoolEntryPtr> dragged = m_model->TakeDragEntries();
    if (dragged.isEmpty())
        return;
    auto isDragged = [&dragged](const TImagePoolEntryPtr &e) {
        return std::any_of(dragged.begin(), dragged.end(),
                           [&e](const TImagePoolEntryPtr &d) { return d == e; });
    };
    // The item under the drop point, else the nearest one in any direction (dragged items aside).
    TImagePoolEntryPtr target;
    const QModelIndex hit = indexAt(pos);
    if (hit.isValid() && !isDragged(m_model->EntryAt(hit.row()))) {
        target = m_model->EntryAt(hit.row());
    } else {
        // Compares squared distances between item centres and the drop point, computed in qint64
        // so that large offsets cannot overflow; for example, an offset of (30, 40) gives 2500.
        // The order of squares matches the order of distances, so no square root is needed.
        qint64 best = -1;
        for (int row = 0; row < m_model->Count(); ++row) {
            const TImagePoolEntryPtr e = m_model->EntryAt(row);
            if (isDragged(e))
                continue;
            const QPoint d = visualRect(m_model->index(row)).center() - pos;
            const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
            if (best < 0 || distance < best) {
                best = distance;
                target = e;
            }
        }
    }
    // The arrange mode is set to 0 before the entries move before the target.
    ArrangeMode = 0;
    m_model->MoveEntriesBefore(dragged, target);
}

// A null menu or a picture without Exif lines returns false and leaves the menu's old entries in
// place. Otherwise the menu is cleared and refilled line by line. The actions have no slot, so
// they only display values.
bool FillExifMenu(const QString &path, QMenu *menu)
{
    if (!menu)
        return false;
    const QList<TExifMenuLine> lines = ExifManager().ExifMenuLines(path);
    if (lines.isEmpty())
        return false;
    menu->clear();
    for (const TExifMenuLine &line : lines) {
        if (line.Separator)
            menu->addSeparator();
        else
            menu->addAction(line.Caption);
    }
    return true;
}
