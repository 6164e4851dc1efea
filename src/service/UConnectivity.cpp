/*
 * Keeps one lazily created TConnectivity that decides whether the computer is online. EnsureOnline
 * first asks the network state and only when it reports no connection runs
 * AdvancedConnectToInternet. That check starts a TInternetConnectThread against TestUrl and polls
 * it, driving the optional view's marks, progress and cursor, until it is online, reports the
 * system offline, finishes, or 120 rounds pass. ResetConnectivity drops the instance so the next
 * Connectivity call builds a fresh one, and tests can inject the URL and network state.
 */
#include "service/UConnectivity.h"

#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "service/UHttpClient.h"
#include "service/UInternetConnectThread.h"
#include "service/UServiceIdentity.h"
#include "service/UServiceUi.h"

#include <QThread>

#include <memory>

namespace {

std::unique_ptr<TConnectivity> g_connectivity;
const QString kDialog = QStringLiteral("TWebProgDlg");

} // namespace

TConnectivity &Connectivity()
{
    if (!g_connectivity)
        g_connectivity = std::make_unique<TConnectivity>();
    return *g_connectivity;
}

// Any reference obtained earlier from Connectivity dangles after this.
void ResetConnectivity()
{
    g_connectivity.reset();
}

INetworkState &TConnectivity::Network() const
{
    // An injected state wins; without one the system's network state is used.
    return m_network ? *m_network : SystemNetworkState();
}

QString TConnectivity::TestUrl() const
{
    if (!m_testUrl.isEmpty())
        return m_testUrl;
    const TIndividualization &config = Individualization();
    // An explicit test URL wins; else AppServer, or CS_DATACENTER when AppServer is empty.
    return config.AppServer.isEmpty() ? config.CS_DATACENTER : config.AppServer;
}

bool TConnectivity::IsServiceReachable()
{
    // Any exception from creating the client or sending the request counts as unreachable; status
    // 399 counts as reachable, 400 does not.
    try {
        std::unique_ptr<THttpClient> client = CreateServiceHttpClient();
        return client->Head(Individualization().CS_DATACENTER) < 400;
    } catch (const std::exception &) {
        return false;
    }
}

bool TConnectivity::AdvancedConnectToInternet(int pollMilliseconds, IConnectView *view)
{
    static const QString kOperation = QStringLiteral("AdvancedConnectToInternet");
    // A plain IConnectView does nothing, so the same loop runs with or without a dialog.
    IConnectView none;
    IConnectView &v = view ? *view : none;
    LogFile().LogTrace(kDialog, kOperation, QStringLiteral("invoked"));
    v.SetMarks(IConnectView::Busy);
    auto worker = std::make_unique<TInternetConnectThread>(TestUrl(), Network());
    v.SetBusyCursor(true);
    constexpr int kRounds = 120;
    v.SetProgress(0, kRounds);
    // With the 500 ms EnsureOnline passes, the wait lasts at most about a minute (120 × 500 ms); a
    // negative interval sleeps 0.
    for (int poll = 0; poll < kRounds && worker->State() != TInternetConnectThread::Online; ++poll) {
        LogFile().LogTrace(kDialog, kOperation, QStringLiteral("waiting for worker to decide"));
        if (worker->State() == TInternetConnectThread::SystemOffline)
            break;
        // A worker that has ended has decided: no need to sit out the remaining rounds.
        if (worker->Finished())
            break;
        v.SetProgress(poll, kRounds);
        v.ProcessEvents();
        QThread::msleep(static_cast<unsigned long>(std::max(0, pollMilliseconds)));
    }

    bool notOnline = true;
    // The state is read once after the loop; anything but Online or SystemOffline, including a
    // worker still undecided after 120 rounds, counts as failure.
    const std::int32_t state = worker->State();
    if (state == TInternetConnectThread::Online) {
        v.SetMarks(IConnectView::Success);
        LogFile().LogTrace(kDialog, kOperation, QStringLiteral("we are online!"));
        notOnline = false;
    } else if (state == TInternetConnectThread::SystemOffline) {
        v.SetMarks(IConnectView::GreyCross);
        v.EnableClose(true);
        LogFile().LogTrace(kDialog, kOperation, QStringLiteral("system is in offline mode!"));
        if (IServiceUi *ui = ServiceUi())
            ui->ShowInformation(ServiceText(4036));
    } else {
        v.SetMarks(IConnectView::RedCross);
        v.EnableClose(true);
        LogFile().LogError(kDialog, kOperation, ServiceText(4030));
        if (IServiceUi *ui = ServiceUi())
            ui->ShowError(ServiceText(4030));
    }
    v.SetProgress(0, kRounds);
    v.SetBusyCursor(false);
    worker.reset();
    LogFile().LogTrace(kDialog, kOperation, QStringLiteral("done"));
    return notOnline;
}

bool TConnectivity::EnsureOnline(IConnectView *view)
{
    static const QString kOperation = QStringLiteral("EnsureOnline");
    LogFile().LogTrace(kDialog, kOperation, QStringLiteral("invoked"));
    if (Network().HasConnection()) {
        LogFile().LogTrace(kDialog, kOperation, QStringLiteral("already online, nothing to do"));
        LogFile().LogTrace(kDialog, kOperation, QStringLiteral("complete"));
        return true;
    }
    // An exception from the check is logged and leaves serviceAnswers false, so the network state
    // alone decides.
    bool serviceAnswers = false;
    try {
        serviceAnswers = !AdvancedConnectToInternet(500, view);
    } catch (const std::exception &e) {
        LogFile().LogException(kDialog, kOperation, QString::fromLocal8Bit(e.what()));
    }
    // The flag is set and then cleared when neither check found a connection, so after this call
    // it equals the returned result.
    m_dialUp = true;
    // Without dial-up there is nothing to provoke: the check above has decided.
    const bool online = serviceAnswers || Network().HasConnection();
    if (!online)
        m_dialUp = false;
    LogFile().LogTrace(kDialog, kOperation, QStringLiteral("complete"));
    return online;
}

bool TConnectivity::HangUpDialUpConnection(bool hangUpAfterTransmission)
{
    Q_UNUSED(hangUpAfterTransmission);
    return false;
}
