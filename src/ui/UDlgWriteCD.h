#pragma once

#include "platform/UCDBurnerInterface.h"
#include "service/UTransmissionController.h"

#include <QDialog>
#include <QObject>

#include <functional>
#include <thread>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// Runs one burn off the interface thread: progress and log lines arrive as queued signals, the
// burn's questions are asked on the interface thread while the burn waits.
class TCDBurnRunner : public QObject, public ICDBurnerFeedback
{
    Q_OBJECT
public:
    using TJob = std::function<TCDWriteOutcome(ICDBurnerFeedback &feedback)>;
    explicit TCDBurnRunner(QObject *parent = nullptr);
    ~TCDBurnRunner() override;
    void Start(TJob job);
    bool Running() const { return m_thread.joinable() && !m_done; }
    // The question's answer on the interface thread; tests replace it.
    std::function<bool(TQuestion)> Answer;

    bool Ask(TQuestion question) override;
    void Progress(qint64 done, qint64 total) override;
    void Log(const QString &line) override;

Q_SIGNALS:
    void ProgressChanged(qint64 done, qint64 total);
    void LogLine(const QString &line);
    void Finished(const TCDWriteOutcome &outcome);

private:
    std::thread m_thread;
    std::atomic<bool> m_done{false};
};

// "CD-R": writes the CD order with writer, speed and erase choice, a progress bar, the log and
// a cancel button; the burn runs off the interface thread.
class TDDlgWriteCD : public QDialog
{
    Q_OBJECT
public:
    explicit TDDlgWriteCD(TCDBurnerInterface &burner, QWidget *parent = nullptr);
    // The burn of the chosen writer and speed.
    using TJob = std::function<TCDWriteOutcome(ICDBurnerFeedback &feedback, const TCDWriteRequest &choice)>;
    void SetJob(TJob job) { m_job = std::move(job); }
    TCDWriteOutcome Outcome() const { return m_outcome; }
    TCDBurnRunner &Runner() { return *m_runner; }
    void StartWriting();
    // The writer, speed and erase choice the customer made before (the wizard's choice page);
    // an entry the lists do not hold leaves the dialog's own choice.
    void Preselect(const QString &writer, const QString &speed, bool erase);

    // The transmission's CD branch through this dialog (modal, on the interface thread).
    static bool WriteCDOrder(const QList<TTransmissionFile> &files, TTransmissionOrder &order, QWidget *parent);

private:
    void UpdateSpeeds();
    void Done(const TCDWriteOutcome &outcome);

    TCDBurnerInterface &m_burner;
    TJob m_job;
    TCDWriteOutcome m_outcome;
    TCDBurnRunner *m_runner;
    QComboBox *m_writer;
    QComboBox *m_speed;
    QCheckBox *m_erase;
    QProgressBar *m_progress;
    QPlainTextEdit *m_log;
    QPushButton *m_write;
    QPushButton *m_cancel;
};

Q_DECLARE_METATYPE(TCDWriteOutcome)
