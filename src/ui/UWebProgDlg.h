#pragma once

#include "service/UUpdateRun.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;

// The update dialog: one mark per step, the status line, the overall bar and the bar of the
// running download, Cancel while it runs, and at the end the program-update buttons. The run works
// on its own thread; the hooks the window gives are called on the interface thread, so the window
// stays painted and Cancel answers at once.
class TWebProgDlg : public QDialog
{
    Q_OBJECT

public:
    // What ends the dialog besides Accepted/Rejected: the contingent is used up.
    static constexpr int AbortResult = 3;

    explicit TWebProgDlg(QWidget *parent = nullptr);
    ~TWebProgDlg() override;

    // Called on the interface thread. Set before the dialog is shown.
    void SetHooks(TUpdateHooks hooks) { m_hooks = std::move(hooks); }
    void SetForced(bool forced) { m_forced = forced; }
    // The run starts by itself when shown (not when opened from the options dialog).
    void SetAutoStart(bool start) { m_autoStart = start; }
    // Messages and questions; the window's message dialog by default.
    void SetMessages(std::function<void(const QString &)> showError, std::function<bool(const QString &)> askYesNo);
    // Before the program update starts: the order is kept for the next start; afterwards the
    // program closes.
    void SetProgramUpdateHooks(std::function<void()> keepOrder, std::function<void()> closeProgram);
    // Replaces how the verified installer is started (tests).
    void SetLauncher(std::function<bool(const QString &, const QStringList &)> launcher) { m_launcher = std::move(launcher); }

    // Starts a run now (the timer does it when the dialog is shown).
    void StartRun();
    bool Running() const { return m_running; }
    const TUpdateRunResult &Result() const { return m_result; }

    // The controls, for the window's tests.
    QLabel *StepMark(TUpdateStep step) const;
    QProgressBar *OverallBar() const { return m_overall; }
    QPushButton *CancelButton() const { return m_cancel; }
    QPushButton *CloseButton() const { return m_close; }
    QPushButton *InstallButton() const { return m_install; }
    QPushButton *HistoryButton() const { return m_history; }
    QString StatusText() const;
    // The history text "Was ist neu?" shows.
    QString HistoryText() const;

Q_SIGNALS:
    void RunFinished();

public Q_SLOTS:
    void InstallProgramUpdate();
    void ShowHistory();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    class TBridge;
    // Runs work on the interface thread and waits for it (direct when already there).
    void OnUi(const std::function<void()> &work);
    TUpdateHooks UiHooks();
    void SetMark(TUpdateStep step, TUpdateMark mark);
    // The dealer choice before dealer prices: the explanation and the shop-choice dialog.
    void ShowDealerExplanation();
    std::optional<int> ChooseShopNumber();
    void Finished(const TUpdateRunResult &result);
    void InstallFinished(bool started, const QString &message, qint64 milliseconds);
    void Join();

    TUpdateHooks m_hooks;
    bool m_forced = false;
    bool m_autoStart = true;
    std::atomic<bool> m_running{false};
    bool m_startPending = false;
    TUpdateRunResult m_result;
    std::unique_ptr<TBridge> m_bridge;
    std::unique_ptr<TUpdateRun> m_run;
    std::thread m_worker;
    std::function<void(const QString &)> m_showError;
    std::function<bool(const QString &)> m_askYesNo;
    std::function<void()> m_keepOrder;
    std::function<void()> m_closeProgram;
    std::function<bool(const QString &, const QStringList &)> m_launcher;

    QLabel *m_marks[int(TUpdateStep::Count)] = {};
    QLabel *m_status = nullptr;
    QProgressBar *m_overall = nullptr;
    QProgressBar *m_download = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_install = nullptr;
    QPushButton *m_history = nullptr;
};

class TDBasicMainWindow;
class TOrderUpdateCheck;
// The pre-order update check bound to the window: its lists' versions, the products of its order,
// its message dialog (from any thread) and its update run.
std::unique_ptr<TOrderUpdateCheck> MakeWindowUpdateCheck(TDBasicMainWindow &window);
