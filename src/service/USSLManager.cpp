/*
 * Keeps one process-wide list of the order service's hosts, read from the data centre's XML
 * host-list answer, and moves through it in a cycle. Init fetches the answer and hands it to Load.
 * Load keeps each HOST entry that has a URL, a numeric PRIORITY and ID, and an allowed scheme, and
 * makes its URL end with "/". CurrentHost and NextHost then walk the list from index 0. SSLManager
 * creates the instance on first use, and ResetSSLManager destroys it.
 */
#include "service/USSLManager.h"

#include "frame/PXmlModel.h"
#include "frame/ULogging.h"
#include "service/UHttpClient.h"
#include "service/UNQ4.h"

#include <QUrl>

#include <memory>

namespace {

std::unique_ptr<TSSLManager> g_manager;

const QString kSource = QStringLiteral("TSSLManager");
const QString kInit = QStringLiteral("init");

// Fails on empty or non-numeric text, and value is then 0.
bool ToInt(const QString &text, int &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

QString ChildText(const TPXmlNode &node, const QString &name)
{
    const TPXmlNode *child = node.FirstChild(name);
    return child ? child->Value() : QString();
}

bool HostAllowed(const QString &url, const QString &dataCenter)
{
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // The lab simulator may run without TLS on this machine; nothing else may.
    return scheme == QLatin1String("http") && IsLoopbackUrl(url) &&
           QUrl(dataCenter).scheme().toLower() == QLatin1String("http") && IsLoopbackUrl(dataCenter);
}

} // namespace

TSSLManager &SSLManager()
{
    if (!g_manager)
        g_manager = std::make_unique<TSSLManager>();
    return *g_manager;
}

void ResetSSLManager()
{
    g_manager.reset();
}

QString UrlDecode(const QString &text)
{
    // The text is handled as Latin-1 bytes, and each decoded byte is read back as Latin-1.
    const QByteArray bytes = text.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '+') {
            out.append(' ');
        } else if (c == '%' && i + 2 < bytes.size() && isxdigit(uchar(bytes.at(i + 1))) &&
                   isxdigit(uchar(bytes.at(i + 2)))) {
            out.append(char(QByteArray(bytes.mid(i + 1, 2)).toInt(nullptr, 16)));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return QString::fromLatin1(out);
}

QString UnescapeXmlEntities(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("&quot;"), QLatin1String("\""));
    s.replace(QLatin1String("&apos;"), QLatin1String("'"));
    s.replace(QLatin1String("&lt;"), QLatin1String("<"));
    s.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // "&amp;" goes last, so "&amp;lt;" ends as "&lt;" and not as "<".
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return s;
}

bool TSSLManager::Init()
{
    LogFile().LogTrace(kSource, kInit, QStringLiteral("initializing"));
    try {
        const QString answer = NQ4Manager().getServiceHosts();
        return Load(answer, NQ4Manager().DataCenter());
    } catch (const std::exception &e) {
        // Secret fields in the error text are masked before it is logged. The list is left empty,
        // so IsEmpty reports the failure.
        LogFile().LogError(kSource, kInit, MaskSecretFields(QString::fromLocal8Bit(e.what())));
        m_hosts.clear();
        m_current = 0;
        return false;
    }
}

bool TSSLManager::Load(const QString &answer, const QString &dataCenter)
{
    // The list is cleared first, so a failed parse leaves an empty list and not the previous one.
    m_hosts.clear();
    m_current = 0;
    TSSLParser parser;
    if (!parser.ParseText(answer))
        return false;
    const TPXmlNode *hosts = parser.Document()->NodeAt(QStringLiteral("/DATA/HOSTS"));
    if (!hosts)
        return false;
    for (const TPXmlNode *node : hosts->Children(QStringLiteral("HOST"))) {
        TSSLHost host;
        host.URL = UnescapeXmlEntities(ChildText(*node, QStringLiteral("URL"))).trimmed();
        if (host.URL.isEmpty())
            continue;
        // Entries whose PRIORITY or ID cannot be read are dropped without a log line, while
        // refused schemes are logged.
        if (!ToInt(UrlDecode(ChildText(*node, QStringLiteral("PRIORITY"))), host.PRIORITY) ||
            !ToInt(UrlDecode(ChildText(*node, QStringLiteral("ID"))), host.ID))
            continue;
        if (!HostAllowed(host.URL, dataCenter)) {
            LogFile().LogError(kSource, kInit, QStringLiteral("refused (not https): ") + host.URL);
            continue;
        }
        // Keeps the rule that every stored URL ends with "/".
        if (!host.URL.endsWith(QLatin1Char('/')))
            host.URL += QLatin1Char('/');
        host.Key = QString::number(host.PRIORITY);
        m_hosts.append(host);
        LogFile().LogTrace(kSource, kInit, host.URL);
    }
    LogFile().LogTrace(kSource, kInit, QStringLiteral("done"));
    // A list without a usable host is no list: the next request asks again.
    return !m_hosts.isEmpty();
}

QString TSSLManager::CurrentHost() const
{
    if (m_hosts.isEmpty())
        return QString();
    // m_current stays below the list size because Load resets it to 0 and NextHost wraps it.
    return m_hosts.at(m_current).URL;
}

QString TSSLManager::NextHost()
{
    if (m_hosts.isEmpty())
        return QString();
    // After the last host the index wraps to the first: with three hosts it runs 0, 1, 2, 0.
    m_current = (m_current + 1) % m_hosts.size();
    return m_hosts.at(m_current).URL;
}
