#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class TOrderCommands;

// What a queued command asks of the window it runs in.
class TCommandHost
{
public:
    virtual ~TCommandHost() = default;
    // "Clear the order?" (OK/Cancel); true to go on.
    virtual bool AskClearOrder() = 0;
    // After a load: restore the application window and bring it to the front.
    virtual void RestoreAndRaise() = 0;
};

struct TQueuedCommand
{
    QString Keyword;  // "loadlist", "loadfolder", "loadorder", "loadfile", "clear", "forceclear"
    QString Argument; // empty for "clear" and "forceclear"

    bool operator==(const TQueuedCommand &other) const = default;
};

// The main window's queue of pending commands (MessageQue) with the list of picture
// paths waiting to be added (FileList). Command-line arguments, of the first start
// or forwarded by a second one, become commands; a timer runs one per tick.
class TCommandQueue
{
public:
    // Turns one command-line argument into a queued command:
    //   "/I=" list file → "loadlist", "/F=" folder → "loadfolder", "/lo=" saved order
    //   → "loadorder" (each with the rest, trimmed); "/clear" → "clear" and
    //   "/forceclear" → "forceclear", both at the front of the queue; anything else
    //   → "loadfile" with the whole argument. Switches match without regard to case;
    //   "/clear" and "/forceclear" only as the whole argument, so that a picture path
    //   that merely begins with "/clear" stays a picture.
    void QueueArgument(const QString &argument);
    void QueueArguments(const QStringList &arguments);

    // The result of one tick.
    struct TRunResult
    {
        bool Ran = false;       // a command was taken from the queue
        TQueuedCommand Command; // for "loadfile", Argument holds the paths joined by '\n'
        QString Error;          // set when the command failed; it was dropped
    };

    // Takes the first command and runs it, unless a command is running (busy).
    // Consecutive "loadfile" commands are taken together and added in one step.
    // A failing command is dropped and reported in the result; the queue goes on.
    TRunResult RunNext(TOrderCommands *order, TCommandHost &host);

    // The end of a second start's arguments: adds the paths waiting in FileList,
    // restores and raises the window and empties FileList.
    void CompleteForwarded(TOrderCommands *order, TCommandHost &host);

    bool Busy() const { return m_busy; }
    bool Empty() const { return m_commands.empty(); }
    const std::vector<TQueuedCommand> &Commands() const { return m_commands; }
    QStringList &FileList() { return m_fileList; }
    void Clear();

private:
    void Run(const TQueuedCommand &command, const QStringList &files, TOrderCommands *order,
             TCommandHost &host);

    std::vector<TQueuedCommand> m_commands;
    QStringList m_fileList;
    bool m_busy = false;
};

// Whether the window stays as it is on the file loader's first tick: it is minimised only when
// the program was started with arguments and the first does not name a folder to load ("/F=").
bool KeepsWindowAtStart(const QStringList &arguments);

// A second start's arguments as the first instance, which runs in another working folder, must
// read them: a relative picture path, list file ("/I=") or folder ("/F=") is made absolute
// against folder, and a "file://" address (as some file managers hand over) becomes its local
// path. Saved order names ("/lo="), "/clear" and "/forceclear" stay as they are.
QStringList ArgumentsForRunningInstance(const QStringList &arguments, const QString &folder);
