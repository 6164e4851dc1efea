/*
 * Draws a frame widget over a preview and turns left-button gestures into moves or corner resizes
 * in the parent's coordinates. A press picks the gesture and records the pointer and geometry in
 * m_pressParent and m_pressGeometry, plus the fixed opposite corner in m_anchor. Later move events
 * apply that gesture, and the release clears it and emits FrameChanged once. TStretchHandleEx
 * overrides ResizeToward to keep width / height within its bounds and show a print-size tooltip,
 * and it overrides ResizeFinished to hide it.
 */
#include "ui/UStretchHandle.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {
constexpr int CornerSize = 10;
}

TStretchHandleSimple::TStretchHandleSimple(QWidget *parent) : QWidget(parent)
{
    // Only the outlines are painted, so the picture stays visible through the frame. Mouse
    // tracking delivers moves without a pressed button; they do nothing while no gesture is set.
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setCursor(Qt::SizeAllCursor);
}

void TStretchHandleSimple::SetFocused(bool on)
{
    m_focused = on;
    update();
}

void TStretchHandleSimple::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The 1-pixel pen would draw on the right and bottom edge, so the rectangle is shrunk by one:
    // at 100 × 50 r is (0,0)–(99,49).
    const QRect r = rect().adjusted(0, 0, -1, -1);
    painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
    painter.drawRect(r);
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.drawRect(r.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(r.adjusted(2, 2, -2, -2));
    if (m_sizable) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        // Each 7 × 7 handle is centred on a corner and cut to r so it never spills out of the
        // widget.
        for (const QPoint &corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            painter.drawRect(QRect(corner - QPoint(3, 3), QSize(7, 7)).intersected(r));
    }
    if (m_focused) {
        painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(4, 4, -4, -4));
    }
}

void TStretchHandleSimple::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    // The press is kept in parent coordinates because the widget itself moves during the drag,
    // which would shift local positions.
    m_pressParent = mapToParent(p);
    m_pressGeometry = geometry();
    m_gesture = TGesture::None;
    const QRect r = rect();
    // The corner zones are 10 pixels deep: at a width of 100, x < 10 counts as left and x >= 90 as
    // right.
    const bool left = p.x() < CornerSize, right = p.x() >= r.width() - CornerSize;
    const bool top = p.y() < CornerSize, bottom = p.y() >= r.height() - CornerSize;
    if (m_sizable && (left || right) && (top || bottom)) {
        m_gesture = TGesture::Resize;
        // The anchor is the corner opposite the press. QRect::right() is left + width − 1, hence
        // the +1: at x 20 and width 100 the anchor x is 120.
        m_anchor = QPoint(left ? m_pressGeometry.right() + 1 : m_pressGeometry.left(),
                          top ? m_pressGeometry.bottom() + 1 : m_pressGeometry.top());
    } else if (m_imgDrag) {
        m_gesture = TGesture::Move;
    }
    // A press outside the corners with ImgDrag off starts no gesture but still focuses the frame.
    SetFocused(true);
}

void TStretchHandleSimple::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pointer = mapToParent(event->position().toPoint());
    if (m_gesture == TGesture::Move)
        move(m_pressGeometry.topLeft() + (pointer - m_pressParent));
    else if (m_gesture == TGesture::Resize)
        ResizeToward(m_anchor, pointer);
}

void TStretchHandleSimple::mouseReleaseEvent(QMouseEvent *event)
{
    // A release that started no gesture emits nothing.
    if (event->button() != Qt::LeftButton || m_gesture == TGesture::None)
        return;
    const TGesture gesture = m_gesture;
    m_gesture = TGesture::None;
    if (gesture == TGesture::Resize)
        ResizeFinished();
    Q_EMIT FrameChanged();
}

void TStretchHandleSimple::DragBy(const QPoint &delta)
{
    move(pos() + delta);
    Q_EMIT FrameChanged();
}

void TStretchHandleSimple::ResizeToward(const QPoint &anchor, const QPoint &pointer)
{
    // normalized() lets the pointer cross the anchor: the frame flips instead of getting a
    // negative size.
    setGeometry(QRect(anchor, pointer).normalized());
}

TStretchHandleEx::TStretchHandleEx(QWidget *parent) : TStretchHandleSimple(parent) {}

void TStretchHandleEx::SetStretchRatio(double ratio)
{
    // Zero, negative and NaN ratios all become 1.
    if (!(ratio > 0))
        ratio = 1;
    m_ratio = m_min = m_max = ratio;
    // Fixing the ratio clears the format width, so SizeHint stays empty until it is set again.
    m_formatWidth = 0;
}

void TStretchHandleEx::SetStretchRatioBounds(double minimum, double maximum)
{
    // The call is ignored if either bound is not positive or is NaN. Bounds given in the wrong
    // order are swapped.
    if (!(minimum > 0) || !(maximum > 0))
        return;
    m_min = std::min(minimum, maximum);
    m_max = std::max(minimum, maximum);
    m_ratio = std::clamp(m_ratio, m_min, m_max);
}

void TStretchHandleEx::SetUnits(const QString &units, double factor)
{
    m_units = units;
    // A zero factor would print only zeros, so it counts as 1.
    m_unitFactor = factor == 0 ? 1 : factor;
}

QString TStretchHandleEx::SizeHint() const
{
    if (m_formatWidth <= 0 || height() <= 0)
        return {};
    const double ratio = double(width()) / height();
    // The print width is the short side; the other side follows the frame's ratio.
    const double other = ratio >= 1 ? m_formatWidth * ratio : m_formatWidth / ratio;
    const auto number = [this](double value) {
        // The value is scaled by the unit factor and rounded to one decimal: 12.34 shows as 12.3.
        return QString::asprintf("%2.1f %s", std::round(value * m_unitFactor * 10) / 10,
                                 m_units.toLocal8Bit().constData());
    };
    return QString::asprintf("%s x %s", number(m_formatWidth).toLocal8Bit().constData(),
                             number(other).toLocal8Bit().constData());
}

void TStretchHandleEx::ResizeToward(const QPoint &anchor, const QPoint &pointer)
{
    // Each side is at least 8 pixels, which keeps h from being zero in the ratio below.
    int w = std::max(8, std::abs(pointer.x() - anchor.x()));
    int h = std::max(8, std::abs(pointer.y() - anchor.y()));
    // With bounds 1..2, a drag from (0,0) to (300,100) gives 3, clamped to 2, and w becomes 200. A
    // drag to (100,300) gives 0.33, clamped to 1, and h becomes 100.
    const double ratio = std::clamp(double(w) / h, m_min, m_max);
    // The side the pointer moved more decides; the other one follows the ratio.
    if (double(w) / h > ratio)
        w = int(std::lround(h * ratio));
    else
        h = int(std::lround(w / ratio));
    m_ratio = double(w) / h;
    // The frame grows from the anchor toward the pointer's side: a pointer left of the anchor
    // places the frame at anchor − w.
    const int left = pointer.x() < anchor.x() ? anchor.x() - w : anchor.x();
    const int top = pointer.y() < anchor.y() ? anchor.y() - h : anchor.y();
    setGeometry(left, top, w, h);
    const QString hint = SizeHint();
    if (!hint.isEmpty() && isVisible())
        QToolTip::showText(mapToGlobal(pointer - pos()) + QPoint(12, 12), hint, this);
}

void TStretchHandleEx::ResizeFinished()
{
    QToolTip::hideText();
}

void TStretchHandleEx::DragCornerTo(const QPoint &pointer)
{
    // This acts as a full corner gesture with the top-left corner fixed. The tooltip is hidden and
    // the signal fires at once, because no release follows.
    ResizeToward(geometry().topLeft(), pointer);
    ResizeFinished();
    Q_EMIT FrameChanged();
}
