/*
 * Runs a loop on its own thread that waits a period, GETs m_url and reads the answer as the next
 * interval, until Stop(). Start() and Stop() share m_stop under m_mutex, with m_wake waking the
 * wait, and the period is recomputed before each wait.
 */
#include "service/UKeepAliveThread.h"

#include "frame/ULogging.h"
#include "service/UHttpClient.h"

#include <QRegularExpression>

#include <chrono>

namespace {
const QString kUnit = QStringLiteral("TKeepAliveThread");
}

TKeepAliveThread::TKeepAliveThread(const QString &url) : m_url(url)
{
    m_client = CreateServiceHttpClient();
}

TKeepAliveThread::~TKeepAliveThread()
{
    Stop();
}

QString TKeepAliveThread::MaskedUrl(const QString &url)
{
    QString masked = url;
    // Static, so it is compiled once; the group keeps the prefix, so "?x=1&TAN=42" becomes
    // "?x=1&TAN=***".
    static const QRegularExpression secret(QStringLiteral("([?&](?:tan|email)=)[^&]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    masked.replace(secret, QStringLiteral("\\1***"));
    return masked;
}

int TKeepAliveThread::PeriodMilliseconds() const
{
    const qint64 ms = qint64(m_interval) * m_step;
    // Bounds scale with m_step: step 6000 gives 6000..600000 and interval 5 gives 30000; an
    // interval of 0 or below lifts to the low bound.
    const qint64 low = qint64(MinimumMilliseconds) * m_step / StepMilliseconds;
    const qint64 high = qint64(MaximumMilliseconds) * m_step / StepMilliseconds;
    return int(qBound(low, ms, high));
}

void TKeepAliveThread::TakeAnswer(const QString &answer)
{
    bool ok = false;
    const int value = answer.trimmed().toInt(&ok);
    // " 12\n" gives 12; empty or non-numeric text gives DefaultInterval.
    m_interval = ok ? value : DefaultInterval;
}

void TKeepAliveThread::Start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
    }
    LogFile().LogTrace(kUnit, QStringLiteral("Start"), MaskedUrl(m_url));
    m_thread = std::thread([this] { Run(); });
}

void TKeepAliveThread::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_client)
        m_client->Cancel(); // a ping in flight ends now
    if (m_thread.joinable())
        m_thread.join();
}

void TKeepAliveThread::Run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A Stop() set beforehand ends the loop without waiting, and spurious wakeups keep
            // waiting.
            if (m_wake.wait_for(lock, std::chrono::milliseconds(PeriodMilliseconds()), [this] { return m_stop; }))
                return;
        }
        try {
            const THttpResponse response = m_client->Get(m_url);
            // A thrown request neither counts nor changes the interval.
            ++m_pings;
            TakeAnswer(QString::fromUtf8(response.Body));
        } catch (const std::exception &) {
            // a lost ping changes nothing
        }
    }
}
