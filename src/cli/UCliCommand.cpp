/*
 * A process-wide list of commands is kept here: each KIVO_CLI_COMMAND expansion appends its
 * command during static initialization, before main looks a name up in it. Raw arguments are split
 * into positional values, options and switches against the command's own switch list. Everything
 * the streams write passes through TTerminalDevice, which sends each chunk through
 * TerminalSafeText to the C stream, with a byte held back when a C1 control is split across two
 * writes.
 */
#include "cli/UCliCommand.h"

namespace {
// The list is a function-local static, so it is built on first use and is ready even when a
// command registers from another translation unit's static initializer.
QList<TCliCommand> &Registry()
{
    static QList<TCliCommand> commands;
    return commands;
}
} // namespace

// Always returns true, so the macro can use the call to initialize a static bool. Duplicate names
// are not checked for; main runs the first entry that matches.
bool RegisterCliCommand(const TCliCommand &command)
{
    Registry().append(command);
    return true;
}

const QList<TCliCommand> &CliCommands()
{
    return Registry();
}

// Given ["--surface","3","--x=y","--json","a"] with switches {"json"}, the result is Options
// {surface:3, x:y}, Flags [json] and Positional [a]. A bare "--" or any argument without leading
// dashes is positional. A non-switch option given last becomes a flag.
TCliArguments ParseCliArguments(const QStringList &raw, const QStringList &switches)
{
    TCliArguments args;
    for (int i = 0; i < raw.size(); ++i) {
        const QString &a = raw.at(i);
        if (!a.startsWith(QLatin1String("--")) || a.size() == 2) {
            args.Positional.append(a);
            continue;
        }
        const QString body = a.mid(2);
        const qsizetype eq = body.indexOf(QLatin1Char('='));
        if (eq > 0) {
            args.Options.insert(body.left(eq), body.mid(eq + 1));
        } else if (switches.contains(body) || i + 1 >= raw.size()) {
            args.Flags.append(body);
        } else {
            args.Options.insert(body, raw.at(++i));
        }
    }
    return args;
}

QByteArray TerminalSafeText(const QByteArray &utf8)
{
    QByteArray out;
    out.reserve(utf8.size());
    const auto escape = [&out](int code) {
        out += "\\u00" + QByteArray::number(code, 16).rightJustified(2, '0');
    };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = quint8(utf8.at(i));
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            escape(c);
        } else if (c == 0xC2 && i + 1 < utf8.size() && quint8(utf8.at(i + 1)) >= 0x80 &&
                   quint8(utf8.at(i + 1)) <= 0x9F) {
            escape(quint8(utf8.at(++i)));
        } else {
            out += char(c);
        }
    }
    return out;
}

TTerminalDevice::TTerminalDevice(FILE *file) : m_file(file)
{
    // The device is unbuffered, so every write the stream makes reaches writeData at once.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TTerminalDevice::readData(char *, qint64)
{
    return -1;
}

qint64 TTerminalDevice::writeData(const char *data, qint64 size)
{
    QByteArray bytes = m_pending + QByteArray(data, size);
    m_pending.clear();
    // A trailing C2 could be the first byte of a C1 control, so it is held until the next write
    // completes the pair.
    if (bytes.endsWith('\xC2')) {
        m_pending = bytes.right(1);
        bytes.chop(1);
    }
    const QByteArray safe = TerminalSafeText(bytes);
    if (std::fwrite(safe.constData(), 1, size_t(safe.size()), m_file) != size_t(safe.size()))
        return -1;
    std::fflush(m_file);
    // The full size is reported even when one byte was held back, so the stream counts the write
    // as complete.
    return size;
}

void PrintJson(QTextStream &out, const QJsonDocument &document)
{
    out << QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    out.flush();
}
