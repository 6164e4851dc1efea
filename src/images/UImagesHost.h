#pragma once

#include <QString>

#include <functional>
#include <memory>

// The few services of the application frame that the picture code needs: language texts, the log and
// the client configuration. The frame wires them at start; tests replace them. Keeping them behind
// this one seam lets the picture code be used (and tested) without the whole frame.
struct TImagesHost
{
    // Language text by number; an empty function gives "#" + number.
    std::function<QString(int number)> Text;
    // One log line with source (class or unit), step (method) and message.
    std::function<void(const QString &source, const QString &step, const QString &message)> Log;
    // A numeric client configuration value ("CS_THUMBNAILWIDTH", ...), or the default.
    std::function<int(const QString &key, int defaultValue)> ConfigInt;
};

TImagesHost &ImagesHost();
// Tests start from the defaults again.
void ResetImagesHost();

QString ImagesText(int number);
void ImagesLog(const QString &source, const QString &step, const QString &message);
int ImagesConfigInt(const QString &key, int defaultValue);
