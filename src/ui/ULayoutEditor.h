#pragma once

#include "layouts/ULayoutDrawing.h"

#include <QDialog>
#include <QListWidget>
#include <QWidget>

#include <map>
#include <memory>

class QLabel;
class QPushButton;
class TOrderList;

// One page of a layout, drawn as the order list's thumbnail and the page files are, with the
// selected area framed. Areas are not moved by the customer; pictures dropped on an editable
// picture area go into it.
class TLayoutPageView : public QWidget
{
    Q_OBJECT

public:
    explicit TLayoutPageView(QWidget *parent = nullptr);

    void SetLayout(TPATemplate *layout);
    TPATemplate *Layout() const { return m_layout; }
    int PageIndex() const { return m_page; }
    int PageCount() const { return m_layout ? m_layout->PageCount() : 0; }
    void SetPage(int page);
    // Zoom on top of fitting the page into the view (1 = fitted).
    double Zoom() const { return m_zoom; }
    void SetZoom(double zoom);
    bool WrapText = false;

    TPATemplateArea *SelectedArea() const { return m_selected; }
    void Select(TPATemplateArea *area);
    // The topmost picture or text area of the page at the point; none when there is none.
    TPATemplateArea *AreaAt(const QPoint &point) const;
    QRect PageRect() const;
    QRect AreaRect(const TPATemplateArea &area) const;
    // The page is drawn afresh (after a change of the layout).
    void Refresh();
    TLayoutPictureCache &Cache() { return m_cache; }

Q_SIGNALS:
    void SelectionChanged();
    void PictureDropped(TPATemplateArea *area, const QStringList &paths);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    TPATemplate *m_layout = nullptr;
    int m_page = 1;
    double m_zoom = 1;
    TPATemplateArea *m_selected = nullptr;
    TLayoutPictureCache m_cache;
};

// The secondary pool of the layout editor: the customer's pictures, dragged onto the page.
class TLayoutPicturePool : public QListWidget
{
    Q_OBJECT

public:
    explicit TLayoutPicturePool(QWidget *parent = nullptr);
    void SetPictures(const QStringList &paths);
    QStringList SelectedPaths() const;

protected:
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
};

// The layout editor: a copy of an order line's layout, paged and edited; OK puts it back.
class TDLayoutEditor : public QDialog
{
    Q_OBJECT

public:
    enum TMove
    {
        Left,
        Right,
        Up,
        Down,
        In,
        Out
    };

    explicit TDLayoutEditor(QWidget *parent = nullptr);
    ~TDLayoutEditor() override;

    // Takes a copy of layout to edit, with the pool's pictures.
    void Open(const TPATemplate &layout, const QStringList &pictures);
    // The edited copy.
    TPATemplate &Work() { return m_work; }
    TLayoutPageView *PageView() const { return m_view; }
    TLayoutPicturePool *Pool() const { return m_pool; }
    QString PageLabel() const;

    // ---- The editor's operations (its buttons).
    void NextPage();
    void PreviousPage();
    // Puts the picture into an editable picture area with its largest centred crop; false when the
    // area takes no picture or more than one picture is given.
    bool DropPictures(TPATemplateArea *area, const QStringList &paths);
    bool MovePicture(TMove move);
    void TurnPicture(bool left);
    void BringToFront();
    void SendToBack();
    void ClearContent();
    void SetBackgroundColour(const QColor &colour);
    // Undoes the last change.
    bool Undo();
    bool CanUndo() const { return m_undo != nullptr; }
    void EditText();
    // Cancel: turns made in this run are undone.
    void reject() override;

    // The text shown for errors and hints (tests read it).
    QString LastMessage() const { return m_message; }

private:
    void BuildForm();
    void UpdateControls();
    void Remember();
    void Changed();

    TPATemplate m_work;
    std::unique_ptr<TPATemplate> m_undo;
    std::map<QString, int> m_rotationBackups; // "i" + area ID: rotation before its first turn
    TLayoutPageView *m_view = nullptr;
    TLayoutPicturePool *m_pool = nullptr;
    QLabel *m_pageLabel = nullptr;
    QPushButton *m_buttons[16] = {};
    QString m_message;
};

// The edit action for a layout order line: the editor on a copy of its layout; OK puts the copy
// back and renews the line's thumbnail. False when the line has no editable layout.
bool EditLayoutLine(QWidget *parent, TOrderList &order, int index, const QStringList &pictures);
