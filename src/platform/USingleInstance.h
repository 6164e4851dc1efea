#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// Makes sure only one instance of the program runs per user and instance name, and
// hands a second start's command line to the first one.
//
// The first instance holds a lock file for its whole life (a crashed instance's lock
// is recognised as stale and taken over) and listens on a local socket that only
// this user can open. A second start connects, sends each argument as one message,
// then the end message, waits for the first instance's receipt and ends.
//
// Wire format, one frame per message: a type byte ('A' argument, 'E' end), the
// payload length as 4 bytes big-endian, the payload in UTF-8. The first instance
// answers the end message with the single byte 'K'.
class TSingleInstance : public QObject
{
    Q_OBJECT

public:
    // The name may be any text (a product caption); it is reduced to a safe form.
    explicit TSingleInstance(const QString &instanceName, QObject *parent = nullptr);
    ~TSingleInstance() override;

    // True when this process is now the first instance (and listens); false when
    // another live instance holds the name. Call once.
    bool Claim();
    bool IsFirst() const { return m_first; }
    // Where the socket and the lock file live (a folder only this user may enter).
    QString SocketPath() const { return m_socketPath; }
    QString LockPath() const { return m_lockPath; }
    QString ErrorText() const { return m_error; }

    // Sends the arguments to the first instance. Blocking; meant for a second start
    // that ends right after. False when no instance answered within the time.
    bool SendArguments(const QStringList &arguments, int timeoutMs = 5000) const;

    // The folder that holds per-user sockets: $XDG_RUNTIME_DIR when it is a private
    // folder of this user, else a private folder below the temporary folder.
    static QString RuntimeFolder();

    // The largest argument accepted from a second start (bytes of UTF-8).
    static constexpr int MaxArgumentBytes = 64 * 1024;

Q_SIGNALS:
    // One argument of a second start, in the order given.
    void ArgumentReceived(const QString &argument);
    // The second start has sent all its arguments.
    void ArgumentsComplete();

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);

    QString m_name;
    QString m_socketPath;
    QString m_lockPath;
    QString m_error;
    bool m_first = false;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
