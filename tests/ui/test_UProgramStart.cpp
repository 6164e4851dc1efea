/*
 * Tests how the program starts: taking the quit-after option out of the argument list, naming the
 * single-instance channel after the data folder, and a second start handing its arguments to the
 * instance already running. The last test claims the instance name itself through TSingleInstance,
 * starts the built program as a second process with its own data and install folders, and
 * processes events until that process ends. It then checks what arrived and that the log file was
 * left as it was.
 */
#include "TestFolders.h"

#include "platform/UPaths.h"
#include "platform/USingleInstance.h"
#include "ui/UProgramStart.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

TEST(ProgramStart, QuitAfterOptionIsTakenOut)
{
    // Both spellings are removed along with the value "5"; of the two, the later "=7" wins, and
    // the other arguments keep their order.
    QStringList arguments = {"a.jpg", "--quit-after", "5", "/clear", "--quit-after=7"};
    EXPECT_EQ(TProgramStart::TakeQuitAfter(arguments), 7);
    EXPECT_EQ(arguments, (QStringList{"a.jpg", "/clear"}));
}

TEST(ProgramStart, RunsOnTheirOwnDataFolderKeepApart)
{
    TTestFolders folders;
    // The name starts with the given base and "-", and its rest depends on the data folder, as the
    // next check shows.
    const QString own = TProgramStart::SingleInstanceName(QStringLiteral("Kivo"));
    EXPECT_TRUE(own.startsWith(QStringLiteral("Kivo-")));
    Paths().SetDataFolder(folders.Root() + QStringLiteral("/other"));
    EXPECT_NE(TProgramStart::SingleInstanceName(QStringLiteral("Kivo")), own);
}

// The real program started a second time hands its arguments to the running first
// instance (here served by this test) and ends with 0, without a window.
TEST(ProgramStart, SecondStartOfTheProgramForwardsItsArguments)
{
    TTestFolders folders;
    // The running program's log: a second start must leave it alone.
    const QString log = folders.WriteFile(QStringLiteral("data/logs/logfile.log"), "first instance\r\n");
    // The second process gets the test's data folder, so it computes this same name and finds it
    // taken.
    TSingleInstance first(TProgramStart::SingleInstanceName(QStringLiteral("Kivo")));
    ASSERT_TRUE(first.Claim());
    QStringList received;
    bool complete = false;
    // ArgumentReceived fires once for each argument, and ArgumentsComplete fires once after the
    // last.
    QObject::connect(&first, &TSingleInstance::ArgumentReceived, [&](const QString &a) { received << a; });
    QObject::connect(&first, &TSingleInstance::ArgumentsComplete, [&] { complete = true; });

    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The folder options are taken by the program itself and are not forwarded, as the received
    // list below shows.
    second.start(QStringLiteral(KIVO_PROGRAM),
                 {"--data-dir", folders.DataFolder(), "--install-dir", folders.InstallFolder(), "/clear",
                  "/home/u/Bild 1.jpg", "/F=/media/card"});
    ASSERT_TRUE(second.waitForStarted());
    QDeadlineTimer deadline(20000);
    // This thread must keep processing events so that the first instance can serve the incoming
    // connection; a blocking waitForFinished would not, so it polls for up to 20 seconds.
    while (second.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(complete);
    // The space inside the path survives as part of one argument.
    EXPECT_EQ(received, (QStringList{"/clear", "/home/u/Bild 1.jpg", "/F=/media/card"}));
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    // The log is compared byte for byte, line ending included.
    EXPECT_EQ(logFile.readAll(), QByteArray("first instance\r\n"));
}
