// Drawing the twelve pages of the demo photo book, filled with 3000 × 2000 pictures: at preview size
// (the page view, about 40 dots per inch) and at print size (300 dots per inch, as the page files).
// Peak memory is reported as the counter "peak_rss_mb".

#include "images/UImageLibrary.h"
#include "layouts/PATmpl.h"
#include "layouts/ULayoutDrawing.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

// Built once: the layout file is read and six generated JPEG pictures (3000 × 2000, quality 90)
// are written to a temporary folder that is removed when the object goes away.
struct TBook
{
    QTemporaryDir dir;
    TPATemplate layout;
    TBook()
    {
        TImageLibrary::Initialise();
        layout.ReadLayout(QStringLiteral(KIVO_SOURCE_DIR "/data/demo/Layouts/fotobuch_a4/1/layout.xml"));
        QStringList pictures;
        for (int i = 0; i < 6; ++i) {
            QImage image(3000, 2000, QImage::Format_RGB888);
            QPainter p(&image);
            // Each picture gets its own hue (i × 60) and an inner block shifted by 30 in hue, so
            // the six files differ.
            p.fillRect(image.rect(), QColor::fromHsv(i * 60, 160, 220));
            p.fillRect(QRect(500, 400, 2000, 1200), QColor::fromHsv(i * 60 + 30, 200, 120));
            p.end();
            const QString path = dir.path() + QStringLiteral("/p%1.jpg").arg(i);
            TImageLibrary::SaveJpeg(image, path, 90);
            pictures.append(path);
        }
        QStringList all;
        // Six paths repeated ten times give 60 entries. Editable areas take them in order (p0…p5,
        // then p0 again), and any area past the 60th stays empty.
        for (int k = 0; k < 10; ++k)
            all += pictures;
        for (const auto &area : layout.Areas)
            if (area->IsEditablePicture() && !all.isEmpty())
                TPATemplate::PlacePicture(*area, all.takeFirst());
    }
};

TBook &Book()
{
    // Built on the first call, before the timing loop begins, so reading and writing the pictures
    // is never timed.
    static TBook book;
    return book;
}

void Render(benchmark::State &state, double dpi)
{
    TBook &book = Book();
    for (auto _ : state) {
        // A fresh cache each iteration, cleared after every page, so pictures cached for one page
        // do not help the next one.
        TLayoutPictureCache cache;
        TLayoutDrawOptions options;
        options.Cache = &cache;
        for (int page = 1; page <= book.layout.PageCount(); ++page) {
            const QImage image = RenderPage(book.layout, page, dpi, TPADrawMode::dmQuality, options);
            benchmark::DoNotOptimize(image.constBits());
            cache.Clear();
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["pages"] = book.layout.PageCount();
    // On Linux ru_maxrss is in kilobytes, hence the division by 1024. It is the peak of the whole
    // process so far, so a later benchmark reports at least the peak of an earlier one.
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_BookPreview(benchmark::State &state)
{
    Render(state, 40);
}

void BM_BookPrint300(benchmark::State &state)
{
    Render(state, 300);
}

} // namespace

BENCHMARK(BM_BookPreview)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BookPrint300)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // Set before the QGuiApplication exists, so rendering needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
