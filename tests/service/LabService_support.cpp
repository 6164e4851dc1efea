#include "LabService_support.h"

#include "TestFolders.h"
#include "service/UHttpClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QThread>

#include <stdexcept>

const QString TLabService::Vendor = QStringLiteral("4711");

QString TestCertificate(const QString &name)
{
    static QTemporaryDir dir;
    static const bool made = [] {
        QProcess script;
        script.start(SourcePath(QStringLiteral("scripts/make-test-certs")), {dir.path()});
        return script.waitForFinished(60000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    }();
    if (!made)
        throw std::runtime_error("scripts/make-test-certs failed");
    return dir.path() + QLatin1Char('/') + name;
}

TLabService::TLabService(const QStringList &extraArguments, const QString &certificate)
{
    const QString portFile = m_data.path() + QStringLiteral("/port");
    QStringList arguments{QStringLiteral("serve"),
                          QStringLiteral("--data"),
                          m_data.path() + QStringLiteral("/lab"),
                          QStringLiteral("--dealer"),
                          SourcePath(QStringLiteral("tests/labservice/data/dealer")),
                          QStringLiteral("--listen"),
                          QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--port-file"),
                          portFile,
                          QStringLiteral("--tls-cert"),
                          TestCertificate(certificate + QStringLiteral(".pem")),
                          QStringLiteral("--tls-key"),
                          TestCertificate(certificate + QStringLiteral(".key")),
                          QStringLiteral("--vendor-id"),
                          Vendor};
    arguments += extraArguments;
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(m_data.path() + QStringLiteral("/labd.log"));
    m_process.start(QStringLiteral(KIVO_LABD), arguments);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000 && m_process.state() != QProcess::NotRunning) {
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly)) {
            const int port = file.readAll().trimmed().toInt();
            if (port > 0) {
                m_port = port;
                return;
            }
        }
        QThread::msleep(20);
    }
}

TLabService::~TLabService()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString TLabService::Url(const QString &path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QString TLabService::Log() const
{
    QFile file(m_data.path() + QStringLiteral("/labd.log"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

QJsonArray TLabService::Requests(const QString &request) const
{
    QStringList arguments{QStringLiteral("requests"), QStringLiteral("--data"),
                          m_data.path() + QStringLiteral("/lab")};
    if (!request.isEmpty())
        arguments += {QStringLiteral("--request"), request};
    QProcess inspect;
    inspect.start(QStringLiteral(KIVO_LABD), arguments);
    inspect.waitForFinished(30000);
    return QJsonDocument::fromJson(inspect.readAllStandardOutput()).array();
}

QJsonObject TLabService::LastRequest(const QString &request) const
{
    const QJsonArray all = Requests(request);
    return all.isEmpty() ? QJsonObject() : all.last().toObject();
}

bool TLabService::AddFaults(const QString &rules) const
{
    THttpClient client;
    THTTPPost none;
    // The admin endpoint takes the rules as the raw body.
    TPostSegment segment;
    segment.Bytes = rules.toUtf8();
    try {
        return client
                   .Post(Url(QStringLiteral("/admin/faults")), TPostBody({segment}),
                         QStringLiteral("text/plain"))
                   .Status == 200;
    } catch (const EHttpError &) {
        return false;
    }
}

int ClosedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const int port = server.serverPort();
    server.close();
    return port;
}
