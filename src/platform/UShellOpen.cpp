#include "platform/UShellOpen.h"

#include <QDesktopServices>

QUrl OpenableAddress(const QString &address)
{
    QString text = address.trimmed();
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    // A result without a scheme counts as relative and is refused, so a bare path never reaches
    // the handler.
    if (!url.isValid() || url.isRelative())
        return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty())
            return QUrl();
        return url;
    }
    if (scheme == QLatin1String("mailto")) {
        if (url.path().isEmpty())
            return QUrl();
        return url;
    }
    return QUrl();
}

bool IsOpenableAddress(const QString &address)
{
    return OpenableAddress(address).isValid();
}

bool OpenExternalAddress(const QString &address)
{
    const QUrl url = OpenableAddress(address);
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}
