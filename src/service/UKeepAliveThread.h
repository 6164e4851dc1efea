#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class THttpClient;

// Pings the order service while an upload runs: waits the interval, GETs the heartbeat URL
// and takes the answer, a whole number, as the new interval in steps of six seconds (a text
// that is no number sets it back to 5). The wait is clamped to 6 s .. 10 min. Stop() ends it
// cooperatively: it wakes the wait and breaks off a request in flight, then joins.
class TKeepAliveThread
{
public:
    static constexpr int DefaultInterval = 5;
    static constexpr int StepMilliseconds = 6000;
    static constexpr int MinimumMilliseconds = 6000;
    static constexpr int MaximumMilliseconds = 600000;

    // url: the heartbeat URL; it carries the TAN and is logged masked.
    explicit TKeepAliveThread(const QString &url);
    ~TKeepAliveThread(); // stops the thread
    TKeepAliveThread(const TKeepAliveThread &) = delete;
    TKeepAliveThread &operator=(const TKeepAliveThread &) = delete;

    void Start();
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    int Interval() const { return m_interval; }
    // The wait before the next ping in milliseconds (interval x step, clamped).
    int PeriodMilliseconds() const;
    int Pings() const { return m_pings; }
    // Tests: a shorter step than six seconds (the clamp scales with it).
    void SetStepMilliseconds(int ms) { m_step = ms; }
    // Takes one heartbeat answer as the service's new interval.
    void TakeAnswer(const QString &answer);

    // The URL with the values of "tan" and "email" replaced by "***", for the log.
    static QString MaskedUrl(const QString &url);

private:
    void Run();

    QString m_url;
    std::atomic<int> m_interval{DefaultInterval};
    std::atomic<int> m_pings{0};
    int m_step = StepMilliseconds;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::unique_ptr<THttpClient> m_client;
};
