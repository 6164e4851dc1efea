/*
 * Checks the connectivity logic against a local lab service. A fake network state lets each test
 * set whether an interface is up, whether offline mode is on, and how long each look takes. A view
 * records the marks, the highest progress and the poll count. The service answering its test URL
 * counts as online even without an interface, a closed port gives the failure paths, and the
 * worker thread is also driven alone, both stopped early and left to decide.
 */
#include "LabService_support.h"
#include "ServiceTest_support.h"

#include "service/UConnectivity.h"
#include "service/UHttpClient.h"
#include "service/UInternetConnectThread.h"
#include "service/UServiceIdentity.h"
#include "service/UServiceUi.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct TFakeNetwork : INetworkState
{
    // Atomic because the worker thread reads it while the test thread may write it.
    std::atomic<bool> connected{false};
    bool offline = false;
    int delay = 0; // milliseconds each look takes
    bool HasConnection() override
    {
        // Every look sleeps for delay first, letting a test make the worker slower than the
        // polling.
        QThread::msleep(static_cast<unsigned long>(delay));
        return connected;
    }
    bool OfflineMode() override { return offline; }
};

struct TRecordingView : IConnectView
{
    QList<TMark> marks;
    int lastPosition = -1;
    int polls = 0;
    bool closeEnabled = false;
    void SetMarks(TMark mark) override { marks.append(mark); }
    void EnableClose(bool enabled) override { closeEnabled = enabled; }
    // Keeps the highest position reported, so lastPosition is the furthest progress reached.
    void SetProgress(int position, int) override { lastPosition = std::max(lastPosition, position); }
    void ProcessEvents() override { ++polls; }
};

class ConnectivityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lab.Started()) << m_lab.Log().toStdString();
        m_env.Configure({QStringLiteral("CS_DATACENTER=") + m_lab.Url()});
        SetServiceCaFile(TestCertificate(QStringLiteral("ca.pem")));
        SetServiceUi(&m_ui);
        // Connectivity() is one shared instance, so each test installs its own fake network into
        // it.
        Connectivity().SetNetworkState(&m_network);
    }
    // HTTPS to a port taken from ClosedPort, used as a test URL that cannot answer.
    QString DeadUrl() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_closedPort); }

    TServiceTestEnvironment m_env;
    TLabService m_lab;
    TFakeNetwork m_network;
    TRecordingServiceUi m_ui;
    int m_closedPort = ClosedPort();
};

} // namespace

TEST_F(ConnectivityTest, TheServiceAnsweringMeansOnline)
{
    TConnectivity &c = Connectivity();
    EXPECT_TRUE(c.IsServiceReachable());
    // Without an upload host, the reachability test falls back to the data centre URL.
    EXPECT_EQ(c.TestUrl(), m_lab.Url()) << "without an upload host the data centre is asked";

    // No network interface, but the service answers the HEAD request.
    TRecordingView view;
    // Returns false here together with Busy then Success. The failing cases below return true and
    // end on a cross mark.
    EXPECT_FALSE(c.AdvancedConnectToInternet(1, &view));
    EXPECT_EQ(view.marks, (QList<IConnectView::TMark>{IConnectView::Busy, IConnectView::Success}));
    EXPECT_TRUE(m_ui.errors.isEmpty());

    m_network.connected = true;
    EXPECT_TRUE(c.EnsureOnline());
    // The network was already connected, so EnsureOnline records no dial-up, and there is none to
    // hang up.
    EXPECT_FALSE(c.DialUpFlag()) << "nothing was brought up";
    EXPECT_FALSE(c.HangUpDialUpConnection(true));
}

TEST_F(ConnectivityTest, NoNetworkAndNoServiceMeansNotOnline)
{
    TConnectivity &c = Connectivity();
    c.SetTestUrl(DeadUrl());
    TRecordingView view;
    EXPECT_TRUE(c.AdvancedConnectToInternet(1, &view));
    EXPECT_EQ(view.marks.last(), IConnectView::RedCross);
    EXPECT_TRUE(view.closeEnabled);
    EXPECT_EQ(m_ui.errors, QStringList{ServiceText(4030)});

    EXPECT_FALSE(c.EnsureOnline());
    EXPECT_FALSE(c.DialUpFlag());

    // The service comes back: EnsureOnline finds it.
    c.SetTestUrl(m_lab.Url());
    EXPECT_TRUE(c.EnsureOnline());
    // With no interface and the service answering again, EnsureOnline succeeds and sets
    // DialUpFlag.
    EXPECT_TRUE(c.DialUpFlag());

    // IsServiceReachable follows the configured data centre, not the test URL set above.
    m_env.Configure({QStringLiteral("CS_DATACENTER=") + DeadUrl()});
    EXPECT_FALSE(c.IsServiceReachable());
}

TEST_F(ConnectivityTest, OfflineModeAndAWorkerThatNeverDecides)
{
    TConnectivity &c = Connectivity();
    c.SetTestUrl(DeadUrl());
    m_network.offline = true;
    TRecordingView view;
    EXPECT_TRUE(c.AdvancedConnectToInternet(1, &view));
    EXPECT_EQ(view.marks.last(), IConnectView::GreyCross);
    EXPECT_EQ(m_ui.informations, QStringList{ServiceText(4036)});

    // Each look at the network takes longer than all 120 polls together.
    m_network.offline = false;
    // At 400 ms per look, the check ends after its 120 polls with progress 0 to 119. The run stays
    // under 5 s only because the worker is stopped rather than waited for.
    m_network.delay = 400;
    TRecordingView slow;
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(c.AdvancedConnectToInternet(1, &slow));
    EXPECT_EQ(slow.polls, 120);
    EXPECT_EQ(slow.lastPosition, 119);
    EXPECT_LT(timer.elapsed(), 5000) << "the worker stops when asked";
}

TEST_F(ConnectivityTest, TheWorkerStopsWhenAsked)
{
    m_network.delay = 50;
    QElapsedTimer timer;
    timer.start();
    {
        // The worker begins checking on construction. With 50 ms per look it is still Undecided
        // after 10 ms, and Stop plus destruction must finish in under 2 s.
        TInternetConnectThread worker(m_lab.Url(), m_network);
        QThread::msleep(10);
        EXPECT_EQ(worker.State(), TInternetConnectThread::Undecided);
        worker.Stop();
    }
    EXPECT_LT(timer.elapsed(), 2000);

    // Left alone it decides: no interface, attempt fails, the HTTP test is positive.
    m_network.delay = 0;
    TInternetConnectThread worker(m_lab.Url(), m_network);
    // The worker gets up to 500 × 10 ms = 5 s to finish its decision.
    for (int i = 0; i < 500 && !worker.Finished(); ++i)
        QThread::msleep(10);
    EXPECT_EQ(worker.State(), TInternetConnectThread::Online);
}
