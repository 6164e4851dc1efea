#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class TDBasicMainWindow;
class TSingleInstance;

// The program entry after the application object exists, in its order: the client
// configuration, the single instance (a second start hands its arguments to the
// first and ends with 0), the log's start line, the skin, the splash form, the main
// window and the long-lived dialogs, the event loop, and a clean end of this process
// only. The log starts after the single instance: starting it empties the file, and a
// second start must not wipe the log of the running program.
class TProgramStart
{
public:
    // arguments: the command line without the program name and without the folder
    // options (already applied to Paths()).
    explicit TProgramStart(const QStringList &arguments);
    virtual ~TProgramStart();

    // "--quit-after SECONDS" (or "--quit-after=SECONDS") is taken out of the arguments:
    // the program then ends itself after that time (open dialogs are cancelled, no
    // question is asked). For scripted and headless runs.
    static int TakeQuitAfter(QStringList &arguments);

    // The single-instance name: language text 1, and for a run on its own data folder
    // that folder too, so such a run never hands its arguments to the user's program.
    static QString SingleInstanceName(const QString &text1);

    // A second start's arguments (made absolute by it) reach the window's command queue.
    static void ConnectSecondStarts(TSingleInstance &instance, TDBasicMainWindow &window);

    int Run();

protected:
    // The client configuration: it names the data folder and the settings key.
    virtual void ReadConfiguration();
    // The log and its start line; a start line that cannot be written is reported.
    virtual void LogStart();
    // Language text 1, the program's instance name.
    virtual QString InstanceText();
    // The skin from the installation subfolder "scin" (skins).
    virtual void LoadSkin() {}
    // The splash form: first-run language choice, skin, texts (splash form). It is
    // shown only when the skin gave it at least one element; null: no splash.
    virtual std::unique_ptr<QWidget> CreateSplash() { return nullptr; }
    virtual std::unique_ptr<TDBasicMainWindow> CreateMainWindow(const QStringList &arguments);
    // The options, update, send, customer data, use-case, terms and price dialogs
    // (each by the part that builds it).
    virtual void CreateDialogs(TDBasicMainWindow &window) { (void)window; }

private:
    QStringList m_arguments;
    int m_quitAfterSeconds = 0;
};
