// "Auftrag auf CD exportieren" from the window runs the order checks of "Bestellen" first: a refused
// check shows its message and no export starts. The export used to start on any order.

#include "order_check_window.h"
#include "service/ServiceTest_support.h"

#include "catalogue/UFormatSpecification.h"
#include "frame/LanguageManager.h"
#include "frame/UIndividualization.h"
#include "order/UOrderList.h"
#include "platform/URegistry.h"
#include "ui/UMainWindow.h"
#include "ui/UOrderExportWizard.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ExportOrderChecks : public ::testing::Test
{
protected:
    // Each case gets a fresh window. The client config and settings are written first, then the
    // individualization and catalogue are reset so they read them with the demo formats in "net";
    // messages from Create are dropped.
    void Start(const QStringList &settings, const QByteArray &clientConfig)
    {
        m_env.Folders().WriteFile(QStringLiteral("data/net/clientconfig.xml"), clientConfig);
        m_env.Configure(settings);
        ResetIndividualization();
        Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
        QFile source(SourcePath(QStringLiteral("data/demo/Formate.inf")));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        m_env.Folders().WriteFile(QStringLiteral("data/net/Formate.inf"), source.readAll());
        ResetCatalogue();
        m_window = std::make_unique<TOrderCheckWindow>();
        m_window->Create();
        m_window->Messages.clear();
    }
    // The test also calls this between cases, so it must leave the fixture ready for another
    // Start; a second call with no window does nothing harmful.
    void TearDown() override
    {
        m_window.reset();
        ResetCatalogue();
    }
    // Pictures of the given widths (3:2) into the order.
    void AddPictures(const QList<int> &widths)
    {
        QStringList paths;
        for (int w : widths) {
            // Height is two thirds of the width: 3000 gives 3000x2000 and 90 gives 90x60. The
            // running number keeps equal widths from sharing a file name.
            QImage image(w, w * 2 / 3, QImage::Format_RGB32);
            image.fill(QColor(40, 90, 160));
            const QString path = m_env.Folders().Root() + QStringLiteral("/p%1_%2.jpg").arg(w).arg(m_pictures++);
            ASSERT_TRUE(image.save(path, "JPG"));
            paths << path;
        }
        // Queued pictures reach the order list through the event loop, so events are pumped until
        // the count has grown by the number of widths or 15 s have passed.
        const int before = m_window->OrderList().Count();
        m_window->QueuePicturesForOrder(paths);
        QDeadlineTimer deadline(15000);
        while (m_window->OrderList().Count() < before + widths.size() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(m_window->OrderList().Count(), before + widths.size());
    }
    // Chooses the menu entry; answers whether the export wizard came up (it is closed at once).
    bool ExportStarted()
    {
        auto *action = m_window->findChild<QAction *>(QStringLiteral("actExportOrder"));
        EXPECT_NE(action, nullptr);
        if (!action)
            return false;
        // Every 10 ms the watch looks for the export wizard as the modal widget and rejects it at
        // once.
        bool started = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *wizard = qobject_cast<TDOrderExportWizard *>(QApplication::activeModalWidget())) {
                started = true;
                wizard->reject();
            }
        });
        watch.start(10);
        const QDeadlineTimer deadline(10000);
        // The 0 ms single shot lets trigger(), which runs the wizard modally, start only inside
        // the loop below. The loop stops at a started wizard, at any recorded message, or after 10
        // s.
        QTimer::singleShot(0, action, &QAction::trigger);
        // The wizard runs modally inside trigger(); the watch closes it.
        while (!started && !deadline.hasExpired() && m_window->Messages.isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        return started;
    }

    TServiceTestEnvironment m_env;
    std::unique_ptr<TOrderCheckWindow> m_window;
    int m_pictures = 0;
};

} // namespace

TEST_F(ExportOrderChecks, ARefusedCheckStopsTheExport)
{
    const QByteArray kNoMinimum = "<DATA><SETTINGS/></DATA>";
    struct TCase
    {
        const char *name;
        QStringList settings;
        QByteArray clientConfig;
        QMessageBox::StandardButton answer;
        // Text number passed to Languages().Text for the one expected message.
        int text; // the message shown, 0 for none
        bool exported;
    };
    // Every case adds a 3000 and a 90 pixel wide picture. With CS_WARNBADIMAGES the customer's
    // answer decides; the minimum order value refuses even though Answer is Yes.
    const TCase cases[] = {
        {"poor picture, customer says No", {QStringLiteral("CS_WARNBADIMAGES=1")}, kNoMinimum, QMessageBox::No, 24180, false},
        {"poor picture, customer says Yes", {QStringLiteral("CS_WARNBADIMAGES=1")}, kNoMinimum, QMessageBox::Yes, 24180,
         true},
        {"minimum order value not reached", {}, "<DATA><SETTINGS><CS_MINORDERVALUE VALUE=\"500\"/></SETTINGS></DATA>",
         QMessageBox::Yes, 26141, false},
        {"nothing to object", {}, kNoMinimum, QMessageBox::Yes, 0, true},
    };
    for (const TCase &c : cases) {
        // Each case starts its own window and ends with TearDown, so the fixture's own TearDown
        // after the test finds no window.
        SCOPED_TRACE(c.name);
        Start(c.settings, c.clientConfig);
        AddPictures({3000, 90});
        m_window->Answer = c.answer;
        m_window->Messages.clear();
        EXPECT_EQ(ExportStarted(), c.exported);
        // Exactly one message with the expected text, or none at all.
        EXPECT_EQ(m_window->Messages, c.text ? QStringList{Languages().Text(c.text)} : QStringList{});
        TearDown();
    }
}
