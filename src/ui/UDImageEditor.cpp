/*
 * Runs the picture editing dialog. TImageEditorCanvas paints the editor's current view of the
 * preview, fitted into the widget, and in red-eye mode turns a press, drag and release into a
 * circle in picture pixels. TDImageEditor owns the TImageEditor and forwards each button to it,
 * then calls UpdateControls and repaints. Open decodes the preview on the global thread pool and
 * hands it back to the GUI thread, where a generation number drops the results of an earlier Open.
 * OK asks for a new file name and writes the edited picture on a worker thread, with progress,
 * cancellation through a shared flag, and SaveDone closing the dialog.
 */
#include "ui/UDImageEditor.h"

#include "frame/LanguageManager.h"
#include "frame/ULogging.h"
#include "images/UImageLibrary.h"
#include "ui/UAskOnce.h"
#include "ui/UTranslate.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Source name used by every log entry this file writes.
const QString kSource = QStringLiteral("TDImageEditor");
constexpr int RedEyeHintText = 22245;

// Each button is named so it can be found by object name, and is kept from becoming the default
// when focused, so Enter does not press whichever button the customer last tabbed to.
QPushButton *Button(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// ---- TImageEditorCanvas

TImageEditorCanvas::TImageEditorCanvas(const TImageEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("EditorCanvas"));
    setMinimumSize(320, 240);
    // Move events then arrive only while a mouse button is held, which is all mouseMoveEvent
    // needs, since it ignores moves outside a press.
    setMouseTracking(false);
}

QRect TImageEditorCanvas::ViewRect() const
{
    const QRect view = m_editor.View();
    if (view.isEmpty())
        return {};
    // The view keeps its aspect ratio and is centred. A 400 × 200 view in a 320 × 240 canvas fits
    // to 320 × 160 at (0, 40), leaving 40-pixel bands above and below. An empty view gives an
    // empty rect, which mousePressEvent never finds the pointer inside.
    const QSize fitted = view.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QPoint TImageEditorCanvas::ToPicture(QPoint point) const
{
    const QRect area = ViewRect();
    // The point is made relative to the fitted area's top-left; the editor then scales it from the
    // area's size to picture pixels.
    return m_editor.ToPicture(point - area.topLeft(), area.size());
}

int TImageEditorCanvas::LengthToPicture(int length) const
{
    const QRect area = ViewRect();
    // Scales by the view width over the drawn width. For example, 50 canvas pixels, with a
    // 400-pixel-wide view drawn 320 wide, give lround(62.5) = 63. With nothing drawn the length is
    // 0.
    return area.width() > 0 ? int(std::lround(double(length) * m_editor.View().width() / area.width())) : 0;
}

void TImageEditorCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Dark));
    if (!m_editor.IsOpen())
        return;
    const QRect view = m_editor.View();
    const double scale = m_editor.PreviewScale();
    // The view is in picture pixels, but the preview differs from the picture by PreviewScale, so
    // the source rectangle is scaled into preview pixels. At scale 0.25, a view of (400, 200, 800
    // × 600) reads (100, 50, 200 × 150) from the preview.
    const QRectF source(view.left() * scale, view.top() * scale, view.width() * scale, view.height() * scale);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(ViewRect()), m_editor.Preview(), source);
    // While dragging, the dashed circle is centred on the press point, with the distance to the
    // pointer as its radius, all in canvas pixels.
    if (m_drawing && m_pressed) {
        const int r = int(std::hypot(m_edge.x() - m_centre.x(), m_edge.y() - m_centre.y()));
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::yellow, 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(m_centre, r, r);
    }
}

void TImageEditorCanvas::mousePressEvent(QMouseEvent *event)
{
    // Only a left press inside the drawn picture starts a circle, and only in drawing mode, which
    // UpdateControls sets from the editor's red-eye mode.
    if (!m_drawing || event->button() != Qt::LeftButton || !ViewRect().contains(event->position().toPoint()))
        return;
    m_pressed = true;
    m_centre = m_edge = event->position().toPoint();
    update();
}

void TImageEditorCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_edge = event->position().toPoint();
    update();
}

void TImageEditorCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    m_edge = event->position().toPoint();
    // The radius is measured in canvas pixels and converted only on release. A 0 sent for a click
    // makes RedEyeAt use ImageEdit::DefaultRedEyeRadius.
    const int r = int(std::hypot(m_edge.x() - m_centre.x(), m_edge.y() - m_centre.y()));
    // A few pixels of movement are a click, not a drawn circle.
    Q_EMIT CircleDrawn(ToPicture(m_centre), r < 4 ? 0 : LengthToPicture(r));
    update();
}

// ---- TDImageEditor

TDImageEditor::TDImageEditor(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ImageEditor"));
    setWindowTitle(QStringLiteral("Bild bearbeiten"));
    BuildForm();
    TranslateForm(this, true);
    resize(960, 680);
    // With no picture open yet, this leaves every editing and view button disabled.
    UpdateControls();
}

TDImageEditor::~TDImageEditor()
{
    // The worker holds its own reference to the flag, so the flag outlives the dialog, and setting
    // it asks a running save to stop.
    if (m_cancelSave)
        m_cancelSave->store(true);
}

void TDImageEditor::BuildForm()
{
    auto *row = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    row->addLayout(left, 1);
    m_canvas = new TImageEditorCanvas(m_editor, this);
    left->addWidget(m_canvas, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusLbl"));
    left->addWidget(m_status);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("SaveProgress"));
    m_progress->setRange(0, 100);
    m_progress->hide();
    left->addWidget(m_progress);
    // The canvas emits on every finished press while drawing is on; the editor's red-eye mode is
    // checked again here before a correction is made.
    connect(m_canvas, &TImageEditorCanvas::CircleDrawn, this, [this](QPoint centre, int radius) {
        if (m_editor.RedEyeMode())
            RedEyeAt(centre, radius);
    });

    auto *side = new QVBoxLayout;
    row->addLayout(side);
    m_redEye = Button(this, "RedEyeBtn", QStringLiteral("Rote Augen"));
    m_redEye->setCheckable(true);
    m_grey = Button(this, "GrayBtn", QStringLiteral("Graustufen"));
    m_sepia = Button(this, "SepiaBtn", QStringLiteral("Sepia"));
    m_undo = Button(this, "UndoBtn", QStringLiteral("Rückgängig"));
    for (QPushButton *b : {m_redEye, m_grey, m_sepia, m_undo})
        side->addWidget(b);
    // Toggling the button goes through SetRedEyeMode, which shows the hint and keeps button and
    // editor in step.
    connect(m_redEye, &QPushButton::toggled, this, [this](bool on) { SetRedEyeMode(on); });
    connect(m_grey, &QPushButton::clicked, this, [this] { Grey(); });
    connect(m_sepia, &QPushButton::clicked, this, [this] { Sepia(); });
    connect(m_undo, &QPushButton::clicked, this, [this] { Undo(); });

    auto *view = new QGridLayout;
    m_zoomIn = Button(this, "InBtn", QStringLiteral("+"));
    m_zoomOut = Button(this, "OutBtn", QStringLiteral("−"));
    m_up = Button(this, "UpBtn", QStringLiteral("▲"));
    m_down = Button(this, "DownBtn", QStringLiteral("▼"));
    m_left = Button(this, "LeftBtn", QStringLiteral("◀"));
    m_right = Button(this, "RightBtn", QStringLiteral("▶"));
    m_zoomIn->setToolTip(QStringLiteral("Vergrößern"));
    m_zoomOut->setToolTip(QStringLiteral("Verkleinern"));
    view->addWidget(m_up, 0, 1);
    view->addWidget(m_left, 1, 0);
    view->addWidget(m_right, 1, 2);
    view->addWidget(m_down, 2, 1);
    view->addWidget(m_zoomIn, 3, 0);
    view->addWidget(m_zoomOut, 3, 2);
    side->addLayout(view);
    connect(m_zoomIn, &QPushButton::clicked, this, [this] { ZoomIn(); });
    connect(m_zoomOut, &QPushButton::clicked, this, [this] { ZoomOut(); });
    connect(m_up, &QPushButton::clicked, this, [this] { PanUp(); });
    connect(m_down, &QPushButton::clicked, this, [this] { PanDown(); });
    connect(m_left, &QPushButton::clicked, this, [this] { PanLeft(); });
    connect(m_right, &QPushButton::clicked, this, [this] { PanRight(); });
    side->addStretch(1);

    m_ok = Button(this, "OKBtn", QStringLiteral("OK"));
    m_abort = Button(this, "AbortBtn", QStringLiteral("Abbrechen"));
    SetTag(m_abort, 44);
    side->addWidget(m_ok);
    side->addWidget(m_abort);
    connect(m_ok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(m_abort, &QPushButton::clicked, this, [this] { Abort(); });
}

QString TDImageEditor::Execute(const QString &path)
{
    Open(path);
    exec();
    const QString result = m_result;
    // Pictures and the undo copy are freed each time the window closes.
    m_editor.Close();
    m_canvas->update();
    return result;
}

void TDImageEditor::Open(const QString &path)
{
    // The path is recorded at once with an empty preview, so the status and controls follow the
    // new picture while decoding runs, and PreviewDecoded can read the path back from Path().
    m_editor.Close();
    m_editor.OpenPreview(path, QImage(), QSize());
    m_result = path;
    m_redEye->setChecked(false);
    m_status->setText(QFileInfo(path).fileName());
    UpdateControls();
    // Each Open gets a new generation; a decode that finishes after a later Open carries the old
    // number and is dropped in PreviewDecoded.
    const int generation = ++m_generation;
    // The worker holds only a guarded pointer, so if the dialog is destroyed before the decode
    // ends, the queued callback sees null and does nothing.
    QPointer<TDImageEditor> self(this);
    QThreadPool::globalInstance()->start([self, generation, path] {
        QImage image;
        QSize size;
        QString error;
        try {
            image = TImageEditor::DecodePreview(path, &size);
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // Queued on qApp so the result is applied on the GUI thread, where widgets and m_editor
        // are used. A decode exception has already been turned into text, because it cannot cross
        // the thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, image, size, error] {
                if (self)
                    self->PreviewDecoded(generation, image, size, error);
            },
            Qt::QueuedConnection);
    });
}

void TDImageEditor::PreviewDecoded(int generation, const QImage &image, QSize size, const QString &error)
{
    if (generation != m_generation)
        return;
    // A null image without an exception counts as a failure too, and is logged with an empty
    // message.
    if (!error.isEmpty() || image.isNull()) {
        LogFile().LogError(kSource, QStringLiteral("Open"), error);
        m_status->setText(error);
    } else {
        m_editor.OpenPreview(m_editor.Path(), image, size);
        m_status->setText(QStringLiteral("%1 (%2 × %3)")
                              .arg(QFileInfo(m_editor.Path()).fileName())
                              .arg(size.width())
                              .arg(size.height()));
    }
    UpdateControls();
    m_canvas->update();
    // Emitted after a failed decode as well, but not for a stale generation.
    Q_EMIT PreviewLoaded();
}

void TDImageEditor::UpdateControls()
{
    // Editing needs an open picture and stops during a save. Grey and sepia also stop in red-eye
    // mode, so the next canvas click can only mean a correction. Abort is not touched here, so a
    // running save can still be cancelled; OK is disabled only while saving.
    const bool ready = m_editor.IsOpen() && !m_saving;
    const bool redEye = m_editor.RedEyeMode();
    m_grey->setEnabled(ready && !redEye);
    m_sepia->setEnabled(ready && !redEye);
    m_redEye->setEnabled(ready);
    m_undo->setEnabled(ready && m_editor.CanUndo());
    m_up->setEnabled(ready && m_editor.CanPanUp());
    m_down->setEnabled(ready && m_editor.CanPanDown());
    m_left->setEnabled(ready && m_editor.CanPanLeft());
    m_right->setEnabled(ready && m_editor.CanPanRight());
    m_zoomIn->setEnabled(ready && m_editor.CanZoomIn());
    m_zoomOut->setEnabled(ready && m_editor.CanZoomOut());
    m_ok->setEnabled(!m_saving);
    m_canvas->SetDrawing(redEye);
    m_canvas->setCursor(redEye ? Qt::CrossCursor : Qt::ArrowCursor);
}

void TDImageEditor::Grey()
{
    // Checked here as well as through the disabled button, because the method is public and can be
    // called directly.
    if (m_editor.RedEyeMode() || m_saving)
        return;
    m_editor.Grey();
    UpdateControls();
    m_canvas->update();
}

void TDImageEditor::Sepia()
{
    if (m_editor.RedEyeMode() || m_saving)
        return;
    m_editor.Sepia();
    UpdateControls();
    m_canvas->update();
}

void TDImageEditor::SetRedEyeMode(bool on)
{
    // Returning when nothing changes keeps the hint from showing twice when both the button's
    // toggled signal and a direct call arrive.
    if (on == m_editor.RedEyeMode())
        return;
    if (on)
        ShowRedEyeHint();
    m_editor.SetRedEyeMode(on);
    // The button is checked with its signal blocked, so toggled does not call back into this
    // method.
    const QSignalBlocker block(m_redEye);
    m_redEye->setChecked(on);
    UpdateControls();
}

void TDImageEditor::RedEyeAt(QPoint picturePoint, int radius)
{
    if (m_saving)
        return;
    const int changed =
        m_editor.RedEye({picturePoint.x(), picturePoint.y(), radius > 0 ? radius : ImageEdit::DefaultRedEyeRadius});
    LogFile().LogTrace(kSource, QStringLiteral("RedEye"), QStringLiteral("%1 preview pixels").arg(changed));
    // One correction per circle. The button is unchecked without emitting toggled, so
    // SetRedEyeMode and its hint do not run; the controls then follow whatever mode the editor
    // reports.
    const QSignalBlocker block(m_redEye);
    m_redEye->setChecked(false);
    UpdateControls();
    m_canvas->update();
}

void TDImageEditor::Undo()
{
    m_editor.Undo();
    UpdateControls();
    m_canvas->update();
}

void TDImageEditor::ZoomIn()
{
    m_editor.ZoomIn();
    UpdateControls();
    m_canvas->update();
}

void TDImageEditor::ZoomOut()
{
    m_editor.ZoomOut();
    UpdateControls();
    m_canvas->update();
}

void TDImageEditor::PanUp()
{
    m_editor.PanUp();
    UpdateControls();
    m_canvas->update();
}

void TDImageEditor::PanDown()
{
    m_editor.PanDown();
    UpdateControls();
    m_canvas->update();
}

void TDImageEditor::PanLeft()
{
    m_editor.PanLeft();
    UpdateControls();
    m_canvas->update();
}

void TDImageEditor::PanRight()
{
    m_editor.PanRight();
    UpdateControls();
    m_canvas->update();
}

QString TDImageEditor::AskSavePath(const QString &proposed)
{
    return QFileDialog::getSaveFileName(this, QStringLiteral("Save Image ..."), proposed,
                                        QStringLiteral("JPEG Image File (*.jpg)"));
}

void TDImageEditor::ShowRedEyeHint()
{
    AskOnceMessage(this, QMessageBox::Information, Languages().Text(RedEyeHintText), QMessageBox::Ok,
                   QMessageBox::Ok);
}

void TDImageEditor::ShowError(const QString &text)
{
    QMessageBox::warning(this, windowTitle(), text);
}

void TDImageEditor::Ok()
{
    if (m_saving)
        return;
    if (!m_editor.IsOpen()) {
        accept();
        return;
    }
    const QString opened = m_editor.Path();
    // The proposed name is derived from the opened file, and is offered again after each refusal.
    QString proposed = ImageEdit::ProposedSavePath(opened);
    // Repeats until the customer cancels or picks a file other than the original.
    for (;;) {
        const QString chosen = AskSavePath(proposed);
        if (chosen.isEmpty()) {
            // Closing without saving: the opened picture is the result.
            m_result = opened;
            accept();
            return;
        }
        // The comparison uses the name after the JPEG extension is applied, which is the name that
        // would actually be written.
        const QString target = ImageEdit::WithJpegExtension(chosen);
        if (!ImageEdit::SameFile(target, opened)) {
            StartSave(target);
            return;
        }
        // The customer's original is never overwritten.
        ShowError(QStringLiteral("Das Original kann nicht überschrieben werden. Bitte wählen Sie einen anderen Namen."));
        proposed = ImageEdit::ProposedSavePath(opened);
    }
}

void TDImageEditor::StartSave(const QString &target)
{
    // The flag, target and progress are set before the worker starts, and UpdateControls then
    // disables editing and OK.
    m_saving = true;
    m_saveTarget = target;
    m_cancelSave = std::make_shared<std::atomic<bool>>(false);
    m_progress->setValue(0);
    m_progress->show();
    UpdateControls();
    const QString source = m_editor.Path();
    // The worker gets copies of the source path and the step list, not the editor, so it never
    // reads m_editor while the GUI thread uses it.
    const std::vector<TEditStep> steps = m_editor.Steps();
    // This copy of the shared flag keeps it alive for the worker even after the dialog is
    // destroyed or m_cancelSave is reset in SaveDone.
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancelSave;
    QPointer<TDImageEditor> self(this);
    QThreadPool::globalInstance()->start([self, source, steps, target, cancel] {
        QString error;
        try {
            SaveEditedPicture(
                source, steps, target,
                [self](int percent) {
                    QMetaObject::invokeMethod(
                        qApp,
                        [self, percent] {
                            if (self)
                                self->m_progress->setValue(percent);
                        },
                        Qt::QueuedConnection);
                },
                cancel.get());
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
            // An exception with no message still yields text, because SaveDone takes an empty
            // error for success.
            if (error.isEmpty())
                error = QStringLiteral("the picture could not be saved");
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, error] {
                if (self)
                    self->SaveDone(error);
            },
            Qt::QueuedConnection);
    });
}

void TDImageEditor::SaveDone(const QString &error)
{
    m_saving = false;
    m_progress->hide();
    // Cancellation wins over an error: a save stopped by Abort or the destructor reports false,
    // without an error box.
    const bool cancelled = m_cancelSave && m_cancelSave->load();
    m_cancelSave.reset();
    UpdateControls();
    if (cancelled) {
        Q_EMIT SaveFinished(false);
        return;
    }
    if (!error.isEmpty()) {
        LogFile().LogError(kSource, QStringLiteral("Save"), error);
        Q_EMIT SaveFinished(false);
        ShowError(error);
        return;
    }
    // The written target becomes the result only on success, and then the dialog closes.
    m_result = m_saveTarget;
    LogFile().LogTrace(kSource, QStringLiteral("Save"), m_result);
    Q_EMIT SaveFinished(true);
    accept();
}

void TDImageEditor::Abort()
{
    // The save is only told to stop. SaveDone still runs later while the dialog exists, and
    // reports the save as cancelled.
    if (m_saving && m_cancelSave)
        m_cancelSave->store(true);
    // An empty result tells the caller of Execute that the edit was abandoned.
    m_result.clear();
    QDialog::reject();
}

// Escape and the window's close button reach reject, so they also cancel a save and clear the
// result.
void TDImageEditor::reject()
{
    Abort();
}

bool RunExternalEditor(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // A program file written a moment ago can still be busy for the system ("text file busy")
    // for a short while: a few more tries before the customer is told it cannot be started.
    for (int attempt = 0;; ++attempt) {
        process.start();
        // A timeout of -1 waits without limit until the start either succeeds or fails.
        if (process.waitForStarted(-1))
            break;
        // At most five starts, 100 ms apart, so about 400 ms of waiting in all. A program file
        // that is not executable gives up after the first failed start.
        if (attempt == 4 || !QFileInfo(program).isExecutable())
            return false;
        QThread::msleep(100);
    }
    // Blocks the calling thread until the program ends. Its exit code is not looked at: true only
    // means it started.
    process.waitForFinished(-1);
    return true;
}
