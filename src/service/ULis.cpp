/*
 * Holds the picture storage servers of a getLIS answer and steps through them cyclically. Load()
 * asks the service only when the configuration selects the new protocol. LoadAnswer() parses the
 * XML, keeps the allowed servers in answer order and sets m_use. FirstServer(), NextServer() and
 * CurrentServer() move and read m_current, and LisManager() creates and loads one shared instance
 * on first call.
 */
#include "service/ULis.h"

#include "frame/PXmlModel.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "service/UNQ4.h"
#include "service/UHttpClient.h"
#include "service/USSLManager.h"

#include <memory>

namespace {

const QString kUnit = QStringLiteral("TLisManager");

std::unique_ptr<TLisManager> g_lis;

QString ChildText(const TPXmlNode &node, const QString &name)
{
    const TPXmlNode *child = node.FirstChild(name);
    return child ? child->Value() : QString();
}

// Pictures and the storage login go only over TLS; plain http only to this computer.
bool ServerAllowed(const QString &url)
{
    const QString lower = url.toLower();
    return lower.startsWith(QLatin1String("https://")) ||
           (lower.startsWith(QLatin1String("http://")) && IsLoopbackUrl(url));
}

} // namespace

void TLisManager::Load()
{
    m_servers.clear();
    m_current = 0;
    m_use = false;
    if (!Individualization().NewProtocol())
        return;
    try {
        NQ4Manager().ShowErrorDialog = false;
        const QString answer = NQ4Manager().getLIS();
        LoadAnswer(answer);
    } catch (const std::exception &e) {
        LogFile().LogError(kUnit, QStringLiteral("Load"), QString::fromStdString(e.what()));
        m_servers.clear();
        m_use = false;
    }
}

bool TLisManager::LoadAnswer(const QString &answer)
{
    // Cleared first so that every early false leaves an empty, unused list.
    m_servers.clear();
    m_current = 0;
    m_use = false;
    TPXmlParser parser;
    if (!parser.ParseText(answer) || !parser.Document())
        return false;
    const TPXmlDocument &doc = *parser.Document();
    QString use;
    // Only a USE of "1" after trimming enables the list; a missing or other value returns false.
    if (!doc.ValueAt(QStringLiteral("/DATA/LIS/USE"), use) || use.trimmed() != QLatin1String("1"))
        return false;
    TPXmlNode *list = doc.NodeAt(QStringLiteral("/DATA/LIS/LIST"));
    if (!list)
        return false;
    for (TPXmlNode *server : list->Children(QStringLiteral("SERVER"))) {
        TLis lis;
        lis.URL = UnescapeXmlEntities(ChildText(*server, QStringLiteral("URL"))).trimmed();
        lis.URL.replace(QLatin1String("identify"), QLatin1String("upload.cgi"));
        if (lis.URL.isEmpty())
            continue;
        if (!ServerAllowed(lis.URL)) {
            LogFile().LogError(kUnit, QStringLiteral("Load"), QStringLiteral("refused (not https): ") + lis.URL);
            continue;
        }
        bool ok = false;
        const int priority = UrlDecode(ChildText(*server, QStringLiteral("PRIORITY"))).trimmed().toInt(&ok);
        // A missing or non-numeric PRIORITY becomes 0, and Key is its decimal text.
        lis.PRIORITY = ok ? priority : 0;
        lis.Key = QString::number(lis.PRIORITY);
        m_servers.append(lis);
    }
    m_use = !m_servers.isEmpty();
    LogFile().LogTrace(kUnit, QStringLiteral("Load"),
                       QStringLiteral("%1 storage server(s)").arg(m_servers.size()));
    return m_use;
}

QString TLisManager::FirstServer()
{
    m_current = 0;
    return CurrentServer();
}

QString TLisManager::NextServer()
{
    if (m_servers.isEmpty())
        return QString();
    // Wraps around: with three servers the index runs 1, 2, 0.
    m_current = (m_current + 1) % int(m_servers.size());
    return CurrentServer();
}

QString TLisManager::CurrentServer() const
{
    // Empty string when the list is empty.
    return m_current < m_servers.size() ? m_servers.at(m_current).URL : QString();
}

bool TLisManager::UseLis() const
{
    // Re-reads the configuration on every call, so a list loaded earlier goes unused once the new
    // protocol is switched off.
    return m_use && Individualization().NewProtocol();
}

TLisManager &LisManager()
{
    if (!g_lis) {
        g_lis = std::make_unique<TLisManager>();
        g_lis->Load();
    }
    return *g_lis;
}

void ResetLisManager()
{
    g_lis.reset();
}
