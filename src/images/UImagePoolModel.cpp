/*
 * Keeps the ordered list of pool entries for a Qt view together with their selection, thumbnail
 * list and thumbnail producer. Entries come in through the producer's AppendItem callback. Each
 * added item ends selected, and selection changes feed the count signal. Arrangement and count
 * updates go out as signals. BeginUpdate/EndUpdate holds them back during batches, so a batch
 * sends one of each at its outer end. A secondary pool can rebuild its items from another pool's
 * entries or from the layout's pictures by resetting the model.
 */
#include "UImagePoolModel.h"

#include "UImagesHost.h"

#include <algorithm>

namespace {
constexpr int CountText1710 = 1710;
}

TImagePoolModel::TImagePoolModel(QObject *parent)
    : QAbstractListModel(parent), m_selection(std::make_unique<QItemSelectionModel>(this)),
      m_source(LibraryThumbnailSource())
{
    // The producer fills m_thumbnails and hands each accepted entry to AppendItem. Its messages
    // are passed on as MessageRequested, so the producer never talks to the view itself.
    m_producer = std::make_unique<TThumbnailProducer>(
        m_thumbnails, [this](const TImagePoolEntryPtr &entry) { AppendItem(entry); },
        [this](const QString &text) { Q_EMIT MessageRequested(text); });
    // Any selection change, including the one AppendItem makes, may change the selected count
    // shown to the customer.
    connect(m_selection.get(), &QItemSelectionModel::selectionChanged, this,
            [this] { CountsMayHaveChanged(); });
}

TImagePoolModel::~TImagePoolModel() = default;

int TImagePoolModel::rowCount(const QModelIndex &parent) const
{
    // Flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : Count();
}

QVariant TImagePoolModel::data(const QModelIndex &index, int role) const
{
    // EntryAt checks the row range, so an invalid or stale index yields null and an empty variant
    // here.
    const TImagePoolEntryPtr entry = EntryAt(index.row());
    if (!entry || index.parent().isValid())
        return {};
    switch (role) {
    // The tooltip is the path as well, so both roles share one return.
    case Qt::ToolTipRole:
    case PathRole:
        return entry->Path;
    case ThumbnailRole:
        return m_thumbnails.At(entry->ImageIndex);
    case EntryRole:
        // Hands the view a raw pointer without ownership. The shared pointer held in m_items keeps
        // the entry alive while it is in the list.
        return QVariant::fromValue(static_cast<void *>(entry.get()));
    default:
        return {};
    }
}

Qt::ItemFlags TImagePoolModel::flags(const QModelIndex &index) const
{
    // The invalid index is the empty area between items, so drops onto it are accepted as well as
    // onto items.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

TImagePoolEntryPtr TImagePoolModel::EntryAt(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return m_items[size_t(index)];
}

bool TImagePoolModel::IsSelected(int index) const
{
    return index >= 0 && index < Count() && m_selection->isSelected(this->index(index));
}

void TImagePoolModel::SetSelected(int index, bool selected)
{
    if (index < 0 || index >= Count())
        return;
    m_selection->select(this->index(index),
                        selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

int TImagePoolModel::SelectedCount() const
{
    // One column, so each selected row gives exactly one index.
    return int(m_selection->selectedIndexes().size());
}

QList<int> TImagePoolModel::SelectedIndexes() const
{
    QList<int> rows;
    for (const QModelIndex &index : m_selection->selectedIndexes())
        rows << index.row();
    // The selection model lists indexes in the order they were selected. Sorting gives item order,
    // which RemoveSelected and PrepareDrag rely on.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TImagePoolModel::IndexOfPath(const QString &path) const
{
    // Linear search with an exact, case-sensitive comparison; duplicates in m_items would report
    // the first.
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)]->Path == path)
            return i;
    return -1;
}

void TImagePoolModel::AppendItem(const TImagePoolEntryPtr &entry)
{
    const int row = Count();
    beginInsertRows(QModelIndex(), row, row);
    m_items.push_back(entry);
    endInsertRows();
    // Every appended item becomes selected, which also triggers the count update through
    // selectionChanged.
    m_selection->select(index(row), QItemSelectionModel::Select);
}

TImagePoolEntryPtr TImagePoolModel::AddPicture(const QString &path, bool arrange)
{
    // A path already in the pool is never added twice: the existing item is only selected and
    // returned.
    const int existing = IndexOfPath(path);
    if (existing >= 0) {
        SetSelected(existing, true);
        return m_items[size_t(existing)];
    }
    TThumbnailResult made;
    // A failed thumbnail is only logged. The default result still goes to the producer, which
    // decides whether an item is made.
    try {
        made = MakeThumbnail(path, PoolCell(), m_source.get());
    } catch (const std::exception &e) {
        ImagesLog(QStringLiteral("TImagePool"), QStringLiteral("AddPicture"),
                  QString::fromLocal8Bit(e.what()));
    }
    return AddPicture(path, made, arrange);
}

TImagePoolEntryPtr TImagePoolModel::AddPicture(const QString &path, const TThumbnailResult &made,
                                               bool arrange)
{
    const int existing = IndexOfPath(path);
    if (existing >= 0) {
        SetSelected(existing, true);
        return m_items[size_t(existing)];
    }
    auto entry = std::make_shared<TImagePoolEntry>(path);
    // Only an entry the producer accepted is registered in the image directory. The new entry is
    // returned in either case.
    if (m_producer->AddThumbnailItem(entry, made))
        ImageDirectory().Register(entry);
    if (arrange)
        Arrange();
    CountsMayHaveChanged();
    return entry;
}

TImagePoolEntryPtr TImagePoolModel::FindOrAddPicture(const QString &path)
{
    const int row = IndexOfPath(path);
    if (row >= 0) {
        // Refreshes the entry's ListIndex, since positions shift with every insert and removal.
        m_items[size_t(row)]->ListIndex = row;
        return m_items[size_t(row)];
    }
    // Second choice: an entry the image directory already knows, which need not be in this pool.
    if (TImagePoolEntryPtr known = ImageDirectory().Find(path, true))
        return known;
    return AddPicture(path, true);
}

void TImagePoolModel::RemovePicture(const QString &path)
{
    const TImagePoolEntryPtr entry = FindOrAddPicture(path);
    if (entry && entry->ListIndex >= 0)
        RemoveAt(entry->ListIndex);
}

void TImagePoolModel::RemoveAt(int index)
{
    if (Count() == 0)
        return;
    // The view is scrolled to the top before the row goes, even when the index is out of range.
    Q_EMIT ScrollToRequested(0);
    if (index >= 0 && index < Count()) {
        beginRemoveRows(QModelIndex(), index, index);
        m_items.erase(m_items.begin() + index);
        endRemoveRows();
    }
    Arrange();
    CountsMayHaveChanged();
}

void TImagePoolModel::RemoveSelected()
{
    BeginUpdate();
    const QList<int> rows = SelectedIndexes();
    // Removes from the highest row down so earlier removals don't shift rows still to come. For
    // selected rows 1 and 3, removing 1 first would turn old row 3 into row 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        RemoveAt(*it);
    EndUpdate();
}

void TImagePoolModel::SelectAll()
{
    if (Count() > 0)
        m_selection->select(QItemSelection(index(0), index(Count() - 1)), QItemSelectionModel::Select);
    CountsMayHaveChanged();
}

void TImagePoolModel::ClearSelection()
{
    if (m_selection->hasSelection())
        m_selection->clearSelection();
    CountsMayHaveChanged();
}

QList<TImagePoolEntryPtr> TImagePoolModel::Entries(bool onlySelected) const
{
    QList<TImagePoolEntryPtr> entries;
    for (int i = 0; i < Count(); ++i)
        if (!onlySelected || IsSelected(i))
            entries << m_items[size_t(i)];
    return entries;
}

int TImagePoolModel::IndexOfEntry(const TImagePoolEntry *entry) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_items[size_t(i)].get() == entry)
            return i;
    return -1;
}

QImage TImagePoolModel::ThumbnailBitmap(int thumbnailIndex) const
{
    return m_thumbnails.At(thumbnailIndex).copy();
}

void TImagePoolModel::Arrange()
{
    if (m_updateDepth > 0) {
        m_arrangePending = true;
        return;
    }
    Q_EMIT ArrangeRequested();
}

void TImagePoolModel::BeginUpdate()
{
    ++m_updateDepth;
}

void TImagePoolModel::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored. Only the outermost one sends what
    // was held back.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    if (m_arrangePending) {
        m_arrangePending = false;
        Q_EMIT ArrangeRequested();
    }
    if (m_countsPending) {
        m_countsPending = false;
        Q_EMIT CountsChanged(Count(), SelectedCount());
    }
}

void TImagePoolModel::CountsMayHaveChanged()
{
    if (m_updateDepth > 0) {
        m_countsPending = true;
        return;
    }
    Q_EMIT CountsChanged(Count(), SelectedCount());
}

QList<TImagePoolEntryPtr> TImagePoolModel::PrepareDrag()
{
    m_dragEntries.clear();
    for (int row : SelectedIndexes()) {
        // Each entry remembers its row at drag start. MoveEntriesBefore resets it to -1.
        m_items[size_t(row)]->DragItem = row;
        m_dragEntries << m_items[size_t(row)];
    }
    return m_dragEntries;
}

QList<TImagePoolEntryPtr> TImagePoolModel::TakeDragEntries()
{
    QList<TImagePoolEntryPtr> taken;
    // Swapping hands the list to the caller and leaves m_dragEntries empty, so a drag is taken
    // only once.
    taken.swap(m_dragEntries);
    return taken;
}

void TImagePoolModel::MoveEntriesBefore(const QList<TImagePoolEntryPtr> &dragged,
                                        const TImagePoolEntryPtr &target)
{
    if (dragged.isEmpty())
        return;
    BeginUpdate();
    // The dragged items go first (last one first), then the new ones come in at the target.
    for (auto it = dragged.rbegin(); it != dragged.rend(); ++it) {
        // Rows are looked up again for each entry, because every removal shifts the rows behind
        // it.
        const int row = IndexOfEntry(it->get());
        if (row < 0)
            continue;
        beginRemoveRows(QModelIndex(), row, row);
        m_items.erase(m_items.begin() + row);
        endRemoveRows();
    }
    // The target row is found after the removals. For A B C D with B and D dropped before C: A C
    // remains, C is row 1, and the result is A B D C. A target that was itself dragged is no
    // longer found and falls back to row 0.
    int at = target ? IndexOfEntry(target.get()) : 0;
    if (at < 0)
        at = 0;
    m_selection->clearSelection();
    beginInsertRows(QModelIndex(), at, at + int(dragged.size()) - 1);
    for (int i = 0; i < dragged.size(); ++i) {
        dragged[i]->DragItem = -1;
        m_items.insert(m_items.begin() + at + i, dragged[i]);
    }
    endInsertRows();
    m_selection->select(QItemSelection(index(at), index(at + int(dragged.size()) - 1)),
                        QItemSelectionModel::Select);
    Arrange();
    CountsMayHaveChanged();
    EndUpdate();
}

void TImagePoolModel::SwitchViewMode(int mode, const QStringList &paths)
{
    // The reset drops all items and thumbnails at once, so thumbnail indexes start again for the
    // rebuilt list.
    beginResetModel();
    m_items.clear();
    m_thumbnails.Clear();
    endResetModel();
    m_viewMode = mode;
    BeginUpdate();
    // Each path is added without arranging. The update block turns all adds into one arrangement
    // and one count signal.
    for (const QString &path : paths) {
        try {
            AddPicture(path, false);
        } catch (const std::exception &e) {
            ImagesLog(QStringLiteral("TImagePool"), QStringLiteral("SwitchViewMode"),
                      QString::fromLocal8Bit(e.what()));
        }
    }
    Arrange();
    CountsMayHaveChanged();
    EndUpdate();
}

void TImagePoolModel::ShowAllPictures()
{
    if (m_viewMode == AllPicturesView)
        return;
    QStringList paths;
    if (m_sourcePool)
        for (const TImagePoolEntryPtr &entry : m_sourcePool->Entries(false))
            paths << entry->Path;
    SwitchViewMode(AllPicturesView, paths);
}

void TImagePoolModel::ShowLayoutPictures()
{
    if (m_viewMode == LayoutPicturesView)
        return;
    SwitchViewMode(LayoutPicturesView, m_layoutPictures ? m_layoutPictures->Paths() : QStringList());
}

QString TImagePoolModel::CountText(const QString &text, int count, int selected)
{
    // A text of two characters or fewer gives an empty result instead of being substituted.
    if (text.size() <= 2)
        return {};
    QString result = text;
    result.replace(QStringLiteral("$COUNT"), QString::number(count), Qt::CaseInsensitive);
    result.replace(QStringLiteral("$SELECTED"), QString::number(selected), Qt::CaseInsensitive);
    return result;
}

QString TImagePoolModel::CountText() const
{
    return CountText(ImagesText(CountText1710), Count(), SelectedCount());
}

QList<QPoint> ArrangePositions(int count, const QSize &itemSize, const QSize &clientSize, int arrangeMode,
                               int horizontalGap, int verticalGap)
{
    QList<QPoint> positions;
    if (count <= 0)
        return positions;
    // Worked example: items 100x80 with gaps 10 give cells of 110x90. A client 500 wide fits 4
    // columns in mode 0, so item 5 goes to (110, 90).
    const int cellWidth = itemSize.width() + horizontalGap;
    const int cellHeight = itemSize.height() + verticalGap;
    int columns = 0;
    switch (arrangeMode) {
    case 0:
        columns = cellWidth > 0 ? clientSize.width() / cellWidth : 0;
        break;
    case 1:
        columns = count;
        break;
    case 11:
        // Mode 11 with a client 300 high: 300/90 is about 3.3, which is more than 1.5, so the grid
        // by width is used. A client 120 high gives 1.33, so the items go in one row.
        if (cellHeight > 0 && double(clientSize.height()) / cellHeight > 1.5)
            columns = cellWidth > 0 ? clientSize.width() / cellWidth : 0;
        else
            columns = count;
        break;
    default:
        columns = 0;
    }
    // An unknown mode or a client narrower than one cell still places the items, one per row.
    if (columns <= 0)
        columns = 1;
    for (int i = 0; i < count; ++i)
        positions << QPoint(cellWidth * (i % columns), cellHeight * (i / columns));
    return positions;
}
