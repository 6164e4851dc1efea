#include "service/UHttpClient.h"

#include "frame/UIndividualization.h"
#include "frame/UTnTIniFile.h"
#include "platform/UPaths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>

namespace {

void GlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One cookie store for the whole process, shared by every client (also across threads), with
// the TLS sessions: a request after the first to the same service resumes the session instead of
// a full handshake (curl resumes only for the same host and settings). Connections are not
// shared: a request that fails over to another host must start afresh.
class TCookieStore
{
public:
    TCookieStore()
    {
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &TCookieStore::Lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &TCookieStore::Unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    }
    CURLSH *Handle() const { return m_share; }

private:
    static void Lock(CURL *, curl_lock_data data, curl_lock_access, void *self)
    {
        static_cast<TCookieStore *>(self)->m_locks[Slot(data)].lock();
    }
    static void Unlock(CURL *, curl_lock_data data, void *self)
    {
        static_cast<TCookieStore *>(self)->m_locks[Slot(data)].unlock();
    }
    // One lock per kind of data: curl may hold one while it takes another.
    static int Slot(curl_lock_data data) { return data >= 0 && data < CURL_LOCK_DATA_LAST ? int(data) : 0; }

    CURLSH *m_share = nullptr;
    std::mutex m_locks[CURL_LOCK_DATA_LAST];
};

CURLSH *SharedCookies()
{
    // Never freed: clients may still run on other threads while the program ends.
    static TCookieStore *store = new TCookieStore;
    return store->Handle();
}

QMutex g_settingsMutex;
QString g_caFile;
THttpProxySource g_proxySource;

// The certificates every connection trusts: the system's (the bundle and folder libcurl was built
// with) plus the extra CA file. Reading the system bundle costs some milliseconds of CPU, which used to
// be spent on every connection; the store is built once and shared, and built anew when the extra
// CA file changes (another path, size or modification time).
// What tells one extra CA file from another: its path, size and modification time.
QString TrustKey(const QByteArray &extraCaFile)
{
    if (extraCaFile.isEmpty())
        return QString();
    const QFileInfo info(QFile::decodeName(extraCaFile));
    return QStringLiteral("%1|%2|%3").arg(info.absoluteFilePath()).arg(info.size()).arg(
        info.lastModified().toMSecsSinceEpoch());
}

class TTrustStore
{
public:
    // A reference the caller owns (X509_STORE_free), or null when a file cannot be read.
    X509_STORE *Get(const QByteArray &extraCaFile)
    {
        const QString key = TrustKey(extraCaFile);
        std::lock_guard lock(m_mutex);
        if (!m_store || key != m_key) {
            X509_STORE *store = Build(extraCaFile);
            if (!store)
                return nullptr;
            if (m_store)
                X509_STORE_free(m_store);
            m_store = store;
            m_key = key;
        }
        return X509_STORE_up_ref(m_store) == 1 ? m_store : nullptr;
    }

private:
    static X509_STORE *Build(const QByteArray &extraCaFile)
    {
        std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
        if (!store)
            return nullptr;
        // Where libcurl itself would look.
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(), &curl_easy_cleanup);
        char *bundle = nullptr;
        char *folder = nullptr;
        if (probe) {
            curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &bundle);
            curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &folder);
        }
        if ((bundle && *bundle) || (folder && *folder)) {
            // A missing system bundle leaves only the extra CA, as libcurl did.
            if (bundle && *bundle && QFileInfo::exists(QFile::decodeName(bundle)))
                X509_STORE_load_file(store.get(), bundle);
            if (folder && *folder)
                X509_STORE_load_path(store.get(), folder);
        } else {
            X509_STORE_set_default_paths(store.get());
        }
        ERR_clear_error();
        if (!extraCaFile.isEmpty() && X509_STORE_load_file(store.get(), extraCaFile.constData()) != 1)
            return nullptr;
        // The checks libcurl sets on its own store.
        X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        return store.release();
    }

    std::mutex m_mutex;
    X509_STORE *m_store = nullptr;
    QString m_key;
};

TTrustStore &TrustStore()
{
    // Never freed: connections on other threads may still use it while the program ends.
    static TTrustStore *store = new TTrustStore;
    return *store;
}

CURLcode UseTrustStore(CURL *, void *sslContext, void *userData)
{
    const auto *extraCaFile = static_cast<const QByteArray *>(userData);
    X509_STORE *store = TrustStore().Get(*extraCaFile);
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set_cert_store(static_cast<SSL_CTX *>(sslContext), store); // takes the reference
    return CURLE_OK;
}

// The transfer handle of a thread, kept from one request to the next so that consecutive requests to
// the same host go over the connection the one before left open (with HTTP/1.0 POSTs only where the
// server agreed to keep it). Each thread has its own: connections are never shared between handles,
// and a request to another host (a failover) opens its own. A request made while the thread's handle
// is busy (from inside a progress callback) gets a handle of its own.
class TThreadHandle
{
public:
    ~TThreadHandle()
    {
        if (m_handle)
            curl_easy_cleanup(m_handle);
    }
    // A handle without options, or null; Release gives it back.
    CURL *Acquire()
    {
        if (m_busy)
            return curl_easy_init();
        if (!m_handle)
            m_handle = curl_easy_init();
        m_busy = m_handle != nullptr;
        return m_handle;
    }
    void Release(CURL *handle)
    {
        if (handle != m_handle) {
            curl_easy_cleanup(handle);
            return;
        }
        // The options point into the finished request; the open connection stays.
        curl_easy_reset(handle);
        m_busy = false;
    }
    // A connection checked against other trusted certificates is not used again: once the extra CA
    // file changed, the thread's handle opens a new connection (its certificate checked anew).
    void UseTrust(CURL *handle, const QString &trustKey)
    {
        if (handle != m_handle)
            return;
        if (m_trustKnown && trustKey != m_trustKey)
            curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
        m_trustKey = trustKey;
        m_trustKnown = true;
    }

private:
    CURL *m_handle = nullptr;
    bool m_busy = false;
    QString m_trustKey;
    bool m_trustKnown = false;
};

thread_local TThreadHandle t_handle;

class THandleLease
{
public:
    THandleLease() : m_handle(t_handle.Acquire()) {}
    ~THandleLease()
    {
        if (m_handle)
            t_handle.Release(m_handle);
    }
    THandleLease(const THandleLease &) = delete;
    THandleLease &operator=(const THandleLease &) = delete;
    CURL *Get() const { return m_handle; }

private:
    CURL *m_handle;
};

} // namespace

struct THttpClient::TTransfer
{
    THttpClient *Client = nullptr;
    const TPostBody *Body = nullptr;
    std::unique_ptr<TPostBodyReader> Reader;
    QString ReadError;
    QByteArray *Memory = nullptr;
    QSaveFile *File = nullptr;
    bool WriteFailed = false;

    static size_t Write(char *data, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<TTransfer *>(self);
        const size_t n = size * count;
        if (t->File) {
            if (t->File->write(data, qint64(n)) != qint64(n)) {
                t->WriteFailed = true;
                return 0;
            }
        } else if (t->Memory) {
            t->Memory->append(data, qsizetype(n));
        }
        return n;
    }
    static size_t Read(char *data, size_t size, size_t count, void *self)
    {
        auto *t = static_cast<TTransfer *>(self);
        const qint64 n = t->Reader->Read(data, qint64(size * count));
        if (n < 0) {
            t->ReadError = t->Reader->Error();
            return CURL_READFUNC_ABORT;
        }
        return size_t(n);
    }
    // A request on a kept connection that the server had closed meanwhile is sent again on a new
    // one: the body starts over.
    static int Seek(void *self, curl_off_t offset, int origin)
    {
        auto *t = static_cast<TTransfer *>(self);
        if (offset != 0 || origin != SEEK_SET || !t->Body)
            return CURL_SEEKFUNC_CANTSEEK;
        t->Reader = t->Body->OpenReader();
        t->ReadError.clear();
        return CURL_SEEKFUNC_OK;
    }
    static int Progress(void *self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                        curl_off_t ulNow)
    {
        auto *t = static_cast<TTransfer *>(self);
        if (t->Client->m_cancel)
            return 1;
        if (t->Client->m_progress)
            t->Client->m_progress(ulNow, ulTotal, dlNow, dlTotal);
        return t->Client->m_cancel ? 1 : 0;
    }
};

THttpClient::THttpClient()
{
    GlobalInit();
}

THttpClient::~THttpClient() = default;

void THttpClient::SetBasicAuth(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
    m_basicAuth = true;
}

THttpResponse THttpClient::Post(const QString &url, const TPostBody &body, const QString &contentType,
                                const QString &outputFile)
{
    return Perform(TMethod::Post, url, &body, contentType, outputFile);
}

THttpResponse THttpClient::Get(const QString &url, const QString &outputFile)
{
    return Perform(TMethod::Get, url, nullptr, QString(), outputFile);
}

int THttpClient::Head(const QString &url)
{
    return Perform(TMethod::Head, url, nullptr, QString(), QString()).Status;
}

THttpResponse THttpClient::Perform(TMethod method, const QString &url, const TPostBody *body,
                                   const QString &contentType, const QString &outputFile)
{
    m_lastStatus = 0;
    if (m_cancel)
        throw EHttpError("cancelled");
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw EHttpError("not an http(s) address: " + url.toStdString());

    const THandleLease lease;
    CURL *h = lease.Get();
    if (!h)
        throw EHttpError("cannot create an HTTP transfer");
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = parsed.toEncoded();
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Once on https, a redirect may not fall back to plain http.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                     scheme == QLatin1String("https") ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeout > 0 ? m_connectTimeout : 20000));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(m_stallTimeout));
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Kivo");
    curl_easy_setopt(h, CURLOPT_SHARE, SharedCookies());
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing read from disk

    // TLS 1.2 or later, peer and host name verified.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    // The certificates come from the shared trust store, not read again for each connection.
    const QByteArray caFile = QFile::encodeName(ServiceCaFile());
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &UseTrustStore);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &caFile);
    t_handle.UseTrust(h, TrustKey(caFile));

    // Proxy: only the one of the settings; the environment's is ignored.
    const QByteArray proxyHost = m_proxy.Use ? m_proxy.Host.toUtf8() : QByteArray();
    const QByteArray proxyUser = m_proxy.User.toUtf8();
    const QByteArray proxyPassword = m_proxy.Password.toUtf8();
    curl_easy_setopt(h, CURLOPT_PROXY, proxyHost.constData());
    if (!proxyHost.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_PROXYPORT, long(m_proxy.Port > 0 ? m_proxy.Port : 80));
        if (m_proxy.Login) {
            curl_easy_setopt(h, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    }
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    if (m_basicAuth) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }

    curl_slist *headers = nullptr;
    for (const QByteArray &line : m_headers)
        headers = curl_slist_append(headers, line.constData());
    headers = curl_slist_append(headers, "Expect:");
    QByteArray contentTypeLine;
    TTransfer transfer;
    transfer.Client = this;
    if (method == TMethod::Post) {
        contentTypeLine = "Content-Type: " + contentType.toLatin1();
        headers = curl_slist_append(headers, contentTypeLine.constData());
        transfer.Body = body;
        transfer.Reader = body->OpenReader();
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer.Reader->Size()));
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &TTransfer::Read);
        curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &TTransfer::Seek);
        curl_easy_setopt(h, CURLOPT_SEEKDATA, &transfer);
        if (m_sendBufferSize > 0)
            curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, long(m_sendBufferSize));
        if (m_postHttp10) {
            curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
            // An HTTP/1.0 connection ends with the answer unless both sides agree to keep it.
            headers = curl_slist_append(headers, "Connection: Keep-Alive");
        }
    } else if (method == TMethod::Head) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers, &curl_slist_free_all);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    THttpResponse response;
    std::unique_ptr<QSaveFile> file;
    if (!outputFile.isEmpty()) {
        file = std::make_unique<QSaveFile>(outputFile);
        if (!file->open(QIODevice::WriteOnly))
            throw EHttpError("cannot write " + QFileInfo(outputFile).fileName().toStdString() + ": " +
                             file->errorString().toStdString());
        transfer.File = file.get();
    } else {
        transfer.Memory = &response.Body;
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TTransfer::Write);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TTransfer::Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    m_lastStatus = int(status);
    response.Status = int(status);
    if (code != CURLE_OK) {
        if (file)
            file->cancelWriting();
        std::string text;
        if (code == CURLE_ABORTED_BY_CALLBACK || m_cancel)
            text = "cancelled";
        else if (!transfer.ReadError.isEmpty())
            text = transfer.ReadError.toStdString();
        else if (transfer.WriteFailed)
            text = "cannot write " + QFileInfo(outputFile).fileName().toStdString();
        else
            text = errorText[0] ? errorText : curl_easy_strerror(code);
        throw EHttpError(text);
    }
    if (file) {
        if (status >= 200 && status < 300)
            response.SavedToFile = file->commit();
        else
            file->cancelWriting();
    }
    return response;
}

// ---------------------------------------------------------------------------------------------

QString ServiceCaFile()
{
    const QString fromEnvironment = qEnvironmentVariable("KIVO_CA_FILE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    {
        QMutexLocker lock(&g_settingsMutex);
        if (!g_caFile.isEmpty())
            return g_caFile;
    }
    // Only the shipped "locale.inf" may name one, and only a file of the installation folder:
    // a downloaded file must not decide whom the program trusts.
    const QString locale = Paths().InstallFile(QStringLiteral("locale.inf"));
    if (!QFileInfo::exists(locale))
        return QString();
    const QString name =
        QFileInfo(TTnTIniFile(locale)
                      .ReadString(QStringLiteral("SETTINGS"), QStringLiteral("CS_CAFILE"), QString())
                      .trimmed())
            .fileName();
    return name.isEmpty() ? QString() : Paths().InstallFile(name);
}

void SetServiceCaFile(const QString &path)
{
    QMutexLocker lock(&g_settingsMutex);
    g_caFile = path;
}

bool IsLoopbackUrl(const QString &url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = parsed.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("localhost");
}

void SetHttpProxySource(THttpProxySource source)
{
    QMutexLocker lock(&g_settingsMutex);
    g_proxySource = std::move(source);
}

THttpProxy CurrentHttpProxy()
{
    THttpProxySource source;
    {
        QMutexLocker lock(&g_settingsMutex);
        source = g_proxySource;
    }
    if (source)
        return source();
    // The user settings, as the options dialog keeps them.
    const auto flag = [](const char *section, const char *name) {
        return ReadUserSetting(QString::fromLatin1(section), QString::fromLatin1(name)).trimmed().toInt() !=
               0;
    };
    THttpProxy proxy;
    proxy.Use = flag("IP", "ProxyOpt");
    proxy.Host = ReadUserSetting(QStringLiteral("IP"), QStringLiteral("ProxyName")).trimmed();
    const int port = ReadUserSetting(QStringLiteral("IP"), QStringLiteral("ProxyPort")).trimmed().toInt();
    proxy.Port = port > 0 ? port : 80;
    proxy.Login = flag("FW", "ProxyLogin");
    proxy.User = ReadUserSetting(QStringLiteral("FW"), QStringLiteral("ProxyUser"));
    proxy.Password = ReadUserSetting(QStringLiteral("FW"), QStringLiteral("ProxyPassword"));
    proxy.Use = proxy.Use && !proxy.Host.isEmpty();
    return proxy;
}

std::unique_ptr<THttpClient> CreateServiceHttpClient()
{
    auto client = std::make_unique<THttpClient>();
    client->SetFollowRedirects(true);
    client->AddHeader("Cache-Control: max-age=0");
    client->SetConnectTimeout(20000);
    client->SetProxy(CurrentHttpProxy());
    return client;
}
