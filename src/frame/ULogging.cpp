/*
 * Writes log lines to "logfile.log" in the "logs" data subfolder, each in code page 1252 and ended
 * by CR LF. Logging is on only when that file already exists when the single process-wide TLogFile
 * is created; creation then empties it and writes a header. Every line goes through Append, which
 * reopens the file, appends at its end and is serialized by the object's own mutex; the Log*
 * methods only build the prefix of local date and time, source and step. MaskSecretFields replaces
 * the values of named fields with "****" in XML elements, quoted assignments and query texts.
 */
#include "frame/ULogging.h"

#include "platform/UCodePage.h"
#include "platform/UPaths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <memory>

namespace {

std::unique_ptr<TLogFile> &Instance()
{
    // Function-local statics are built on first call; the pointer stays empty until LogFile()
    // creates the object, and ResetLogFile empties it again.
    static std::unique_ptr<TLogFile> instance;
    return instance;
}

std::mutex &InstanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

TLogFile::TLogFile()
{
    m_filePath = Paths().DataFile(QStringLiteral("logs"), QStringLiteral("logfile.log"));
    // The file's presence is the switch: without it Append returns true and writes nothing; the
    // constructor never creates the file.
    m_enabled = QFileInfo::exists(m_filePath);
    if (!m_enabled)
        return;
    QFile file(m_filePath);
    // Truncation drops the previous run's lines; if it cannot open, logging stays on and later
    // appends report their own errors.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const QByteArray header = ToCp1252(QStringLiteral("KIVO-Logfile\r\n\r\n"
                                                      "Please do not modify this file --- Diese Datei bitte "
                                                      "nicht ver\u00e4ndern\r\n") +
                                       QString(72, QLatin1Char('-')) + QStringLiteral("\r\n"));
    file.write(header);
}

QString TLogFile::DateTimeText()
{
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Qt's long time format carries the time zone ("t"); the log line has no use for it.
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return locale.toString(QDateTime::currentDateTime(),
                           locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + timeFormat.trimmed());
}

bool TLogFile::Append(const QString &line, QString *error)
{
    if (!m_enabled)
        return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    QFile file(m_filePath);
    // ReadWrite keeps the content, and the seek to the size then appends; only callers that pass
    // an error pointer (LogStart) learn why it failed, the Log* methods ignore failures.
    if (!file.open(QIODevice::ReadWrite)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = ToCp1252(line) + QByteArrayLiteral("\r\n");
    // A short write counts as failure just like a failed seek.
    if (!file.seek(file.size()) || file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void TLogFile::WriteLine(const QString &text)
{
    Append(text, nullptr);
}

void TLogFile::LogInfo(const QString &source, const QString &text)
{
    // Gives lines such as "<date> <time>: source : text".
    Append(DateTimeText() + QStringLiteral(": ") + source + QStringLiteral(" : ") + text, nullptr);
}

void TLogFile::LogTrace(const QString &source, const QString &step, const QString &text)
{
    Append(DateTimeText() + QStringLiteral(": (") + source + QStringLiteral(", ") + step +
               QStringLiteral(") : ") + text,
           nullptr);
}

void TLogFile::LogError(const QString &source, const QString &step, const QString &text)
{
    Append(DateTimeText() + QStringLiteral(": ERROR (") + source + QStringLiteral(", ") + step +
               QStringLiteral(") : ") + text,
           nullptr);
}

void TLogFile::LogException(const QString &source, const QString &step, const QString &message)
{
    Append(DateTimeText() + QStringLiteral(": EXCEPTION (") + source + QStringLiteral(", ") + step +
               QStringLiteral(") : ") + message,
           nullptr);
}

bool TLogFile::LogStart(QString *error)
{
    return Append(QStringLiteral("Logfile starts (") + DateTimeText() + QLatin1Char(')'), error);
}

TLogFile &LogFile()
{
    // The mutex makes concurrent first calls create only one object; the returned reference stays
    // valid until ResetLogFile destroys it.
    std::lock_guard<std::mutex> lock(InstanceMutex());
    auto &instance = Instance();
    if (!instance)
        instance = std::make_unique<TLogFile>();
    return *instance;
}

void ResetLogFile()
{
    std::lock_guard<std::mutex> lock(InstanceMutex());
    Instance().reset();
}

QString LogStartFailureMessage(const QString &error)
{
    // A carriage return separates the fixed German message from the error text.
    return QStringLiteral("Beim Schreiben in das Logfile ist ein Fehler aufgetreten!\r") + error;
}

const QStringList &DefaultSecretFieldNames()
{
    static const QStringList names = {QStringLiteral("TAN"),           QStringLiteral("PASSWORD"),
                                      QStringLiteral("ProxyPassword"), QStringLiteral("pwd"),
                                      QStringLiteral("ccNumber"),      QStringLiteral("ccCSC"),
                                      QStringLiteral("CardNumber"),    QStringLiteral("SecurityCode"),
                                      QStringLiteral("ktnr"),          QStringLiteral("PIN")};
    return names;
}

QString MaskSecretFields(const QString &text, const QStringList &names)
{
    // Empty names or empty text return the text unchanged.
    if (names.isEmpty() || text.isEmpty())
        return text;
    QStringList escaped;
    for (const QString &n : names)
        escaped.append(QRegularExpression::escape(n));
    const QString alt = QStringLiteral("(?:") + escaped.join(QLatin1Char('|')) + QLatin1Char(')');
    const auto options = QRegularExpression::CaseInsensitiveOption;
    // The element rule needs the closing tag to repeat the name (\2, case ignored): "<PASSWORD
    // a="1">abc</PASSWORD>" becomes "<PASSWORD a="1">****</PASSWORD>"; then pwd="abc" becomes
    // pwd="****".
    QString result = text;
    // <NAME ...>value</NAME>
    result.replace(
        QRegularExpression(QStringLiteral("(<(") + alt + QStringLiteral(")(?:\\s[^>]*)?>)[^<]*(</\\2\\s*>)"),
                           options),
        QStringLiteral("\\1****\\3"));
    // NAME="value" and NAME='value'
    result.replace(
        QRegularExpression(QStringLiteral("((?<![\\w-])") + alt + QStringLiteral("\\s*=\\s*\")[^\"]*\""),
                           options),
        QStringLiteral("\\1****\""));
    // The look-behind keeps longer names such as "oldpwd=" or "x-pwd=" unmasked; the query rule
    // needs start, "?", "&", ";" or a blank before the name and skips quoted values, so
    // "?u=a&pwd=abc&x=1" gives "pwd=****".
    result.replace(QRegularExpression(
                       QStringLiteral("((?<![\\w-])") + alt + QStringLiteral("\\s*=\\s*')[^']*'"), options),
                   QStringLiteral("\\1****'"));
    // NAME=value in a query or form text
    result.replace(
        QRegularExpression(QStringLiteral("((?:^|[?&;\\s])") + alt + QStringLiteral("=)(?![\"'])[^&;\\s]+"),
                           options),
        QStringLiteral("\\1****"));
    return result;
}
