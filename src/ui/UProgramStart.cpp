/*
 * Runs the start sequence of the process. The constructor takes the quit-after option out of the
 * arguments. Run reads the configuration and claims the single-instance name; when another process
 * holds that name it forwards the arguments and returns 0. Otherwise it starts the log, loads the
 * skin, shows the splash, builds and shows the main window wired to later starts, and runs the
 * event loop. Subclasses supply the skin, splash, window and dialogs through the protected virtual
 * steps.
 */
#include "ui/UProgramStart.h"

#include "frame/LanguageManager.h"
#include "frame/UCommandQueue.h"
#include "frame/UIndividualization.h"
#include "frame/ULogging.h"
#include "frame/UUserSettings.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "platform/USingleInstance.h"
#include "service/UNQ4.h"
#include "ui/UBasicMainWindow.h"
#include "ui/UMainWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>

TProgramStart::TProgramStart(const QStringList &arguments) : m_arguments(arguments)
{
    // The option is taken out here, so m_arguments never carries it to the main window or to a
    // running instance.
    m_quitAfterSeconds = TakeQuitAfter(m_arguments);
}

TProgramStart::~TProgramStart() = default;

int TProgramStart::TakeQuitAfter(QStringList &arguments)
{
    int seconds = 0;
    const QString name = QStringLiteral("--quit-after");
    // i only advances when nothing is removed, because a removal shifts the next argument into
    // place i. The last occurrence wins: "--quit-after 5 --quit-after=10" gives 10. A trailing
    // "--quit-after" with no value stays in the list.
    for (int i = 0; i < arguments.size();) {
        const QString &a = arguments.at(i);
        if (a == name && i + 1 < arguments.size()) {
            // toInt gives 0 for a non-number, so "--quit-after x" still removes both entries but
            // sets no timer.
            seconds = arguments.at(i + 1).toInt();
            arguments.remove(i, 2);
        } else if (a.startsWith(name + QLatin1Char('='))) {
            seconds = a.mid(name.size() + 1).toInt();
            arguments.remove(i);
        } else {
            ++i;
        }
    }
    // Negative values become 0, which Run treats as no timer.
    return qMax(0, seconds);
}

QString TProgramStart::SingleInstanceName(const QString &text1)
{
    // An empty language text falls back to the fixed name.
    QString name = text1.isEmpty() ? QStringLiteral("Kivo") : text1;
    // A suffix is added only when the data folder is overridden: the first 8 hex characters of the
    // MD5 of the folder path. Runs on different folders get different names, and the default run
    // keeps the plain name.
    if (Paths().DataFolderOverridden())
        name += QLatin1Char('-') + QString::fromLatin1(QCryptographicHash::hash(Paths().DataFolder().toUtf8(),
                                                                                QCryptographicHash::Md5)
                                                           .toHex()
                                                           .left(8));
    return name;
}

void TProgramStart::ReadConfiguration()
{
    SetRegistryAppName(Individualization().SafeAppName());
    // Settings the table declares come from the run's values (secrets from the secret store).
    SetUserSettingReader([](const QString &section, const QString &name) {
        return UserSettings().TextOf(section, name);
    });
}

void TProgramStart::LogStart()
{
    QString error;
    // A start line that fails is only reported in a message box; the start goes on.
    if (!LogFile().LogStart(&error))
        QMessageBox::critical(nullptr, Individualization().AppCaption, LogStartFailureMessage(error));
}

QString TProgramStart::InstanceText()
{
    return Languages().Text(1);
}

std::unique_ptr<TDBasicMainWindow> TProgramStart::CreateMainWindow(const QStringList &arguments)
{
    return std::make_unique<TDMainWindow>(arguments);
}

void TProgramStart::ConnectSecondStarts(TSingleInstance &instance, TDBasicMainWindow &window)
{
    QObject::connect(&instance, &TSingleInstance::ArgumentReceived, &window, &TDBasicMainWindow::ForwardedArgument);
    QObject::connect(&instance, &TSingleInstance::ArgumentsComplete, &window,
                     &TDBasicMainWindow::ForwardedArgumentsComplete);
}

int TProgramStart::Run()
{
    ReadConfiguration();

    TSingleInstance instance(SingleInstanceName(InstanceText()));
    // Claim fails when another process already holds the same name; this process then ends without
    // a window or log start.
    if (!instance.Claim()) {
        // A second start never shows a window: its arguments go to the first one.
        if (!instance.SendArguments(ArgumentsForRunningInstance(m_arguments, QDir::currentPath())))
            std::fprintf(stderr, "kivo: the running program did not answer; arguments not handed over\n");
        return 0;
    }
    // A successful claim can still carry an error text, which only goes to stderr.
    if (!instance.ErrorText().isEmpty())
        std::fprintf(stderr, "kivo: single instance: %s\n", qPrintable(instance.ErrorText()));
    LogStart();
    RemoveRequestLeftovers();

    LoadSkin();
    std::unique_ptr<QWidget> splash = CreateSplash();
    if (splash)
        splash->show();

    std::unique_ptr<TDBasicMainWindow> window = CreateMainWindow(m_arguments);
    // The window is created first, then connected to later starts, then given its dialogs, and
    // only then shown.
    window->Create();
    ConnectSecondStarts(instance, *window);
    CreateDialogs(*window);
    window->show();
    if (splash)
        splash->hide();

    // The timer uses the window as its context object, so it is dropped if the window is destroyed
    // first; a value of 0 starts no timer.
    if (m_quitAfterSeconds > 0)
        QTimer::singleShot(m_quitAfterSeconds * 1000, window.get(), &TDBasicMainWindow::EndProgram);
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::exec();
    // The window goes first (its lists and log lines), then the instance's socket.
    window.reset();
    // The splash is destroyed after the window.
    splash.reset();
    return 0;
}
