/*
 * Tests the main window's start-up, command queue, file-loader timer, hand-over of a second
 * start's files, and its close and destroy paths. TOrderRecorder takes the order commands and
 * writes each as a tagged string, so tests compare call lists. TTestWindow overrides the window's
 * hooks: message dialogs are recorded and answered from a queue, the product update is counted and
 * scripted, and the start-up configuration comes from a field. TWindowFixture::Start builds a
 * window, attaches the recorder, runs an optional prepare step, then calls Create and shows it. It
 * waits for FirstShowFinished, so each test starts after the first show has run.
 */
#include "TestFolders.h"
#include "TestSupport.h"

#include "frame/UOrderCommands.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "platform/USingleInstance.h"
#include "ui/UMainWindow.h"
#include "ui/UProgramStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>

namespace {

// Records each order command as a tagged string in Calls; Items counts added pictures and is what
// OrderItemCount reports, so a test can also set it directly to make the order look non-empty.
class TOrderRecorder : public TOrderCommands
{
public:
    QStringList Calls;
    int Items = 0;
    void AddPictures(const QStringList &paths) override
    {
        // Any path ending in broken.jpg throws before anything is recorded, so a failing batch
        // leaves both Calls and Items unchanged.
        for (const QString &p : paths)
            if (p.endsWith(QLatin1String("broken.jpg")))
                throw std::runtime_error("cannot read");
        // Paths are joined with '|', so one call with a.jpg and b.jpg is recorded as
        // "add:a.jpg|b.jpg".
        Calls << QStringLiteral("add:") + paths.join(QLatin1Char('|'));
        Items += static_cast<int>(paths.size());
    }
    void LoadSavedOrder(const QString &name) override { Calls << QStringLiteral("order:") + name; }
    void ClearOrder() override
    {
        Calls << QStringLiteral("clear");
        Items = 0;
    }
    int OrderItemCount() const override { return Items; }
};

// The edition with the other parts' hooks scripted.
class TTestWindow : public TDMainWindow
{
public:
    explicit TTestWindow(const QStringList &arguments) : TDMainWindow(arguments)
    {
        // The sink outlives this object's members: the base window logs while it is destroyed.
        SetTraceSink([lines = Lines](const QString &source, const QString &step, const QString &text) {
            (*lines) << source + QLatin1Char('/') + step + QLatin1Char('/') + text;
        });
    }

    // Held by shared pointer so a test can keep its own copy and read lines written after the
    // window is destroyed.
    std::shared_ptr<QStringList> Lines = std::make_shared<QStringList>();
    QStringList Dialogs;
    // Answers are taken front first, one per dialog; once the queue is empty the default in
    // MessageDialog applies.
    std::deque<QMessageBox::StandardButton> Answers;
    TStartupConfig ConfigToUse;
    bool ListEmpty = false;
    TUpdateOutcome UpdateOutcome = TUpdateOutcome::Done;
    int Updates = 0;
    QString Rescued;
    bool RealDialogs = false;
    std::function<void()> DuringUpdate; // runs while the update dialog would be open

    // Every text is recorded, even with RealDialogs, so Dialogs lists all messages. With no queued
    // answer, Ok is returned if offered, otherwise Yes; a Yes/No question with an empty queue
    // therefore gets Yes.
    QMessageBox::StandardButton MessageDialog(TMessageType type, const QString &text,
                                              QMessageBox::StandardButtons buttons) override
    {
        Dialogs << text;
        if (RealDialogs)
            return TDMainWindow::MessageDialog(type, text, buttons);
        if (!Answers.empty()) {
            const auto answer = Answers.front();
            Answers.pop_front();
            return answer;
        }
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Yes;
    }

    using TDBasicMainWindow::ClosePending;

protected:
    // Read during Create, so ConfigToUse must be set in the prepare step or before Create.
    TStartupConfig ReadStartupConfig() override { return ConfigToUse; }
    // Message number N becomes "text N", so Dialogs entries such as "text 69" show which message
    // was raised.
    QString Text(int number) override { return QStringLiteral("text %1").arg(number); }
    // Counts each update run and calls DuringUpdate before returning the scripted outcome; tests
    // use the hook to act while the update is in progress, for example clearing ListEmpty.
    TUpdateOutcome RunUpdate() override
    {
        ++Updates;
        if (DuringUpdate)
            DuringUpdate();
        return UpdateOutcome;
    }
    void LoadProducts() override {}
    bool ProductListEmpty() override { return ListEmpty; }
    bool ProductListHasShopName() override { return true; }
    void RescueOrder() override
    {
        // The rescue entry is read before the base method runs, because the base clears it.
        Rescued = Registry().ReadString(QStringLiteral("START"), QStringLiteral("rescue"), QString());
        TDMainWindow::RescueOrder();
    }
    // The start-up dialogs answer at once.
    void ShowSecondSplash() override {}
    void ShowExplanation() override {}
    bool ConfirmConnectionSettings() override { return true; }
};

struct TWindowFixture : ::testing::Test
{
    TTestFolders folders;
    TOrderRecorder order;

    // With UpdateRequired false, a start fetches product data only when a test asks for it.
    void SetUp() override
    {
        // A user who has fetched the product data before.
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
    }

    std::unique_ptr<TTestWindow> Start(const QStringList &arguments,
                                       const std::function<void(TTestWindow &)> &prepare = {})
    {
        auto window = std::make_unique<TTestWindow>(arguments);
        // Order commands and the prepare step come before Create, which reads the configuration
        // and hooks.
        window->SetOrderCommands(&order);
        if (prepare)
            prepare(*window);
        window->Create();
        bool finished = false;
        // Connected before show so the signal from the first show cannot be missed.
        QObject::connect(window.get(), &TDBasicMainWindow::FirstShowFinished,
                         [&finished] { finished = true; });
        window->show();
        // A timeout is reported, but the window is still returned so the test can go on and clean
        // up.
        EXPECT_TRUE(WaitFor([&] { return finished; }));
        return window;
    }
};

} // namespace

TEST_F(TWindowFixture, FirstShowQueuesArgumentsAndStartsTimers)
{
    // The three arguments give three queued commands, with clear at the front even though it was
    // given last.
    auto window = Start({QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("/clear")});
    EXPECT_EQ(window->Updates, 0);
    EXPECT_FALSE(window->StartAborted());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kivo"));
    EXPECT_EQ(window->RowTags(), (QStringList{"33", "38", "34", "39"}));
    ASSERT_EQ(window->Queue().Commands().size(), 3u);
    EXPECT_EQ(window->Queue().Commands().front().Keyword, QStringLiteral("clear"));
    EXPECT_TRUE(window->CommandTimer().isActive());
    EXPECT_EQ(window->CommandTimer().interval(), 500);
    EXPECT_TRUE(window->FileLoaderTimer().isActive());
    EXPECT_FALSE(window->HintTimer().isActive());

    // One command per tick, the timer armed again after each.
    window->CommandTick();
    EXPECT_EQ(order.Calls, QStringList{"clear"});
    // Clearing raises message 69, answered by the default.
    EXPECT_EQ(window->Dialogs, QStringList{"text 69"});
    EXPECT_TRUE(window->CommandTimer().isActive());
    window->CommandTick();
    // The two picture arguments arrive as one add call on the second tick, and the queue is then
    // empty.
    EXPECT_EQ(order.Calls, (QStringList{"clear", "add:a.jpg|b.jpg"}));
    EXPECT_TRUE(window->Queue().Empty());
}

TEST_F(TWindowFixture, FailingCommandIsDroppedAndTheTimerGoesOn)
{
    // The first tick runs broken.jpg, which throws: the command is dropped, one "loadfile failed"
    // line is logged, and the timer stays armed for the saved-order command.
    auto window = Start({QStringLiteral("broken.jpg"), QStringLiteral("/lo=Saved")});
    window->CommandTick();
    EXPECT_TRUE(order.Calls.isEmpty());
    EXPECT_TRUE(window->CommandTimer().isActive());
    EXPECT_TRUE(window->Lines->filter(QStringLiteral("loadfile failed")).size() == 1)
        << window->Lines->join('\n').toStdString();
    window->CommandTick();
    EXPECT_EQ(order.Calls, QStringList{"order:Saved"});
}

TEST_F(TWindowFixture, FileLoaderFirstTickMinimisesOnlyAStartWithPicturesToLoad)
{
    // Only the start with a picture argument is minimised; an empty start or a folder argument
    // stays normal.
    const struct
    {
        QStringList Arguments;
        bool Minimised;
    } cases[] = {
        {{}, false}, // started from the desktop menu
        {{QStringLiteral("/F=/media/card")}, false},
        {{QStringLiteral("a.jpg")}, true},
    };
    for (const auto &c : cases) {
        auto window = Start(c.Arguments);
        // The 1 ms first tick may already have run while the first show was awaited.
        if (window->FileLoaderTimer().interval() != 5000)
            window->FileLoaderTick();
        EXPECT_EQ(window->FileLoaderTimer().interval(), 5000);
        EXPECT_EQ(window->isMinimized(), c.Minimised) << c.Arguments.join(' ').toStdString();
    }
}

TEST_F(TWindowFixture, WatchedFolderPicturesEnterTheOrderRenamed)
{
    const QString watched = folders.Root() + QStringLiteral("/watch");
    folders.WriteFile(QStringLiteral("watch/new.jpg"), "x");
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("Picture Folder"), true);
    Registry().WriteString(QStringLiteral("Start"), QStringLiteral("Picture Folder Path"), watched);
    auto window = Start({});
    // The 1 ms first tick may already have run while the first show was awaited; the ticks
    // are driven by hand from here on.
    window->FileLoaderTimer().stop();
    if (window->FileLoaderTimer().interval() != 5000)
        window->FileLoaderTick(); // the first tick only sets the pace
    EXPECT_EQ(window->FileLoaderTimer().interval(), 5000);
    EXPECT_TRUE(order.Calls.isEmpty());
    window->FileLoaderTick();
    // The watched file enters the order under a name prefixed with '~'.
    EXPECT_EQ(order.Calls, QStringList{"add:" + watched + "/~new.jpg"});
    window->FileLoaderTick();
    // The third tick adds nothing, so the renamed file is not picked up again.
    EXPECT_EQ(order.Calls.size(), 1);
}

TEST_F(TWindowFixture, ForwardedArgumentsQueueLikeTheCommandLine)
{
    auto window = Start({});
    window->showMinimized();
    window->ForwardedArgument(QStringLiteral("c.jpg"));
    // /forceclear is recorded as "clear" and runs before c.jpg, though it was forwarded after it.
    window->ForwardedArgument(QStringLiteral("/forceclear"));
    // Completing the hand-over restores the minimised window.
    window->ForwardedArgumentsComplete();
    EXPECT_FALSE(window->isMinimized());
    ASSERT_EQ(window->Queue().Commands().size(), 2u);
    window->CommandTick();
    window->CommandTick();
    EXPECT_EQ(order.Calls, (QStringList{"clear", "add:c.jpg"}));
}

// "Open with Kivo" from a file manager starts the program again with the files: the real
// program, started in another working folder, hands them to this window's order.
TEST_F(TWindowFixture, SecondStartsFilesReachTheRunningOrder)
{
    auto window = Start({});
    TSingleInstance instance(TProgramStart::SingleInstanceName(QStringLiteral("Kivo")));
    // Claimed here so the second process finds a running instance and forwards its arguments
    // instead of running on its own.
    ASSERT_TRUE(instance.Claim());
    TProgramStart::ConnectSecondStarts(instance, *window);
    const QString photos = folders.Root() + QStringLiteral("/photos");
    folders.WriteFile(QStringLiteral("photos/a.jpg"), "x");
    window->showMinimized();

    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.setWorkingDirectory(photos);
    second.start(QStringLiteral(KIVO_PROGRAM), {"--data-dir", folders.DataFolder(), "--install-dir",
                                                folders.InstallFolder(), "a.jpg", "file:///m/Bild%202.jpg"});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(WaitFor([&] { return !order.Calls.isEmpty(); }));
    EXPECT_EQ(order.Calls, QStringList{"add:" + photos + "/a.jpg|/m/Bild 2.jpg"});
    EXPECT_FALSE(window->isMinimized());
}

// "Open with Kivo" on the very first start: the product data are fetched before the window takes
// pictures, and a second start ("Open with" again) hands its pictures over meanwhile.
TEST_F(TWindowFixture, PicturesHandedOverDuringTheFirstFetchArriveAfterIt)
{
    TSingleInstance instance(TProgramStart::SingleInstanceName(QStringLiteral("Kivo")));
    ASSERT_TRUE(instance.Claim());
    const QString photos = folders.Root() + QStringLiteral("/photos");
    folders.WriteFile(QStringLiteral("photos/b.jpg"), "x");
    int secondExit = -1;
    auto window = Start({photos + QStringLiteral("/a.jpg")}, [&](TTestWindow &w) {
        // Connected before Create so the hand-over can reach the window during the first show;
        // ListEmpty forces the fetch.
        TProgramStart::ConnectSecondStarts(instance, w);
        w.ListEmpty = true;
        w.DuringUpdate = [&] {
            // The update dialog's own event loop receives the second start.
            QProcess second;
            second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            second.setWorkingDirectory(photos);
            second.start(QStringLiteral(KIVO_PROGRAM), {"--data-dir", folders.DataFolder(), "--install-dir",
                                                        folders.InstallFolder(), "b.jpg"});
            if (second.waitForStarted() &&
                WaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000))
                secondExit = second.exitCode();
            // The condition is never true, so this only pumps events for 200 ms.
            WaitFor([&] { return false; }, 200); // the message reaches the window
            // The list now counts as filled, so the start goes on after the update.
            w.ListEmpty = false;
        };
    });
    EXPECT_EQ(secondExit, 0);
    EXPECT_FALSE(window->StartAborted());
    // Nothing is added until the first command tick, even though both starts' pictures are known.
    EXPECT_TRUE(order.Calls.isEmpty());
    window->CommandTick();
    // The window's own argument comes first, then the handed-over picture, in a single add.
    EXPECT_EQ(order.Calls, QStringList{"add:" + photos + "/a.jpg|" + photos + "/b.jpg"});
}

// A first start whose product data cannot be fetched ends; what it was handed comes with the
// next start that can take pictures, before that start's own.
TEST_F(TWindowFixture, PicturesOfAStartThatEndsEarlyComeWithTheNextStart)
{
    {
        auto window = Start({QStringLiteral("a.jpg")}, [](TTestWindow &w) {
            w.ListEmpty = true;
            // A failed fetch with an empty list aborts the start; the pictures forwarded meanwhile
            // must survive it.
            w.UpdateOutcome = TUpdateOutcome::Failed;
            w.DuringUpdate = [&w] {
                w.ForwardedArgument(QStringLiteral("/m/b.jpg"));
                w.ForwardedArgumentsComplete();
            };
        });
        EXPECT_TRUE(window->StartAborted());
        EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
        EXPECT_TRUE(order.Calls.isEmpty());
    }
    auto next = Start({QStringLiteral("/m/c.jpg")});
    next->CommandTick();
    // The aborted start's relative a.jpg is resolved against the current folder. Order: its own
    // picture, then the one handed to it, then the next start's own.
    EXPECT_EQ(order.Calls, QStringList{"add:" + QDir::currentPath() + "/a.jpg|/m/b.jpg|/m/c.jpg"});
    // The stored hand-over is cleared once taken, which is why the third start finds an empty
    // queue.
    EXPECT_TRUE(Registry().ReadString(QStringLiteral("START"), QStringLiteral("handedover"), {}).isEmpty());
    // Taken once: a start after a normal end finds nothing left.
    next->close();
    auto third = Start({});
    EXPECT_TRUE(third->Queue().Empty());
}

TEST_F(TWindowFixture, DisableSectionTwoStartsThreeEnds)
{
    for (const int disabled : {2, 3}) {
        // DISABLED=2 shows message 7 (the DISABLEDTAG value) and the start goes on; DISABLED=3
        // shows it and ends the start.
        folders.WriteFile(QStringLiteral("data/net/Formate.inf"),
                          QStringLiteral("[DISABLE]\nDISABLED=%1\nDISABLEDTAG=7\n").arg(disabled).toLatin1());
        auto window = Start({QStringLiteral("a.jpg")});
        EXPECT_EQ(window->Dialogs, QStringList{"text 7"});
        EXPECT_EQ(window->StartAborted(), disabled == 3);
        if (disabled == 3)
            EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
        else
            EXPECT_EQ(window->Queue().Commands().size(), 1u);
    }
}

TEST_F(TWindowFixture, OfflineFirstStartEndsInsteadOfLooping)
{
    auto window = Start({}, [](TTestWindow &w) {
        w.ListEmpty = true;
        w.UpdateOutcome = TUpdateOutcome::Failed;
    });
    // One failed update ends the start; it is not retried.
    EXPECT_EQ(window->Updates, 1);
    EXPECT_TRUE(window->StartAborted());
    EXPECT_EQ(window->Dialogs.size(), 1); // says why
    EXPECT_TRUE(WaitFor([&] { return !window->isVisible(); }));
}

TEST_F(TWindowFixture, UpdateRequiredFetchesFirst)
{
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), true);
    auto window = Start({}, [](TTestWindow &w) { w.ConfigToUse.ShowConnectionSettings = false; });
    EXPECT_EQ(window->Updates, 1);
    EXPECT_FALSE(window->StartAborted());
}

TEST_F(TWindowFixture, RescueEntryIsLoadedOnceAndCleared)
{
    Registry().WriteString(QStringLiteral("START"), QStringLiteral("rescue"), QStringLiteral("OS1.inf"));
    auto window = Start({});
    EXPECT_EQ(window->Rescued, QStringLiteral("OS1.inf"));
    EXPECT_TRUE(Registry().ReadString(QStringLiteral("Start"), QStringLiteral("rescue"), {}).isEmpty());
}

TEST_F(TWindowFixture, TrayOptionMinimisesUntilTheProgramAsks)
{
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("Systray"), true);
    folders.WriteFile(QStringLiteral("data/PCSFiles/1.jpg"), "x");
    auto window = Start({});
    window->close();
    // With the tray option, closing only minimises, and the picture files stay in place.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(QFileInfo::exists(folders.DataFolder() + "PCSFiles/1.jpg"));
    window->RequestProgramClose();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->Closing());
    // A program-requested close really ends and removes the PCSFiles folder.
    EXPECT_FALSE(QFileInfo::exists(folders.DataFolder() + "PCSFiles"));
}

TEST_F(TWindowFixture, AskBeforeCloseWithPicturesInTheOrder)
{
    auto window = Start({}, [](TTestWindow &w) { w.ConfigToUse.AskBeforeClose = true; });
    // Two items make the close question appear; the queued No keeps the window open.
    order.Items = 2;
    window->Answers = {QMessageBox::No};
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->Dialogs, QStringList{"text 6050"});
    EXPECT_FALSE(window->Closing());
    // The queue is now empty, so the default answer lets the window close.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing stops every timer; a late tick does nothing.
    EXPECT_FALSE(window->CommandTimer().isActive());
    window->CommandTick();
    EXPECT_FALSE(window->CommandTimer().isActive());
}

TEST_F(TWindowFixture, CloseAndDestroyWriteTheirLogLines)
{
    auto window = Start({});
    auto lines = window->Lines;
    QStringList freed;
    // The deleter records how many log lines exist when the list is freed.
    window->AdoptList(QStringLiteral("HiddenOptions"),
                      std::shared_ptr<void>(new int(1), [&freed, lines](void *p) {
                          freed << QString::number(lines->size());
                          delete static_cast<int *>(p);
                      }));
    window->close();
    EXPECT_EQ(lines->filter(QStringLiteral("TDBasicMainWindow/FormClose/")),
              (QStringList{"TDBasicMainWindow/FormClose/Start", "TDBasicMainWindow/FormClose/End"}));
    // Settings were saved on the way.
    EXPECT_TRUE(Registry().ValueExists(QStringLiteral("WinPos"), QStringLiteral("Width")));
    lines->clear();
    window.reset();
    QStringList expected;
    for (const QString &name : TDBasicMainWindow::DestroyOrder())
        expected << "TDBasicMainWindow/" + name + "/Start"
                 << "TDBasicMainWindow/" + name + "/End";
    EXPECT_EQ(*lines, expected);
    // The adopted list was freed between its own two lines.
    EXPECT_EQ(freed,
              QStringList{QString::number(expected.indexOf("TDBasicMainWindow/HiddenOptions/Start") + 1)});
}

TEST_F(TWindowFixture, EndProgramDismissesOpenDialogsAndAsksNothing)
{
    // The dealer's notice is open (a real modal dialog) when the scripted end comes.
    folders.WriteFile(QStringLiteral("data/net/Formate.inf"), "[DISABLE]\nDISABLED=2\nDISABLEDTAG=7\n");
    // Built by hand rather than with Start so that EndProgram can be scheduled before the first
    // show, which does not return while the real modal notice is open.
    auto window = std::make_unique<TTestWindow>(QStringList{});
    window->RealDialogs = true;
    window->ConfigToUse.AskBeforeClose = true;
    order.Items = 3;
    window->SetOrderCommands(&order);
    window->Create();
    // EndProgram fires 300 ms in, while the notice is still open.
    QTimer::singleShot(300, window.get(), &TDBasicMainWindow::EndProgram);
    window->show();
    EXPECT_TRUE(WaitFor([&] { return window->Closing() && !window->isVisible(); }, 10000));
    // Only the notice was raised: no close question, despite AskBeforeClose and three items in the
    // order.
    EXPECT_EQ(window->Dialogs, QStringList{"text 7"});
    EXPECT_FALSE(window->CommandTimer().isActive());
}
