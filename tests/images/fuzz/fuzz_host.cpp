// The fuzz target runs the Exif reader alone: texts and log lines go nowhere.
#include "images/UImagesHost.h"

TImagesHost &ImagesHost()
{
    static TImagesHost host;
    return host;
}

void ResetImagesHost()
{}

QString ImagesText(int number)
{
    return QString::number(number);
}

void ImagesLog(const QString &, const QString &, const QString &)
{}

// The reader's route for HEIF, WebP, JPEG XL and camera RAW files needs the imaging layer; the fuzz
// target feeds the reader bytes directly.
#include "images/UImageLibrary.h"

QByteArray TImageLibrary::ModernExifPayload(const QString &)
{
    return {};
}

bool IsModernPictureFile(const QString &)
{
    return false;
}
