#pragma once

#include <QIODevice>
#include <QJsonDocument>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <functional>

// Arguments of one kivo-cli command after the common options (--data-dir,
// --install-dir) have been taken out.
struct TCliArguments
{
    QStringList Positional;
    QMap<QString, QString> Options; // "--name value" or "--name=value", without the dashes
    QStringList Flags;              // switches without a value, without the dashes

    bool Has(const QString &name) const { return Options.contains(name) || Flags.contains(name); }
    QString Value(const QString &name, const QString &defaultValue = {}) const
    {
        return Options.value(name, defaultValue);
    }
};

struct TCliContext
{
    TCliArguments Args;
    QTextStream &Out;
    QTextStream &Err;
};

using TCliHandler = std::function<int(TCliContext &)>;

struct TCliCommand
{
    QString Name;
    QString Usage;      // one line, shown by "kivo-cli help"
    QStringList Switches; // options that take no value, e.g. "json"
    TCliHandler Run;
};

// Exit codes shared by every command.
enum TCliExit { CliOk = 0, CliFailed = 1, CliBadInput = 2 };

bool RegisterCliCommand(const TCliCommand &command);
const QList<TCliCommand> &CliCommands();
// Splits raw arguments into positional values, options and switches.
TCliArguments ParseCliArguments(const QStringList &raw, const QStringList &switches);
// Writes a JSON document the way every command does (indented, UTF-8, newline).
void PrintJson(QTextStream &out, const QJsonDocument &document);

// UTF-8 text with every control character except line feed and tab written as "\u00XX" (C0, DEL
// and the C1 controls U+0080..U+009F): names and values from files reach the terminal as text and
// never as escape sequences. The form is also a valid JSON escape of the same character.
QByteArray TerminalSafeText(const QByteArray &utf8);

// Standard output or error for the commands' text streams, written through TerminalSafeText.
class TTerminalDevice : public QIODevice
{
public:
    explicit TTerminalDevice(FILE *file);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    FILE *m_file;
    QByteArray m_pending; // a C1 lead byte whose second byte is still to come
};

// Registers a command from its own source file:
//   KIVO_CLI_COMMAND(products, "products [--surface N]", {}) { ... return CliOk; }
#define KIVO_CLI_COMMAND(ident, usage, switches)                                                              \
    static int CliRun_##ident(TCliContext &ctx);                                                              \
    [[maybe_unused]] static const bool CliRegistered_##ident =                                                \
        RegisterCliCommand(TCliCommand{QStringLiteral(#ident), QStringLiteral(usage), QStringList switches,   \
                                       CliRun_##ident});                                                      \
    static int CliRun_##ident(TCliContext &ctx)
