#include "platform/USingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <future>

namespace {

QString PrivateName()
{
    return QStringLiteral("Kivo Test ") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

struct TReceived
{
    QStringList Arguments;
    int Completed = 0;
};

void Listen(TSingleInstance &first, TReceived &received)
{
    QObject::connect(&first, &TSingleInstance::ArgumentReceived,
                     [&received](const QString &a) { received.Arguments << a; });
    QObject::connect(&first, &TSingleInstance::ArgumentsComplete, [&received] { ++received.Completed; });
}

// Runs a second start's send on another thread while this one serves the first instance.
bool SendFromSecondStart(const QString &name, const QStringList &arguments, TReceived &received,
                         int expectedCompletions)
{
    TSingleInstance second(name);
    EXPECT_FALSE(second.Claim());
    auto sent =
        std::async(std::launch::async, [&second, arguments] { return second.SendArguments(arguments); });
    QDeadlineTimer deadline(10000);
    while (received.Completed < expectedCompletions && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return sent.get();
}

// A socket file as a crashed instance leaves it: bound, never listening, nobody behind it.
void LeaveDeadSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    ASSERT_LT(static_cast<size_t>(bytes.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
}

} // namespace

TEST(SingleInstance, SecondStartForwardsEachArgumentInOrder)
{
    const QString name = PrivateName();
    TSingleInstance first(name);
    ASSERT_TRUE(first.Claim()) << first.ErrorText().toStdString();
    EXPECT_TRUE(first.ErrorText().isEmpty()) << first.ErrorText().toStdString();
    // Only this user may open the socket.
    EXPECT_EQ(QFile::permissions(first.SocketPath()) &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions());
    TReceived received;
    Listen(first, received);

    const QStringList arguments = {QStringLiteral("/clear"), QStringLiteral("/home/u/Bilder/Strand ä.jpg"),
                                   QStringLiteral("/F= /home/u/Urlaub "),
                                   QString(QStringLiteral("x")).repeated(5000)};
    EXPECT_TRUE(SendFromSecondStart(name, arguments, received, 1));
    EXPECT_EQ(received.Arguments, arguments);
    EXPECT_EQ(received.Completed, 1);

    // A start without arguments only sends the end message (the window comes to the front).
    received.Arguments.clear();
    EXPECT_TRUE(SendFromSecondStart(name, {}, received, 2));
    EXPECT_TRUE(received.Arguments.isEmpty());
    EXPECT_EQ(received.Completed, 2);
}

TEST(SingleInstance, CrashedInstanceDoesNotBlockANewStart)
{
    const QString name = PrivateName();
    TSingleInstance probe(name);
    // The lock of a process that has ended, and its socket file.
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    {
        QFile lock(probe.LockPath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(deadPid) + "\nkivo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    LeaveDeadSocket(probe.SocketPath());

    TSingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    TReceived received;
    Listen(first, received);
    EXPECT_TRUE(SendFromSecondStart(name, {QStringLiteral("a.jpg")}, received, 1));
    EXPECT_EQ(received.Arguments, QStringList{QStringLiteral("a.jpg")});
}

TEST(SingleInstance, UnansweredSecondStartGivesUp)
{
    const QString name = PrivateName();
    TSingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    TSingleInstance second(name);
    EXPECT_FALSE(second.Claim());
    // Nobody serves the socket from this thread: the second start gives up in time.
    QFile::remove(first.SocketPath());
    EXPECT_FALSE(second.SendArguments({QStringLiteral("a.jpg")}, 300));
}

TEST(SingleInstance, ForeignDataIsDropped)
{
    const QString name = PrivateName();
    TSingleInstance first(name);
    ASSERT_TRUE(first.Claim());
    TReceived received;
    Listen(first, received);
    auto sent = std::async(std::launch::async, [&first] {
        QLocalSocket socket;
        socket.connectToServer(first.SocketPath());
        if (!socket.waitForConnected(2000))
            return false;
        // A frame that announces more than any argument may hold.
        socket.write(QByteArray("A\x7F\xFF\xFF\xFF", 5) + QByteArray(16, 'x'));
        socket.waitForBytesWritten(2000);
        socket.waitForDisconnected(2000);
        return socket.state() == QLocalSocket::UnconnectedState;
    });
    while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(sent.get());
    EXPECT_TRUE(received.Arguments.isEmpty());
    EXPECT_EQ(received.Completed, 0);
}
