#pragma once

#include <QJsonDocument>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>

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

// Registers a command from its own source file:
//   KIVO_CLI_COMMAND(products, "products [--surface N]", {}) { ... return CliOk; }
#define KIVO_CLI_COMMAND(ident, usage, switches)                                                              \
    static int CliRun_##ident(TCliContext &ctx);                                                              \
    [[maybe_unused]] static const bool CliRegistered_##ident =                                                \
        RegisterCliCommand(TCliCommand{QStringLiteral(#ident), QStringLiteral(usage), QStringList switches,   \
                                       CliRun_##ident});                                                      \
    static int CliRun_##ident(TCliContext &ctx)
