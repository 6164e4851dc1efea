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
