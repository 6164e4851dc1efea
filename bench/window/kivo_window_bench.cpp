// Loads a folder of photos into the real main window (offscreen) and prints:
//   load_ms    until every order line has its cell bitmap
//   max_gap_ms the longest gap between two ticks of a 10 ms timer on the interface thread meanwhile
//   max_busy_ms the most CPU time the interface thread spent between two ticks (the gap without
//              the time other processes took: telling on a busy machine)
//   rss_mb     resident memory with the order doubled (every line duplicated once)
//   copies_ms  changing the copies of 1,000 selected lines until prices and grid are up to date
// Usage: kivo-window-bench --data-dir DIR --install-dir DIR PHOTO_DIR
#include "catalogue/UFormatSpecification.h"
#include "frame/UIndividualization.h"
#include "images/UPictureLoader.h"
#include "order/UOrderList.h"
#include "platform/UPaths.h"
#include "platform/URegistry.h"
#include "ui/UKivoApplication.h"
#include "ui/UMainWindow.h"
#include "ui/UOrderListView.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <ctime>

namespace {

double ResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// CPU time of the calling thread: the interface thread's own work between two probe ticks,
// whatever else the machine runs meanwhile.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Runs the event loop until done() holds. The loop sleeps between events as the program's does:
// a processEvents() spin would take a core from the thumbnail workers.
void WaitUntil(const std::function<bool()> &done, int ms = 600000)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
}

// Times every event the interface thread delivers (outermost only) and keeps the slowest few:
// what the longest gaps were spent on.
class TTimedApplication : public TKivoApplication
{
public:
    using TKivoApplication::TKivoApplication;
    bool Recording = false;
    struct TSlow
    {
        double CpuMs;
        qint64 WallMs;
        QString What;
    };
    QList<TSlow> Slowest;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!Recording || m_depth > 0) {
            ++m_depth;
            const bool done = TKivoApplication::notify(receiver, event);
            --m_depth;
            return done;
        }
        const QString what = Describe(receiver, event);
        const double cpu = ThreadCpuMs();
        QElapsedTimer wall;
        wall.start();
        ++m_depth;
        const bool done = TKivoApplication::notify(receiver, event);
        --m_depth;
        const TSlow slow{ThreadCpuMs() - cpu, wall.elapsed(), what};
        if (Slowest.size() < 6 || slow.CpuMs > Slowest.last().CpuMs) {
            Slowest.append(slow);
            std::sort(Slowest.begin(), Slowest.end(), [](const TSlow &a, const TSlow &b) { return a.CpuMs > b.CpuMs; });
            if (Slowest.size() > 6)
                Slowest.removeLast();
        }
        return done;
    }

private:
    static QString Describe(QObject *receiver, QEvent *event)
    {
        QString text = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty())
            text += QLatin1Char('/') + receiver->objectName();
        if (auto *timer = qobject_cast<QTimer *>(receiver))
            text += QStringLiteral(" interval %1").arg(timer->interval());
        if (receiver->parent())
            text += QStringLiteral(" in ") + QString::fromLatin1(receiver->parent()->metaObject()->className());
        return text + QStringLiteral(" event %1").arg(int(event->type()));
    }
    int m_depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    Paths().ConfigureFromArguments(arguments);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: kivo-window-bench --data-dir DIR --install-dir DIR PHOTO_DIR\n");
        return 2;
    }
    SetRegistryAppName(Individualization().SafeAppName());
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("UpdateRequired"), false);
    // The start-up windows are modal: a measurement run skips them.
    Registry().WriteBool(QStringLiteral("Start"), QStringLiteral("ShowSplash2"), false);
    Registry().WriteBool(QStringLiteral("POPUPS"), QStringLiteral("Explanation1"), false);
    Registry().WriteBool(QStringLiteral("POPUPS"), QStringLiteral("Explanation1"), false);
    const QStringList photos = TPictureLoader::CollectFolder(arguments.first());

    // A folder argument keeps the window from being minimised at its first show.
    TDMainWindow window({QStringLiteral("/F=") + arguments.first() + QStringLiteral("/none")});
    window.Create();
    bool shown = false;
    QObject::connect(&window, &TDBasicMainWindow::FirstShowFinished, [&] { shown = true; });
    window.resize(1200, 800);
    window.show();
    WaitUntil([&] { return shown; });
    window.CommandTimer().stop();
    window.FileLoaderTimer().stop();

    TOrderList &order = window.OrderList();
    qint64 maxGap = 0;
    double maxBusy = 0;
    double lastCpu = ThreadCpuMs();
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        maxGap = std::max(maxGap, sinceTick.restart());
        const double cpu = ThreadCpuMs();
        maxBusy = std::max(maxBusy, cpu - lastCpu);
        lastCpu = cpu;
    });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    probe.start();
    app.Recording = true;
    window.QueuePicturesForOrder(photos);
    WaitUntil([&] {
        return window.PicturesWaiting() == 0 && window.ThumbnailQueue().Pending() == 0 &&
               order.Count() >= photos.size();
    });
    const qint64 loadMs = clock.elapsed();
    probe.stop();
    app.Recording = false;
    int withCell = 0;
    for (int i = 0; i < order.Count(); ++i)
        if (!order.Thumbnail(order.Line(i)->ImageIndex).isNull())
            ++withCell;

    // The order doubled.
    QList<int> all;
    for (int i = 0; i < order.Count(); ++i)
        all.append(i);
    order.SetSelection(all);
    window.DuplicateSelected();
    WaitUntil([&] { return window.ThumbnailQueue().Pending() == 0; });
    QCoreApplication::processEvents();
    const double rss = ResidentMb();

    // Copies of 1,000 selected lines through the copies field.
    QList<int> thousand;
    for (int i = 0; i < std::min(1000, order.Count()); ++i)
        thousand.append(i);
    order.SetSelection(thousand);
    QCoreApplication::processEvents();
    auto *copies = window.findChild<QSpinBox *>(QStringLiteral("CopiesEdt"));
    clock.restart();
    copies->setValue(copies->value() == 5 ? 6 : 5);
    const qint64 copiesMs = clock.elapsed();

    std::printf("pictures %lld lines %d cells %d load_ms %lld max_gap_ms %lld max_busy_ms %.0f rss_mb %.0f copies_ms %lld total %s\n",
                static_cast<long long>(photos.size()), order.Count(), withCell, static_cast<long long>(loadMs),
                static_cast<long long>(maxGap), maxBusy, rss, static_cast<long long>(copiesMs),
                qPrintable(window.findChild<QWidget *>(QStringLiteral("lblTotal"))->property("text").toString()));
    for (const auto &slow : app.Slowest)
        std::printf("  slow event: %.1f ms cpu, %lld ms wall: %s\n", slow.CpuMs, static_cast<long long>(slow.WallMs),
                    qPrintable(slow.What));
    window.EndProgram();
    return 0;
}
