// Writes the camera RAW fuzz target's seed: a small DNG with a turned picture and a JPEG preview,
// made by the tests' own DNG writer.
#include "../ModernPictures_support.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    WriteDng(QString::fromLocal8Bit(argv[1]), CornerPicture(64, 48), 6, JpegOf(CornerPicture(64, 48)));
    return 0;
}
