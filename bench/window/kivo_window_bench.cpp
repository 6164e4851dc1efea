// Loads a folder of photos into the real main window (offscreen) and prints:
//   load_ms    until every order line has its cell bitmap
//   max_gap_ms the longest gap between two ticks of a 10 ms timer on the interface thread meanwhile
//   max_busy_ms the most CPU time the interface thread spent between two ticks (the gap without
//              the time other processes took: telling on a busy machine)
//   rss_mb     resident memory with the order doubled (every line duplicated once)
//   copies_ms  changing the copies of 1,000 selected lines until prices and grid are up to date
//   ui_cpu_ms / cpu_ms  CPU time of the interface thread / of the whole process during the load
// With --load-only the program ends after the load (to time it as a whole process against
// `kivo-cli thumbnails` on the same folder).
// Usage: kivo-window-bench [--load-only] --data-dir DIR --install-dir DIR PHOTO_DIR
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
#include <QHash>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>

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

// CPU time of the whole process (every thread), user and system.
double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs the event loop until done() holds. The loop sleeps between events as the program's does:
// a processEvents() spin would take a core from the thumbnail workers.
void WaitUntil(const std::function<bool()> &done, int ms = 600000)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer check;
    check.setInterval(20); // often enough, and little work for the interface thread beside the probe
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
}

// Times every event the interface thread delivers (outermost only) and keeps the slowest few
// (what the longest gaps were spent on) and the CPU time by kind of event (where the interface
// thread's share of the load went).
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
    struct TKind
    {
        double CpuMs = 0;
        int Count = 0;
    };
    QHash<QString, TKind> Kinds;
    QHash<QString, TKind> Paints;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (Recording && m_depth > 0 && event->type() == QEvent::Paint) {
            // Paint events come inside the window's update request, one widget after another.
            const double cpu = ThreadCpuMs();
            ++m_depth;
            const bool done = TKivoApplication::notify(receiver, event);
            --m_depth;
            TKind &kind = Paints[Describe(receiver, event)];
            kind.CpuMs += ThreadCpuMs() - cpu;
            ++kind.Count;
            return done;
        }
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
        TKind &kind = Kinds[what];
        kind.CpuMs += slow.CpuMs;
        ++kind.Count;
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
    const bool loadOnly = arguments.removeAll(QStringLiteral("--load-only")) > 0;
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: kivo-window-bench [--load-only] --data-dir DIR --install-dir DIR PHOTO_DIR\n");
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
    const double uiCpuBefore = ThreadCpuMs();
    const double cpuBefore = ProcessCpuMs();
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
    const double uiCpuMs = ThreadCpuMs() - uiCpuBefore;
    const double cpuMs = ProcessCpuMs() - cpuBefore;
    probe.stop();
    app.Recording = false;
    int withCell = 0;
    for (int i = 0; i < order.Count(); ++i)
        if (!order.Thumbnail(order.Line(i)->ImageIndex).isNull())
            ++withCell;
    const auto printSlowest = [&] {
        for (const auto &slow : app.Slowest)
            std::printf("  slow event: %.1f ms cpu, %lld ms wall: %s\n", slow.CpuMs, static_cast<long long>(slow.WallMs),
                        qPrintable(slow.What));
        const auto printKinds = [](const char *label, const QHash<QString, TTimedApplication::TKind> &table) {
            QList<std::pair<QString, TTimedApplication::TKind>> kinds;
            for (auto it = table.cbegin(); it != table.cend(); ++it)
                kinds.append({it.key(), it.value()});
            std::sort(kinds.begin(), kinds.end(),
                      [](const auto &a, const auto &b) { return a.second.CpuMs > b.second.CpuMs; });
            for (int i = 0; i < std::min<qsizetype>(8, kinds.size()); ++i)
                std::printf("  %s: %.0f ms cpu in %d: %s\n", label, kinds[i].second.CpuMs, kinds[i].second.Count,
                            qPrintable(kinds[i].first));
        };
        printKinds("events", app.Kinds);
        printKinds("paints", app.Paints);
    };
    if (loadOnly) {
        std::printf("pictures %lld lines %d cells %d load_ms %lld max_gap_ms %lld max_busy_ms %.0f ui_cpu_ms %.0f cpu_ms %.0f "
                    "rss_mb %.0f\n",
                    static_cast<long long>(photos.size()), order.Count(), withCell, static_cast<long long>(loadMs),
                    static_cast<long long>(maxGap), maxBusy, uiCpuMs, cpuMs, ResidentMb());
        printSlowest();
        window.EndProgram();
        return 0;
    }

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

    std::printf("pictures %lld lines %d cells %d load_ms %lld max_gap_ms %lld max_busy_ms %.0f ui_cpu_ms %.0f cpu_ms %.0f "
                "rss_mb %.0f copies_ms %lld total %s\n",
                static_cast<long long>(photos.size()), order.Count(), withCell, static_cast<long long>(loadMs),
                static_cast<long long>(maxGap), maxBusy, uiCpuMs, cpuMs, rss, static_cast<long long>(copiesMs),
                qPrintable(window.findChild<QWidget *>(QStringLiteral("lblTotal"))->property("text").toString()));
    printSlowest();
    window.EndProgram();
    return 0;
}
