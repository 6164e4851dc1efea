// Prepares every picture of a folder for the upload as an order would, on all cores, and prints
// the time and the bytes written. bench/prepare times it against vipsthumbnail on the same files.
//   kivo-prepare-bench FOLDER OUTPUT_FOLDER [LONG_SIDE=2160] [MAXTRFS=20] [THREADS=0]

#include "images/UImageLibrary.h"
#include "service/UImagePreparation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: kivo-prepare-bench FOLDER OUTPUT_FOLDER [LONG_SIDE] [MAXTRFS] [THREADS]\n");
        return 2;
    }
    const int longSide = args.size() > 3 ? args[3].toInt() : 2160;
    TPreparationSettings settings;
    settings.QualityFactor = args.size() > 4 ? args[4].toInt() : 20;
    settings.Threads = args.size() > 5 ? args[5].toInt() : 0;

    std::vector<TPrepareRequest> requests;
    const QDir folder(args[1]);
    int n = 0;
    for (const QString &name : folder.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")}, QDir::Files,
                                                QDir::Name)) {
        TPrepareRequest request;
        request.ItemNumber = ++n;
        request.PicturePath = folder.filePath(name);
        request.LongSide = longSide;
        request.ProductSize = QSizeF(13, 18);
        requests.push_back(request);
    }
    TImageLibrary::Initialise();
    QElapsedTimer timer;
    timer.start();
    try {
        TImagePreparation preparation(settings, args[2]);
        const TPreparedFiles files = preparation.Prepare(requests);
        qint64 bytes = 0;
        for (const TPreparedFile &file : files.Files())
            bytes += file.FileSize;
        std::printf("prepared %d pictures (long side %d, quality %d) in %.2f s, %.1f MB written\n",
                    files.Count(), longSide, JpegQualityForFactor(settings.QualityFactor),
                    double(timer.elapsed()) / 1000.0, double(bytes) / 1e6);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kivo-prepare-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
