/*
 * Runs a CD burn from a modal dialog while the burn itself runs on a worker thread. TCDBurnRunner
 * owns the std::thread, serves as the job's feedback object and turns its callbacks into signals;
 * the job's questions are answered on the runner's own thread through a blocking queued call.
 * TDDlgWriteCD collects writer, speed and erase, gives the runner a job built from the SetJob
 * function, and shows progress and log lines. When Finished arrives it records the outcome and
 * closes itself only when the CD was written. WriteCDOrder preselects the order's stored choices
 * and runs the transfer on a copy of the order that carries the chosen ones.
 */
#include "ui/UDlgWriteCD.h"

#include "frame/LanguageManager.h"
#include "ui/UTranslate.h"
#include "frame/UBuiltInTexts.h"
#include "service/UCDOrderTransfer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

QString Text(int number)
{
    return ProgramText(number, Languages().Text(number));
}

} // namespace

TCDBurnRunner::TCDBurnRunner(QObject *parent) : QObject(parent)
{
    // The registration lets Finished carry a TCDWriteOutcome across the queued connection the
    // dialog uses.
    qRegisterMetaType<TCDWriteOutcome>();
    // Default answer: a Yes/No message box over the active window; only Yes counts as true.
    Answer = [](TQuestion question) {
        return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("CD-R"),
                                     CDQuestionText(question, Text)) == QMessageBox::Yes;
    };
}

TCDBurnRunner::~TCDBurnRunner()
{
    // A std::thread that is still joinable at destruction ends the program, so this waits for a
    // running burn to return.
    if (m_thread.joinable())
        m_thread.join();
}

void TCDBurnRunner::Start(TJob job)
{
    // A finished earlier burn is joined so that m_thread can be reassigned; if one is still
    // running, this call blocks until it ends.
    if (m_thread.joinable())
        m_thread.join();
    // Cleared before the thread starts, so Running reports true from here until the job returns.
    m_done = false;
    m_thread = std::thread([this, job = std::move(job)] {
        TCDWriteOutcome outcome;
        try {
            // An exception from the job becomes the outcome's Message, with its other fields left
            // at their defaults, and never leaves the thread.
            outcome = job(*this);
        } catch (const std::exception &e) {
            outcome.Message = QString::fromLocal8Bit(e.what());
        }
        // m_done is set before Finished is emitted, so a slot that checks Running already sees the
        // burn as over.
        m_done = true;
        Q_EMIT Finished(outcome);
    });
}

bool TCDBurnRunner::Ask(TQuestion question)
{
    bool answer = false;
    // On the object's own thread the answer is given directly, because a blocking queued call to
    // the same thread would deadlock.
    if (QThread::currentThread() == thread())
        return Answer(question);
    // The worker waits until the interface thread has run Answer; the local answer, captured by
    // reference, stays alive because the call blocks.
    QMetaObject::invokeMethod(
        this, [&] { answer = Answer(question); }, Qt::BlockingQueuedConnection);
    return answer;
}

void TCDBurnRunner::Progress(qint64 done, qint64 total)
{
    // Emitted on the worker thread; the dialog's automatic connection delivers it queued on the
    // interface thread.
    Q_EMIT ProgressChanged(done, total);
}

void TCDBurnRunner::Log(const QString &line)
{
    Q_EMIT LogLine(line);
}

// ---------------------------------------------------------------------------

TDDlgWriteCD::TDDlgWriteCD(TCDBurnerInterface &burner, QWidget *parent)
    : QDialog(parent), m_burner(burner), m_runner(new TCDBurnRunner(this))
{
    setObjectName(QStringLiteral("TDDlgWriteCD"));
    setWindowTitle(QStringLiteral("CD-R"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_writer = new QComboBox(this);
    m_writer->setObjectName(QStringLiteral("cbWriter"));
    m_writer->addItems(burner.Writers());
    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("cbSpeed"));
    m_erase = new QCheckBox(LanguageTextOr(27156, QStringLiteral("Wiederbeschreibbare CD vorher löschen")), this);
    m_erase->setObjectName(QStringLiteral("cbErase"));
    form->addRow(LanguageTextOr(27157, QStringLiteral("Brenner")), m_writer);
    form->addRow(LanguageTextOr(27158, QStringLiteral("Geschwindigkeit")), m_speed);
    form->addRow(m_erase);
    layout->addLayout(form);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbWrite"));
    // A range of 0–1000 gives per-mille steps; see the ProgressChanged handler.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("memoLog"));
    m_log->setReadOnly(true);
    layout->addWidget(m_log);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_write = new QPushButton(LanguageTextOr(27159, QStringLiteral("Brennen")), this);
    m_write->setObjectName(QStringLiteral("btnWrite"));
    m_cancel = new QPushButton(LanguageTextOr(104, QStringLiteral("Abbrechen")), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(m_write);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    resize(460, 360);

    // Each change of writer refills the speed list for that writer.
    connect(m_writer, &QComboBox::currentTextChanged, this, [this] { UpdateSpeeds(); });
    connect(m_write, &QPushButton::clicked, this, [this] { StartWriting(); });
    // While a burn runs, the button asks the burner to stop and the dialog stays open for the
    // outcome; otherwise it closes the dialog.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_runner->Running())
            m_burner.Cancel();
        else
            reject();
    });
    connect(m_runner, &TCDBurnRunner::ProgressChanged, this, [this](qint64 done, qint64 total) {
        // Scaled to per mille in 64 bits: 350 of 700 gives 350*1000/700 = 500, half the bar; an
        // unknown total (0) shows an empty bar.
        m_progress->setValue(total > 0 ? int(done * 1000 / total) : 0);
    });
    connect(m_runner, &TCDBurnRunner::LogLine, m_log, &QPlainTextEdit::appendPlainText);
    // Queued explicitly, so Done always runs later on the interface thread, after the worker's
    // emit has returned.
    connect(m_runner, &TCDBurnRunner::Finished, this, [this](const TCDWriteOutcome &o) { Done(o); },
            Qt::QueuedConnection);
    // Fills the speeds for the first writer; with no writers at all the burn button stays
    // disabled.
    UpdateSpeeds();
    m_write->setEnabled(m_writer->count() > 0);
}

void TDDlgWriteCD::UpdateSpeeds()
{
    m_speed->clear();
    if (!m_writer->currentText().isEmpty())
        m_speed->addItems(m_burner.Speeds(m_writer->currentText()));
    // Selects the last entry, taken as the maximum speed; with an empty list, count − 1 = −1
    // clears the selection.
    m_speed->setCurrentIndex(m_speed->count() - 1); // "Max"
}

void TDDlgWriteCD::Preselect(const QString &writer, const QString &speed, bool erase)
{
    // The writer goes first: choosing it refills the speed list through currentTextChanged, so the
    // speed below is looked up among that writer's speeds.
    if (const int w = m_writer->findText(writer); w >= 0)
        m_writer->setCurrentIndex(w);
    if (const int s = m_speed->findText(speed); s >= 0)
        m_speed->setCurrentIndex(s);
    m_erase->setChecked(erase);
}

void TDDlgWriteCD::StartWriting()
{
    // Without a job nothing happens, and a second click during a burn is ignored.
    if (!m_job || m_runner->Running())
        return;
    TCDWriteRequest choice;
    choice.Writer = m_writer->currentText();
    choice.Speed = m_speed->currentText();
    choice.Erase = m_erase->isChecked();
    // The choices are locked for the burn; Done does not enable them again.
    m_write->setEnabled(false);
    m_writer->setEnabled(false);
    m_speed->setEnabled(false);
    m_erase->setEnabled(false);
    // The job is copied into the worker lambda together with the choice, so a later SetJob does
    // not touch a running burn.
    m_runner->Start([job = m_job, choice](ICDBurnerFeedback &feedback) { return job(feedback, choice); });
}

void TDDlgWriteCD::Done(const TCDWriteOutcome &outcome)
{
    // Kept so that Outcome() can be read after exec returns.
    m_outcome = outcome;
    // Cancelled and Written get fixed texts; every other result is described by CDOutcomeText.
    if (outcome.Result == TCDWriteOutcome::Cancelled)
        m_log->appendPlainText(LanguageTextOr(3100, QStringLiteral("Der Brennvorgang wurde abgebrochen.")));
    else if (outcome.Result == TCDWriteOutcome::Written)
        m_log->appendPlainText(Text(3108));
    else
        m_log->appendPlainText(CDOutcomeText(outcome, Text));
    // From now on the button closes, since Running is false once m_done is set.
    m_cancel->setText(LanguageTextOr(27112, QStringLiteral("Schließen")));
    // Only a written CD closes the dialog by itself; any other result leaves it open with the log
    // to read.
    if (outcome.Result == TCDWriteOutcome::Written)
        accept();
}

bool TDDlgWriteCD::WriteCDOrder(const QList<TTransmissionFile> &files, TTransmissionOrder &order, QWidget *parent)
{
    // The dialog lives on this stack frame; its runner joins the worker when the dialog is
    // destroyed, while files and order are still alive.
    TDDlgWriteCD dialog(CDBurner(), parent);
    dialog.Preselect(order.Value(QStringLiteral("CDWriter")), order.Value(QStringLiteral("CDSpeed")),
                     order.Value(QStringLiteral("CDErase")) == QLatin1String("1"));
    dialog.SetJob([&files, &order](ICDBurnerFeedback &feedback, const TCDWriteRequest &choice) {
        // The job works on a copy, so the caller's order does not receive the writer, speed and
        // erase flag chosen here.
        TTransmissionOrder chosen = order;
        chosen.SetValue(QStringLiteral("CDWriter"), choice.Writer);
        chosen.SetValue(QStringLiteral("CDSpeed"), choice.Speed);
        // Erase is stored as "1" or "0", the form that Preselect reads back above.
        chosen.SetValue(QStringLiteral("CDErase"), choice.Erase ? QStringLiteral("1") : QStringLiteral("0"));
        return TCDOrderTransfer::Run(files, chosen, feedback);
    });
    dialog.exec();
    // True only for a written CD; a cancelled or failed burn gives false.
    return dialog.Outcome().Result == TCDWriteOutcome::Written;
}
