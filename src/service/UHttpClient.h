#pragma once

#include "service/UHTTPPost.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

// A request that did not get an HTTP answer: no connection, TLS refused, time-out,
// cancelled, or a body that could not be read.
class EHttpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The proxy of the user settings ("IP"/"ProxyOpt", "ProxyName", "ProxyPort" and
// "FW"/"ProxyLogin", "ProxyUser", "ProxyPassword").
struct THttpProxy
{
    bool Use = false;
    QString Host;
    int Port = 80;
    bool Login = false;
    QString User;
    QString Password;
};

struct THttpResponse
{
    int Status = 0;
    QByteArray Body;          // empty when the body went to a file
    bool SavedToFile = false; // the output file was replaced by the complete body
};

// Progress of one transfer in bytes; totals are 0 while unknown.
using THttpProgress =
    std::function<void(qint64 sent, qint64 sendTotal, qint64 received, qint64 receiveTotal)>;

// One HTTP(S) client on libcurl. TLS is 1.2 or later with certificate and host-name
// verification against the system store plus the extra CA file (ServiceCaFile). Redirects
// never lead from https to http. Cookies go to one store shared by every client. Consecutive
// requests on one thread reuse the connection the last one left open (HTTP/1.0 POSTs ask the
// server to keep it with "Connection: Keep-Alive").
class THttpClient
{
public:
    THttpClient();
    ~THttpClient();
    THttpClient(const THttpClient &) = delete;
    THttpClient &operator=(const THttpClient &) = delete;

    void SetProxy(const THttpProxy &proxy) { m_proxy = proxy; }
    void SetConnectTimeout(int milliseconds) { m_connectTimeout = milliseconds; }
    // A transfer that moves no byte for this long is broken off.
    void SetStallTimeout(int seconds) { m_stallTimeout = seconds; }
    void SetFollowRedirects(bool follow) { m_followRedirects = follow; }
    // POSTs go out as HTTP/1.0, as the order service expects; other requests as 1.1.
    void SetPostHttp10(bool http10) { m_postHttp10 = http10; }
    // The block size handed to the connection while a body is sent (0: libcurl's default).
    void SetSendBufferSize(int bytes) { m_sendBufferSize = bytes; }
    void AddHeader(const QByteArray &line) { m_headers.append(line); }
    void SetBasicAuth(const QString &user, const QString &password);
    void SetProgressHandler(THttpProgress handler) { m_progress = std::move(handler); }

    // Breaks off the transfer in progress (from any thread); the request then throws, and so
    // does every later request of this client.
    void Cancel() { m_cancel = true; }
    bool Cancelled() const { return m_cancel; }

    // Each request throws EHttpError when no HTTP answer arrived. With an output file the
    // body is written to a temporary file beside it that replaces the file only when the
    // transfer completed with a 2xx status.
    THttpResponse Post(const QString &url, const TPostBody &body, const QString &contentType,
                       const QString &outputFile = QString());
    THttpResponse Get(const QString &url, const QString &outputFile = QString());
    int Head(const QString &url);

    int LastStatus() const { return m_lastStatus; }

private:
    struct TTransfer;
    enum class TMethod
    {
        Get,
        Post,
        Head
    };
    THttpResponse Perform(TMethod method, const QString &url, const TPostBody *body,
                          const QString &contentType, const QString &outputFile);

    THttpProxy m_proxy;
    int m_connectTimeout = 20000;
    int m_stallTimeout = 120;
    bool m_followRedirects = true;
    bool m_postHttp10 = true;
    int m_sendBufferSize = 0;
    QList<QByteArray> m_headers;
    QString m_user;
    QString m_password;
    bool m_basicAuth = false;
    THttpProgress m_progress;
    std::atomic<bool> m_cancel{false};
    int m_lastStatus = 0;
};

// The extra CA file trusted besides the system store: KIVO_CA_FILE when set, else the one
// given by SetServiceCaFile, else the file of the installation folder that the shipped
// "locale.inf" names in "SETTINGS"/"CS_CAFILE", else none.
QString ServiceCaFile();
void SetServiceCaFile(const QString &path);

// True for http(s) URLs whose host is 127.0.0.1, ::1 or localhost.
bool IsLoopbackUrl(const QString &url);

// Where clients get their proxy: by default the user settings ("IP"/"ProxyOpt", "ProxyName",
// "ProxyPort" and "FW"/"ProxyLogin", "ProxyUser", "ProxyPassword"); tests replace it.
using THttpProxySource = std::function<THttpProxy()>;
void SetHttpProxySource(THttpProxySource source);
THttpProxy CurrentHttpProxy();

// A client set up for the order service: redirects, "Cache-Control: max-age=0", the shared
// cookie store, the proxy of the user settings, a connect time-out. The caller owns it.
std::unique_ptr<THttpClient> CreateServiceHttpClient();
