#include "TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDialog>
#include <QImage>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

bool WaitFor(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done())
            return true;
        QThread::msleep(2);
    }
    return true;
}

namespace {

QString Describe(QWidget *widget)
{
    if (!widget)
        return QStringLiteral("none");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(widget->objectName());
    if (!widget->windowTitle().isEmpty())
        text += QStringLiteral(" titled \"%1\"").arg(widget->windowTitle());
    return text;
}

QWidget *OpenModal()
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() ? modal : nullptr;
}

} // namespace

void RejectOpenDialogs()
{
    // Rejecting one dialog may open the next (a question), and a dialog lower in the stack comes
    // up when the one above it ends: a bounded number of rounds.
    for (int round = 0; round < 20; ++round) {
        QWidget *modal = OpenModal();
        if (!modal)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        if (OpenModal() == modal) // the dialog refused to go: leave it to the next round of the caller
            return;
    }
}

TDialogAnswer::TDialogAnswer(TMatch match, TAnswer answer, int deadlineMs)
    : m_match(std::move(match)), m_answer(std::move(answer)), m_timer(std::make_unique<QTimer>()),
      m_deadline(deadlineMs)
{
    m_timer->setInterval(10);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this, deadlineMs] {
        const bool wasAnswered = m_answered;
        Poll();
        if (m_answered && !wasAnswered) // the dialog gets the whole deadline again to close
            m_deadline = QDeadlineTimer(deadlineMs);
    });
    m_timer->start();
}

TDialogAnswer::~TDialogAnswer()
{
    m_timer->stop();
    if (m_failure.isEmpty() && !m_answered && Required)
        Fail(QStringLiteral("the dialog to answer never came"));
}

void TDialogAnswer::Fail(const QString &why)
{
    m_failure = why;
    ADD_FAILURE() << why.toStdString();
}

void TDialogAnswer::Poll()
{
    if (!m_failure.isEmpty()) {
        // Failed: nothing the test waits for may keep it waiting.
        RejectOpenDialogs();
        return;
    }
    QWidget *modal = OpenModal();
    const bool expired = m_deadline.hasExpired();
    if (!m_answered) {
        if (modal && m_match(modal)) {
            m_answered = true;
            m_dialog = modal;
            // Answered from a call of its own: while the answer runs a nested event loop (a question
            // it opens), this poll goes on and can end what blocks.
            QTimer::singleShot(0, m_timer.get(), [this] {
                if (m_dialog)
                    m_answer(m_dialog);
            });
            return;
        }
        if (!expired)
            return;
        if (modal)
            Fail(QStringLiteral("the dialog to answer did not come; %1 was open instead")
                     .arg(Describe(modal)));
        else if (Required)
            Fail(QStringLiteral("the dialog to answer did not come"));
        else
            m_timer->stop();
        if (!m_failure.isEmpty())
            RejectOpenDialogs();
        return;
    }
    if (!m_dialog || !m_dialog->isVisible()) {
        m_timer->stop(); // answered and closed: done
        return;
    }
    if (expired) {
        Fail(QStringLiteral("%1 stayed open after it was answered").arg(Describe(m_dialog)) +
             (modal && modal != m_dialog ? QStringLiteral(" (%1 open above it)").arg(Describe(modal))
                                         : QString()));
        RejectOpenDialogs();
    }
}

QByteArray Jpeg(QSize size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

QByteArray Jpeg(int seed, QSize size)
{
    return Jpeg(size, QColor::fromHsv((seed * 53) % 360, 180, 220));
}

TEnvironmentGuard::TEnvironmentGuard(const char *name)
    : m_name(name), m_old(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
{
    qunsetenv(name);
}

TEnvironmentGuard::TEnvironmentGuard(const char *name, const QByteArray &value) : TEnvironmentGuard(name)
{
    qputenv(name, value);
}

TEnvironmentGuard::~TEnvironmentGuard()
{
    if (m_wasSet)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}
