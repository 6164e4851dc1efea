#pragma once

#include <QList>
#include <QString>

// One host of the order service.
struct TSSLHost
{
    QString URL; // base URL, ends with "/"
    int PRIORITY = 0;
    int ID = 0;
    QString Key; // the decimal text of PRIORITY
};

// The order service's hosts, as the data centre lists them (in that order, not sorted by
// priority). Loaded by the first service request of the program run; the client stays on
// a host as long as it answers and moves on to the next one after a failed attempt.
class TSSLManager
{
public:
    // Loads the list from the data centre (getServiceHosts); true on success.
    bool Init();
    // Reads a host-list answer; true when it has "/DATA/HOSTS". Only https hosts are taken,
    // plain http ones only on loopback when the data centre itself is plain http on loopback.
    bool Load(const QString &answer, const QString &dataCenter);

    bool IsEmpty() const { return m_hosts.isEmpty(); }
    QString CurrentHost() const;
    QString NextHost();
    const QList<TSSLHost> &Hosts() const { return m_hosts; }

private:
    QList<TSSLHost> m_hosts;
    int m_current = 0;
};

TSSLManager &SSLManager();
void ResetSSLManager();

// The URL decoding of host-list numbers: "+" is a blank, "%" and two hex digits a byte.
QString UrlDecode(const QString &text);
// The five XML entities written out in a host URL.
QString UnescapeXmlEntities(const QString &text);
