/*
 * Runs the kivo-cli binary once with the given arguments and environment, waiting up to 60 s, and
 * collects its exit code, stdout and stderr.
 */
#include "cli_support.h"

#include <QProcess>

TKivoCliRun RunKivoCli(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KIVO_CLI), arguments);
    const bool finished = process.waitForFinished(60000);
    // A timeout or crash reports -1 in place of an exit code.
    return TKivoCliRun{finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                       process.readAllStandardOutput(), process.readAllStandardError()};
}
