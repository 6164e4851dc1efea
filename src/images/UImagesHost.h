#pragma once

#include <QString>

#include <functional>
#include <memory>

// The language texts the picture code shows, behind one seam until the language manager is wired to
// it; tests replace them. The log goes to the program's log unless a test catches it here.
struct TImagesHost
{
    // Language text by number; an empty function gives "#" + number.
    std::function<QString(int number)> Text;
    // One log line with source (class or unit), step (method) and message.
    std::function<void(const QString &source, const QString &step, const QString &message)> Log;
};

TImagesHost &ImagesHost();
// Tests start from the defaults again.
void ResetImagesHost();

QString ImagesText(int number);
void ImagesLog(const QString &source, const QString &step, const QString &message);
