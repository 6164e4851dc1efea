#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// A frame drawn over a picture preview that the customer moves with the mouse: a white
// solid outline inside its bounds, a white and a black dotted outline inside that, and a
// focus rectangle while focused. Its geometry is the frame in the parent's coordinates.
class TStretchHandleSimple : public QWidget
{
    Q_OBJECT

public:
    explicit TStretchHandleSimple(QWidget *parent = nullptr);

    bool Sizable() const { return m_sizable; }
    void SetSizable(bool on) { m_sizable = on; }
    // The frame is placed on a picture (drawn over it).
    bool Attached() const { return m_attached; }
    void SetAttached(bool on) { m_attached = on; }
    // Dragging inside the frame moves it.
    bool ImgDrag() const { return m_imgDrag; }
    void SetImgDrag(bool on) { m_imgDrag = on; }
    bool Focused() const { return m_focused; }
    void SetFocused(bool on);

    // Moves the frame by the customer's gesture, as a drag would (tests and keyboard).
    void DragBy(const QPoint &delta);

Q_SIGNALS:
    // The customer moved or resized the frame (emitted when the gesture ends).
    void FrameChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // A corner drag: the opposite corner stays, the pointer is in parent coordinates.
    virtual void ResizeToward(const QPoint &anchor, const QPoint &pointer);
    virtual void ResizeFinished() {}

    enum class TGesture
    {
        None,
        Move,
        Resize
    };
    TGesture m_gesture = TGesture::None;
    QPoint m_pressParent;
    QRect m_pressGeometry;
    QPoint m_anchor;

private:
    bool m_sizable = true;
    bool m_attached = true;
    bool m_imgDrag = true;
    bool m_focused = false;
};

// The crop frame of the editing dialog: its width / height stays between StretchRatioMin
// and StretchRatioMax while it is resized (fixed when they are equal); while a corner is
// dragged a hint shows the print size from FormatWidth.
class TStretchHandleEx : public TStretchHandleSimple
{
    Q_OBJECT

public:
    explicit TStretchHandleEx(QWidget *parent = nullptr);

    double StretchRatio() const { return m_ratio; }
    // Fixes the ratio: both bounds become it and FormatWidth is cleared.
    void SetStretchRatio(double ratio);
    double StretchRatioMin() const { return m_min; }
    double StretchRatioMax() const { return m_max; }
    void SetStretchRatioBounds(double minimum, double maximum);
    double FormatWidth() const { return m_formatWidth; }
    void SetFormatWidth(double width) { m_formatWidth = width; }
    // The hint's number format: value × factor, one decimal, and the unit text.
    void SetUnits(const QString &units, double factor);
    // "%s x %s" of the current frame, empty without FormatWidth.
    QString SizeHint() const;

    // Resizes by dragging the bottom-right corner to pointer (parent coordinates).
    void DragCornerTo(const QPoint &pointer);

protected:
    void ResizeToward(const QPoint &anchor, const QPoint &pointer) override;
    void ResizeFinished() override;

private:
    double m_ratio = 1;
    double m_min = 1;
    double m_max = 1;
    double m_formatWidth = 0;
    QString m_units = QStringLiteral("cm");
    double m_unitFactor = 1;
};
