// kivo-cli: the program's catalogue, prices and service checks without a window.

#include "KivoVersion.h"
#include "cli/UCliCommand.h"
#include "platform/UPaths.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

namespace {

// Commands are listed sorted by name. The list is copied first because CliCommands() returns a
// const reference.
void PrintUsage(QTextStream &out)
{
    out << "usage: kivo-cli COMMAND [ARGS...] [--data-dir DIR] [--install-dir DIR]\n"
           "       kivo-cli --help | --version\n\n"
           "options:\n"
           "  --data-dir DIR     the user's data folder (or KIVO_DATA_DIR)\n"
           "  --install-dir DIR  the folder with the shipped defaults (or KIVO_INSTALL_DIR)\n\ncommands:\n";
    QList<TCliCommand> commands = CliCommands();
    std::sort(commands.begin(), commands.end(), [](const auto &a, const auto &b) { return a.Name < b.Name; });
    for (const TCliCommand &c : commands)
        out << "  " << c.Usage << "\n";
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    // Pictures are drawn with QPainter; no window is ever shown.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QT_QPA_PLATFORM has to be set before the application object exists, because it picks the
    // platform at construction.
    QGuiApplication app(argc, argv);
    // Everything the commands print is made terminal-safe on its way out.
    TTerminalDevice outDevice(stdout);
    TTerminalDevice errDevice(stderr);
    // Both streams write through terminal devices, so nothing a command prints can send control
    // sequences to the terminal.
    QTextStream out(&outDevice);
    QTextStream err(&errDevice);

    QStringList arguments = app.arguments().mid(1);
    // Paths are configured before the help and dispatch checks, so every command sees the chosen
    // folders.
    Paths().ConfigureFromArguments(arguments);
    // With no arguments, the usage goes to standard error with exit code 2. An explicit "help" or
    // "--help" prints it to standard output with exit code 0.
    if (arguments.isEmpty() || arguments.first() == QLatin1String("help")
        || arguments.first() == QLatin1String("--help")) {
        PrintUsage(arguments.isEmpty() ? err : out);
        return arguments.isEmpty() ? CliBadInput : CliOk;
    }
    if (arguments.first() == QLatin1String("--version")) {
        out << "kivo-cli " KIVO_VERSION "\n";
        return CliOk;
    }
    const QString name = arguments.takeFirst();
    // The first registered command with this name runs, and its own switch list decides how its
    // arguments are split.
    for (const TCliCommand &command : CliCommands()) {
        if (command.Name != name)
            continue;
        TCliContext ctx{ParseCliArguments(arguments, command.Switches), out, err};
        try {
            const int code = command.Run(ctx);
            out.flush();
            err.flush();
            return code;
        } catch (const std::exception &e) {
            err << "kivo-cli " << name << ": " << e.what() << "\n";
            return CliFailed;
        }
    }
    // An unknown name prints the usage to standard error and returns CliBadInput.
    err << "kivo-cli: unknown command \"" << name << "\"\n";
    PrintUsage(err);
    return CliBadInput;
}
