/*
 * The order wizard's transmission page runs the order and shows how it goes. On first show it
 * builds a fresh order from the wizard, hands itself to the transmission controller as its UI
 * along with a picture preparation, and runs the order on a worker thread. The worker reports back
 * through the page's UI methods, and each call is routed by OnPageThread onto the page's thread.
 * Progress and text are queued, while questions and dialogs block the worker until they are
 * answered. When the run ends, Finished detaches the page from the controller, confirms a
 * successful order and closes the page. The abort button, the destructor and Finished share
 * m_running to decide what abort means.
 */
#include "ui/UOWTransmission.h"

#include "catalogue/UPriceCalculation.h"
#include "frame/LanguageManager.h"
#include "frame/UBuiltInTexts.h"
#include "service/UOrderPreparation.h"
#include "service/UServiceUi.h"
#include "ui/UDlgWriteCD.h"
#include "ui/UOWWizard.h"
#include "ui/UOrderInfoDlg.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

// The base page's abort connection is replaced. While the run is going, a click asks the
// controller to abort and disables the button, so repeat clicks do nothing until Finished enables
// it again. Once nothing is running, a click closes the page with OWAbort.
TDOWTransmission::TDOWTransmission(TOWWizard &wizard, QWidget *parent)
    : TDOWBasic(wizard, QStringLiteral("Transmission"), parent)
{
    setObjectName(QStringLiteral("TDOWTransmission"));
    SetCaption(QStringLiteral("Übertragung der Bestellung"), QStringLiteral("Ihre Bilder werden vorbereitet und übertragen."));
    auto *layout = new QVBoxLayout(Body());
    m_memo = new QPlainTextEdit(Body());
    m_memo->setObjectName(QStringLiteral("memo"));
    m_memo->setReadOnly(true);
    m_files = new QProgressBar(Body());
    m_files->setObjectName(QStringLiteral("pbFiles"));
    m_bytes = new QProgressBar(Body());
    m_bytes->setObjectName(QStringLiteral("pbBytes"));
    m_time = new QLabel(Body());
    m_time->setObjectName(QStringLiteral("lblTime"));
    layout->addWidget(m_memo, 1);
    layout->addWidget(m_files);
    layout->addWidget(m_bytes);
    layout->addWidget(m_time);
    // Abort acts at once on a running transmission; the page closes when it has ended.
    disconnect(AbortButton(), nullptr, this, nullptr);
    connect(AbortButton(), &QPushButton::clicked, this, [this] {
        if (m_running) {
            (m_controller ? *m_controller : TransmissionController()).Abort();
            AbortButton()->setEnabled(false);
        } else {
            done(OWAbort);
        }
    });
}

TDOWTransmission::~TDOWTransmission()
{
    // Finished is the only place that clears m_running, and it arrives as a queued call, so events
    // must be pumped for the flag to drop before the thread is joined.
    if (m_worker.joinable()) {
        (m_controller ? *m_controller : TransmissionController()).Abort();
        // The worker's queued calls would reach a page that is going: wait for it, letting
        // its blocking questions through.
        while (m_running)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        m_worker.join();
    }
}

// A blocking queued call made from the page's own thread would wait on itself forever, so
// same-thread calls run directly. Blocking calls also keep the caller's locals, captured by
// reference, alive until the lambda has run.
void TDOWTransmission::OnPageThread(const std::function<void()> &call, bool blocking)
{
    if (QThread::currentThread() == thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(this, call, blocking ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void TDOWTransmission::ShowAction(const QString &text)
{
    OnPageThread([this, text] { m_memo->appendPlainText(text); }, false);
}

bool TDOWTransmission::AskYesNo(const QString &text)
{
    bool yes = false;
    // Writing to the local yes only works because the call blocks until the question has been
    // answered.
    OnPageThread([&] { yes = QMessageBox::question(this, windowTitle(), text) == QMessageBox::Yes; }, true);
    return yes;
}

void TDOWTransmission::ShowMessage(const QString &text)
{
    OnPageThread([&] { QMessageBox::warning(this, windowTitle(), text); }, true);
}

ITransmissionUi::TMissingAnswer TDOWTransmission::AskMissingPicture(const QString &text)
{
    // MissingAbort is the default, so any button other than Retry or Ignore, such as closing the
    // box, means abort.
    TMissingAnswer answer = MissingAbort;
    OnPageThread(
        [&] {
            const auto b = QMessageBox::warning(this, windowTitle(), text,
                                                QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
            answer = b == QMessageBox::Retry ? MissingRetry : b == QMessageBox::Ignore ? MissingIgnore : MissingAbort;
        },
        true);
    return answer;
}

void TDOWTransmission::FileProgress(int position, int maximum)
{
    OnPageThread(
        [this, position, maximum] {
            // A negative maximum is clamped to 0, and the position is kept inside the bar, so
            // position 12 with maximum 10 shows 10.
            m_files->setMaximum(qMax(0, maximum));
            m_files->setValue(qBound(0, position, qMax(0, maximum)));
        },
        false);
}

void TDOWTransmission::ByteProgress(qint64 done, qint64 total)
{
    // The bar counts in kilobytes so that large orders fit its integer range.
    const int max = int(qMax<qint64>(0, total / 1024));
    const int value = int(qBound<qint64>(0, done / 1024, qint64(max)));
    OnPageThread(
        [this, max, value] {
            m_bytes->setMaximum(max);
            m_bytes->setValue(value);
        },
        false);
}

void TDOWTransmission::TimeLabel(const QString &text)
{
    OnPageThread([this, text] { m_time->setText(text); }, false);
}

bool TDOWTransmission::ShowOverview(const QString &pagePath, bool afterSending)
{
    // The result is whether the overview dialog was accepted; it stays true only if the lambda
    // does not run.
    bool ok = true;
    OnPageThread(
        [&] {
            TOrderInfoDlg dialog(this);
            dialog.setObjectName(QStringLiteral("TOrderInfoDlg"));
            dialog.SetPagePath(pagePath);
            dialog.SetAfterSending(afterSending);
            ok = dialog.exec() == QDialog::Accepted;
        },
        true);
    return ok;
}

bool TDOWTransmission::PreparePage()
{
    m_memo->clear();
    // Clearing m_started lets the next show start a new transmission, and the previous result is
    // discarded.
    m_started = false;
    m_result = TTransmissionResult();
    return true;
}

void TDOWTransmission::showEvent(QShowEvent *event)
{
    TDOWBasic::showEvent(event);
    if (!m_started) {
        // showEvent can fire more than once per page visit, but the flag makes the run start only
        // once. The start is delayed by a timer.
        m_started = true;
        // The page is visible before the transmission starts.
        QTimer::singleShot(1, this, [this] { Start(); });
    }
}

// Escape and closing go through the abort button, so a running transmission is aborted instead of
// the page simply closing.
void TDOWTransmission::reject()
{
    // Escape or the window's close button: the same as Abort.
    AbortButton()->click();
}

void TDOWTransmission::Start()
{
    NextButton()->setEnabled(false);
    BackButton()->setEnabled(false);
    // The order stays in a member because the worker reads it. It is rebuilt from the wizard on
    // every start.
    m_order = std::make_unique<TTransmissionOrder>();
    m_wizard.BuildOrder(*m_order);
    TTransmissionController &controller = m_controller ? *m_controller : TransmissionController();
    controller.SetUi(this);
    // Every picture of an internet order is prepared for the lab (turned, scaled to what its
    // product needs, Exif JPEG) with the settings as they are now.
    m_ownPreparation.reset();
    // An injected preparation wins. Otherwise the page makes its own and keeps it for the run, and
    // the previous one was dropped by the reset above.
    if (!m_preparation)
        m_ownPreparation = std::make_unique<TOrderPreparation>();
    controller.SetPreparation(m_preparation ? m_preparation : m_ownPreparation.get());
    // A CD order is written through the CD dialog, shown from this page.
    controller.TransferPerCD = [this](const QList<TTransmissionFile> &files, TTransmissionOrder &order) {
        bool written = false;
        // The CD dialog has to run on the page's thread. The worker waits for it and then reads
        // written.
        OnPageThread([&] { written = TDDlgWriteCD::WriteCDOrder(files, order, this); }, true);
        return written;
    };
    // m_running is set before the thread exists, so an abort click in between already takes the
    // abort path.
    m_running = true;
    // Assigning to a std::thread that is still joinable terminates the program, so any earlier
    // worker is joined first.
    if (m_worker.joinable())
        m_worker.join();
    m_worker = std::thread([this, &controller] {
        // The result is copied into the queued call, so Finished and m_result are handled on the
        // page's thread, not the worker's.
        TTransmissionResult result = controller.RunOrder(*m_order);
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                m_result = result;
                Finished();
            },
            Qt::QueuedConnection);
    });
}

void TDOWTransmission::Finished()
{
    // The worker queues this call as its last step, so the join returns almost at once.
    m_worker.join();
    m_running = false;
    TTransmissionController &controller = m_controller ? *m_controller : TransmissionController();
    controller.SetUi(nullptr);
    controller.SetPreparation(nullptr);
    controller.TransferPerCD = nullptr;
    // Only a confirmed result shows the confirmation and tells the window the order succeeded,
    // which marks it as sent there.
    if (m_result.State == TTransmissionResult::Confirmed) {
        ShowConfirmation();
        if (m_wizard.Link().OrderSucceeded)
            m_wizard.Link().OrderSucceeded();
    }
    NextButton()->setEnabled(true);
    BackButton()->setEnabled(true);
    AbortButton()->setEnabled(true);
    // The page advances on its own only while it is still visible.
    if (isVisible())
        done(OWNext);
}

void TDOWTransmission::ShowConfirmation()
{
    // OrderTotal is the window's total without the flat shipping. The order's own delivery and
    // payment fees are added back, for example 30.00 + 4.95 + 0.00 = 34.95.
    double total = m_wizard.Link().OrderTotal;
    if (m_order)
        total += m_order->Shipping.Fee + m_order->Payment.Fee;
    const QString text = ReplacePlaceholders(ProgramText(TextOrderConfirmed),
                                             {{QStringLiteral("$ORDERID"), m_result.OrderId},
                                              {QStringLiteral("$PRICE"), FormatAmount(total)}});
    m_memo->appendPlainText(text);
    QMessageBox::information(this, windowTitle(), text);
}
