/*
 * Reads proxy settings from environment variables and reduces a proxy text to a host and a port.
 * Variable() looks up a name in lower case and then in upper case. ParseProxyText() strips the
 * scheme, the path and any credentials, and the two getters choose which variables feed it.
 */
#include "platform/USystemProxy.h"

#include <QByteArray>

namespace {

QString Variable(const char *lowerName)
{
    QString value = qEnvironmentVariable(lowerName).trimmed();
    // A variable that is unset or holds only blanks counts as empty, so the upper-case form is
    // tried next.
    if (value.isEmpty())
        value = qEnvironmentVariable(QByteArray(lowerName).toUpper().constData()).trimmed();
    return value;
}

} // namespace

TSystemProxy ParseProxyText(const QString &text)
{
    TSystemProxy proxy;
    QString rest = text.trimmed();
    QString scheme;
    const qsizetype schemeEnd = rest.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        scheme = rest.left(schemeEnd).toLower();
        rest = rest.mid(schemeEnd + 3);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        rest.truncate(slash);
    // Everything up to the last '@' is dropped, so "user:pw@proxy:3128" leaves "proxy:3128".
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        rest = rest.mid(at + 1);
    if (rest.isEmpty())
        return proxy;

    QString host = rest;
    int port = 0;
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    const bool bracketed = rest.startsWith(QLatin1Char('['));
    if (colon >= 0 && (!bracketed || colon > rest.indexOf(QLatin1Char(']')))) {
        host = rest.left(colon);
        bool ok = false;
        port = rest.mid(colon + 1).toInt(&ok);
        // A port that is not a number, or lies outside 0..65535, becomes 80; for example,
        // "host:abc" gives port 80.
        if (!ok || port < 0 || port > 65535)
            port = 80;
    } else if (scheme == QLatin1String("http")) {
        port = 80;
    } else if (scheme == QLatin1String("https")) {
        port = 443;
    }
    if (bracketed && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return proxy;
    proxy.Enabled = true;
    proxy.Host = host;
    proxy.Port = port;
    return proxy;
}

TSystemProxy SystemHttpProxy()
{
    QString text = Variable("https_proxy");
    if (text.isEmpty())
        text = Variable("http_proxy");
    return ParseProxyText(text);
}

TSystemProxy SystemFtpProxy()
{
    return ParseProxyText(Variable("ftp_proxy"));
}
