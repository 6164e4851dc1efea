// Loads a folder of photos into the real main window (offscreen) and prints:
//   load_ms    until every order line has its cell bitmap
//   max_gap_ms the longest gap between two ticks of a 10 ms timer on the interface thread meanwhile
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
#include <QFile>
#include <QSpinBox>
#include <QTimer>

#include <cstdio>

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

void WaitUntil(const std::function<bool()> &done, int ms = 600000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TKivoApplication app(argc, argv);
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
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        maxGap = std::max(maxGap, sinceTick.restart());
    });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    probe.start();
    window.QueuePicturesForOrder(photos);
    WaitUntil([&] {
        return window.PicturesWaiting() == 0 && window.ThumbnailQueue().Pending() == 0 &&
               order.Count() >= photos.size();
    });
    const qint64 loadMs = clock.elapsed();
    probe.stop();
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

    std::printf("pictures %lld lines %d cells %d load_ms %lld max_gap_ms %lld rss_mb %.0f copies_ms %lld total %s\n",
                static_cast<long long>(photos.size()), order.Count(), withCell, static_cast<long long>(loadMs),
                static_cast<long long>(maxGap), rss, static_cast<long long>(copiesMs),
                qPrintable(window.findChild<QWidget *>(QStringLiteral("lblTotal"))->property("text").toString()));
    window.EndProgram();
    return 0;
}
