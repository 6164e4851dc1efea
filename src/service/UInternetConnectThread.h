#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class THttpClient;

// What the system says about its network. On Linux there is no dial-up and no offline
// mode: a connection is a network interface that is up and has an address other than a
// loopback one.
class INetworkState
{
public:
    virtual ~INetworkState() = default;
    virtual bool HasConnection() = 0;
    virtual bool OfflineMode() { return false; }
};

// The system's network state (QNetworkInterface).
INetworkState &SystemNetworkState();

// Decides on its own thread whether the computer is online: the system's connection
// check, then a HEAD request to the service's test page. The state is read by the
// waiting caller at any time; Stop asks the worker to end at its next step and breaks
// off a request in flight.
class TInternetConnectThread
{
public:
    enum TState : std::int32_t
    {
        Undecided = 0,
        Online = 1,
        NotConnected = 2,
        AutoDialStarted = 16,
        AutoDialSucceeded = 17,
        AutoDialFailed = 18,
        AttemptStarted = 32,
        AttemptSucceeded = 33,
        AttemptFailed = 34,
        HttpTestStarted = 64,
        HttpTestPositive = 65,
        HttpTestNegative = 66,
        SystemOffline = 256,
    };

    // Starts the worker at once. network is not owned and must outlive the worker.
    TInternetConnectThread(const QString &testUrl, INetworkState &network);
    // Stops the worker and waits for it.
    ~TInternetConnectThread();
    TInternetConnectThread(const TInternetConnectThread &) = delete;
    TInternetConnectThread &operator=(const TInternetConnectThread &) = delete;

    std::int32_t State() const { return m_state.load(); }
    bool Finished() const { return m_finished.load(); }
    void Stop();

private:
    void Run();
    bool Check();
    void Attempt();
    bool StopRequested() const { return m_stop.load(); }

    QString m_testUrl;
    INetworkState &m_network;
    std::atomic<std::int32_t> m_state{Undecided};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_clientMutex;
    THttpClient *m_client = nullptr; // the request in flight, for Stop
    std::thread m_thread;
};
