/*
 * Decides on a worker thread whether the computer is online, publishing each step in an atomic
 * state that the caller polls. Run tries the interface check, then one more look, then records a
 * dial-up stage that fails at once, then sends a HEAD request to the test page. An interface
 * counts when it is up, running and not loopback, and has an address that is not loopback,
 * link-local or null. Stop and Run share the client in flight under a mutex, so Stop can break off
 * the request.
 */
#include "service/UInternetConnectThread.h"

#include "frame/ULogging.h"
#include "service/UHttpClient.h"

#include <QNetworkInterface>

namespace {

const QString kSource = QStringLiteral("TInternetConnectThread");

class TSystemNetworkState : public INetworkState
{
public:
    bool HasConnection() override
    {
        // One qualifying address on any interface is enough; with none, the result is false.
        for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
            const auto flags = nic.flags();
            if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
                (flags & QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry &entry : nic.addressEntries()) {
                const QHostAddress ip = entry.ip();
                if (!ip.isLoopback() && !ip.isLinkLocal() && !ip.isNull())
                    return true;
            }
        }
        return false;
    }
};

} // namespace

INetworkState &SystemNetworkState()
{
    // A function-local static, so every caller shares one instance built on first use.
    static TSystemNetworkState state;
    return state;
}

TInternetConnectThread::TInternetConnectThread(const QString &testUrl, INetworkState &network)
    : m_testUrl(testUrl), m_network(network)
{
    LogFile().LogTrace(kSource, QStringLiteral("create"), QStringLiteral("coming up"));
    m_thread = std::thread([this] { Run(); });
}

TInternetConnectThread::~TInternetConnectThread()
{
    Stop();
    if (m_thread.joinable())
        m_thread.join();
}

void TInternetConnectThread::Stop()
{
    m_stop = true;
    // Holding the mutex keeps Stop from cancelling a client that Run is clearing and destroying.
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (m_client)
        m_client->Cancel();
}

bool TInternetConnectThread::Check()
{
    LogFile().LogTrace(kSource, QStringLiteral("myInternetCheckConnection"), QStringLiteral("invoked"));
    if (m_network.HasConnection()) {
        m_state = Online;
        LogFile().LogTrace(kSource, QStringLiteral("myInternetCheckConnection"),
                           QStringLiteral("we are online!"));
        return true;
    }
    LogFile().LogTrace(kSource, QStringLiteral("myInternetCheckConnection"),
                       QStringLiteral("we are not online!"));
    m_state = NotConnected;
    return false;
}

void TInternetConnectThread::Attempt()
{
    // There is nothing to dial on Linux: an attempt is one more look at the interfaces.
    LogFile().LogTrace(kSource, QStringLiteral("myInternetAttemptConnect"), QStringLiteral("invoked"));
    m_state = AttemptStarted;
    const bool ok = m_network.HasConnection();
    m_state = ok ? AttemptSucceeded : AttemptFailed;
    LogFile().LogTrace(kSource, QStringLiteral("myInternetAttemptConnect"),
                       ok ? QStringLiteral("succeeded") : QStringLiteral("failed"));
}

void TInternetConnectThread::Run()
{
    // Sets m_finished on every return path, early ones included, so a poller of Finished sees the
    // end.
    struct TDone
    {
        std::atomic<bool> &flag;
        ~TDone() { flag = true; }
    } done{m_finished};

    // When the interfaces already look online, the worker ends without the HTTP test.
    if (Check() || StopRequested())
        return;
    Attempt();
    if (Check() || StopRequested())
        return;

    // No automatic dial-up exists here; it fails at once.
    m_state = AutoDialStarted;
    // Written straight after AutoDialStarted, so a poller may only ever see AutoDialFailed.
    m_state = AutoDialFailed;

    m_state = HttpTestStarted;
    bool positive = false;
    if (!m_testUrl.isEmpty()) {
        LogFile().LogTrace(kSource, QStringLiteral("isInternetConnection"), QStringLiteral("testing"));
        std::unique_ptr<THttpClient> client = CreateServiceHttpClient();
        client->SetConnectTimeout(10000);
        client->SetStallTimeout(15);
        {
            std::lock_guard<std::mutex> lock(m_clientMutex);
            // Published so that Stop can cancel the HEAD request; it is cleared before the client
            // is destroyed at the end of this block.
            m_client = client.get();
        }
        try {
            if (!StopRequested())
                positive = client->Head(m_testUrl) < 400;
        } catch (const std::exception &e) {
            LogFile().LogTrace(kSource, QStringLiteral("isInternetConnection"),
                               QString::fromLocal8Bit(e.what()));
        }
        {
            std::lock_guard<std::mutex> lock(m_clientMutex);
            m_client = nullptr;
        }
        if (positive)
            LogFile().LogTrace(kSource, QStringLiteral("isInternetConnection"), QStringLiteral("YES!"));
    }
    m_state = positive ? HttpTestPositive : HttpTestNegative;
    // Offline mode ends as SystemOffline, even after a positive test.
    if (m_network.OfflineMode()) {
        m_state = SystemOffline;
        return;
    }
    // The service answering is what matters: that is online, whatever the interfaces say.
    if (positive) {
        m_state = Online;
        return;
    }
    if (StopRequested())
        return;
    // After a negative test, one more attempt and check leave the final state as Online or
    // NotConnected.
    Attempt();
    Check();
}
