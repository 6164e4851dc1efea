#pragma once

#include <QString>

#include <functional>
#include <memory>

// The language texts and log lines of the picture code go to the program's language manager and log
// unless a test sets its own functions here.
struct TImagesHost
{
    // Language text by number; unset: the language manager's text.
    std::function<QString(int number)> Text;
    // One log line with source (class or unit), step (method) and message; unset: the log's error line.
    std::function<void(const QString &source, const QString &step, const QString &message)> Log;
};

TImagesHost &ImagesHost();
// Tests start from the defaults again.
void ResetImagesHost();

QString ImagesText(int number);
void ImagesLog(const QString &source, const QString &step, const QString &message);
