// libFuzzer target for camera RAW files: any bytes, as a whole ".dng" file, must be read or refused
// with EImageError, without a crash or a hang. The imaging layer's checks are stood in for here.
#include "images/UImageLibrary.h"
#include "images/URawPicture.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

void TImageLibrary::Initialise()
{}

void TImageLibrary::CheckPixels(const QString &path, qint64 width, qint64 height)
{
    // Well below the program's limit, so that a run stays within the fuzzer's memory.
    if (width * height > qint64(20) * 1000 * 1000)
        throw EImageTooLarge(path.toStdString());
}

TDecodeBudget::TReservation TImageLibrary::ReserveDecode(const QString &path, qint64 bytes)
{
    if (!TDecodeBudget::Shared().Fits(bytes))
        throw EImageTooLarge(path.toStdString());
    return TDecodeBudget::Shared().Reserve(bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input.dng"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    try {
        ReadRawInfo(path);
        RawPreviewJpeg(path);
        DecodeRaw(path, 32);
        RawExifPayload(path);
    } catch (const EImageError &) {
        // Refused: what a broken file must give.
    }
    return 0;
}
