// The shared test helpers themselves: an answerer whose dialog does not come, or does not go,
// fails the test at its deadline instead of leaving the dialog waiting for the test program's
// timeout; the guards put back what a test changed.

#include "TestFolders.h"
#include "TestSupport.h"
#include "dialogs_support.h"
#include "wizard_support.h"

#include "ui/UDOWBasic.h"
#include "wizard/UOWController.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace {

constexpr int kShortDeadline = 300;

// Rejects the modal dialogs a helper under test left open, so that a broken helper fails this test
// instead of stopping the test program. Fired() tells whether it had to.
class TWatchdog
{
public:
    TWatchdog()
    {
        m_timer.setSingleShot(true);
        // When the single-shot timer fires, each modal QDialog in turn is rejected: rejecting the
        // top one makes the one below active, and so on. If a dialog is still the active modal
        // widget after reject(), the loop stops instead of spinning. A modal widget that is not a
        // QDialog also ends the loop, because qobject_cast gives null.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            while (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                m_fired = true;
                dialog->reject();
                if (QApplication::activeModalWidget() == dialog)
                    break;
            }
        });
        // The 15000 ms count starts at construction, so one watchdog covers the rest of the test.
        // The tests expect the helpers, with their kShortDeadline, to close dialogs themselves and
        // leave Fired() false.
        m_timer.start(15000);
    }
    bool Fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};

// The failures the statement reports, kept from the running test.
std::vector<std::string> FailuresOf(const std::function<void()> &statement)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // The reporter catches only this thread's results, so the statement's failures do not
        // count against the running test. The reporter is removed when the scope closes, before
        // the messages are read.
        statement();
    }
    std::vector<std::string> messages;
    // Only failed parts are kept; successful assertions also land in results.
    for (int i = 0; i < results.size(); ++i)
        if (results.GetTestPartResult(i).failed())
            messages.push_back(results.GetTestPartResult(i).message());
    return messages;
}

int ExecBox(const QString &text)
{
    // exec() runs its own event loop and returns only once the box is answered or rejected. The
    // name "Blocker" is what the expected failure texts quote, as in QMessageBox "Blocker".
    QMessageBox box(QMessageBox::Question, QStringLiteral("Frage"), text, QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QStringLiteral("Blocker"));
    return box.exec();
}

class TStillPage : public TDOWFrame
{
public:
    // PreparePage does nothing else, so the page stays shown until something clicks one of its
    // buttons.
    TStillPage() : TDOWFrame(QStringLiteral("TestPage")) {}

protected:
    bool PreparePage() override { return true; }
};

} // namespace

TEST(DialogAnswer, AnswersTheDialogThatComes)
{
    TWatchdog watchdog;
    QString text;
    int result = -1;
    const auto failures = FailuresOf([&] {
        EXPECT_TRUE(AnswerDialogOf<QMessageBox>(
            [&text](QMessageBox *box) {
                text = box->text();
                box->button(QMessageBox::Yes)->click();
            },
            [&result] { result = ExecBox(QStringLiteral("Weiter?")); }));
    });
    // The streamed front() is evaluated only when the expectation fails, that is when failures is
    // not empty.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(text, QStringLiteral("Weiter?"));
    EXPECT_EQ(result, QMessageBox::Yes);
    EXPECT_FALSE(watchdog.Fired());
}

// Each way a dialog can keep a test waiting: the answerer reports it and closes what is open.
TEST(DialogAnswer, FailsAtTheDeadlineInsteadOfWaiting)
{
    struct TCase
    {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        bool openBox;             // open() shows a message box (else nothing)
        bool inputDialogExpected; // the answerer waits for another class of dialog
        const char *failure;
    };
    // Each case expects exactly one failure whose text contains failure, and expects open() to
    // return.
    const TCase cases[] = {
        {"another dialog blocks the way", [](QMessageBox *) {}, true, true,
         "did not come; QMessageBox \"Blocker\""},
        {"the dialog stays after the answer", [](QMessageBox *) {}, true, false,
         "stayed open after it was answered"},
        {"no dialog comes at all", [](QMessageBox *) {}, false, false, "never came"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TWatchdog watchdog;
        bool returned = false;
        const auto failures = FailuresOf([&] {
            const auto open = [&] {
                if (c.openBox)
                    ExecBox(QStringLiteral("Bleibt?"));
                returned = true;
            };
            // Here a QInputDialog is awaited while open() shows a QMessageBox, so the box blocks
            // the way until the deadline.
            if (c.inputDialogExpected)
                EXPECT_FALSE(AnswerDialogOf<QInputDialog>([](QInputDialog *) {}, open, kShortDeadline));
            else
                EXPECT_FALSE(AnswerDialogOf<QMessageBox>(c.answer, open, kShortDeadline));
        });
        // open() returning means exec() came back, so the answerer closed the box it left behind.
        EXPECT_TRUE(returned);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_THAT(failures.front(), HasSubstr(c.failure));
        EXPECT_FALSE(watchdog.Fired()) << "the answerer left the dialog open";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A question the answer itself opens and nobody answers does not stop the test either.
TEST(DialogAnswer, EndsAQuestionTheAnswerOpened)
{
    TWatchdog watchdog;
    const auto failures = FailuresOf([&] {
        // The answer opens a box that nobody answers, so dialog->accept() is never reached. The
        // answerer must report the QInputDialog as still open with the Blocker on top, and close
        // both.
        AnswerDialogOf<QInputDialog>(
            [](QInputDialog *dialog) {
                ExecBox(QStringLiteral("Wirklich?"));
                dialog->accept();
            },
            [] {
                QInputDialog dialog;
                dialog.exec();
            },
            kShortDeadline);
    });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures.front(), HasSubstr("stayed open after it was answered (QMessageBox \"Blocker\""));
    EXPECT_FALSE(watchdog.Fired());
}

TEST(DialogAnswer, PageThatStaysAfterTheActionEndsWithAbort)
{
    TTestFolders folders;
    TWatchdog watchdog;
    TStillPage page;
    int result = 0;
    const auto nothing = [] {};
    // Because the action clicks nothing, the page outlives the deadline, and RunShown reports that
    // and returns OWAbort.
    const auto failures = FailuresOf([&] { result = RunShown(page, OWForward, nothing, kShortDeadline); });
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures.front(), HasSubstr("stayed open"));
    EXPECT_EQ(result, OWAbort);
    EXPECT_FALSE(watchdog.Fired());

    // A page that the action ends reports nothing.
    const auto next = [&page] { page.NextButton()->click(); };
    // No deadline is given here, so RunShown uses its default; the click ends the page with
    // OWNext.
    EXPECT_TRUE(FailuresOf([&] { result = RunShown(page, OWForward, next); }).empty());
    EXPECT_EQ(result, OWNext);
}

TEST(DialogAnswer, MessageBoxAnswerFailsWhenAnotherDialogBlocks)
{
    TWatchdog watchdog;
    bool seen = true;
    const auto failures = FailuresOf([&] {
        // The answer is armed before any box exists, but a QInputDialog comes instead, and the
        // failure names that class.
        TMessageBoxAnswer answer(QMessageBox::Yes, false, kShortDeadline);
        QInputDialog dialog;
        dialog.exec();
        seen = answer.Seen();
    });
    EXPECT_FALSE(seen);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_THAT(failures.front(), HasSubstr("QInputDialog"));
    EXPECT_FALSE(watchdog.Fired());
    // Whether a box came is the test's to check: none coming is no failure of its own.
    EXPECT_TRUE(
        FailuresOf([] { TMessageBoxAnswer answer(QMessageBox::Yes, false, kShortDeadline); }).empty());
}

TEST(Guards, PutBackTheEnvironmentAlsoAfterAFailedAssertion)
{
    qputenv("KIVO_TEST_GUARDED", "before");
    qunsetenv("KIVO_TEST_UNSET");
    int cleanups = 0;
    const auto failures = FailuresOf([&] {
        [&] {
            // The guards are destroyed in reverse order. First cleanup counts, then removed puts
            // back "during", added unsets KIVO_TEST_UNSET, and changed puts back "before".
            const TEnvironmentGuard changed("KIVO_TEST_GUARDED", "during");
            const TEnvironmentGuard added("KIVO_TEST_UNSET", "during");
            const TEnvironmentGuard removed("KIVO_TEST_GUARDED");
            const TScopeGuard cleanup([&cleanups] { ++cleanups; });
            EXPECT_FALSE(qEnvironmentVariableIsSet("KIVO_TEST_GUARDED"));
            EXPECT_EQ(qgetenv("KIVO_TEST_UNSET"), QByteArray("during"));
            // ASSERT_* returns from the enclosing void function, which is why the inner lambda
            // exists: the return leaves its scope and runs the guards' destructors.
            ASSERT_TRUE(false) << "a failed assertion leaves the scope";
        }();
    });
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(qgetenv("KIVO_TEST_GUARDED"), QByteArray("before"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("KIVO_TEST_UNSET"));
    // This test set the variable itself, so it removes it again.
    qunsetenv("KIVO_TEST_GUARDED");
}

TEST(TestRun, RuntimeFolderIsPrivateToTheRun)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    ASSERT_FALSE(runtime.isEmpty());
    const std::string folder = QDir(runtime).canonicalPath().toStdString();
    EXPECT_NE(folder, QDir(QDir::tempPath()).canonicalPath().toStdString());
    EXPECT_NE(folder, "/tmp");
    const QFileInfo info(runtime);
    EXPECT_TRUE(info.isDir());
    // None of the group or other permission bits may be set; only the owner may use the folder.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

TEST(PictureBytes, SeedsGiveDifferentJpegsOfTheAskedSize)
{
    // The same seed must give the same bytes, so the pictures are reproducible between runs.
    EXPECT_NE(Jpeg(1), Jpeg(2));
    EXPECT_EQ(Jpeg(1), Jpeg(1));
    QImage image;
    ASSERT_TRUE(image.loadFromData(Jpeg(QSize(30, 20), Qt::red), "JPG"));
    EXPECT_EQ(image.size(), QSize(30, 20));
    // JPEG is lossy, so the red channel is checked against a threshold rather than for an exact
    // 255.
    EXPECT_GT(image.pixelColor(10, 10).red(), 200);
}
