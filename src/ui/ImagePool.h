#pragma once

#include "UKivoListView.h"
#include "images/UImagePoolModel.h"

#include <QMap>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QAction;
class QMimeData;

// A list view whose items the pool places itself: in a grid, in one row, or (mode 11) in one row
// unless the view is more than one and a half cells high.
class TKivoPool : public TKivoListView
{
    Q_OBJECT
public:
    explicit TKivoPool(QWidget *parent = nullptr);

    int ArrangeMode = 11;
    int HorizontalGap = 5;
    int VerticalGap = 5;
    // Bounds of one item: the 70 × 70 thumbnail with a margin.
    static QSize ItemSize() { return QSize(80, 80); }

    void Arrange();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize m_lastPaintSize;
};

// The strip of thumbnails holding the pictures the customer loaded.
class TImagePool : public TKivoPool
{
    Q_OBJECT
public:
    explicit TImagePool(QWidget *parent = nullptr);
    ~TImagePool() override;

    TImagePoolModel &Model() { return *m_model; }
    const TImagePoolModel &Model() const { return *m_model; }

    TImagePoolEntryPtr AddPicture(const QString &path, bool arrange)
    {
        return m_model->AddPicture(path, arrange);
    }
    void RemoveSelected() { m_model->RemoveSelected(); }
    void SelectAll() { m_model->SelectAll(); }
    void ClearSelection() { m_model->ClearSelection(); }
    // Cancels a drag in progress and hands over the entries it carried.
    QList<TImagePoolEntryPtr> TakeDragEntries() { return m_model->TakeDragEntries(); }
    // The pool a drag came from, or none when the data is not a pool drag.
    static TImagePool *DragSource(const QMimeData *data);

    // Count labels: each label shows CountText after every change of items or selection.
    void RegisterCountLabel(QLabel *label);
    void UpdateCountLabels();
    QString CountText() const { return m_model->CountText(); }
    // The skin manager hears the counts too.
    std::function<void(int count, int selected)> CountsToSkin;

    // A right-click on an item opens the view-mode menu instead of the item menu (secondary pool).
    bool ViewModeMenuStyle = false;
    // Opens the image editor for a picture; returns the file it wrote, empty when cancelled.
    std::function<QString(const QString &path)> EditPicture;
    void EditSelected();

    // The menus as the pool builds them (shown by a right-click; built here for tests too).
    QMenu *ItemMenu();
    QMenu *ViewModeMenu();
    QMenu *BackgroundMenu();
    // Fills the menus for a right-click on the given item (-1: empty space); returns the menu to show.
    QMenu *PrepareContextMenu(int row);

    // Reorders the pool as a drop of its own dragged pictures at pos does.
    void DropDraggedAt(const QPoint &pos);

Q_SIGNALS:
    // Files or folders dropped from the desktop.
    void FilesDropped(const QStringList &paths);
    // A double-click (the main window loads pictures or moves the selection to the order).
    void PoolDoubleClicked(bool hasSelection);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildMenus();
    QImage DragImage(const TImagePoolEntryPtr &entry) const;

    std::unique_ptr<TImagePoolModel> m_model;
    QMap<QString, QPointer<QLabel>> m_countLabels;
    std::unique_ptr<QMenu> m_itemMenu;
    std::unique_ptr<QMenu> m_viewModeMenu;
    std::unique_ptr<QMenu> m_backgroundMenu;
    struct TItemMenuActions
    {
        QAction *Remove = nullptr, *NameSeparator = nullptr, *Name = nullptr, *Size = nullptr,
                *InfoSeparator = nullptr, *Info = nullptr, *Edit = nullptr;
    } m_item;
    struct TViewMenuActions
    {
        QAction *Remove = nullptr, *All = nullptr, *Layout = nullptr, *Edit = nullptr;
    } m_view;
    QMenu *m_exifMenu = nullptr;
};

// Replaces the submenu's entries by the picture's Exif selection; false when it has none.
bool FillExifMenu(const QString &path, QMenu *menu);
