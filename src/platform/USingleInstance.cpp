/*
 * Keeps one running instance per user and name. Claim() takes a lock file and, when it wins,
 * listens on a local socket in a per-user runtime folder. A later start that loses the lock calls
 * SendArguments(), which connects, writes length-prefixed frames and waits for a one-byte receipt.
 * On the first instance, OnNewConnection() hooks each connection to OnReadyRead(), which turns
 * frames into the ArgumentReceived and ArgumentsComplete signals. The constructor fixes both
 * paths, so two processes only meet when they use the same instance name.
 */
#include "platform/USingleInstance.h"

#include "platform/UPaths.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <unistd.h>

namespace {

// These are the frame types: an argument, the end of one start's arguments, and the receipt byte
// sent back for the end frame. The header is the type byte followed by a 4-byte length.
constexpr char kArgument = 'A';
constexpr char kEnd = 'E';
constexpr char kReceipt = 'K';
constexpr int kHeaderSize = 5;

// Example: a 300-byte payload of type 'A' gives the bytes 'A', 0, 0, 1, 0x2C, followed by the
// payload.
QByteArray Frame(char type, const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(kHeaderSize + payload.size());
    frame.append(type);
    const quint32 size = static_cast<quint32>(payload.size());
    frame.append(static_cast<char>((size >> 24) & 0xFF));
    frame.append(static_cast<char>((size >> 16) & 0xFF));
    frame.append(static_cast<char>((size >> 8) & 0xFF));
    frame.append(static_cast<char>(size & 0xFF));
    frame.append(payload);
    return frame;
}

// A folder counts as private only when it is a directory owned by the calling user with no group
// or other permission bits. For example, mode 0700 passes and 0755 fails.
bool IsPrivateFolder(const QString &folder)
{
    QFileInfo info(folder);
    if (!info.isDir() || info.ownerId() != ::getuid())
        return false;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return (info.permissions() & others) == 0;
}

} // namespace

TSingleInstance::TSingleInstance(const QString &instanceName, QObject *parent) : QObject(parent)
{
    QString safe = SafeFileNamePart(instanceName).simplified();
    safe.replace(QLatin1Char(' '), QLatin1Char('_'));
    // A name that reduces to nothing still gets a fixed name, so the paths never end up as just
    // "kivo-.socket".
    if (safe.isEmpty())
        safe = QStringLiteral("Kivo");
    // Unix socket paths are short (108 bytes): long names keep a prefix and a digest.
    if (safe.size() > 40)
        safe = safe.left(24) + QLatin1Char('-') +
               QString::fromLatin1(
                   QCryptographicHash::hash(instanceName.toUtf8(), QCryptographicHash::Md5).toHex().left(12));
    // Example: a 50-character name becomes its first 24 characters, a dash and 12 hex digits of
    // the MD5 of the original name, 37 characters in all.
    m_name = safe;
    const QString folder = RuntimeFolder();
    m_socketPath = folder + QStringLiteral("kivo-") + m_name + QStringLiteral(".socket");
    m_lockPath = folder + QStringLiteral("kivo-") + m_name + QStringLiteral(".lock");
}

TSingleInstance::~TSingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString TSingleInstance::RuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime))
        return QDir::cleanPath(runtime) + QLatin1Char('/');
    // The fallback folder lies below the temporary folder, one per user id (for example
    // "kivo-1000"). Its permissions are set to owner-only before the privacy check runs.
    const QString folder = QDir::tempPath() + QStringLiteral("/kivo-") + QString::number(::getuid());
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A folder of that name owned by someone else is not used: fall back to one of our own.
    if (!IsPrivateFolder(folder)) {
        // This folder below the home folder is created and restricted to its owner, and it is not
        // checked again.
        const QString own = QDir::homePath() + QStringLiteral("/.cache/kivo-runtime");
        QDir().mkpath(own);
        QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return own + QLatin1Char('/');
    }
    return folder + QLatin1Char('/');
}

bool TSingleInstance::Claim()
{
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Only a lock whose process has ended counts as stale; a live instance's lock never is.
    m_lock->setStaleLockTime(0);
    // tryLock(0) does not wait. A lock held by a live instance fails at once with LockFailedError,
    // which makes this process a second start.
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            m_first = false;
            return false;
        }
        // The lock cannot be made at all (folder not writable): run alone rather than not at all.
        m_error = QStringLiteral("cannot create the lock file %1").arg(m_lockPath);
    }
    // Both the winning path and the no-lock path reach this line, so in either case the process
    // serves as the first instance.
    m_first = true;
    // A socket file left by a crashed instance would block listen().
    QLocalServer::removeServer(m_socketPath);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen leaves its reason in m_error, and Claim() still answers true.
    if (!m_server->listen(m_socketPath))
        m_error = m_server->errorString();
    connect(m_server.get(), &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
    return true;
}

void TSingleInstance::OnNewConnection()
{
    // This drains every pending connection. Each socket is owned by this object and deletes itself
    // once the peer disconnects.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before the readyRead connection was made would raise no further
        // signal, so they are read at once.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void TSingleInstance::OnReadyRead(QLocalSocket *socket)
{
    // The header is only peeked, so a frame whose payload is still in transit stays buffered until
    // the next readyRead. Several complete frames arriving in one read are all handled in this
    // loop.
    while (socket->bytesAvailable() >= kHeaderSize) {
        const QByteArray header = socket->peek(kHeaderSize);
        const char type = header.at(0);
        const quint32 size = (static_cast<quint32>(static_cast<uchar>(header.at(1))) << 24) |
                             (static_cast<quint32>(static_cast<uchar>(header.at(2))) << 16) |
                             (static_cast<quint32>(static_cast<uchar>(header.at(3))) << 8) |
                             static_cast<quint32>(static_cast<uchar>(header.at(4)));
        // The size limit applies to the end frame too, although SendArguments always sends that
        // frame with an empty payload.
        if ((type != kArgument && type != kEnd) || size > static_cast<quint32>(MaxArgumentBytes)) {
            // Not our protocol: drop the connection rather than guess.
            socket->abort();
            return;
        }
        if (socket->bytesAvailable() < kHeaderSize + static_cast<qint64>(size))
            return;
        socket->read(kHeaderSize);
        const QByteArray payload = socket->read(size);
        if (type == kArgument) {
            Q_EMIT ArgumentReceived(QString::fromUtf8(payload));
        } else {
            // The receipt is written before ArgumentsComplete is emitted, so the second start can
            // end while the arguments are still being handled here.
            socket->write(QByteArray(1, kReceipt));
            socket->flush();
            Q_EMIT ArgumentsComplete();
        }
    }
}

bool TSingleInstance::SendArguments(const QStringList &arguments, int timeoutMs) const
{
    // One deadline covers connecting, writing and waiting for the receipt. Each wait gets whatever
    // time remains, but at least 1 ms.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The first instance may still be starting: try again until the time is up.
    for (;;) {
        // When the connection fails, the next attempt follows after 50 ms, until the deadline has
        // passed.
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    QByteArray data;
    for (const QString &argument : arguments) {
        QByteArray bytes = argument.toUtf8();
        // An argument longer than MaxArgumentBytes is left out instead of sent, because the
        // receiver would abort the whole connection on its header.
        if (bytes.size() > MaxArgumentBytes)
            continue;
        data += Frame(kArgument, bytes);
    }
    data += Frame(kEnd, QByteArray());
    socket.write(data);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    // Only the byte 'K' counts as a receipt; any other first byte makes the call answer false.
    const bool received = socket.read(1).at(0) == kReceipt;
    socket.disconnectFromServer();
    return received;
}
