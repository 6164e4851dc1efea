#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// The optional diagnostic log "logfile.log" in the "logs" data subfolder. Logging is
// on only when that file exists at creation: a support person creates an empty file,
// the next start clears it and every call appends one line. Each line is one
// open-append-close, so the file stays complete if the program stops unexpectedly;
// a mutex keeps lines of different threads whole.
class TLogFile
{
public:
    TLogFile();

    bool Enabled() const { return m_enabled; }
    QString FilePath() const { return m_filePath; }

    void WriteLine(const QString &text);
    void LogInfo(const QString &source, const QString &text);
    void LogTrace(const QString &source, const QString &step, const QString &text);
    void LogError(const QString &source, const QString &step, const QString &text);
    void LogException(const QString &source, const QString &step, const QString &message);
    // The start line. Unlike every other line, a failure is reported: false and the
    // reason in error (the caller shows LogStartFailureMessage(error)).
    bool LogStart(QString *error = nullptr);

    // Now, in the system's short date and long time format.
    static QString DateTimeText();

private:
    bool Append(const QString &line, QString *error);

    QString m_filePath;
    bool m_enabled = false;
    std::mutex m_mutex;
};

// The process-wide log, created on first use.
TLogFile &LogFile();
// Tests: forget the log so the next LogFile() looks at the (new) data folder again.
void ResetLogFile();

// The text of the error box shown when the start line cannot be written.
QString LogStartFailureMessage(const QString &error);

// A logging facility that accepts every message and discards it.
class TLogVacility
{
public:
    void WriteLine(const QString &) {}
    void LogInfo(const QString &, const QString &) {}
    void LogTrace(const QString &, const QString &, const QString &) {}
    void LogError(const QString &, const QString &, const QString &) {}
    void LogException(const QString &, const QString &, const QString &) {}
    bool LogStart(QString * = nullptr) { return true; }
};

// Secrets (TANs, passwords, card data) never reach the log in clear.
// The field names masked by MaskSecretFields when none are given.
const QStringList &DefaultSecretFieldNames();
// Masks the values of the named fields, compared without regard to case, in a text
// that is about to be logged: XML elements <NAME>value</NAME>, XML attributes
// NAME="value" or NAME='value', and query or form pairs NAME=value (up to "&", ";",
// white space or the end).
QString MaskSecretFields(const QString &text, const QStringList &names = DefaultSecretFieldNames());
