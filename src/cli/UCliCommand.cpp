#include "cli/UCliCommand.h"

namespace {
QList<TCliCommand> &Registry()
{
    static QList<TCliCommand> commands;
    return commands;
}
} // namespace

bool RegisterCliCommand(const TCliCommand &command)
{
    Registry().append(command);
    return true;
}

const QList<TCliCommand> &CliCommands()
{
    return Registry();
}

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

void PrintJson(QTextStream &out, const QJsonDocument &document)
{
    out << QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    out.flush();
}
