/*
 * Tests TCommandQueue, which turns program arguments into queued commands, each a keyword with an
 * optional argument, and runs one command per RunNext call. RunNext acts on an order
 * (TOrderCommands, which may be null) and on a window host (TCommandHost). TRecorder implements
 * both and logs each call as a short text, so tests compare the exact sequence of calls. The cases
 * cover how switches are recognised, the order of clear commands and how pictures are grouped, how
 * failed commands are dropped, the busy guard against re-entry, how lists and folders are loaded,
 * and the free functions that decide about the window at start and make arguments absolute for an
 * instance that is already running.
 */
#include "TestFolders.h"

#include "frame/UCommandQueue.h"
#include "frame/UOrderCommands.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Records what the queue asks of the order and the window.
class TRecorder : public TOrderCommands, public TCommandHost
{
public:
    // Each entry is "add:" with the paths joined by '|', "order:" with the name, or one of
    // "clear", "ask" and "raise".
    QStringList Calls;
    bool ClearAnswer = true;
    QString FailOn; // a path whose adding throws

    // The throw comes before the log and count updates, so a failed add leaves no entry and no
    // change in item count.
    void AddPictures(const QStringList &paths) override
    {
        if (!FailOn.isEmpty() && paths.contains(FailOn))
            throw std::runtime_error("cannot read picture");
        Calls << QStringLiteral("add:") + paths.join(QLatin1Char('|'));
        // Keeps OrderItemCount in step with what was added.
        items += static_cast<int>(paths.size());
    }
    void LoadSavedOrder(const QString &name) override { Calls << QStringLiteral("order:") + name; }
    void ClearOrder() override
    {
        Calls << QStringLiteral("clear");
        items = 0;
    }
    int OrderItemCount() const override { return items; }
    bool AskClearOrder() override
    {
        Calls << QStringLiteral("ask");
        // Lets a test refuse the clear question by setting ClearAnswer to false.
        return ClearAnswer;
    }
    void RestoreAndRaise() override { Calls << QStringLiteral("raise"); }

    int items = 0;
};

// Renders each command as its keyword, then a blank and the argument if there is one. For example,
// keyword "loadfile" with argument "a.jpg" gives "loadfile a.jpg".
QStringList Keywords(const TCommandQueue &queue)
{
    QStringList result;
    for (const TQueuedCommand &c : queue.Commands())
        result << c.Keyword + (c.Argument.isEmpty() ? QString() : QLatin1Char(' ') + c.Argument);
    return result;
}

void RunAll(TCommandQueue &queue, TRecorder &recorder)
{
    // One RunNext per pass, so the loop ends only once each command has been taken off the queue.
    while (!queue.Empty())
        queue.RunNext(&recorder, recorder);
}

} // namespace

// Switch letters ignore case, and blanks around a switch's value are trimmed. "/clear" and
// "/forceclear" move ahead of the loads, with forceclear first. A picture argument keeps its
// leading blank, which is why "loadfile" is followed by two blanks. "/clearance/x.jpg" only begins
// like "/clear", and an empty argument queues nothing.
TEST(CommandQueue, ArgumentsBecomeCommands)
{
    struct Case
    {
        QStringList arguments;
        QStringList queued;
    } cases[] = {
        {{"/I= /home/u/list.txt "}, {"loadlist /home/u/list.txt"}},
        {{"/F=/media/card"}, {"loadfolder /media/card"}},
        {{"/lo=OS20240101.inf"}, {"loadorder OS20240101.inf"}},
        {{"/i=l.txt", "/f=d", "/LO=o"}, {"loadlist l.txt", "loadfolder d", "loadorder o"}},
        {{"a.jpg", "/clear"}, {"clear", "loadfile a.jpg"}},
        {{"a.jpg", "b.jpg", "/forceclear"}, {"forceclear", "loadfile a.jpg", "loadfile b.jpg"}},
        {{"/clear", "a.jpg", "/forceclear"}, {"forceclear", "clear", "loadfile a.jpg"}},
        // A picture path is kept whole, blanks included; one that only begins like a switch stays a picture.
        {{" /home/u/Mein Bild.jpg"}, {"loadfile  /home/u/Mein Bild.jpg"}},
        {{"/clearance/x.jpg"}, {"loadfile /clearance/x.jpg"}},
        {{""}, {}},
    };
    for (const Case &c : cases) {
        TCommandQueue queue;
        queue.QueueArguments(c.arguments);
        EXPECT_EQ(Keywords(queue), c.queued) << c.arguments.join(QLatin1Char(',')).toStdString();
    }
}

TEST(CommandQueue, OneCommandPerTickAndConsecutivePicturesTogether)
{
    TCommandQueue queue;
    TRecorder recorder;
    queue.QueueArguments({"a.jpg", "b.jpg", "/lo=Saved", "c.jpg", "/clear"});

    // "/clear" came last but runs first. It asks, and since the answer is yes, it clears.
    auto result = queue.RunNext(&recorder, recorder);
    EXPECT_EQ(result.Command.Keyword, QStringLiteral("clear"));
    EXPECT_EQ(recorder.Calls, (QStringList{"ask", "clear"}));
    result = queue.RunNext(&recorder, recorder);
    EXPECT_EQ(result.Command.Keyword, QStringLiteral("loadfile"));
    // a.jpg and b.jpg stand next to each other, so they arrive in one AddPictures call, followed
    // by a single raise.
    EXPECT_EQ(recorder.Calls.mid(2), (QStringList{"add:a.jpg|b.jpg", "raise"}));
    RunAll(queue, recorder);
    // c.jpg is separated from the others by the order, so it becomes its own add and its own
    // raise.
    EXPECT_EQ(recorder.Calls.mid(4), (QStringList{"order:Saved", "raise", "add:c.jpg", "raise"}));
    EXPECT_TRUE(queue.FileList().isEmpty());
    // Running an empty queue reports that nothing ran.
    EXPECT_FALSE(queue.RunNext(&recorder, recorder).Ran);
}

TEST(CommandQueue, ClearAsksAndForceClearDoesNot)
{
    TCommandQueue queue;
    TRecorder recorder;
    recorder.ClearAnswer = false;
    queue.QueueArguments({"/clear"});
    RunAll(queue, recorder);
    // The refused question stops the clear, so "ask" is the only call.
    EXPECT_EQ(recorder.Calls, QStringList{"ask"});
    queue.QueueArguments({"/forceclear"});
    RunAll(queue, recorder);
    // forceclear clears without asking again.
    EXPECT_EQ(recorder.Calls, (QStringList{"ask", "clear"}));
}

TEST(CommandQueue, FailingCommandIsDroppedAndTheQueueGoesOn)
{
    TTestFolders folders;
    TCommandQueue queue;
    TRecorder recorder;
    recorder.FailOn = QStringLiteral("broken.jpg");
    queue.QueueArguments(
        {"broken.jpg", "/F=" + folders.Root() + "/missing", "/I=" + folders.Root() + "/none.txt", "/lo=x"});
    // The throwing add, the missing folder and the missing list each count as run, report an
    // error, and leave the queue free for the next tick.
    for (int i = 0; i < 3; ++i) {
        const auto result = queue.RunNext(&recorder, recorder);
        EXPECT_TRUE(result.Ran);
        EXPECT_FALSE(result.Error.isEmpty()) << result.Command.Keyword.toStdString();
        EXPECT_FALSE(queue.Busy());
    }
    EXPECT_TRUE(queue.RunNext(&recorder, recorder).Error.isEmpty());
    // The failed commands left no calls and no raise behind them, and only the order "x" went
    // through.
    EXPECT_EQ(recorder.Calls, (QStringList{"order:x", "raise"}));
    // Without an order to take them, a load fails the same way and is dropped.
    queue.QueueArgument(QStringLiteral("a.jpg"));
    // With a null order the load fails with an error and the command is dropped, so the queue is
    // empty afterwards.
    EXPECT_FALSE(queue.RunNext(nullptr, recorder).Error.isEmpty());
    EXPECT_TRUE(queue.Empty());
}

TEST(CommandQueue, BusyQueueRunsNothing)
{
    // A command that lets the interface run (and so a second tick) must not start another one.
    struct TReentrant : TRecorder
    {
        TCommandQueue *queue = nullptr;
        TCommandQueue::TRunResult inner;
        void LoadSavedOrder(const QString &name) override
        {
            EXPECT_TRUE(queue->Busy());
            inner = queue->RunNext(this, *this);
            TRecorder::LoadSavedOrder(name);
        }
    } recorder;
    TCommandQueue queue;
    recorder.queue = &queue;
    queue.QueueArguments({"/lo=first", "second.jpg"});
    queue.RunNext(&recorder, recorder);
    // The nested call ran nothing, so "second.jpg" is still queued.
    EXPECT_FALSE(recorder.inner.Ran);
    EXPECT_EQ(Keywords(queue), QStringList{"loadfile second.jpg"});
    // The busy flag is cleared once the outer call returns.
    EXPECT_FALSE(queue.Busy());
}

TEST(CommandQueue, ListsAndFoldersAddTheirPictures)
{
    TTestFolders folders;
    // A Unicode list file with a byte-order mark, blank lines and CR LF.
    const QString list = folders.WriteFile(
        QStringLiteral("list.txt"), QByteArray("\xEF\xBB\xBF") + "/p/Größe 1.jpg\r\n\r\n  /p/b.png  \r\n");
    folders.WriteFile(QStringLiteral("card/IMG_1.JPG"), "x");
    folders.WriteFile(QStringLiteral("card/~IMG_0.JPG"), "x");
    folders.WriteFile(QStringLiteral("card/notes.txt"), "x");
    TCommandQueue queue;
    TRecorder recorder;
    queue.QueueArguments({"/I=" + list, "/F=" + folders.Root() + "/card"});
    RunAll(queue, recorder);
    // The list's byte-order mark, blank line, CR LF and surrounding blanks are removed, and its
    // non-ASCII path arrives intact, with both paths in one add. The folder adds only IMG_1.JPG,
    // skipping the '~' name and the text file.
    EXPECT_EQ(recorder.Calls, (QStringList{QStringLiteral("add:/p/Größe 1.jpg|/p/b.png"), "raise",
                                           "add:" + folders.Root() + "/card/IMG_1.JPG", "raise"}));
}

TEST(CommandQueue, EndOfForwardedArgumentsAddsWaitingFilesAndRaises)
{
    TCommandQueue queue;
    TRecorder recorder;
    queue.FileList() << QStringLiteral("w.jpg");
    // Files waiting in FileList are added in one call, and then the window is raised.
    queue.CompleteForwarded(&recorder, recorder);
    EXPECT_EQ(recorder.Calls, (QStringList{"add:w.jpg", "raise"}));
    EXPECT_TRUE(queue.FileList().isEmpty());
    // With nothing waiting there is no add, only a raise, which makes three calls in all.
    queue.CompleteForwarded(&recorder, recorder);
    EXPECT_EQ(recorder.Calls.last(), QStringLiteral("raise"));
    EXPECT_EQ(recorder.Calls.size(), 3);
}

// Started from the desktop menu (no arguments) the window must not vanish on the first tick.
TEST(CommandQueue, OnlyAStartWithArgumentsOtherThanAFolderMinimisesTheWindow)
{
    // In these cases the first argument decides: a folder switch first, or no arguments at all,
    // keeps the window, while a picture or an order first does not.
    EXPECT_TRUE(KeepsWindowAtStart({"/F=/media/card", "a.jpg"}));
    EXPECT_FALSE(KeepsWindowAtStart({"a.jpg", "/F=/media/card"}));
    EXPECT_FALSE(KeepsWindowAtStart({"/lo=Saved"}));
    EXPECT_TRUE(KeepsWindowAtStart({}));
}

// A second start runs in another working folder than the first instance: what names a file
// reaches the first instance as an absolute path.
TEST(CommandQueue, ArgumentsForTheRunningInstanceAreAbsolute)
{
    // Relative picture and switch paths are resolved against the given folder, with ".."
    // collapsed. A file URL becomes a local path with "%20" turned into a blank. Order names,
    // clear switches and the case of switch letters pass through unchanged.
    const struct
    {
        QString argument;
        QString expected;
    } cases[] = {
        {"a.jpg", "/home/u/pics/a.jpg"},
        {"../b.jpg", "/home/u/b.jpg"},
        {"/abs/Bild 1.jpg", "/abs/Bild 1.jpg"},
        {"file:///abs/Bild%201.jpg", "/abs/Bild 1.jpg"},
        {"/F=card", "/F=/home/u/pics/card"},
        {"/f=/media/card", "/f=/media/card"},
        {"/I=list.txt", "/I=/home/u/pics/list.txt"},
        {"/lo=Saved order", "/lo=Saved order"},
        {"/clear", "/clear"},
        {"/FORCECLEAR", "/FORCECLEAR"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArgumentsForRunningInstance({c.argument}, QStringLiteral("/home/u/pics")),
                  QStringList{c.expected})
            << c.argument.toStdString();
}
