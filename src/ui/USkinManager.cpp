/*
 * Applies an XML skin to forms. For each "Item" of a form's dialog node, ApplyItem finds the named
 * widget or action, or creates one from its "Type". ApplyProperties then sets texts, colours,
 * fonts, pictures, content, list styles, the table of further properties, geometry, visibility and
 * a bound action. Helper objects parented to controls (column layouts, anchors, alignments) keep
 * the skin's layout through resizes and are replaced when the skin is applied again. The manager
 * remembers the objects it created, the selection, procedure and order-field controls, and the
 * required fields and constraints, so later calls can read them. Refusals collect in m_refused
 * during one application and are logged at its end.
 */
#include "ui/USkinManager.h"

#include "frame/LanguageManager.h"
#include "catalogue/UFee.h"
#include "frame/ULogging.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "order/UContingent.h"
#include "platform/UShellOpen.h"
#include "ui/ImagePool.h"
#include "ui/UOrderListView.h"
#include "ui/UPriceGridWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QTableView>
#include <QPixmap>
#include <QRegularExpression>
#include <QFileInfo>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The unit name under which refusals are logged.
const QString kUnit = QStringLiteral("TSkinManager");

// Colours in skin files are decimal integers with red in the low byte.
QColor SkinColor(int value)
{
    // Example: 255 gives QColor(255, 0, 0) and 65280 gives QColor(0, 255, 0); bits above the third
    // byte are ignored.
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

bool IsOrderFieldType(int type)
{
    // The created types whose values OrderFields collects: line edit (5), check box (6), drop-down
    // (14) and date edit (17), as the switch in Create builds them.
    return type == 5 || type == 6 || type == 14 || type == 17;
}

// Entries a skin may add to one menu or drop-down; a longer list is cut.
constexpr int kMaxContentEntries = 64;

// A column layout in percent of a list's width ("Report/Cols" of the order list, "Cols" of a
// grid), applied again whenever the list's width changes. It lives as a child of the list; a new
// skin application replaces it.
class TSkinColumnLayout : public QObject
{
public:
    // The layout object is a child of the view, so it goes with the list. It filters the view's
    // events and applies the percentages once right away.
    TSkinColumnLayout(QAbstractItemView *view, QHeaderView *header, QList<QPair<int, int>> percents)
        : QObject(view), m_view(view), m_header(header), m_percents(std::move(percents))
    {
        setObjectName(QStringLiteral("SkinColumnLayout"));
        view->installEventFilter(this);
        Apply();
    }

    void Apply()
    {
        // The viewport width is used, so a vertical scroll bar is not counted. A width of 0,
        // before the view is laid out, skips the pass; the next width change applies it.
        const int total = m_view->viewport()->width();
        if (total <= 0)
            return;
        for (const auto &[column, percent] : m_percents) {
            // Column numbers outside the header are skipped without a message.
            if (column < 0 || column >= m_header->count())
                continue;
            // Rounded, and neither smaller nor larger than that.
            m_header->setSectionResizeMode(column, QHeaderView::Fixed);
            // Example: a 430-pixel viewport and 25 percent give lround(107.5) = 108 pixels.
            m_header->resizeSection(column, int(std::lround(total * percent / 100.0)));
        }
        m_view->viewport()->update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only a change of width reapplies; a change of height alone does not. The call is queued
        // so Apply runs after the view has finished handling its resize.
        if (watched == m_view && event->type() == QEvent::Resize) {
            auto *resize = static_cast<QResizeEvent *>(event);
            if (resize->size().width() != resize->oldSize().width())
                QMetaObject::invokeMethod(this, [this] { Apply(); }, Qt::QueuedConnection);
        }
        // Always returns false, so the view still handles its own resize.
        return false;
    }

private:
    QAbstractItemView *m_view;
    QHeaderView *m_header;
    QList<QPair<int, int>> m_percents;
};

// A shape of the skin (type 2): "Shape" 0 rectangle, 1 square, 2 rounded rectangle, 3 rounded
// square, 4 ellipse, 5 circle, drawn with the "Pen" and "Brush" colours.
class TSkinShape : public QWidget
{
public:
    using QWidget::QWidget;
    // Values outside 0..5 fall to the final else and draw a plain rectangle; the "Shape" applier
    // only accepts 0..5.
    int Shape = 0;
    QColor Pen = Qt::black;
    QColor Brush = Qt::white;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Pen);
        painter.setBrush(Brush);
        // The half-pixel inset keeps the antialiased one-pixel pen inside the widget.
        QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (Shape == 1 || Shape == 3 || Shape == 5) { // square shapes: the largest centred square
            const qreal side = std::min(area.width(), area.height());
            // Example: a 100 x 40 area becomes a 40 x 40 square centred horizontally.
            area = QRectF(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        }
        // The corner radii are an eighth of the area's width and height.
        if (Shape == 2 || Shape == 3)
            painter.drawRoundedRect(area, area.width() / 8, area.height() / 8);
        else if (Shape == 4 || Shape == 5)
            painter.drawEllipse(area);
        else
            painter.drawRect(area);
    }
};

// A splitter of the skin (type 22): dragging it resizes the control before it in its parent's
// layout, not below "MinSize"; with "AutoSnap" a drag below that hides the control.
class TSkinSplitter : public QFrame
{
public:
    // Vertical bar by default: 5 pixels wide with the horizontal split cursor. In a top-to-bottom
    // layout, Create turns it into a 5-pixel-high bar with the vertical cursor.
    explicit TSkinSplitter(QWidget *parent) : QFrame(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setFixedWidth(5);
        setCursor(Qt::SplitHCursor);
    }
    // The defaults apply unless the skin's "MinSize" and "AutoSnap" are given.
    int MinSize = 30;
    bool AutoSnap = true;

    // The control it resizes: the one before it in the parent's box layout.
    QWidget *Neighbour() const
    {
        // Without a parent or a box layout, at is -1 and the loop does not run, so the result is
        // null. Layout items without a widget, such as spacers, are passed over.
        auto *box = parentWidget() ? qobject_cast<QBoxLayout *>(parentWidget()->layout()) : nullptr;
        const int at = box ? box->indexOf(const_cast<TSkinSplitter *>(this)) : -1;
        for (int i = at - 1; i >= 0; --i)
            if (QWidget *w = box->itemAt(i)->widget())
                return w;
        return nullptr;
    }
    bool Vertical() const
    {
        auto *box = parentWidget() ? qobject_cast<QBoxLayout *>(parentWidget()->layout()) : nullptr;
        return box &&
               (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop);
    }
    // Moves the splitter by delta pixels (a drag; also tests and keyboard).
    void DragBy(int delta)
    {
        QWidget *neighbour = Neighbour();
        if (!neighbour)
            return;
        // A hidden neighbour counts as size 0, so a drag after a snap grows it again from zero.
        const int current =
            neighbour->isHidden() ? 0 : (Vertical() ? neighbour->height() : neighbour->width());
        const int wanted = current + delta;
        // Example: MinSize 30, width 40, delta -15 gives 25. With AutoSnap the neighbour is
        // hidden; without it the neighbour is fixed at 30.
        if (wanted < MinSize) {
            if (AutoSnap)
                neighbour->hide();
            else if (Vertical())
                neighbour->setFixedHeight(MinSize);
            else
                neighbour->setFixedWidth(MinSize);
            return;
        }
        // Shown again in case an earlier snap hid it; the fixed size makes the layout keep the
        // dragged size.
        neighbour->show();
        if (Vertical())
            neighbour->setFixedHeight(wanted);
        else
            neighbour->setFixedWidth(wanted);
    }

protected:
    // Global positions are used because the splitter itself moves while its neighbour changes
    // size.
    void mousePressEvent(QMouseEvent *event) override { m_last = event->globalPosition().toPoint(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPoint now = event->globalPosition().toPoint();
        DragBy(Vertical() ? now.y() - m_last.y() : now.x() - m_last.x());
        // Stored on each move, so each DragBy gets only the step since the last event.
        m_last = now;
    }

private:
    QPoint m_last;
};

// Keeps a control's distances to the anchored sides of its parent when the parent is resized.
class TSkinAnchors : public QObject
{
public:
    // The anchors object is a child of the widget and filters the parent's events. The parent's
    // size at construction is the baseline for the first delta. A widget without a parent is never
    // watched.
    TSkinAnchors(QWidget *widget, bool left, bool top, bool right, bool bottom)
        : QObject(widget), m_widget(widget), m_left(left), m_top(top), m_right(right), m_bottom(bottom)
    {
        setObjectName(QStringLiteral("SkinAnchors"));
        if (QWidget *parent = widget->parentWidget()) {
            m_parentSize = parent->size();
            parent->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == m_widget->parentWidget()) {
            const QSize now = static_cast<QResizeEvent *>(event)->size();
            // The deltas are measured from the last parent size seen, which is updated on every
            // resize.
            const int dx = now.width() - m_parentSize.width(), dy = now.height() - m_parentSize.height();
            m_parentSize = now;
            QRect g = m_widget->geometry();
            // Left and right anchored: the width follows the parent, never below 0. Right only:
            // the control moves. Otherwise the position stays. The vertical sides work the same
            // way.
            if (m_right && m_left)
                g.setWidth(std::max(0, g.width() + dx));
            else if (m_right)
                g.translate(dx, 0);
            if (m_bottom && m_top)
                g.setHeight(std::max(0, g.height() + dy));
            else if (m_bottom)
                g.translate(0, dy);
            m_widget->setGeometry(g);
        }
        // Always returns false, so the parent still handles its own resize.
        return false;
    }

private:
    QWidget *m_widget;
    bool m_left, m_top, m_right, m_bottom;
    QSize m_parentSize;
};

// "Align" of a control placed by position (a parent without layout): 1 top, 2 bottom, 3 left,
// 4 right, 5 the whole parent; kept on every resize of the parent.
class TSkinAlign : public QObject
{
public:
    // Needs a parent widget, which the constructor dereferences; the "Align" applier only creates
    // it when a parent exists.
    TSkinAlign(QWidget *widget, int align) : QObject(widget), m_widget(widget), m_align(align)
    {
        setObjectName(QStringLiteral("SkinAlign"));
        widget->parentWidget()->installEventFilter(this);
        // After the rest of the item (its size) is applied.
        QMetaObject::invokeMethod(
            this, [this] { Apply(); }, Qt::QueuedConnection);
    }

    void Apply()
    {
        // Example: a parent of 800 x 600 and a widget 40 high with align 2 give the geometry (0,
        // 560, 800, 40).
        const QRect area = m_widget->parentWidget()->rect();
        QRect g = m_widget->geometry();
        switch (m_align) {
        case 1:
            g = QRect(0, 0, area.width(), g.height());
            break;
        case 2:
            g = QRect(0, area.height() - g.height(), area.width(), g.height());
            break;
        case 3:
            g = QRect(0, 0, g.width(), area.height());
            break;
        case 4:
            g = QRect(area.width() - g.width(), 0, g.width(), area.height());
            break;
        case 5:
            g = area;
            break;
        default:
            // Other values leave the geometry untouched.
            return;
        }
        m_widget->setGeometry(g);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == m_widget->parentWidget())
            Apply();
        return false;
    }

private:
    QWidget *m_widget;
    int m_align;
};

// What a property's applier is given: the control, its form, the item and the skin.
struct TSkinPropertyTarget
{
    QWidget *Widget;
    QWidget *Form;
    // Item and Skin are references, so a target is only valid during the single ApplyProperties
    // pass that builds it.
    const TSkinNode &Item;
    const TXMLSkin &Skin;

    // The raw item value is passed through Skin.Resolve before use.
    QString Value(const QString &path) const { return Skin.Resolve(Item.Value(path)); }
    bool Number(const QString &path, int &out) const
    {
        bool ok = false;
        out = Skin.ResolveInt(Item.Value(path), &ok);
        // False when the path is missing, even if ResolveInt succeeded, and false for a
        // non-number; out is assigned in every case.
        return Item.Has(path) && ok;
    }
    // Only exactly "1" counts as set: "true" or "2" do not.
    bool Flag(const QString &path) const { return Value(path) == QLatin1String("1"); }
    QPixmap Picture(const QString &path) const
    {
        QPixmap picture;
        // A missing or unreadable resource gives a null pixmap, which every caller tests with
        // isNull.
        picture.loadFromData(Skin.Resource(Value(path)));
        return picture;
    }
};

QGraphicsDropShadowEffect *ShadowOf(QWidget *widget)
{
    // An existing drop shadow is reused, so "ShadowColor" and "ShadowVisible" act on one effect.
    // Any other graphics effect on the widget is replaced.
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(widget->graphicsEffect());
    if (!shadow) {
        shadow = new QGraphicsDropShadowEffect(widget);
        // The defaults are an offset of 2, 2 with no blur, a hard shadow, until the skin sets its
        // colour.
        shadow->setOffset(2, 2);
        shadow->setBlurRadius(0);
        widget->setGraphicsEffect(shadow);
    }
    return shadow;
}

// "!99999;1;_" (the mask, whether literals are kept, the blank) becomes the input mask "99999;_".
QString InputMask(const QString &mask)
{
    // The leading "!" is dropped, the middle part is ignored, and only the first character of the
    // third part is kept as the blank. Without a third part the mask text alone is returned:
    // "!99999" gives "99999".
    const QStringList parts = mask.split(QLatin1Char(';'));
    QString text = parts.value(0);
    if (text.startsWith(QLatin1Char('!')))
        text.remove(0, 1);
    const QString blank = parts.value(2).left(1);
    return blank.isEmpty() ? text : text + QLatin1Char(';') + blank;
}

// The item properties applied by this table, each only when present, in table order (after the
// texts, colours, fonts and pictures, before position and size).
struct TSkinProperty
{
    // Path is the key tested with Has before Apply is called, so an applier only runs for
    // properties the item names.
    const char *Path;
    void (*Apply)(const TSkinPropertyTarget &t);
};

// The order matters. "Skin" runs before "Glyph", so Glyph only fills a button the picture set left
// without an icon. "Transparent" runs after "Flat", so it can force a button flat again.
const TSkinProperty kSkinProperties[] = {
    {"MinHeight",
     [](const TSkinPropertyTarget &t) {
         int n;
         // A minimum of 0 is accepted, while the maximums below need a value above 0 so they
         // cannot shrink a control to nothing.
         if (t.Number(QStringLiteral("MinHeight"), n) && n >= 0)
             t.Widget->setMinimumHeight(n);
     }},
    {"MinWidth",
     [](const TSkinPropertyTarget &t) {
         int n;
         if (t.Number(QStringLiteral("MinWidth"), n) && n >= 0)
             t.Widget->setMinimumWidth(n);
     }},
    {"MaxHeight",
     [](const TSkinPropertyTarget &t) {
         int n;
         if (t.Number(QStringLiteral("MaxHeight"), n) && n > 0)
             t.Widget->setMaximumHeight(n);
     }},
    {"MaxWidth",
     [](const TSkinPropertyTarget &t) {
         int n;
         if (t.Number(QStringLiteral("MaxWidth"), n) && n > 0)
             t.Widget->setMaximumWidth(n);
     }},
    {"TabStop",
     [](const TSkinPropertyTarget &t) {
         // Any value other than "1" gives ClickFocus, so "TabStop" 0 takes the control out of the
         // Tab chain but leaves it focusable by click.
         t.Widget->setFocusPolicy(t.Flag(QStringLiteral("TabStop")) ? Qt::StrongFocus : Qt::ClickFocus);
     }},
    {"TabOrder",
     [](const TSkinPropertyTarget &t) {
         int n;
         // Only stored as a property here; ApplyToForm chains the numbered controls after all
         // items are applied.
         if (t.Number(QStringLiteral("TabOrder"), n))
             t.Widget->setProperty("skinTabOrder", n);
     }},
    {"Anchors",
     [](const TSkinPropertyTarget &t) {
         // The earlier anchors object, found by name among direct children, is deleted first so
         // anchors never stack when the skin is applied again.
         delete t.Widget->findChild<QObject *>(QStringLiteral("SkinAnchors"), Qt::FindDirectChildrenOnly);
         auto side = [&](const char *name) {
             return t.Flag(QStringLiteral("Anchors/") + QLatin1String(name));
         };
         // Without "Type" 1 the sides add to the usual left and top anchors.
         const bool clear = t.Value(QStringLiteral("Anchors/Type")) == QLatin1String("1");
         // Example: "Anchors/Right" 1 without "Type" 1 gives left, top and right, so the control
         // stretches with the parent's width.
         new TSkinAnchors(t.Widget, side("Left") || !clear, side("Top") || !clear, side("Right"),
                          side("Bottom"));
     }},
    {"Align",
     [](const TSkinPropertyTarget &t) {
         // Within a layout the layout arranges the control; "Align" is for controls placed by position.
         int n;
         QWidget *parent = t.Widget->parentWidget();
         // The old alignment is removed even when the new value is refused, so applying the skin
         // again without a valid "Align" ends the alignment.
         delete t.Widget->findChild<QObject *>(QStringLiteral("SkinAlign"), Qt::FindDirectChildrenOnly);
         if (parent && !parent->layout() && t.Number(QStringLiteral("Align"), n) && n >= 1 && n <= 5)
             new TSkinAlign(t.Widget, n);
     }},
    {"TabStart",
     [](const TSkinPropertyTarget &t) {
         // The tab sheet shown first of its page control.
         if (!t.Widget->property("skinTabSheet").toBool() || !t.Flag(QStringLiteral("TabStart")))
             return;
         // A tab sheet's parent is the tab widget's internal stacked widget, so the QTabWidget is
         // two levels up.
         if (auto *tabs = t.Widget->parentWidget()
                              ? qobject_cast<QTabWidget *>(t.Widget->parentWidget()->parentWidget())
                              : nullptr)
             tabs->setCurrentWidget(t.Widget);
     }},
    {"Flat",
     [](const TSkinPropertyTarget &t) {
         if (auto *b = qobject_cast<QPushButton *>(t.Widget))
             b->setFlat(t.Flag(QStringLiteral("Flat")));
     }},
    {"Margin",
     [](const TSkinPropertyTarget &t) {
         int n;
         // Only margins from 0 to 99 are accepted.
         if (t.Number(QStringLiteral("Margin"), n) && n >= 0 && n < 100)
             t.Widget->setContentsMargins(n, n, n, n);
     }},
    {"WordWrap",
     [](const TSkinPropertyTarget &t) {
         if (auto *l = qobject_cast<QLabel *>(t.Widget))
             l->setWordWrap(t.Flag(QStringLiteral("WordWrap")));
     }},
    {"Alignment",
     [](const TSkinPropertyTarget &t) {
         int n;
         // 1 aligns right, 2 centres, and any other number aligns left; the text is always centred
         // vertically.
         if (auto *l = qobject_cast<QLabel *>(t.Widget); l && t.Number(QStringLiteral("Alignment"), n))
             l->setAlignment((n == 1   ? Qt::AlignRight
                              : n == 2 ? Qt::AlignHCenter
                                       : Qt::AlignLeft) |
                             Qt::AlignVCenter);
     }},
    {"Transparent",
     [](const TSkinPropertyTarget &t) {
         // A value other than "1" does nothing; it does not turn background filling back on.
         if (t.Flag(QStringLiteral("Transparent"))) {
             t.Widget->setAutoFillBackground(false);
             if (auto *b = qobject_cast<QPushButton *>(t.Widget))
                 b->setFlat(true);
         }
     }},
    {"Skin",
     [](const TSkinPropertyTarget &t) {
         // Image buttons: the picture for each state; "Glyph" when no picture set is given.
         auto *button = qobject_cast<QAbstractButton *>(t.Widget);
         if (!button)
             return;
         QIcon icon = button->icon();
         // The pictures add to the button's current icon: PicUp for the normal state, PicDown for
         // selected, PicInv for disabled.
         const std::pair<const char *, QIcon::Mode> modes[] = {{"Skin/PicUp", QIcon::Normal},
                                                               {"Skin/PicDown", QIcon::Selected},
                                                               {"Skin/PicInv", QIcon::Disabled}};
         for (const auto &[path, mode] : modes)
             if (t.Item.Has(QString::fromLatin1(path)))
                 if (const QPixmap p = t.Picture(QString::fromLatin1(path)); !p.isNull())
                     icon.addPixmap(p, mode);
         // The icon is only replaced when at least one picture, or the earlier icon, is present.
         if (!icon.isNull())
             button->setIcon(icon);
     }},
    {"Glyph",
     [](const TSkinPropertyTarget &t) {
         auto *button = qobject_cast<QAbstractButton *>(t.Widget);
         // Only a button that still has no icon takes the glyph.
         if (button && button->icon().isNull())
             if (const QPixmap p = t.Picture(QStringLiteral("Glyph")); !p.isNull())
                 button->setIcon(QIcon(p));
     }},
    {"PropStretch",
     [](const TSkinPropertyTarget &t) {
         // The icon takes the button's size at this moment, which is before the position-and-size
         // step of ApplyProperties, so a later "Width" or "Height" is not reflected.
         if (auto *button = qobject_cast<QAbstractButton *>(t.Widget);
             button && t.Flag(QStringLiteral("PropStretch")))
             button->setIconSize(button->size());
     }},
    {"AutoSize",
     [](const TSkinPropertyTarget &t) {
         // This also runs before position and size, so an explicit "Width" or "Height" later
         // overrides the adjusted size.
         if (t.Flag(QStringLiteral("AutoSize")))
             t.Widget->adjustSize();
     }},
    {"ShadowColor",
     [](const TSkinPropertyTarget &t) {
         int n;
         if (t.Number(QStringLiteral("ShadowColor"), n))
             ShadowOf(t.Widget)->setColor(SkinColor(n));
     }},
    {"ShadowVisible",
     [](const TSkinPropertyTarget &t) {
         // Any item with "ShadowVisible" gets a shadow effect object, even with the value 0, which
         // only disables it.
         ShadowOf(t.Widget)->setEnabled(t.Flag(QStringLiteral("ShadowVisible")));
     }},
    {"BorderWidth",
     [](const TSkinPropertyTarget &t) {
         int n;
         // With a layout, the margins go to the layout; otherwise they go to the widget's contents
         // margins.
         if (t.Number(QStringLiteral("BorderWidth"), n) && n >= 0 && n < 100) {
             if (QLayout *layout = t.Widget->layout())
                 layout->setContentsMargins(n, n, n, n);
             else
                 t.Widget->setContentsMargins(n, n, n, n);
         }
     }},
    {"BevelWidth",
     [](const TSkinPropertyTarget &t) {
         int n;
         if (auto *f = qobject_cast<QFrame *>(t.Widget);
             f && t.Number(QStringLiteral("BevelWidth"), n) && n >= 0 && n < 50)
             f->setLineWidth(n);
     }},
    {"BevelOuter",
     [](const TSkinPropertyTarget &t) {
         // 0 none, 1 lowered, 2 raised; the inner bevel adds nothing of its own here.
         int n;
         // 0 gives no frame, 1 a sunken panel, and any other number a raised panel; the shadow is
         // set even for 0.
         if (auto *f = qobject_cast<QFrame *>(t.Widget); f && t.Number(QStringLiteral("BevelOuter"), n)) {
             f->setFrameShape(n == 0 ? QFrame::NoFrame : QFrame::Panel);
             f->setFrameShadow(n == 1 ? QFrame::Sunken : QFrame::Raised);
         }
     }},
    {"Mask",
     [](const TSkinPropertyTarget &t) {
         // An empty "Mask" value gives an empty input mask, which removes any earlier mask.
         if (auto *edit = qobject_cast<QLineEdit *>(t.Widget))
             edit->setInputMask(InputMask(t.Value(QStringLiteral("Mask"))));
     }},
    {"Pen",
     [](const TSkinPropertyTarget &t) {
         int n;
         // dynamic_cast is needed because TSkinShape declares no Q_OBJECT, so qobject_cast cannot
         // identify it; the same holds for TSkinSplitter below.
         if (auto *shape = dynamic_cast<TSkinShape *>(t.Widget);
             shape && t.Number(QStringLiteral("Pen/Color"), n))
             shape->Pen = SkinColor(n), shape->update();
     }},
    {"Brush",
     [](const TSkinPropertyTarget &t) {
         int n;
         if (auto *shape = dynamic_cast<TSkinShape *>(t.Widget);
             shape && t.Number(QStringLiteral("Brush/Color"), n))
             shape->Brush = SkinColor(n), shape->update();
     }},
    {"Shape",
     [](const TSkinPropertyTarget &t) {
         int n;
         // The comma expression runs both the assignment and the repaint only inside the if.
         if (auto *shape = dynamic_cast<TSkinShape *>(t.Widget);
             shape && t.Number(QStringLiteral("Shape"), n) && n >= 0 && n <= 5)
             shape->Shape = n, shape->update();
     }},
    {"MinSize",
     [](const TSkinPropertyTarget &t) {
         int n;
         // A MinSize of 0 is accepted, which means a drag can shrink the neighbour to nothing
         // without snapping.
         if (auto *splitter = dynamic_cast<TSkinSplitter *>(t.Widget);
             splitter && t.Number(QStringLiteral("MinSize"), n) && n >= 0)
             splitter->MinSize = n;
     }},
    {"AutoSnap",
     [](const TSkinPropertyTarget &t) {
         if (auto *splitter = dynamic_cast<TSkinSplitter *>(t.Widget))
             splitter->AutoSnap = t.Flag(QStringLiteral("AutoSnap"));
     }},
    {"UnderLimitColor",
     [](const TSkinPropertyTarget &t) {
         // The price grid's tier prices the order has not reached.
         int n;
         // The dimmed colour is drawn by the grid on its next paint, so only the viewport is
         // updated.
         if (auto *grid = qobject_cast<TPriceGridWidget *>(t.Widget);
             grid && t.Number(QStringLiteral("UnderLimitColor"), n)) {
             grid->DimmedColor = SkinColor(n);
             grid->viewport()->update();
         }
     }},
    {"FixedRow",
     [](const TSkinPropertyTarget &t) {
         // A grid's header row: "Color" and "Font/Color".
         auto *table = qobject_cast<QTableView *>(t.Widget);
         int n;
         if (!table)
             return;
         // The header background goes into both the Button and Window roles of the horizontal
         // header's palette.
         if (t.Number(QStringLiteral("FixedRow/Color"), n)) {
             QPalette palette = table->horizontalHeader()->palette();
             palette.setColor(QPalette::Button, SkinColor(n));
             palette.setColor(QPalette::Window, SkinColor(n));
             table->horizontalHeader()->setPalette(palette);
         }
         if (t.Number(QStringLiteral("FixedRow/Font/Color"), n)) {
             // The price grid also keeps the colour in HeaderTextColor, besides the header
             // palette's ButtonText.
             if (auto *grid = qobject_cast<TPriceGridWidget *>(table))
                 grid->HeaderTextColor = SkinColor(n);
             QPalette palette = table->horizontalHeader()->palette();
             palette.setColor(QPalette::ButtonText, SkinColor(n));
             table->horizontalHeader()->setPalette(palette);
         }
     }},
    {"SelectedRow",
     [](const TSkinPropertyTarget &t) {
         int n;
         if (auto *table = qobject_cast<QTableView *>(t.Widget);
             table && t.Number(QStringLiteral("SelectedRow/Color"), n)) {
             QPalette palette = table->palette();
             palette.setColor(QPalette::Highlight, SkinColor(n));
             table->setPalette(palette);
         }
     }},
    {"SelectedItem",
     [](const TSkinPropertyTarget &t) {
         int n;
         if (!t.Number(QStringLiteral("SelectedItem/Color"), n))
             return;
         // TKivoListView keeps its own colours; any other item view gets the colour as its palette
         // Highlight.
         if (auto *pool = qobject_cast<TKivoListView *>(t.Widget)) {
             pool->SelectedColor = SkinColor(n);
             pool->viewport()->update();
         } else if (auto *view = qobject_cast<QAbstractItemView *>(t.Widget)) {
             QPalette palette = view->palette();
             palette.setColor(QPalette::Highlight, SkinColor(n));
             view->setPalette(palette);
         }
     }},
    {"NonSelectedItem",
     [](const TSkinPropertyTarget &t) {
         int n;
         if (!t.Number(QStringLiteral("NonSelectedItem/Color"), n))
             return;
         // Here another item view gets the colour as its palette Base.
         if (auto *pool = qobject_cast<TKivoListView *>(t.Widget)) {
             pool->NormalColor = SkinColor(n);
             pool->viewport()->update();
         } else if (auto *view = qobject_cast<QAbstractItemView *>(t.Widget)) {
             QPalette palette = view->palette();
             palette.setColor(QPalette::Base, SkinColor(n));
             view->setPalette(palette);
         }
     }},
    {"Observer",
     [](const TSkinPropertyTarget &t) {
         // A label of the form that shows the pool's counts (text 1710) from now on.
         auto *pool = qobject_cast<TImagePool *>(t.Widget);
         // The label is found by object name anywhere in the form; a missing label, or a control
         // that is not an image pool, changes nothing.
         auto *label = pool ? t.Form->findChild<QLabel *>(t.Value(QStringLiteral("Observer"))) : nullptr;
         if (label) {
             pool->RegisterCountLabel(label);
             // Updated at once, so the label shows the counts without waiting for the pool's next
             // change.
             pool->UpdateCountLabels();
         }
     }},
};
} // namespace

TSkinManager::TSkinManager(const QString &skinFolder, const QString &filesFolder) : m_skin(skinFolder, filesFolder)
{
    m_opener = [](const QString &address) { OpenExternalAddress(address); };
    // The skin is read once on construction; ReloadAndApply reads it again.
    m_skin.Load();
    // The use-case controls follow the product lines (the observer outlives a manager in tests).
    ProductLines().AddObserver([this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.lock())
            RefreshSelections();
    });
}

TSkinManager::~TSkinManager()
{
    // Reset first, so a notification during the deletions below no longer reaches this manager.
    m_alive.reset();
    // Objects already destroyed show up as null through QPointer, and deleting null does nothing.
    for (const QPointer<QObject> &object : m_created)
        delete object.data();
}

void TSkinManager::SetFolders(const QString &installFolder, const QString &additionalFiles)
{
    m_installFolder = installFolder;
    m_additionalFiles = additionalFiles;
}

int TSkinManager::ReloadAndApply(QWidget *form)
{
    // The skin is re-read from disk before the form is applied; the result is the number of items
    // applied.
    m_skin.Load();
    return ApplyToForm(form);
}

int TSkinManager::ApplyToForm(QWidget *form)
{
    // Refusals are collected per application and logged at the end of this call.
    m_refused.clear();
    // A form whose object name has no dialog node in the skin gets nothing, and the call returns
    // 0.
    const TSkinNode *dialog = form ? m_skin.Dialog(form->objectName()) : nullptr;
    if (!dialog)
        return 0;
    int applied = 0;
    // Items apply in skin order, so an item can name a parent, page control or menu only after the
    // item that creates it.
    for (const TSkinNode *item : dialog->ChildrenNamed(QStringLiteral("Item"))) {
        if (ApplyItem(form, *item))
            ++applied;
    }
    // "TabOrder": the numbered controls follow each other in that order.
    QList<QWidget *> ordered;
    // Controls numbered in earlier applications are included, since the property stays on them.
    for (QWidget *w : form->findChildren<QWidget *>())
        if (w->property("skinTabOrder").isValid())
            ordered.append(w);
    // stable_sort keeps controls with equal numbers in findChildren order.
    std::stable_sort(ordered.begin(), ordered.end(), [](QWidget *a, QWidget *b) {
        return a->property("skinTabOrder").toInt() < b->property("skinTabOrder").toInt();
    });
    // Chained in pairs: the first to the second, the second to the third, and so on.
    for (qsizetype i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(ordered[i - 1], ordered[i]);
    for (const QString &refusal : m_refused)
        LogFile().LogError(kUnit, QStringLiteral("ApplyToForm"), refusal);
    return applied;
}

bool TSkinManager::ApplyItem(QWidget *form, const TSkinNode &item)
{
    // An item without "Name" is skipped without a refusal and is not counted.
    const QString name = item.Value(QStringLiteral("Name"));
    if (name.isEmpty())
        return false;
    if (item.TooDeep) {
        m_refused.append(name + QStringLiteral(": nested too deeply"));
        return false;
    }
    QObject *target = nullptr;
    // Looked up by object name: the form itself first, then any descendant widget, then any
    // action; findChild returns the first match.
    if (name == form->objectName())
        target = form;
    if (!target)
        target = form->findChild<QWidget *>(name);
    if (!target)
        target = form->findChild<QAction *>(name);
    if (!target) {
        bool ok = false;
        // A name that matches nothing and has no numeric "Type" is ignored without a refusal.
        const int type = m_skin.ResolveInt(item.Value(QStringLiteral("Type")), &ok);
        if (!ok)
            return false; // names nothing and cannot be created
        QObject *created = Create(form, item, type);
        if (!created) {
            m_refused.append(name + QStringLiteral(": cannot create type ") + QString::number(type));
            return false;
        }
        // The name is set so that the next application finds this object instead of creating
        // another one.
        created->setObjectName(name);
        m_created.append(created);
        // Every order-field type creates a widget, so the cast never yields null here.
        if (IsOrderFieldType(type))
            m_orderFields.append(qobject_cast<QWidget *>(created));
        target = created;
    }
    ApplyProperties(form, target, item);
    // A selection control that was just configured is resynchronised, so its new option, surface
    // or entries show the current choice.
    if (m_useCaseControls.contains(target) || m_surfaceControls.contains(target))
        RefreshSelections();
    return true;
}

QObject *TSkinManager::Create(QWidget *form, const TSkinNode &item, int type)
{
    // Type 12 gives a new menu in the form's menu bar; type 13 gives an action in the menu its
    // "Parent" names.
    if (type == 12 || type == 13)
        return CreateMenu(form, item, type);
    QWidget *parent = form;
    // A parent name that finds no widget falls back to the form.
    const QString parentName = item.Value(QStringLiteral("Parent"));
    if (!parentName.isEmpty()) {
        if (QWidget *named = form->findChild<QWidget *>(parentName))
            parent = named;
    }
    QWidget *widget = nullptr;
    switch (type) {
    case 1: // picture
    case 3: // label
    case 21: {
        auto *label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        // Type 21 labels are collected for MinOrderValueLabels.
        if (type == 21)
            m_minOrderValueLabels.append(label);
        widget = label;
        break;
    }
    case 2:
        widget = new TSkinShape(parent);
        break;
    case 7: // tab sheet: a page of the page control its "PageControl" (or "Parent") names
        widget = CreateTabSheet(form, item, parent);
        // Null when no page control is named and the parent is not a QTabWidget.
        if (!widget)
            return nullptr;
        break;
    case 22: {
        auto *splitter = new TSkinSplitter(parent);
        // In a vertical box layout the splitter becomes a horizontal bar, 5 pixels high and of any
        // width.
        if (auto *box = qobject_cast<QBoxLayout *>(parent->layout());
            box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop)) {
            splitter->setMinimumWidth(0);
            splitter->setMaximumWidth(QWIDGETSIZE_MAX);
            splitter->setFixedHeight(5);
            splitter->setCursor(Qt::SplitVCursor);
        }
        widget = splitter;
        break;
    }
    case 11: {
        auto *frame = new QFrame(parent);
        frame->setFrameShape(QFrame::StyledPanel);
        widget = frame;
        break;
    }
    case 4:
    case 16:
        widget = new QPushButton(parent);
        break;
    case 5:
        widget = new QLineEdit(parent);
        break;
    case 6:
    case 8:
        widget = new QCheckBox(parent);
        break;
    case 14:
        widget = new QComboBox(parent);
        break;
    case 17:
        widget = new QDateEdit(parent);
        break;
    case 9: { // use-case button: chooses the product line of its "Option"
        auto *button = new QPushButton(parent);
        button->setCheckable(true);
        // The line comes from the "useCaseOption" property that ApplyProperties sets. Without it,
        // a click only resynchronises the controls, which unchecks the button again.
        QObject::connect(button, &QPushButton::clicked, button, [this, button] {
            bool ok = false;
            const int line = button->property("useCaseOption").toInt(&ok);
            if (ok)
                ChooseUseCase(line);
            else
                RefreshSelections();
        });
        m_useCaseControls.append(button);
        widget = button;
        break;
    }
    case 10: { // use-case drop-down: the product lines by name
        auto *combo = new QComboBox(parent);
        // activated is only emitted for a user's choice, not for the setCurrentIndex done in
        // RefreshSelections.
        QObject::connect(combo, &QComboBox::activated, combo, [this, combo](int index) {
            ChooseUseCase(combo->itemData(index).toInt());
        });
        m_useCaseControls.append(combo);
        widget = combo;
        break;
    }
    case 15: { // the product line's description
        auto *label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setProperty("useCaseText", true);
        m_useCaseControls.append(label);
        widget = label;
        break;
    }
    case 18: { // surface check box: ticked chooses its "Surface", unticked every surface
        auto *box = new QCheckBox(parent);
        QObject::connect(box, &QCheckBox::clicked, box, [this, box](bool checked) {
            // Unticking chooses surface 0. RefreshSelections never ticks a box for surface 0.
            ChooseSurface(checked ? box->property("surface").toInt() : 0);
        });
        m_surfaceControls.append(box);
        widget = box;
        break;
    }
    case 19: { // surface drop-down: its "Content" entries name the surfaces
        auto *combo = new QComboBox(parent);
        QObject::connect(combo, &QComboBox::activated, combo, [this, combo](int index) {
            ChooseSurface(combo->itemData(index).toInt());
        });
        m_surfaceControls.append(combo);
        widget = combo;
        break;
    }
    case 20: {
        auto *browser = new QTextBrowser(parent);
        // Local pages only; links open through the safe opener.
        browser->setOpenLinks(false);
        // The browser follows no links itself; every clicked link goes to m_opener as a string.
        QObject::connect(browser, &QTextBrowser::anchorClicked, browser,
                         [this](const QUrl &url) { m_opener(url.toString()); });
        widget = browser;
        break;
    }
    default:
        // An unknown type gives null, which ApplyItem records as a refusal.
        return nullptr;
    }
    // Without a position the item joins its parent's layout ("Index" places it, else at the end).
    if (type != 7 && !item.Has(QStringLiteral("Left")) && !item.Has(QStringLiteral("Top"))) {
        // Tab sheets are placed by CreateTabSheet. Only a box layout takes the new control;
        // elsewhere it stays placed by position. An "Index" that is missing or not a number
        // appends with -1.
        if (auto *box = qobject_cast<QBoxLayout *>(parent->layout())) {
            bool ok = false;
            const int index = m_skin.ResolveInt(item.Value(QStringLiteral("Index")), &ok);
            box->insertWidget(ok ? index : -1, widget);
        }
    }
    // Shown explicitly, because a child created under a parent that is already visible starts
    // hidden.
    widget->show();
    return widget;
}

QWidget *TSkinManager::CreateTabSheet(QWidget *form, const TSkinNode &item, QWidget *parent)
{
    // The page control's name comes from "PageControl", then "Content/PageControl"; without
    // either, the parent itself must be a QTabWidget.
    QString controlName = m_skin.Resolve(item.Value(QStringLiteral("PageControl")));
    if (controlName.isEmpty())
        controlName = m_skin.Resolve(item.Value(QStringLiteral("Content/PageControl")));
    auto *tabs = qobject_cast<QTabWidget *>(parent);
    if (!controlName.isEmpty()) {
        tabs = form->findChild<QTabWidget *>(controlName);
        if (!tabs) {
            // The first sheet of a page control creates it where the sheet was to go.
            tabs = new QTabWidget(parent);
            tabs->setObjectName(controlName);
            m_created.append(tabs);
            if (auto *box = qobject_cast<QBoxLayout *>(parent->layout())) {
                bool ok = false;
                const int index = m_skin.ResolveInt(item.Value(QStringLiteral("Index")), &ok);
                box->insertWidget(ok ? index : -1, tabs, 1);
            }
            tabs->show();
        }
    }
    if (!tabs)
        return nullptr;
    // Made without a parent, since addTab reparents it. The zero-margin vertical layout is where
    // ApplyContent moves controls onto the sheet.
    auto *sheet = new QWidget;
    sheet->setProperty("skinTabSheet", true);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tab starts without text; a "Caption" or "Text" sets it later through setTabText.
    tabs->addTab(sheet, QString());
    return sheet;
}

QObject *TSkinManager::CreateMenu(QWidget *form, const TSkinNode &item, int type)
{
    const QString parentName = m_skin.Resolve(item.Value(QStringLiteral("Parent")));
    // A main menu whose "Parent" names another form is refused, and ApplyItem logs it.
    if (type == 12) {
        // A main menu belongs to a form itself.
        if (!parentName.isEmpty() && parentName != form->objectName())
            return nullptr;
        QMenuBar *bar = nullptr;
        if (auto *window = qobject_cast<QMainWindow *>(form)) {
            bar = window->menuBar();
        } else {
            // A form that is not a QMainWindow gets one menu bar as a direct child, which later
            // menus reuse; a form with a layout takes the bar into its layout.
            bar = form->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly);
            if (!bar) {
                bar = new QMenuBar(form);
                if (form->layout())
                    form->layout()->setMenuBar(bar);
                m_created.append(bar);
            }
        }
        // Each type-12 item adds a new top-level menu with an empty title until "Caption" or
        // "Text" sets it.
        return bar->addMenu(QString());
    }
    // A menu item goes into the menu its "Parent" names.
    auto *menu = parentName.isEmpty() ? nullptr : form->findChild<QMenu *>(parentName);
    // The parent menu must already exist, so menu items come after their menu in the skin.
    if (!menu)
        return nullptr;
    auto *action = new QAction(menu);
    menu->addAction(action);
    return action;
}

void TSkinManager::SetSelections(TSkinSelections selections)
{
    // Every missing callback is filled with a default that reads the global product lines. The
    // default ChooseSurface accepts every surface.
    if (!selections.UseCases)
        selections.UseCases = [] {
            QList<QPair<int, QString>> lines;
            for (const TProductLineDefinition &line : ProductLines().Lines())
                lines.append({line.ID, line.Name});
            return lines;
        };
    if (!selections.CurrentUseCase)
        selections.CurrentUseCase = [] { return ProductLines().CurrentLine(); };
    if (!selections.UseCaseText)
        selections.UseCaseText = [] { return ProductLines().CurrentLabelText(); };
    if (!selections.ChooseUseCase)
        selections.ChooseUseCase = [](int line) {
            // An unknown line id is ignored.
            if (ProductLines().FindLine(line))
                ProductLines().SetCurrentLine(line);
        };
    if (!selections.ChooseSurface)
        selections.ChooseSurface = [](int) { return true; };
    m_selections = std::move(selections);
    // The controls show the new source of selections at once.
    RefreshSelections();
}

void TSkinManager::ChooseUseCase(int line)
{
    // A first use without SetSelections installs the defaults.
    if (!m_selections.ChooseUseCase)
        SetSelections(TSkinSelections());
    // Choosing the current line again does not call the callback; the controls are only refreshed.
    if (line != m_selections.CurrentUseCase())
        m_selections.ChooseUseCase(line);
    RefreshSelections();
}

void TSkinManager::ChooseSurface(int surface)
{
    if (!m_selections.ChooseSurface)
        SetSelections(TSkinSelections());
    // Only 0..15 are accepted, and choosing the current surface does nothing. A callback that
    // returns false keeps the previous m_surface.
    if (surface >= 0 && surface <= 15 && surface != m_surface && m_selections.ChooseSurface(surface))
        m_surface = surface;
    // A refused surface: the controls show the previous one again.
    RefreshSelections();
}

void TSkinManager::RefreshSelections()
{
    // SetSelections fills every callback and calls this method again, which recurses only once
    // because UseCases is then set.
    if (!m_selections.UseCases)
        SetSelections(TSkinSelections()); // fills the defaults, then comes back here
    if (!m_selections.UseCases)
        return;
    const int current = m_selections.CurrentUseCase();
    QList<QPair<int, QString>> lines;
    bool linesRead = false;
    for (const QPointer<QObject> &control : m_useCaseControls) {
        if (!control)
            continue;
        // Signals are blocked while the state is set, so the click and activated handlers do not
        // run back into ChooseUseCase.
        const QSignalBlocker blocker(control.data());
        if (auto *button = qobject_cast<QPushButton *>(control.data())) {
            bool ok = false;
            const int option = button->property("useCaseOption").toInt(&ok);
            // A button without a numeric Option is never checked.
            button->setChecked(ok && option == current);
        } else if (auto *combo = qobject_cast<QComboBox *>(control.data())) {
            // The line list is read at most once per refresh, and only when a drop-down exists.
            if (!linesRead)
                lines = m_selections.UseCases(), linesRead = true;
            combo->clear();
            for (const auto &[id, name] : lines)
                combo->addItem(name, id);
            // A current line missing from the list gives index -1, which leaves the drop-down
            // without a current entry.
            combo->setCurrentIndex(combo->findData(current));
        } else if (auto *label = qobject_cast<QLabel *>(control.data())) {
            label->setText(m_selections.UseCaseText());
        }
    }
    for (const QPointer<QObject> &control : m_surfaceControls) {
        if (!control)
            continue;
        const QSignalBlocker blocker(control.data());
        // A box is ticked only for a non-zero surface equal to its own; a drop-down shows the
        // entry of the current surface, or none when it is not listed.
        if (auto *box = qobject_cast<QCheckBox *>(control.data()))
            box->setChecked(box->property("surface").toInt() == m_surface && m_surface != 0);
        else if (auto *combo = qobject_cast<QComboBox *>(control.data()))
            combo->setCurrentIndex(combo->findData(m_surface));
    }
}

void TSkinManager::ApplyContent(QObject *target, const TSkinNode &content, const QString &itemName)
{
    const QList<const TSkinNode *> entries = content.ChildrenNamed(QStringLiteral("Item"));
    // Tab sheets take controls moved onto them, menus take actions, and surface drop-downs take
    // entries; any other target ignores its content.
    if (auto *sheet = qobject_cast<QWidget *>(target); sheet && sheet->property("skinTabSheet").toBool()) {
        // A tab sheet's content: the named controls of the form move onto the sheet.
        QWidget *form = sheet->window();
        for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), kMaxContentEntries); ++i) {
            const QString name = m_skin.Resolve(entries[i]->Value(QStringLiteral("Name")));
            QWidget *control = name.isEmpty() ? nullptr : form->findChild<QWidget *>(name);
            // Refused: an unnamed or unknown control, the sheet itself, an ancestor of the sheet
            // (moving it would form a cycle), or a window.
            if (!control || control == sheet || control->isAncestorOf(sheet) || control->isWindow()) {
                m_refused.append(itemName + QStringLiteral(": no control ") + name + QStringLiteral(" for the sheet"));
                continue;
            }
            // addWidget reparents the control onto the sheet.
            sheet->layout()->addWidget(control);
            control->show();
        }
        return;
    }
    // Longer lists are cut to the first kMaxContentEntries; only the tab-sheet branch above cuts
    // without a refusal.
    if (entries.size() > kMaxContentEntries)
        m_refused.append(itemName + QStringLiteral(": only the first %1 entries of its content").arg(kMaxContentEntries));
    if (auto *menu = qobject_cast<QMenu *>(target)) {
        for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), kMaxContentEntries); ++i) {
            const TSkinNode &entry = *entries[i];
            const QString name = m_skin.Resolve(entry.Value(QStringLiteral("Name")));
            // An action with the entry's name is reused; an unnamed entry always gets a new
            // action.
            QAction *action = name.isEmpty() ? nullptr : menu->findChild<QAction *>(name);
            if (!action) {
                action = new QAction(menu);
                action->setObjectName(name);
                menu->addAction(action);
                m_created.append(action);
            }
            // The caption passes through skin resolution and then language resolution.
            if (entry.Has(QStringLiteral("Caption")))
                action->setText(Languages().Resolve(m_skin.Resolve(entry.Value(QStringLiteral("Caption")))));
            if (const TSkinNode *bound = entry.Child(QStringLiteral("Action")))
                BindAction(action, *bound, itemName + QLatin1Char('/') + name);
        }
    } else if (auto *combo = qobject_cast<QComboBox *>(target); combo && m_surfaceControls.contains(combo)) {
        // Signals are blocked while the entries are rebuilt from scratch.
        const QSignalBlocker blocker(combo);
        combo->clear();
        for (qsizetype i = 0; i < std::min<qsizetype>(entries.size(), kMaxContentEntries); ++i) {
            bool ok = false;
            const int surface = m_skin.ResolveInt(entries[i]->Value(QStringLiteral("Surface")), &ok);
            if (!ok || surface < 0 || surface > 15) {
                // Entry numbers in this refusal count from 1.
                m_refused.append(itemName + QStringLiteral(": no surface 0..15 in entry %1").arg(i + 1));
                continue;
            }
            combo->addItem(Languages().Resolve(m_skin.Resolve(entries[i]->Value(QStringLiteral("Caption")))), surface);
        }
    }
}

void TSkinManager::ApplyListProperties(QWidget *widget, const TSkinNode &item)
{
    // The same rule as TSkinPropertyTarget::Number: the path must be present and its value
    // numeric.
    auto number = [&](const QString &path, int &out) {
        bool ok = false;
        out = m_skin.ResolveInt(item.Value(path), &ok);
        return item.Has(path) && ok;
    };
    // Applied only when the font element exists; the colour pointer may be null to skip the
    // colour.
    auto font = [&](const QString &path, QFont &target, QColor *color) {
        if (!item.Has(path))
            return;
        int n = 0;
        if (item.Has(path + QStringLiteral("/Name")))
            target.setFamily(m_skin.Resolve(item.Value(path + QStringLiteral("/Name"))));
        if (number(path + QStringLiteral("/Size"), n) && n > 0 && n < 200)
            target.setPointSize(n);
        if (item.Has(path + QStringLiteral("/Bold")))
            target.setBold(m_skin.Resolve(item.Value(path + QStringLiteral("/Bold"))) == QLatin1String("1"));
        if (item.Has(path + QStringLiteral("/Italic")))
            target.setItalic(m_skin.Resolve(item.Value(path + QStringLiteral("/Italic"))) == QLatin1String("1"));
        if (color && number(path + QStringLiteral("/Color"), n))
            *color = SkinColor(n);
    };
    // Percent columns: "Cols" (or "Report/Cols" of the order list) with "Count" and, per column,
    // an element with "Number" (from 0) and "Percent".
    auto columns = [&](const QString &path, QAbstractItemView *view, QHeaderView *header) {
        // For "Report/Cols" the child "Report" is taken first and then its "Cols"; a path without
        // a slash names a direct child.
        const TSkinNode *cols = item.Child(path.section(QLatin1Char('/'), 0, 0));
        if (cols && path.contains(QLatin1Char('/')))
            cols = cols->Child(path.section(QLatin1Char('/'), 1));
        if (!cols)
            return;
        bool ok = false;
        // A missing or non-numeric "Count" means all header columns.
        int count = m_skin.ResolveInt(cols->Value(QStringLiteral("Count")), &ok);
        if (!ok)
            count = header->count();
        QList<QPair<int, int>> percents;
        for (const auto &child : cols->Children) {
            // Entries beyond the smaller of Count and the header's column count are skipped
            // without a refusal.
            if (!child->Has(QStringLiteral("Number")) || percents.size() >= std::min(count, header->count()))
                continue;
            bool numberOk = false, percentOk = false;
            const int column = m_skin.ResolveInt(child->Value(QStringLiteral("Number")), &numberOk);
            const int percent = m_skin.ResolveInt(child->Value(QStringLiteral("Percent")), &percentOk);
            // Example: with 5 columns, Number 2 and Percent 30 is accepted, while Percent 0 or 120
            // is refused.
            if (numberOk && percentOk && column >= 0 && column < header->count() && percent > 0 && percent <= 100)
                percents.append({column, percent});
            else
                m_refused.append(item.Value(QStringLiteral("Name")) + QStringLiteral(": column layout entry refused"));
        }
        // The old layout object is removed before the new one is built, even when no entry is
        // valid; the columns then keep their current widths.
        delete view->findChild<QObject *>(QStringLiteral("SkinColumnLayout"), Qt::FindDirectChildrenOnly);
        if (percents.isEmpty())
            return;
        // The price grid is resized once from its current viewport width and then records the
        // resulting fractions itself, so it gets no TSkinColumnLayout.
        if (auto *priceGrid = qobject_cast<TPriceGridWidget *>(view)) {
            // The price grid keeps its columns' shares itself (with room for the header texts).
            const int total = priceGrid->viewport()->width();
            for (const auto &[column, percent] : percents)
                header->resizeSection(column, int(std::lround(total * percent / 100.0)));
            priceGrid->RememberColumnFractions();
            return;
        }
        // The new layout object is owned by the view and applies itself at once.
        new TSkinColumnLayout(view, header, percents);
    };
    int n = 0;
    if (auto *list = qobject_cast<TOrderListView *>(widget)) {
        TOrderCellStyle &style = list->Style();
        if (number(QStringLiteral("Report/BGColor"), n))
            style.ReportBackground = SkinColor(n);
        if (number(QStringLiteral("Report/Header/Color"), n))
            style.HeaderColor = SkinColor(n);
        font(QStringLiteral("Report/Header/Font"), style.HeaderFont, &style.HeaderTextColor);
        if (number(QStringLiteral("Report/Body/Color"), n))
            style.BodyColor = SkinColor(n);
        if (number(QStringLiteral("Report/Body/SelectedColor"), n))
            style.SelectedBodyColor = SkinColor(n);
        font(QStringLiteral("Report/Body/Font"), style.BodyFont, &style.BodyTextColor);
        font(QStringLiteral("Report/Body/SelectedFont"), style.SelectedBodyFont, &style.SelectedBodyTextColor);
        if (number(QStringLiteral("Icons/Color"), n))
            style.ButtonFace = SkinColor(n);
        if (number(QStringLiteral("Icons/SelectedColor"), n))
            style.ActiveCaption = SkinColor(n);
        font(QStringLiteral("Icons/Font"), style.IconFont, nullptr);
        font(QStringLiteral("Icons/SelectedFont"), style.SelectedIconFont, nullptr);
        columns(QStringLiteral("Report/Cols"), list, list->Header());
        if (list->Header())
            list->Header()->viewport()->update();
        list->viewport()->update();
    } else if (auto *grid = qobject_cast<QTableView *>(widget)) {
        // Only "1" shows the grid lines; any other value hides them.
        if (item.Has(QStringLiteral("Options/ShowGrid")))
            grid->setShowGrid(m_skin.Resolve(item.Value(QStringLiteral("Options/ShowGrid"))) == QLatin1String("1"));
        // Row heights from 1 to 499 pixels are accepted.
        if (number(QStringLiteral("DefaultRowHeight"), n) && n > 0 && n < 500)
            grid->verticalHeader()->setDefaultSectionSize(n);
        if (number(QStringLiteral("ColWidth"), n) && n > 0)
            grid->horizontalHeader()->setDefaultSectionSize(n);
        columns(QStringLiteral("Cols"), grid, grid->horizontalHeader());
    }
}

void TSkinManager::ApplyProperties(QWidget *form, QObject *target, const TSkinNode &item)
{
    auto *widget = qobject_cast<QWidget *>(target);
    auto *action = qobject_cast<QAction *>(target);
    const QString itemName = item.Value(QStringLiteral("Name"));
    auto value = [&](const QString &path) { return m_skin.Resolve(item.Value(path)); };
    auto number = [&](const QString &path, int &out) {
        bool ok = false;
        out = m_skin.ResolveInt(item.Value(path), &ok);
        return item.Has(path) && ok;
    };
    int n = 0;
    // Any target, widget or action, keeps its "Tag" in the "tag" property.
    if (item.Has(QStringLiteral("Tag")))
        target->setProperty("tag", value(QStringLiteral("Tag")));
    // Neither the form nor a menu is moved. A named parent that is the widget itself or one of its
    // descendants is refused, which prevents a cycle. The widget is shown again because setParent
    // hides it.
    if (widget && item.Has(QStringLiteral("Parent")) && widget != form && !qobject_cast<QMenu *>(widget)) {
        if (QWidget *parent = form->findChild<QWidget *>(value(QStringLiteral("Parent")));
            parent && parent != widget && !parent->isAncestorOf(widget))
            widget->setParent(parent), widget->show();
    }
    // Texts.
    for (const QString &key : {QStringLiteral("Caption"), QStringLiteral("Text")}) {
        // "Caption" and "Text" are applied in that order, so "Text" wins when both are given; the
        // target kind decides which text property is set.
        if (!item.Has(key))
            continue;
        const QString text = value(key);
        if (action)
            action->setText(text);
        else if (auto *menu = qobject_cast<QMenu *>(widget))
            menu->setTitle(text);
        else if (widget == form)
            widget->setWindowTitle(text);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setText(text);
        else if (auto *label = qobject_cast<QLabel *>(widget))
            label->setText(text);
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            edit->setText(text);
        else if (auto *browser = qobject_cast<QTextBrowser *>(widget))
            browser->setPlainText(text);
        else if (auto *tabs = widget && widget->property("skinTabSheet").toBool() && widget->parentWidget()
                                  ? qobject_cast<QTabWidget *>(widget->parentWidget()->parentWidget())
                                  : nullptr)
            tabs->setTabText(tabs->indexOf(widget), text);
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && number(QStringLiteral("MaxLength"), n))
        edit->setMaxLength(n);
    // Colours and fonts.
    if (widget && number(QStringLiteral("Color"), n)) {
        // Window, Button and Base all take the colour, so containers, buttons and input fields are
        // covered. Auto-fill is needed for the Window colour to be painted.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, SkinColor(n));
        palette.setColor(QPalette::Button, SkinColor(n));
        palette.setColor(QPalette::Base, SkinColor(n));
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
    // The font starts from the widget's current font, so only the parts the skin gives change.
    if (widget && item.Has(QStringLiteral("Font"))) {
        QFont font = widget->font();
        if (item.Has(QStringLiteral("Font/Name")))
            font.setFamily(value(QStringLiteral("Font/Name")));
        if (number(QStringLiteral("Font/Size"), n) && n > 0 && n < 200)
            font.setPointSize(n);
        if (item.Has(QStringLiteral("Font/Bold")))
            font.setBold(value(QStringLiteral("Font/Bold")) == QLatin1String("1"));
        if (item.Has(QStringLiteral("Font/Italic")))
            font.setItalic(value(QStringLiteral("Font/Italic")) == QLatin1String("1"));
        widget->setFont(font);
        // The font colour goes to WindowText, ButtonText and Text, which labels, buttons and
        // inputs use respectively.
        if (number(QStringLiteral("Font/Color"), n)) {
            QPalette palette = widget->palette();
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
                palette.setColor(role, SkinColor(n));
            widget->setPalette(palette);
        }
    }
    // Pictures and pages from the resource lookup.
    if (item.Has(QStringLiteral("Src")) && widget) {
        const QString source = value(QStringLiteral("Src"));
        const QByteArray bytes = m_skin.Resource(source);
        // An empty resource is refused; an image that fails to load into a label is dropped
        // without a refusal.
        if (bytes.isEmpty()) {
            m_refused.append(itemName + QStringLiteral(": no resource ") + source);
        } else if (auto *browser = qobject_cast<QTextBrowser *>(widget)) {
            // A browser takes the bytes as UTF-8 HTML, and a label takes them as a picture; other
            // widgets ignore "Src".
            browser->setHtml(QString::fromUtf8(bytes));
        } else if (auto *label = qobject_cast<QLabel *>(widget)) {
            QPixmap picture;
            if (picture.loadFromData(bytes)) {
                label->setPixmap(picture);
                label->setScaledContents(value(QStringLiteral("Stretch")) == QLatin1String("1"));
            }
        }
    }
    // "Skin/Pic" sets a single icon here; the "Skin" entry of the property table later adds its
    // state pictures to it.
    if (auto *button = qobject_cast<QAbstractButton *>(widget); button && item.Has(QStringLiteral("Skin/Pic"))) {
        QPixmap picture;
        if (picture.loadFromData(m_skin.Resource(value(QStringLiteral("Skin/Pic")))))
            button->setIcon(QIcon(picture));
    }
    // Only check boxes bind to a hidden option through "Link/Option".
    if (auto *box = qobject_cast<QCheckBox *>(widget); box && number(QStringLiteral("Link/Option"), n))
        BindHiddenOption(box, n, itemName);
    // What a selection control stands for.
    if (number(QStringLiteral("Option"), n) && m_useCaseControls.contains(target))
        target->setProperty("useCaseOption", n);
    // A "Surface" that is not a number from 0 to 15 is refused, and the earlier property stays.
    if (m_surfaceControls.contains(target) && item.Has(QStringLiteral("Surface"))) {
        if (number(QStringLiteral("Surface"), n) && n >= 0 && n <= 15)
            target->setProperty("surface", n);
        else
            m_refused.append(itemName + QStringLiteral(": no surface 0..15"));
    }
    // Content comes before the list properties and the property table, so an applier sees a
    // drop-down's or menu's entries.
    if (const TSkinNode *content = item.Child(QStringLiteral("Content")))
        ApplyContent(target, *content, itemName);
    if (widget)
        ApplyListProperties(widget, item);
    if (widget) {
        const TSkinPropertyTarget property{widget, form, item, m_skin};
        // Entries run in table order, each only if the item names its path.
        for (const TSkinProperty &entry : kSkinProperties) {
            if (!item.Has(QString::fromLatin1(entry.Path)))
                continue;
            // An exception from one applier becomes a refusal and does not stop the remaining
            // properties.
            try {
                entry.Apply(property);
            } catch (const std::exception &e) {
                m_refused.append(itemName + QStringLiteral(": ") + QLatin1String(entry.Path) + QStringLiteral(": ") +
                                 QString::fromLocal8Bit(e.what()));
            }
        }
    }
    // Position and size.
    if (widget && widget != form && !qobject_cast<QMenu *>(widget)) {
        // Position and size come after every other property; a value not given keeps the current
        // geometry. The form and menus are not moved.
        QRect geometry = widget->geometry();
        if (number(QStringLiteral("Left"), n))
            geometry.moveLeft(n);
        if (number(QStringLiteral("Top"), n))
            geometry.moveTop(n);
        if (number(QStringLiteral("Width"), n) && n >= 0)
            geometry.setWidth(n);
        if (number(QStringLiteral("Height"), n) && n >= 0)
            geometry.setHeight(n);
        widget->setGeometry(geometry);
        // Inside a layout, setGeometry is overridden by the layout, so a fixed height is what
        // keeps the skin's height there.
        if (number(QStringLiteral("Height"), n) && n >= 0 && widget->parentWidget() && widget->parentWidget()->layout())
            widget->setFixedHeight(n);
    }
    if (item.Has(QStringLiteral("Visible"))) {
        // Anything but "0" counts as visible, unlike Flag, which needs "1".
        const bool visible = value(QStringLiteral("Visible")) != QLatin1String("0");
        if (action)
            action->setVisible(visible);
        else if (auto *menu = qobject_cast<QMenu *>(widget))
            menu->menuAction()->setVisible(visible);
        else if (widget)
            widget->setVisible(visible);
    }
    if (item.Has(QStringLiteral("Hint"))) {
        if (action)
            action->setToolTip(value(QStringLiteral("Hint")));
        else if (widget)
            widget->setToolTip(value(QStringLiteral("Hint")));
    }
    // raise puts the widget above its siblings.
    if (widget && item.Has(QStringLiteral("BringToFront")) && value(QStringLiteral("BringToFront")) == QLatin1String("1"))
        widget->raise();
    if (widget)
        ApplyFormSettings(form, widget, item);
    // The action is bound last, so a clickable label wraps its final text.
    if (const TSkinNode *node = item.Child(QStringLiteral("Action")))
        BindAction(target, *node, itemName);
}

void TSkinManager::ApplyFormSettings(QWidget *form, QWidget *widget, const TSkinNode &item)
{
    const QString itemName = item.Value(QStringLiteral("Name"));
    // "Required" ("1") with an optional "Hint" (text) or "Hint/Tag" (language text).
    if (const TSkinNode *required = item.Child(QStringLiteral("Required"))) {
        TSkinRequired info;
        const QString flag = m_skin.Resolve(required->Text.trimmed());
        // Required when the text is "1", or when the element has no text but has children. A bare
        // "Hint" child therefore makes the field required.
        info.Required = flag == QLatin1String("1") || (flag.isEmpty() && !required->Children.isEmpty());
        bool ok = false;
        // A positive "Hint/Tag" takes that language text; otherwise the text of the "Hint" element
        // is used.
        const int tag = m_skin.ResolveInt(required->Value(QStringLiteral("Hint/Tag")), &ok);
        if (ok && tag > 0)
            info.Hint = Languages().Text(tag);
        else if (const TSkinNode *hint = required->Child(QStringLiteral("Hint")))
            info.Hint = Languages().Resolve(m_skin.Resolve(hint->Text.trimmed()));
        // Keyed by "form/control", so applying the skin again overwrites the earlier entry.
        m_required.insert(form->objectName() + QLatin1Char('/') + itemName, info);
        if (info.Required && !info.Hint.isEmpty())
            widget->setToolTip(info.Hint);
    }
    // "Constraint" of a check box: "Connect" names the control that must not be empty while the box
    // is ticked, "NotEmpty/Tag" the message.
    if (auto *box = qobject_cast<QCheckBox *>(widget);
        box && item.Has(QStringLiteral("Constraint/Connect"))) {
        // Entries for this box, and entries whose box is gone, are dropped first, so each box
        // keeps one constraint.
        m_constraints.removeIf([box](const TConstraint &c) { return !c.Box || c.Box == box; });
        bool ok = false;
        const int tag = m_skin.ResolveInt(item.Value(QStringLiteral("Constraint/NotEmpty/Tag")), &ok);
        // The message stays empty without a positive tag; ViolatedConstraint then uses the box's
        // text.
        m_constraints.append({box, m_skin.Resolve(item.Value(QStringLiteral("Constraint/Connect"))),
                              ok && tag > 0 ? Languages().Text(tag) : QString()});
    }
    // "Default" of a wizard page's check box: the state stored under the page's key when the
    // customer has none yet (the page reads its remembered values afterwards).
    const QString pageKey = form->property("pageKey").toString();
    if (auto *box = qobject_cast<QCheckBox *>(widget);
        box && item.Has(QStringLiteral("Default")) && !pageKey.isEmpty()) {
        const bool ticked = m_skin.Resolve(item.Value(QStringLiteral("Default"))) == QLatin1String("1");
        // Only written when the registry has no value yet. An existing value is left alone, and
        // the box is not changed here.
        if (!Registry().ValueExists(pageKey, itemName)) {
            Registry().WriteBool(pageKey, itemName, ticked);
            box->setChecked(ticked);
        }
    }
}

QString TSkinManager::ExpandUrl(const QString &url) const
{
    QString text = url;
    // Each placeholder goes with the one character after it (the folder ends with its separator).
    for (const auto &[placeholder, folder] :
         {qMakePair(QStringLiteral("$INSTALLDIR"), m_installFolder), qMakePair(QStringLiteral("$ADDITIONALFILES"), m_additionalFiles)}) {
        // Only the first occurrence of each placeholder is replaced, in any letter case, together
        // with the character after it. Example: "$INSTALLDIR\help.htm" with the folder "/app/"
        // gives "/app/help.htm". The min covers a placeholder at the very end of the text.
        const qsizetype at = text.indexOf(placeholder, 0, Qt::CaseInsensitive);
        if (at >= 0)
            text.replace(at, std::min<qsizetype>(placeholder.size() + 1, text.size() - at), folder);
    }
    // Every "$AMP" becomes "&".
    text.replace(QStringLiteral("$AMP"), QStringLiteral("&"), Qt::CaseInsensitive);
    // Skin resolution runs after the placeholders are expanded.
    return m_skin.Resolve(text);
}

bool TSkinManager::BindAction(QObject *target, const TSkinNode &action, const QString &itemName)
{
    const int type = m_skin.ResolveInt(action.Value(QStringLiteral("Type")));
    std::function<void()> run;
    // Only types 1 (an address) and 2 (a registered procedure) are bound; anything else is
    // refused.
    if (type == 1) {
        const QString url = ExpandUrl(action.Value(QStringLiteral("URL")));
        // The expanded address must be accepted by IsOpenableAddress or be an absolute file path;
        // otherwise it is refused and nothing is bound.
        if (!IsOpenableAddress(url) && !QFileInfo(url).isAbsolute()) {
            m_refused.append(itemName + QStringLiteral(": address refused: ") + url);
            return false;
        }
        run = [this, url] { m_opener(url); };
    } else if (type == 2) {
        const int id = m_skin.ResolveInt(action.Value(QStringLiteral("Procedure/Id")));
        // The procedure must be registered before the skin is applied. At run time it is looked up
        // again, so a replaced procedure is the one that runs, and an empty one does nothing.
        if (!m_procedures.contains(id)) {
            m_refused.append(itemName + QStringLiteral(": unknown procedure ") + QString::number(id));
            return false;
        }
        run = [this, id] {
            if (auto procedure = m_procedures.value(id))
                procedure();
        };

    } else {
        m_refused.append(itemName + QStringLiteral(": unknown action type"));
        return false;
    }
    // The controls that run a procedure follow the order's state (UpdateActions).
    m_procedureControls.removeIf([target](const QPair<QPointer<QObject>, int> &entry) {
        return !entry.first || entry.first == target;
    });
    // The earlier entry for this target and entries for destroyed controls are removed first, so a
    // control tracks at most one procedure. Only buttons, actions and labels that run a procedure
    // are tracked; address actions are not.
    if (type == 2 && (qobject_cast<QAbstractButton *>(target) || qobject_cast<QAction *>(target) ||
                      qobject_cast<QLabel *>(target)))
        m_procedureControls.append({target, m_skin.ResolveInt(action.Value(QStringLiteral("Procedure/Id")))});
    if (auto *button = qobject_cast<QAbstractButton *>(target)) {
        // Every earlier clicked connection of the button is removed, so applying the skin again
        // does not make one click run twice.
        QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
        QObject::connect(button, &QAbstractButton::clicked, button, [run] { run(); });
    } else if (auto *menuAction = qobject_cast<QAction *>(target)) {
        QObject::disconnect(menuAction, &QAction::triggered, nullptr, nullptr);
        QObject::connect(menuAction, &QAction::triggered, menuAction, [run] { run(); });
    } else if (auto *label = qobject_cast<QLabel *>(target)) {
        // A clickable label: a link of its own text.
        label->setTextFormat(Qt::RichText);
        // The label's current text is escaped and wrapped in a link whose activation runs the
        // action.
        label->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(label->text().toHtmlEscaped()));
        QObject::connect(label, &QLabel::linkActivated, label, [run] { run(); });
    } else {
        // Any other kind of target is refused, and nothing is bound.
        m_refused.append(itemName + QStringLiteral(": no action on this control"));
        return false;
    }
    return true;
}

void TSkinManager::SetHiddenOptions(THiddenOptionList *options)
{
    m_hiddenOptions = options;
}

void TSkinManager::BindHiddenOption(QObject *control, int number, const QString &itemName)
{
    // The number is stored on the control before any check, and the click handler reads it from
    // there.
    control->setProperty("hiddenOption", number);
    if (!m_hiddenOptions)
        return; // a form of a program without hidden options: the number is only noted
    THiddenOption *option = m_hiddenOptions->HiddenOption(number);
    if (!option) {
        m_refused.append(itemName + QStringLiteral(": no hidden option %1").arg(number));
        return;
    }
    // The control is bound on every application, even when the connection below already exists.
    m_hiddenOptions->BindControl(option, control);
    // Bound once; a later application (language switch, update) may name another option.
    if (control->property("hiddenOptionBound").toBool())
        return;
    control->setProperty("hiddenOptionBound", true);
    if (auto *box = qobject_cast<QAbstractButton *>(control)) {
        // A click looks up the option from the current property, so a later application naming
        // another number redirects clicks without a second connection.
        QObject::connect(box, &QAbstractButton::clicked, box, [this, box](bool checked) {
            if (!m_hiddenOptions)
                return;
            THiddenOption *bound = m_hiddenOptions->HiddenOption(box->property("hiddenOption").toInt());
            m_hiddenOptions->SetOptionState(bound, checked);
        });
    }
}

void TSkinManager::UpdateActions(TSkinView view, int selected, int count)
{
    // The procedure ids whose controls depend on the order list's lines or selection, or on the
    // pool's content or selection; the ids themselves come from the skin's "Procedure/Id".
    static const QList<int> needLines{7, 16, 50}, needSelection{12, 14, 15};
    static const QList<int> needPoolSelection{32, 33}, needPool{34};
    // Entries for destroyed controls are dropped first.
    m_procedureControls.removeIf([](const QPair<QPointer<QObject>, int> &entry) { return !entry.first; });
    for (const auto &[control, id] : std::as_const(m_procedureControls)) {
        std::optional<bool> enabled;
        // Ids without a rule for this view keep their state. Example: on the order list, id 12
        // with selected 0 disables its control.
        if (view == TSkinView::OrderList && needLines.contains(id))
            enabled = count > 0;
        else if (view == TSkinView::OrderList && needSelection.contains(id))
            enabled = selected > 0;
        else if (view == TSkinView::Pool && needPoolSelection.contains(id))
            enabled = count > 0 && selected > 0;
        else if (view == TSkinView::Pool && needPool.contains(id))
            enabled = count > 0;
        // Set through the "enabled" property, which buttons, actions and labels all have.
        if (enabled)
            control->setProperty("enabled", *enabled);
    }
}

QString TSkinManager::ViolatedConstraint(const QWidget *form) const
{
    for (const TConstraint &c : m_constraints) {
        auto *box = qobject_cast<QCheckBox *>(c.Box.data());
        // Unticked boxes are skipped, and so are boxes in another window when a form is given; a
        // null form checks every constraint.
        if (!box || !box->isChecked() || (form && box->window() != form))
            continue;
        // The connected control is looked up by name in the box's own window.
        const QWidget *connected = box->window()->findChild<QWidget *>(c.Connect);
        QString text;
        if (auto *edit = qobject_cast<const QLineEdit *>(connected))
            text = edit->text();
        else if (auto *combo = qobject_cast<const QComboBox *>(connected))
            text = combo->currentText();
        else if (connected)
            text = connected->property("text").toString();
        // A connected control that is missing is never a violation. The first violation found is
        // returned; an empty string means none.
        if (connected && text.trimmed().isEmpty())
            return c.Message.isEmpty() ? box->text() : c.Message;
    }
    return QString();
}

QList<QObject *> TSkinManager::MinOrderValueLabels() const
{
    QList<QObject *> labels;
    for (const QPointer<QObject> &label : m_minOrderValueLabels)
        if (label)
            labels.append(label.data());
    return labels;
}

int TSkinManager::ApplyAddressLayout(QWidget *page, int layoutType)
{
    // A page without a dialog node, or with no "AddressField", gets nothing.
    const TSkinNode *dialog = page ? m_skin.Dialog(page->objectName()) : nullptr;
    if (!dialog)
        return 0;
    const QList<const TSkinNode *> layouts = dialog->ChildrenNamed(QStringLiteral("AddressField"));
    if (layouts.isEmpty())
        return 0;
    // The layout whose "Type" matches is used; when none matches, the first one is used.
    const TSkinNode *chosen = layouts.first();
    for (const TSkinNode *layout : layouts) {
        bool ok = false;
        if (m_skin.ResolveInt(layout->Value(QStringLiteral("Type")), &ok) == layoutType && ok) {
            chosen = layout;
            break;
        }
    }
    // Refusals from this call alone are logged; unlike ApplyToForm, no tab order is applied.
    m_refused.clear();
    int applied = 0;
    for (const TSkinNode *item : chosen->ChildrenNamed(QStringLiteral("Item")))
        if (ApplyItem(page, *item))
            ++applied;
    for (const QString &refusal : m_refused)
        LogFile().LogError(kUnit, QStringLiteral("ApplyAddressLayout"), refusal);
    return applied;
}

TSkinRequired TSkinManager::RequiredInfo(const QWidget *form, const QString &controlName) const
{
    // An unknown control, or a null form, gives a default TSkinRequired.
    return form ? m_required.value(form->objectName() + QLatin1Char('/') + controlName) : TSkinRequired();
}

QStringList TSkinManager::RequiredFields(const QWidget *form) const
{
    QStringList names;
    if (!form)
        return names;
    const QString prefix = form->objectName() + QLatin1Char('/');
    // Only entries under this form's prefix that are marked required are listed.
    for (auto it = m_required.cbegin(); it != m_required.cend(); ++it)
        if (it.key().startsWith(prefix) && it.value().Required)
            names.append(it.key().mid(prefix.size()));
    return names;
}

QString TSkinManager::OrderFields() const
{
    QString xml;
    // Fields appear in creation order; destroyed ones are skipped.
    for (const QPointer<QWidget> &widget : m_orderFields) {
        if (!widget)
            continue;
        // A line edit gives its text, a check box "1" or "0", a drop-down its current text, and a
        // date edit dd.MM.yyyy.
        QString value;
        if (auto *edit = qobject_cast<QLineEdit *>(widget.data()))
            value = edit->text();
        else if (auto *box = qobject_cast<QCheckBox *>(widget.data()))
            value = box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (auto *combo = qobject_cast<QComboBox *>(widget.data()))
            value = combo->currentText();
        else if (auto *date = qobject_cast<QDateEdit *>(widget.data()))
            value = date->date().toString(QStringLiteral("dd.MM.yyyy"));
        const QString name = widget->objectName();
        // The name becomes an element name: only plain names travel.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        // The element name must match the pattern, so "Phone2" travels while "2nd" or "e-mail" is
        // skipped.
        if (!plain.match(name).hasMatch())
            continue;
        // The value is escaped; the elements are concatenated without a root element.
        xml +=  QStringLiteral("<%1>%2</%1>").arg(name, value.toHtmlEscaped());
    }
    return xml;
}

namespace {

// Gives each dialog the skin when it is first shown.
class TSkinDialogFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter is installed on the application, so it sees every Show event. Only dialogs
        // with an object name are skinned, and each only once.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && !dialog->objectName().isEmpty())
                ApplySkinOnce(dialog);
        }
        return false;
    }
};

} // namespace

bool ApplySkinOnce(QWidget *form)
{
    // The form is marked before the skin is applied, so later shows never apply it again, even
    // when the skin has no node for it.
    if (!form || form->property("skinApplied").toBool())
        return false;
    form->setProperty("skinApplied", true);
    // The count from ApplyToForm is ignored; true only means this was the first application.
    SkinManager().ApplyToForm(form);
    return true;
}

void ApplySkinToDialogs()
{
    // The static QPointer makes this a one-time installation per application; it goes null if the
    // filter is destroyed with the application, so a new application can install it again.
    static QPointer<TSkinDialogFilter> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new TSkinDialogFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

namespace {
std::unique_ptr<TSkinManager> &Instance()
{
    // A function-local static, empty until SkinManager() first fills it.
    static std::unique_ptr<TSkinManager> instance;
    return instance;
}
} // namespace

TSkinManager &SkinManager()
{
    if (!Instance()) {
        // The skin is read from the install folder's "scin/" subfolder, and its files from the
        // data folder's "files" subfolder. The same folders are given to SetFolders for the
        // placeholders in addresses.
        Instance() = std::make_unique<TSkinManager>(Paths().InstallFolder() + QStringLiteral("scin/"),
                                                    Paths().DataSubfolderPath(QStringLiteral("files")));
        Instance()->SetFolders(Paths().InstallFolder(), Paths().DataSubfolderPath(QStringLiteral("files")));
    }
    return *Instance();
}

void ResetSkinManager()
{
    // Destroys the manager; the next SkinManager() call builds a new one from the current Paths().
    Instance().reset();
}
