#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

// One run of the kivo-cli program (path in KIVO_CLI).
struct TKivoCliRun
{
    int ExitCode = -1; // -1 when the program crashed or did not finish
    QByteArray Out;
    QByteArray Err;
};

TKivoCliRun RunKivoCli(const QStringList &arguments,
                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
