#pragma once
// Helpers every test program shares: waiting with a deadline, answering modal dialogs without
// hanging, picture bytes, and guards that put back what a test changed.

#include <QByteArray>
#include <QColor>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

// Runs the event loop until done() answers true or ms have passed; answers done(). Sleeps a
// moment between rounds so that worker threads get the processor.
bool WaitFor(const std::function<bool()> &done, int ms = 10000);

// Answers the next modal dialog that match() accepts by calling answer() on it once. The answer
// is expected to close the dialog (a button). Instead of waiting for the test program's timeout,
// the running test fails (a non-fatal failure naming the dialog) and every modal dialog open
// then, or later while the answerer lives, is rejected, so that the test goes on to its end:
// - when no matching dialog came before the deadline although another modal dialog is open (it
//   blocks the way), or Required is set and none came at all;
// - when the answered dialog is still open when the deadline has passed.
// Poll it with Answered() / Failure(); destroying it stops it.
class TDialogAnswer
{
public:
    using TMatch = std::function<bool(QWidget *modal)>;
    using TAnswer = std::function<void(QWidget *modal)>;
    TDialogAnswer(TMatch match, TAnswer answer, int deadlineMs = 10000);
    ~TDialogAnswer();
    TDialogAnswer(const TDialogAnswer &) = delete;
    TDialogAnswer &operator=(const TDialogAnswer &) = delete;

    // A dialog that never comes fails the test also when nothing else blocks the way (checked at
    // the deadline while the event loop runs, and at the latest when the answer is destroyed).
    bool Required = true;
    bool Answered() const { return m_answered; }
    // What went wrong, empty while all is well.
    QString Failure() const { return m_failure; }

private:
    void Poll();
    void Fail(const QString &why);

    TMatch m_match;
    TAnswer m_answer;
    std::unique_ptr<QTimer> m_timer;
    QDeadlineTimer m_deadline;
    QPointer<QWidget> m_dialog;
    bool m_answered = false;
    QString m_failure;
};

// TDialogAnswer for the next modal dialog of class TDialog.
template <class TDialog>
std::unique_ptr<TDialogAnswer> AnswerNextDialogOf(const std::function<void(TDialog *)> &answer,
                                                  int deadlineMs = 10000)
{
    return std::make_unique<TDialogAnswer>(
        [](QWidget *modal) { return qobject_cast<TDialog *>(modal) != nullptr; },
        [answer](QWidget *modal) { answer(qobject_cast<TDialog *>(modal)); }, deadlineMs);
}

// Runs open() while answer acts on the next modal dialog of class TDialog that it shows; answers
// whether the dialog came and all went well (a failure of the test otherwise, see TDialogAnswer).
template <class TDialog>
bool AnswerDialogOf(const std::function<void(TDialog *)> &answer, const std::function<void()> &open,
                    int deadlineMs = 10000)
{
    const auto answerer = AnswerNextDialogOf<TDialog>(answer, deadlineMs);
    open();
    return answerer->Answered() && answerer->Failure().isEmpty();
}

// Rejects every modal dialog that is open (the last resort of the answerers).
void RejectOpenDialogs();

// A small JPEG picture of one colour; pictures of different seeds differ in colour and bytes.
QByteArray Jpeg(int seed = 0, QSize size = QSize(64, 48));
QByteArray Jpeg(QSize size, const QColor &colour);

// Runs a cleanup when the scope ends, also after a failed ASSERT or an exception.
class TScopeGuard
{
public:
    explicit TScopeGuard(std::function<void()> cleanup) : m_cleanup(std::move(cleanup)) {}
    ~TScopeGuard()
    {
        if (m_cleanup)
            m_cleanup();
    }
    TScopeGuard(const TScopeGuard &) = delete;
    TScopeGuard &operator=(const TScopeGuard &) = delete;

private:
    std::function<void()> m_cleanup;
};

// Sets (or with the one-argument form removes) an environment variable and puts back its old
// value, or its absence, when the scope ends.
class TEnvironmentGuard
{
public:
    explicit TEnvironmentGuard(const char *name);
    TEnvironmentGuard(const char *name, const QByteArray &value);
    ~TEnvironmentGuard();
    TEnvironmentGuard(const TEnvironmentGuard &) = delete;
    TEnvironmentGuard &operator=(const TEnvironmentGuard &) = delete;

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_wasSet;
};
