/*
 * Runs the update of the lists and of the program in a modal dialog. StartRun builds a TUpdateRun
 * from the window's hooks, which UiHooks wraps, and runs it on m_worker. TBridge passes marks,
 * status and bar values back to the dialog as queued calls, and uses OnUi for questions so the
 * worker waits for the answer. When the worker ends, Finished is queued to the interface thread:
 * it joins the thread, clears m_running, and then either closes the dialog by outcome or offers
 * the program update, which InstallProgramUpdate runs on a second worker until InstallFinished.
 * m_running blocks closing, Escape and a second start.
 */
#include "ui/UWebProgDlg.h"

#include "catalogue/UFormatSpecification.h"
#include "order/UNodeStructure.h"
#include "order/UOrderList.h"
#include "service/UUpdateCheck.h"
#include "ui/UBasicMainWindow.h"
#include "ui/UOWChooseShop.h"
#include "ui/UTranslate.h"

#include "frame/LanguageManager.h"
#include "frame/ULogging.h"
#include "platform/URegistry.h"
#include "service/UServiceIdentity.h"
#include "service/UUpdateInstaller.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Reads the built-in literal as UTF-8, so its non-ASCII letters survive, and hands it to
// LanguageTextOr as the fallback for number.
QString DialogText(int number, const char *builtIn)
{
    return LanguageTextOr(number, QString::fromUtf8(builtIn));
}

// The steps of the run, in the order of TUpdateStep.
const struct
{
    int Number;
    const char *BuiltIn;
} kStepNames[] = {
    {27101, "Verbindung zum Server"}, {27102, "Serverliste"},   {27103, "Versionen der Preislisten"},
    {27104, "Programmversion"},       {27105, "Einstellungen und Texte"}, {27106, "Produktlinien"},
    {27107, "Händlerliste"},          {27108, "Vorlagen"},      {27109, "Preisliste"},
};
// The constructor indexes this table by step value for each of the TUpdateStep::Count rows, so a
// step added without a name here stops the build instead of reading past the table.
static_assert(sizeof kStepNames / sizeof kStepNames[0] == size_t(TUpdateStep::Count));

// Fills "%d" placeholders one after the other.
QString FillNumbers(QString text, const QList<qint64> &numbers)
{
    // Each number replaces the first "%d" still left, so {5, 7} turns "%d KB in %d s" into "5 KB
    // in 7 s"; surplus numbers are dropped once no placeholder remains, and surplus placeholders
    // stay in the text.
    for (qint64 n : numbers) {
        const qsizetype at = text.indexOf(QLatin1String("%d"));
        if (at < 0)
            break;
        text.replace(at, 2, QString::number(n));
    }
    return text;
}

} // namespace

// The run's view: marks and bars are posted to the dialog, questions wait for the answer.
class TWebProgDlg::TBridge : public IUpdateView, public IDealerChoiceUi
{
public:
    explicit TBridge(TWebProgDlg &dialog) : m_dialog(dialog) {}
    void StepMark(TUpdateStep step, TUpdateMark mark) override
    {
        // Queued, not blocking: the worker goes on at once, and calls posted from the one worker
        // thread reach the dialog in the order they were posted.
        Post([this, step, mark] { m_dialog.SetMark(step, mark); });
    }
    void Status(const QString &text) override
    {
        Post([this, text] { m_dialog.m_status->setText(text); });
    }
    void Progress(int position, int maximum) override
    {
        Post([this, position, maximum] {
            m_dialog.m_overall->setMaximum(maximum);
            m_dialog.m_overall->setValue(position);
        });
    }
    void Download(qint64 done, qint64 total) override
    {
        Post([this, done, total] {
            m_dialog.m_download->setVisible(true);
            // An unknown total (0 or below) gives a 0..0 range, which QProgressBar shows as busy.
            // Otherwise done is scaled to 0..1000 and capped there: 3 MB of 12 MB gives 250.
            m_dialog.m_download->setMaximum(total > 0 ? 1000 : 0);
            m_dialog.m_download->setValue(total > 0 ? int(std::min<qint64>(1000, done * 1000 / total)) : 0);
        });
    }
    void ShowError(const QString &text) override
    {
        // Blocking, unlike the marks: the worker waits until the message box has been closed.
        m_dialog.OnUi([this, text] { m_dialog.m_showError(text); });
    }
    bool AskYesNo(const QString &text) override
    {
        bool yes = false;
        // yes is captured by reference, which is valid only because OnUi returns after the lambda
        // has run.
        m_dialog.OnUi([this, text, &yes] { yes = m_dialog.m_askYesNo(text); });
        return yes;
    }
    void ShowDealerExplanation() override
    {
        m_dialog.OnUi([this] { m_dialog.ShowDealerExplanation(); });
    }
    std::optional<int> ChooseShopNumber() override
    {
        std::optional<int> number;
        // nullopt comes back when the shop choice is abandoned, as ChooseShopNumber returns it.
        m_dialog.OnUi([this, &number] { number = m_dialog.ChooseShopNumber(); });
        return number;
    }

private:
    void Post(std::function<void()> work) { QMetaObject::invokeMethod(&m_dialog, std::move(work), Qt::QueuedConnection); }
    TWebProgDlg &m_dialog;
};

// All controls are built here once. The install and history buttons and the download bar stay
// hidden until a run reports a program update or a download, and the message hooks default to
// message boxes on this dialog until SetMessages replaces them.
TWebProgDlg::TWebProgDlg(QWidget *parent) : QDialog(parent), m_bridge(std::make_unique<TBridge>(*this))
{
    setObjectName(QStringLiteral("WebProgDlg"));
    setWindowTitle(DialogText(27100, "Aktualisierung"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *steps = new QGridLayout;
    // Row i holds the mark and the name of step i in the order of TUpdateStep, so SetMark and
    // StepMark index m_marks by the step's value.
    for (int i = 0; i < int(TUpdateStep::Count); ++i) {
        m_marks[i] = new QLabel(this);
        m_marks[i]->setObjectName(QStringLiteral("Mark%1").arg(i));
        m_marks[i]->setFixedWidth(24);
        m_marks[i]->setAlignment(Qt::AlignCenter);
        steps->addWidget(m_marks[i], i, 0);
        auto *name = new QLabel(DialogText(kStepNames[i].Number, kStepNames[i].BuiltIn), this);
        name->setObjectName(QStringLiteral("lblStep%1").arg(i));
        steps->addWidget(name, i, 1);
    }
    layout->addLayout(steps);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);
    m_status->setMinimumHeight(40);
    layout->addWidget(m_status);
    m_overall = new QProgressBar(this);
    m_overall->setObjectName(QStringLiteral("pbOverall"));
    // This range holds only until the first Progress call sets the maximum the run reports.
    m_overall->setRange(0, 20);
    m_overall->setValue(0);
    layout->addWidget(m_overall);
    m_download = new QProgressBar(this);
    m_download->setObjectName(QStringLiteral("pbDownload"));
    m_download->setVisible(false);
    layout->addWidget(m_download);

    auto *buttons = new QHBoxLayout;
    m_history = new QPushButton(DialogText(27110, "Was ist neu?"), this);
    m_history->setObjectName(QStringLiteral("btnHistory"));
    m_install = new QPushButton(DialogText(27111, "Neue Programmversion installieren"), this);
    m_install->setObjectName(QStringLiteral("btnInstall"));
    m_cancel = new QPushButton(DialogText(44, "Abbrechen"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_close = new QPushButton(DialogText(27112, "Schließen"), this);
    m_close->setObjectName(QStringLiteral("btnClose"));
    m_history->setVisible(false);
    m_install->setVisible(false);
    buttons->addWidget(m_history);
    buttons->addWidget(m_install);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    // Cancel only asks the run to stop. The dialog stays open until the worker returns and
    // Finished handles the outcome, and the disabled button ignores further clicks.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_run)
            m_run->Cancel();
        m_cancel->setEnabled(false);
        m_status->setText(DialogText(27113, "Wird abgebrochen ..."));
    });
    // Does nothing while a run or an install works. After a successful run that found a program
    // update, text 4035 asks once more, and Yes installs instead of closing.
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_running)
            return;
        if (m_result.ProgramUpdateAvailable && m_result.Outcome == TUpdateRunResult::Succeeded &&
            m_askYesNo(Languages().Text(4035))) {
            InstallProgramUpdate();
            return;
        }
        accept();
    });
    connect(m_install, &QPushButton::clicked, this, &TWebProgDlg::InstallProgramUpdate);
    connect(m_history, &QPushButton::clicked, this, &TWebProgDlg::ShowHistory);

    // Defaults for when SetMessages is not called. TBridge reaches them through OnUi, so they run
    // on the interface thread.
    m_showError = [this](const QString &text) { QMessageBox::critical(this, windowTitle(), text); };
    m_askYesNo = [this](const QString &text) {
        return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    // No-op defaults, so InstallProgramUpdate and InstallFinished can call these hooks without a
    // check.
    m_keepOrder = [] {};
    m_closeProgram = [] {};
}

TWebProgDlg::~TWebProgDlg()
{
    // Asks the run to stop before waiting, so the loop below does not sit through the whole run.
    if (m_run)
        m_run->Cancel();
    // The worker may wait for this thread; let it finish before it is joined.
    while (m_running)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Finished, which clears m_running and joins the worker, reaches this dialog through the
    // processEvents loop above, so this join finds at most a thread that has already ended.
    Join();
}

void TWebProgDlg::Join()
{
    // joinable skips a thread that was never started or was already joined. join blocks until the
    // worker's lambda returns, which happens right after it posts its result.
    if (m_worker.joinable())
        m_worker.join();
}

void TWebProgDlg::SetMessages(std::function<void(const QString &)> showError,
                              std::function<bool(const QString &)> askYesNo)
{
    m_showError = std::move(showError);
    m_askYesNo = std::move(askYesNo);
}

void TWebProgDlg::SetProgramUpdateHooks(std::function<void()> keepOrder, std::function<void()> closeProgram)
{
    m_keepOrder = std::move(keepOrder);
    m_closeProgram = std::move(closeProgram);
}

QLabel *TWebProgDlg::StepMark(TUpdateStep step) const
{
    return m_marks[int(step)];
}

QString TWebProgDlg::StatusText() const
{
    return m_status->text();
}

// A BlockingQueuedConnection from the dialog's own thread would deadlock, so work is called
// directly there; from the worker the call waits until the interface thread has run work.
void TWebProgDlg::OnUi(const std::function<void()> &work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

// Each wrapper keeps an empty hook empty, so a hook the window left unset stays unset in the copy
// the run gets.
TUpdateHooks TWebProgDlg::UiHooks()
{
    // Every hook of the window runs on the interface thread.
    TUpdateHooks ui;
    const TUpdateHooks &h = m_hooks;
    auto wrapInt = [this](std::function<int()> f) -> std::function<int()> {
        if (!f)
            return {};
        return [this, f] {
            int value = 0;
            OnUi([&] { value = f(); });
            return value;
        };
    };
    auto wrapBool = [this](std::function<bool()> f) -> std::function<bool()> {
        if (!f)
            return {};
        return [this, f] {
            bool value = false;
            OnUi([&] { value = f(); });
            return value;
        };
    };
    auto wrapText = [this](std::function<QString()> f) -> std::function<QString()> {
        if (!f)
            return {};
        return [this, f] {
            QString value;
            OnUi([&] { value = f(); });
            return value;
        };
    };
    auto wrapVoid = [this](std::function<void()> f) -> std::function<void()> {
        if (!f)
            return {};
        // The queued call does not carry the exception back. The hook's std::exception is
        // therefore caught on the interface thread, its text is carried back, and it is rethrown
        // on the worker as std::runtime_error, which loses the original type.
        return [this, f] {
            std::string error;
            OnUi([&] {
                try {
                    f();
                } catch (const std::exception &e) {
                    error = e.what();
                }
            });
            if (!error.empty())
                throw std::runtime_error(error);
        };
    };
    ui.CurrentProductVersion = wrapInt(h.CurrentProductVersion);
    ui.CurrentDealerVersion = wrapInt(h.CurrentDealerVersion);
    ui.WorksWithDealers = wrapBool(h.WorksWithDealers);
    ui.PickupId = wrapText(h.PickupId);
    ui.ProductLine = wrapText(h.ProductLine);
    ui.StorefrontId = wrapText(h.StorefrontId);
    ui.ReloadConfiguration = wrapVoid(h.ReloadConfiguration);
    ui.ReloadLanguage = wrapVoid(h.ReloadLanguage);
    ui.ReloadSkin = wrapVoid(h.ReloadSkin);
    ui.DealerListChanged = wrapVoid(h.DealerListChanged);
    ui.LoadProductLines = wrapBool(h.LoadProductLines);
    ui.UpdateLayouts = wrapVoid(h.UpdateLayouts);
    // These two have their own result or argument types, so they are wrapped by hand in the same
    // way.
    if (h.ReloadProducts) {
        ui.ReloadProducts = [this, f = h.ReloadProducts] {
            TProductReload value;
            OnUi([&] { value = f(); });
            return value;
        };
    }
    if (h.ReadProductInfoFlags) {
        ui.ReadProductInfoFlags = [this, f = h.ReadProductInfoFlags](const QString &path) { OnUi([&] { f(path); }); };
    }
    // Copied unwrapped, so these two run on the worker thread whenever the run calls them.
    ui.LegacyDealerList = h.LegacyDealerList;
    ui.ProgramVersion = h.ProgramVersion;
    return ui;
}

void TWebProgDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // m_startPending stops repeated show events from queuing a second start before the timer has
    // fired.
    if (m_autoStart && !m_running && !m_startPending) {
        // After the first paint.
        m_startPending = true;
        QTimer::singleShot(0, this, [this] {
            m_startPending = false;
            StartRun();
        });
    }
}

void TWebProgDlg::closeEvent(QCloseEvent *event)
{
    // The window's close button is refused while a run or an install works, because the worker
    // still uses this dialog.
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TWebProgDlg::reject()
{
    // Escape cancels a run, it does not leave it behind.
    if (m_running) {
        m_cancel->click();
        return;
    }
    QDialog::reject();
}

void TWebProgDlg::SetMark(TUpdateStep step, TUpdateMark mark)
{
    QLabel *label = m_marks[int(step)];
    switch (mark) {
    case TUpdateMark::None:
        label->setText(QString());
        break;
    case TUpdateMark::Busy:
        label->setText(QStringLiteral("<b>…</b>"));
        break;
    case TUpdateMark::Done:
        label->setText(QStringLiteral("<span style='color:#1a8f2e'>✔</span>"));
        break;
    case TUpdateMark::Failed:
        label->setText(QStringLiteral("<span style='color:#c81e1e'>✘</span>"));
        break;
    case TUpdateMark::Skipped:
        label->setText(QStringLiteral("<span style='color:#888888'>–</span>"));
        break;
    }
    // The mark is also stored as the label property "mark", so its state can be read without
    // parsing the rich text.
    label->setProperty("mark", int(mark));
}

void TWebProgDlg::StartRun()
{
    if (m_running)
        return;
    // Joins the earlier worker, if any, before m_worker is reassigned below; assigning to a
    // joinable std::thread ends the program.
    Join();
    m_result = TUpdateRunResult();
    m_install->setVisible(false);
    m_history->setVisible(false);
    m_download->setVisible(false);
    m_cancel->setEnabled(true);
    m_close->setEnabled(false);
    // Falls back to the running program's dotted version: "5.3.1" gives (5, 3), and a missing part
    // gives 0.
    if (!m_hooks.ProgramVersion)
        m_hooks.ProgramVersion = [] {
            const QStringList parts = ProgramVersion().split(QLatin1Char('.'));
            return qMakePair(parts.value(0).toInt(), parts.value(1).toInt());
        };
    // The run gets the wrapped hooks, so everything it asks of the window runs on the interface
    // thread.
    m_run = std::make_unique<TUpdateRun>(*m_bridge, UiHooks());
    m_run->SetForced(m_forced);
    m_run->SetDealerChoice(m_bridge.get());
    // Set before the thread starts, so Cancel, Close and Escape treat the dialog as busy at once.
    m_running = true;
    m_worker = std::thread([this] {
        const TUpdateRunResult result = m_run->Run();
        // The result is copied into the queued lambda, so Finished runs on the interface thread
        // with its own copy.
        QMetaObject::invokeMethod(this, [this, result] { Finished(result); }, Qt::QueuedConnection);
    });
}

void TWebProgDlg::Finished(const TUpdateRunResult &result)
{
    // By the time this runs, the worker has posted the call and only leaves its lambda, so the
    // join is short.
    Join();
    m_running = false;
    m_result = result;
    m_cancel->setEnabled(false);
    m_close->setEnabled(true);
    m_download->setVisible(false);
    Q_EMIT RunFinished();
    // Cancelled closes with Rejected, Aborted with AbortResult and Failed still with Accepted.
    // Only Succeeded goes on to the program-update offer or the closing timer.
    switch (result.Outcome) {
    case TUpdateRunResult::Cancelled:
        done(QDialog::Rejected);
        return;
    case TUpdateRunResult::Aborted:
        done(AbortResult);
        return;
    case TUpdateRunResult::Failed:
        done(QDialog::Accepted);
        return;
    case TUpdateRunResult::Succeeded:
        break;
    }
    if (result.ProgramUpdateAvailable) {
        const QPair<int, int> program = m_hooks.ProgramVersion ? m_hooks.ProgramVersion() : qMakePair(0, 0);
        // The update size for the current major version fills text 1436 as three rounded quotients
        // by fixed divisors, in that order, followed by text 4014. A size of 819200 gives 114, 100
        // and 8.
        const double size = double(result.VersionInfo.UpdateSize(program.first));
        m_status->setText(FillNumbers(Languages().Text(1436), {qRound64(size / 7168), qRound64(size / 8192),
                                                               qRound64(size / 98304)}) +
                          QStringLiteral("\n") + Languages().Text(4014));
        m_install->setVisible(true);
        // The history button appears only when the history file exists.
        m_history->setVisible(QFile::exists(TUpdateRun::HistoryFile()));
        return;
    }
    m_status->setText(Languages().Text(4015));
    // Without a program update the dialog closes itself 700 ms later, unless it was hidden or a
    // new run started meanwhile.
    QTimer::singleShot(700, this, [this] {
        if (isVisible() && !m_running)
            done(QDialog::Accepted);
    });
}

void TWebProgDlg::ShowDealerExplanation()
{
    const QString text = LanguageTextOr(
        13011, QStringLiteral("Ihre Preise hängen vom Händler ab, bei dem Sie Ihre Bilder abholen. Bitte wählen Sie "
                              "im nächsten Schritt Ihren Händler."));
    QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("DealerExplanation"));
    box.exec();
}

std::optional<int> TWebProgDlg::ChooseShopNumber()
{
    TChooseShopForm form(this);
    if (!form.ChooseShop())
        return std::nullopt;
    const TShop *shop = form.SelectedShop();
    // 0 when the form was confirmed without a selected shop, as distinct from nullopt for an
    // abandoned choice.
    return shop ? shop->Number : 0;
}

void TWebProgDlg::InstallProgramUpdate()
{
    // Needs a finished run: m_run is kept after Finished and is passed to TProgramUpdate.
    if (m_running || !m_run)
        return;
    for (QPushButton *button : {m_install, m_history, m_close})
        button->setEnabled(false);
    m_cancel->setEnabled(true);
    // The order is kept before the install starts, since the program closes once the installer has
    // been started.
    m_keepOrder();
    m_running = true;
    // Joins the run's worker before m_worker is reassigned for the install.
    Join();
    const TClientVersionInfo info = m_result.VersionInfo;
    // Only the major number is passed to Install. Without the hook it is the first dot-separated
    // field of ProgramVersion.
    const int major = m_hooks.ProgramVersion ? m_hooks.ProgramVersion().first
                                             : ProgramVersion().section(QLatin1Char('.'), 0, 0).toInt();
    m_worker = std::thread([this, info, major] {
        TProgramUpdate update(*m_run);
        if (m_launcher)
            update.SetLauncher(m_launcher);
        const TProgramUpdate::TResult result = update.Install(info, major);
        QMetaObject::invokeMethod(
            this, [this, result] { InstallFinished(result.Started, result.Message, result.Milliseconds); },
            Qt::QueuedConnection);
    });
}

void TWebProgDlg::InstallFinished(bool started, const QString &message, qint64 milliseconds)
{
    Join();
    m_running = false;
    for (QPushButton *button : {m_install, m_history, m_close})
        button->setEnabled(true);
    m_cancel->setEnabled(false);
    if (!started) {
        m_showError(message);
        return;
    }
    // Fills the bar to its end once the installer has started.
    m_download->setValue(m_download->maximum());
    const QPair<int, int> program = m_hooks.ProgramVersion ? m_hooks.ProgramVersion() : qMakePair(0, 0);
    const qint64 size = m_result.VersionInfo.UpdateSize(program.first);
    // Stores the update size per millisecond of the install under Start/StdBPS, clamped to INT_MAX
    // with the divisor at least 1: a size of 6000000 over 3000 ms gives 2000.
    Registry().WriteInteger(QStringLiteral("Start"), QStringLiteral("StdBPS"),
                            int(std::min<qint64>(INT_MAX, size / std::max<qint64>(1, milliseconds))));
    Registry().Flush();
    // accept comes first, so the dialog has its result before m_closeProgram asks the program to
    // close.
    accept();
    m_closeProgram();
}

QString TWebProgDlg::HistoryText() const
{
    QFile file(TUpdateRun::HistoryFile());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QPair<int, int> program = m_hooks.ProgramVersion ? m_hooks.ProgramVersion() : qMakePair(0, 0);
    // Reads at most 1 MiB of the history file and passes it to HistoryBefore with the current
    // major and minor numbers.
    return TUpdateRun::HistoryBefore(QString::fromUtf8(file.read(1 << 20)), program.first, program.second);
}

void TWebProgDlg::ShowHistory()
{
    // The dialog lives on the stack; its children are parented to it and are deleted when exec
    // returns and it goes out of scope.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("HistoryWindow"));
    dialog.setWindowTitle(DialogText(27110, "Was ist neu?"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QTextBrowser(&dialog);
    text->setPlainText(HistoryText());
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.resize(480, 360);
    dialog.exec();
}

// --- the window's pre-order check ---------------------------------------------------------------

std::unique_ptr<TOrderUpdateCheck> MakeWindowUpdateCheck(TDBasicMainWindow &window)
{
    // The QPointer becomes null when the window is destroyed; onUi and StartUpdate check it and
    // then do nothing.
    QPointer<TDBasicMainWindow> target(&window);
    // The transmission asks on its own thread; the window answers on the interface thread.
    auto onUi = [target](const std::function<void()> &work) {
        if (!target)
            return;
        // Same pattern as OnUi: a direct call on the window's thread, and a blocking queued call
        // from the transmission's thread.
        if (QThread::currentThread() == target->thread())
            work();
        else
            QMetaObject::invokeMethod(target.data(), work, Qt::BlockingQueuedConnection);
    };
    TOrderUpdateCheck::TEnvironment env;
    // -1 stands for an empty catalogue; otherwise the catalogue's version.
    env.CurrentProductVersion = [] { return Catalogue().AllProducts().isEmpty() ? -1 : Catalogue().Info().Version; };
    env.CurrentDealerVersion = [] { return Catalogue().DealerVersion(); };
    env.WorksWithDealers = [] { return Catalogue().Info().PickupPrices; };
    env.OrderedProducts = [target, onUi] {
        QStringList codes;
        onUi([&] {
            // Collects each product code once, in order of first appearance, and skips lines
            // without a code. The order list is read on the interface thread.
            for (const TNodeStructure *line : target->OrderList().ConstLines())
                if (!line->ProductCode().isEmpty() && !codes.contains(line->ProductCode()))
                    codes.append(line->ProductCode());
        });
        return codes;
    };
    env.AskYesNo = [target, onUi](const QString &text) {
        bool yes = false;
        onUi([&] {
            yes = target->MessageDialog(TDBasicMainWindow::TMessageType::Confirmation, text,
                                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        });
        return yes;
    };
    env.ShowError = [target, onUi](const QString &text) {
        onUi([&] { target->MessageDialog(TDBasicMainWindow::TMessageType::Error, text, QMessageBox::Ok); });
    };
    // Queued and not blocking, so the caller returns before the price update begins.
    env.StartUpdate = [target] {
        if (target)
            QMetaObject::invokeMethod(target.data(), [target] { target->RunPriceUpdate(); }, Qt::QueuedConnection);
    };
    return std::make_unique<TOrderUpdateCheck>(env);
}
