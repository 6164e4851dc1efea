#pragma once

#include "images/UImageEditor.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>

#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

// Shows the view rectangle of the editor's preview. In red-eye mode the customer draws the circle:
// press at its centre and drag to its edge (a plain click takes the default radius).
class TImageEditorCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit TImageEditorCanvas(const TImageEditor &editor, QWidget *parent = nullptr);
    // Where the view is drawn in the canvas (the view's aspect ratio kept).
    QRect ViewRect() const;
    // A canvas point in picture pixels; a length on the canvas in picture pixels.
    QPoint ToPicture(QPoint point) const;
    int LengthToPicture(int length) const;
    void SetDrawing(bool on) { m_drawing = on; }

Q_SIGNALS:
    void CircleDrawn(QPoint centre, int radius); // picture pixels; radius 0 for a plain click

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    const TImageEditor &m_editor;
    bool m_drawing = false;
    bool m_pressed = false;
    QPoint m_centre, m_edge;
};

// The image editor: red eyes, grey, sepia, zoom and pan on a fitted preview; "OK" writes the
// edited picture under a new name on a worker thread and closes with the path it wrote.
class TDImageEditor : public QDialog
{
    Q_OBJECT

public:
    explicit TDImageEditor(QWidget *parent = nullptr);
    ~TDImageEditor() override;

    // Opens the picture and runs the dialog. The result path: the file written on "OK", the opened
    // picture when "OK" was left without saving, empty after "Abort".
    QString Execute(const QString &path);
    // Opens the picture without showing the dialog modally (Execute and tests); the preview is
    // decoded on the thread pool and PreviewLoaded follows.
    void Open(const QString &path);
    QString ResultPath() const { return m_result; }
    const TImageEditor &Editor() const { return m_editor; }
    TImageEditorCanvas *Canvas() const { return m_canvas; }
    bool Saving() const { return m_saving; }

    // ---- The dialog's operations (its buttons).
    void Grey();
    void Sepia();
    void SetRedEyeMode(bool on);
    // Red-eye correction around a point of the picture; radius 0: the default radius.
    void RedEyeAt(QPoint picturePoint, int radius = 0);
    void Undo();
    void ZoomIn();
    void ZoomOut();
    void PanUp();
    void PanDown();
    void PanLeft();
    void PanRight();
    void Ok();
    void Abort();

Q_SIGNALS:
    void PreviewLoaded();
    void SaveFinished(bool saved);

protected:
    // The save dialog: the chosen name, empty when cancelled.
    virtual QString AskSavePath(const QString &proposed);
    // Shows language text 22245 when red-eye mode is switched on (the customer can silence it).
    virtual void ShowRedEyeHint();
    virtual void ShowError(const QString &text);
    void reject() override;

private:
    void BuildForm();
    void PreviewDecoded(int generation, const QImage &image, QSize size, const QString &error);
    void StartSave(const QString &target);
    void SaveDone(const QString &error);
    void UpdateControls();

    TImageEditor m_editor;
    QString m_result;
    int m_generation = 0;
    bool m_saving = false;
    QString m_saveTarget;
    std::shared_ptr<std::atomic<bool>> m_cancelSave;

    TImageEditorCanvas *m_canvas = nullptr;
    QPushButton *m_grey = nullptr;
    QPushButton *m_sepia = nullptr;
    QPushButton *m_redEye = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_zoomIn = nullptr;
    QPushButton *m_zoomOut = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_right = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_abort = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
};

// Runs the external editing program with arguments (never through a shell) and waits until it
// ends. False when it could not be started.
bool RunExternalEditor(const QString &program, const QStringList &arguments);
