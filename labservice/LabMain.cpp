// kivo-labd: the order service simulator.

#include "KivoVersion.h"
#include "LabInspect.h"
#include "LabLog.h"
#include "LabServer.h"
#include "LabSettings.h"
#include "LabText.h"

#include <csignal>
#include <malloc.h>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

using namespace labd;

namespace {

// Printed by main when the command is missing, unknown or a help request, and by Inspect after the
// message about an unexpected argument.
const char *kUsage = R"(usage: kivo-labd COMMAND ...
       kivo-labd --help | --version
  serve    --data DIR --dealer DIR [--listen HOST:PORT] [--port-file F]
           (--tls-cert F --tls-key F | --plain) ...
           serves the order service; "kivo-labd serve --help" lists every option
  orders   --data DIR [--tan TAN|ORDERID] [--summary] [--json]
           prints the stored orders as JSON (state, addresses, payment, fees, files, request log)
  requests --data DIR [--tan TAN] [--request NAME] [--since ID]
           prints the request record as JSON (path, fields, request document, status, reason)
)";

// Runs the service: returns 0 after help or once Run returns, 2 when the options do not parse, and
// 1 when building or binding the server throws; the signal mask, umask and allocation threshold
// are set before the server object exists.
int Serve(const std::vector<std::string> &args)
{
    for (const auto &a : args)
        if (a == "--help" || a == "-h") {
            std::cout << ServeUsage();
            return 0;
        }
    LabSettings settings;
    std::string error;
    if (!ParseServeArguments(args, settings, error)) {
        std::cerr << "kivo-labd: " << error << "\n" << ServeUsage();
        return 2;
    }
    // Signals are taken by one thread that stops the server; workers never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Every thread started after this call inherits the blocked mask, so SIGINT and SIGTERM stay
    // pending until the sigwait below takes one.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a closed connection then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Everything the service stores is for its own user only.
    ::umask(077);
    // Large request buffers go straight back to the system when freed. Left to itself, glibc raises this
    // threshold after the first large free, and each worker thread's arena then keeps its largest form.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    std::unique_ptr<LabServer> server;
    try {
        server = std::make_unique<LabServer>(settings);
        server->Bind();
    } catch (const std::exception &e) {
        LogLine(LogLevel::Error, e.what());
        return 1;
    }
    // Captures the signal set by value and the server pointer by reference; it waits for the first
    // SIGINT or SIGTERM and calls Stop once.
    std::thread signalThread([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server->Stop();
    });
    signalThread.detach();
    LogLine(LogLevel::Info, "serving " + server->SelfUrl() + " (data " + settings.dataDir.string() + ")");
    server->Run();
    LogLine(LogLevel::Info, "stopped");
    return 0;
}

// Reads the options of the orders and requests commands; --request and --since belong only to
// requests and --summary only to orders, and anything else ends with code 2 and the usage.
int Inspect(const std::string &command, const std::vector<std::string> &args)
{
    std::filesystem::path data;
    InspectFilter filter;
    bool summary = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // Consumes the option's value by advancing i; false when the option is the last argument,
        // which sends it on to the refusal, so a trailing "--tan" is reported as unexpected.
        auto value = [&](std::string &out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        std::string v;
        // When any condition of a branch fails the chain moves on; for "--since abc", once
        // ParseInt64 rejects the value, i already points at it, so the refusal names "abc".
        if (args[i] == "--data" && value(v)) {
            data = v;
        } else if (args[i] == "--tan" && value(v)) {
            filter.tan = v;
        } else if (command == "requests" && args[i] == "--request" && value(v)) {
            filter.request = v;
        } else if (command == "requests" && args[i] == "--since" && value(v) &&
                   ParseInt64(v, filter.sinceId)) {
        } else if (command == "orders" && args[i] == "--summary") {
            summary = true;
        } else if (args[i] == "--json") {
        } else {
            // Also reached by a known option without its value or given to the other command;
            // --json falls into an empty branch above and is accepted with no effect.
            std::cerr << "kivo-labd " << command << ": unexpected argument \"" << args[i] << "\"\n" << kUsage;
            return 2;
        }
    }
    if (data.empty()) {
        std::cerr << "kivo-labd " << command << ": --data DIR is required\n";
        return 2;
    }
    try {
        if (command == "orders")
            PrintOrders(data, filter, summary, std::cout);
        else
            PrintRequests(data, filter, std::cout);
    } catch (const std::exception &e) {
        std::cerr << "kivo-labd " << command << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

// Exit codes are 0 for success and help, 2 for usage errors, and whatever Serve or Inspect return.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "serve")
        return Serve(args);
    if (command == "orders" || command == "requests")
        return Inspect(command, args);
    if (command == "--version") {
        std::cout << "kivo-labd " KIVO_VERSION "\n";
        return 0;
    }
    if (command == "help" || command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    std::cerr << "kivo-labd: unknown command \"" << command << "\"\n" << kUsage;
    return 2;
}
