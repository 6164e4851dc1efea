#pragma once

#include "service/UTransmissionController.h"
#include "ui/UDOWBasic.h"

#include <memory>
#include <thread>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

// Page 6: runs the transmission on a worker thread and shows its progress. Every call of the
// transmission reaches the widgets through queued calls; questions wait for the answer.
class TDOWTransmission : public TDOWBasic, public ITransmissionUi
{
    Q_OBJECT
public:
    TDOWTransmission(TOWWizard &wizard, QWidget *parent);
    ~TDOWTransmission() override;

    QPlainTextEdit *Memo() const { return m_memo; }
    QProgressBar *FileBar() const { return m_files; }
    QProgressBar *ByteBar() const { return m_bytes; }
    QLabel *TimeText() const { return m_time; }
    // What the last run ended with.
    const TTransmissionResult &Result() const { return m_result; }
    bool Running() const { return m_running; }
    // The controller the page drives (the process-wide one unless set).
    void SetController(TTransmissionController *controller) { m_controller = controller; }
    // The preparation of the pictures (null: the current settings' preparation, made for each run).
    void SetPreparation(IOrderPreparation *preparation) { m_preparation = preparation; }

    // ITransmissionUi, from any thread.
    void ShowAction(const QString &text) override;
    bool AskYesNo(const QString &text) override;
    void ShowMessage(const QString &text) override;
    TMissingAnswer AskMissingPicture(const QString &text) override;
    void FileProgress(int position, int maximum) override;
    void ByteProgress(qint64 done, qint64 total) override;
    void TimeLabel(const QString &text) override;
    bool ShowOverview(const QString &pagePath, bool afterSending) override;

protected:
    bool PreparePage() override;
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void Start();
    void Finished();
    // A confirmed order: the customer sees its number, its total and what happens next.
    void ShowConfirmation();
    // Runs call on the page's thread: directly there, else queued (and waiting when blocking).
    void OnPageThread(const std::function<void()> &call, bool blocking);

    QPlainTextEdit *m_memo = nullptr;
    QProgressBar *m_files = nullptr;
    QProgressBar *m_bytes = nullptr;
    QLabel *m_time = nullptr;
    TTransmissionController *m_controller = nullptr;
    IOrderPreparation *m_preparation = nullptr;
    std::unique_ptr<IOrderPreparation> m_ownPreparation;
    std::unique_ptr<TTransmissionOrder> m_order;
    TTransmissionResult m_result;
    std::thread m_worker;
    bool m_running = false;
    bool m_started = false;
};
