#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The test certificates of scripts/make-test-certs, made once per test program:
// ca.pem, server.pem/.key (127.0.0.1), wronghost.pem/.key (another host name),
// untrusted.pem/.key (signed by an unrelated CA).
QString TestCertificate(const QString &name);

// A kivo-labd process on 127.0.0.1 (free port) over TLS with the test CA, for one test.
class TLabService
{
public:
    static const QString Vendor; // the vendor id it expects ("4711")

    // certificate: "server", "wronghost" or "untrusted"; extra arguments follow.
    explicit TLabService(const QStringList &extraArguments = {},
                         const QString &certificate = QStringLiteral("server"));
    ~TLabService();

    bool Started() const { return m_port > 0; }
    int Port() const { return m_port; }
    QString Url(const QString &path = QStringLiteral("/")) const;
    QString DataFolder() const { return m_data.path(); }
    QString Log() const;

    // The request record ("kivo-labd requests"), optionally only one request kind.
    QJsonArray Requests(const QString &request = QString()) const;
    // The last recorded request of that kind.
    QJsonObject LastRequest(const QString &request) const;
    // Fault rules through the admin endpoint; false when refused.
    bool AddFaults(const QString &rules) const;

private:
    QTemporaryDir m_data;
    QProcess m_process;
    int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens (connections are refused).
int ClosedPort();
