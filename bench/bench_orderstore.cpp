// Saving and loading a partial order of 1,000 lines (the order store's round trip).

#include "catalogue/UFormatSpecification.h"
#include "order/UOStore.h"
#include "order/UOrderList.h"
#include "platform/UPaths.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Each benchmark builds its own folder under a temporary root, with data and install paths, three
// products and twenty tiny pictures.
struct TBenchOrder
{
    TBenchOrder()
    {
        Paths().SetDataFolder(root.path() + QStringLiteral("/data"));
        Paths().SetInstallFolder(root.path() + QStringLiteral("/install"));
        QDir().mkpath(root.path() + QStringLiteral("/pics"));
        for (int i = 0; i < 3; ++i) {
            auto p = std::make_unique<TFormatSpecification>();
            // Products get codes 10, 11 and 12, at 10 × 15, 10 × 16 and 10 × 17.
            p->Code = QString::number(10 + i);
            p->Name = QStringLiteral("Prints ") + p->Code;
            p->Width = 10;
            p->Height = 15 + i;
            p->Height2 = p->Height;
            p->Price = 0.19;
            products.push_back(std::move(p));
        }
        for (int i = 0; i < 20; ++i) {
            const QString path = root.path() + QStringLiteral("/pics/picture%1.png").arg(i);
            QImage(4, 3, QImage::Format_RGB32).save(path);
            pictures.append(path);
        }
        TOrderEnvironment env;
        // Looks up a product by code, one at a time; an unknown code gives nullptr.
        env.FindProduct = [this](const QString &code) -> TFormatSpecification * {
            for (const auto &p : products)
                if (p->Code == code)
                    return p.get();
            return nullptr;
        };
        // Pictures are measured without decoding, so the store's own work is what counts.
        env.ReadPictureSize = [](const QString &, int &w, int &h) {
            w = 4000;
            h = 3000;
            return true;
        };
        // The store keeps a reference to the order, and order is declared before store, so the
        // store is destroyed first.
        order = std::make_unique<TOrderList>(env);
        store = std::make_unique<TOrderStore>(*order, TOrderStoreSettings{});
    }

    // Line i uses picture i % 20, product 10 + i % 3, copies 1 + i % 5 and rotation (i % 4) × 90.
    // For example, i = 7 gives picture7, product 11, 3 copies and 270°.
    void Fill(int lines)
    {
        // Clearing first makes the line count exactly the argument, even on a second call.
        order->Clear();
        for (int i = 0; i < lines; ++i) {
            const auto added = order->AddPictures({pictures.at(i % pictures.size())},
                                                  QString::number(10 + i % 3), 1 + i % 5);
            added.Lines.first()->Rotation = (i % 4) * 90;
        }
    }

    // The temporary folder and everything under it are removed when the object is destroyed.
    QTemporaryDir root;
    std::vector<std::unique_ptr<TFormatSpecification>> products;
    QStringList pictures;
    std::unique_ptr<TOrderList> order;
    std::unique_ptr<TOrderStore> store;
};

void BM_SaveOrder(benchmark::State &state)
{
    TBenchOrder bench;
    bench.Fill(int(state.range(0)));
    const QString file = TOrderStore::NewFilePath();
    TOrderWriteOptions options;
    options.Name = QStringLiteral("Bench");
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.store->WriteOrderFile(file, options));
    // Items are lines, so the reported rate is lines per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadOrder(benchmark::State &state)
{
    TBenchOrder bench;
    bench.Fill(int(state.range(0)));
    const QString file = TOrderStore::NewFilePath();
    TOrderWriteOptions options;
    options.Name = QStringLiteral("Bench");
    bench.store->WriteOrderFile(file, options);
    for (auto _ : state) {
        // Clearing is left out of the timing, so each Load is measured into an empty order.
        state.PauseTiming();
        bench.order->Clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.store->Load(file));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadSavedOrder(benchmark::State &state)
{
    TBenchOrder bench;
    bench.Fill(int(state.range(0)));
    const QString file = TOrderStore::NewFilePath();
    // Written with default options, unlike the other two benchmarks, which name the order.
    bench.store->WriteOrderFile(file, TOrderWriteOptions{});
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadSavedOrder(file));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_SaveOrder)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOrder)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSavedOrder)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
