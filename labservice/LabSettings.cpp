/*
 * Turns the serve command's arguments and settings-file lines into a LabSettings. Each valued
 * option has a setter that stores the text and says whether it is acceptable. Switches are bare
 * names that set a flag. ParseServeArguments reads "--name=value", "--name value" and switches,
 * and hands each valued option to Apply. For "config", Apply reads a file whose lines go back
 * through Apply, so a later option overrides an earlier one, whether it came from a file or a
 * flag. The required data directory and TLS files are checked only after every argument has been
 * applied.
 */
#include "LabSettings.h"

#include "LabText.h"

#include <functional>
#include <map>
#include <sstream>

namespace labd {

namespace {

// Splits on commas, trims each item and drops empty ones, so "a, ,b" gives {"a", "b"}.
std::vector<std::string> SplitList(const std::string &text)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ','))
        if (!Trim(item).empty())
            out.push_back(Trim(item));
    return out;
}

// Reads a positive count with an optional K, M or G suffix in binary multiples; "4M" gives 4 *
// 1048576 = 4194304. Zero, negative or unparsable text fails.
bool ParseSize(const std::string &text, int64_t &out)
{
    std::string t = Trim(text);
    int64_t factor = 1;
    if (!t.empty()) {
        // The suffix may be in either case, so "2g" and "2G" both give 2147483648.
        char unit = char(toupper(static_cast<unsigned char>(t.back())));
        if (unit == 'K' || unit == 'M' || unit == 'G') {
            factor = unit == 'K' ? 1024 : unit == 'M' ? 1024 * 1024 : int64_t(1024) * 1024 * 1024;
            t.pop_back();
        }
    }
    // The comma expression multiplies only after the parse and the positivity check pass, so the
    // check applies to the number as written.
    return ParseInt64(t, out) && out > 0 && (out *= factor, true);
}

using Setter = std::function<bool(LabSettings &, const std::string &)>;

const std::map<std::string, Setter> &Setters()
{
    // Keys are option names without "--". The static map is built once, on first use.
    static const std::map<std::string, Setter> setters = {
        {"data",
         [](LabSettings &s, const std::string &v) {
             s.dataDir = v;
             return !v.empty();
         }},
        {"dealer",
         [](LabSettings &s, const std::string &v) {
             s.dealerDir = v;
             return !v.empty();
         }},
        {"listen",
         [](LabSettings &s, const std::string &v) {
             // The last colon splits host from port, so a host that itself holds colons keeps
             // them. Port 0 is allowed, and ":8080" fails because the host is empty.
             auto colon = v.rfind(':');
             int64_t port = 0;
             if (colon == std::string::npos || !ParseInt64(v.substr(colon + 1), port) || port < 0 ||
                 port > 65535)
                 return false;
             s.listenHost = v.substr(0, colon);
             s.listenPort = int(port);
             return !s.listenHost.empty();
         }},
        {"port-file",
         [](LabSettings &s, const std::string &v) {
             s.portFile = v;
             return true;
         }},
        {"tls-cert",
         [](LabSettings &s, const std::string &v) {
             s.tlsCert = v;
             return true;
         }},
        {"tls-key",
         [](LabSettings &s, const std::string &v) {
             s.tlsKey = v;
             return true;
         }},
        {"public-host",
         [](LabSettings &s, const std::string &v) {
             s.publicHost = v;
             return true;
         }},
        {"hosts",
         [](LabSettings &s, const std::string &v) {
             s.hosts = SplitList(v);
             return true;
         }},
        {"lis",
         [](LabSettings &s, const std::string &v) {
             s.lisServers = SplitList(v);
             return true;
         }},
        {"vendor-id",
         [](LabSettings &s, const std::string &v) {
             s.vendorId = v;
             return true;
         }},
        {"zip-password",
         [](LabSettings &s, const std::string &v) {
             s.zipPassword = v;
             return true;
         }},
        {"lis-user",
         [](LabSettings &s, const std::string &v) {
             s.lisUser = v;
             return true;
         }},
        {"lis-password",
         [](LabSettings &s, const std::string &v) {
             s.lisPassword = v;
             return true;
         }},
        {"lis-id",
         [](LabSettings &s, const std::string &v) {
             // Unlike most string options, the storage id may not be empty.
             s.lisId = v;
             return !v.empty();
         }},
        {"heartbeat-interval",
         [](LabSettings &s, const std::string &v) {
             int64_t n = 0;
             // Accepts 1 to 10000 only; "0" or "abc" fails the option.
             if (!ParseInt64(v, n) || n < 1 || n > 10000)
                 return false;
             s.heartbeatInterval = int(n);
             return true;
         }},
        {"resume-hours",
         [](LabSettings &s, const std::string &v) {
             int64_t n = 0;
             // 0 is allowed here, unlike the heartbeat interval.
             if (!ParseInt64(v, n) || n < 0 || n > 100000)
                 return false;
             s.resumeHours = int(n);
             return true;
         }},
        {"min-version",
         [](LabSettings &s, const std::string &v) {
             s.minVersion = v;
             return true;
         }},
        {"max-upload", [](LabSettings &s, const std::string &v) { return ParseSize(v, s.maxUploadBytes); }},
        {"max-request", [](LabSettings &s, const std::string &v) { return ParseSize(v, s.maxRequestBytes); }},
        {"max-xml", [](LabSettings &s, const std::string &v) { return ParseSize(v, s.maxXmlBytes); }},
        {"faults",
         [](LabSettings &s, const std::string &v) {
             s.faultsFile = v;
             return true;
         }},
    };
    return setters;
}

const std::map<std::string, std::function<void(LabSettings &)>> &Switches()
{
    // Switches take no value; on the command line only the bare "--name" form reaches this table.
    static const std::map<std::string, std::function<void(LabSettings &)>> switches = {
        {"plain", [](LabSettings &s) { s.plainHttp = true; }},
        {"no-admin", [](LabSettings &s) { s.adminEnabled = false; }},
        {"record-secrets", [](LabSettings &s) { s.recordSecrets = true; }},
    };
    return switches;
}

// Declared ahead because ReadConfigFile and Apply call each other.
bool Apply(LabSettings &s, const std::string &name, const std::string &value, std::string &error);

bool ReadConfigFile(LabSettings &s, const std::string &path, std::string &error)
{
    auto text = ReadWholeFile(path);
    if (!text) {
        error = "cannot read settings file " + path;
        return false;
    }
    std::istringstream in(*text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string t = Trim(line);
        // Blank lines and lines starting with '#' or ';' after trimming are skipped.
        if (t.empty() || t[0] == '#' || t[0] == ';')
            continue;
        auto eq = t.find('=');
        // A line without '=' gets an empty value, so a bare "data" line fails while a bare
        // "port-file" line clears that path.
        std::string name = Trim(t.substr(0, eq)),
                    value = eq == std::string::npos ? "" : Trim(t.substr(eq + 1));
        // A switch counts only when the line has no '='; "plain=1" goes to Apply and fails as an
        // unknown option.
        if (eq == std::string::npos && Switches().count(name)) {
            Switches().at(name)(s);
            continue;
        }
        // A "config" line inside a file is refused, so settings files cannot include one another.
        // Every failure is reported as "path:line: reason".
        if (name == "config" || !Apply(s, name, value, error)) {
            error = path + ":" + std::to_string(lineNo) + ": " + (error.empty() ? "not allowed here" : error);
            return false;
        }
    }
    return true;
}

bool Apply(LabSettings &s, const std::string &name, const std::string &value, std::string &error)
{
    // The file is applied where "--config" stands: options before it can be overwritten by the
    // file, and options after it win.
    if (name == "config")
        return ReadConfigFile(s, value, error);
    auto it = Setters().find(name);
    if (it == Setters().end()) {
        error = "unknown option --" + name;
        return false;
    }
    // The setter may already have stored the value in the settings when it reports failure.
    if (!it->second(s, value)) {
        error = "bad value for --" + name + ": \"" + value + "\"";
        return false;
    }
    return true;
}

} // namespace

bool ParseServeArguments(const std::vector<std::string> &args, LabSettings &settings, std::string &error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Every argument must start with "--"; plain words are refused.
        if (arg.rfind("--", 0) != 0) {
            error = "unexpected argument \"" + arg + "\"";
            return false;
        }
        std::string name = arg.substr(2), value;
        auto eq = name.find('=');
        // In the "=" form a switch name is not looked up in the switch table, so "--plain=1" is
        // rejected as an unknown option.
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else if (Switches().count(name)) {
            Switches().at(name)(settings);
            continue;
        } else {
            // The next argument is taken as the value even when it begins with "--".
            if (i + 1 >= args.size()) {
                error = "option --" + name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (!Apply(settings, name, value, error))
            return false;
    }
    // These checks run after all options, so where "--data" or the TLS flags appear makes no
    // difference.
    if (settings.dataDir.empty()) {
        error = "--data DIR is required";
        return false;
    }
    // Both TLS files are needed unless "--plain" was given; one alone fails.
    if (!settings.plainHttp && (settings.tlsCert.empty() || settings.tlsKey.empty())) {
        error = "HTTPS needs --tls-cert and --tls-key (or --plain for plain HTTP)";
        return false;
    }
    return true;
}

std::string ServeUsage()
{
    return R"(usage: kivo-labd serve --data DIR [--dealer DIR] [--listen HOST:PORT] [--port-file FILE]
                       (--tls-cert FILE --tls-key FILE | --plain) [--config FILE] [options]
  --listen HOST:PORT        default 127.0.0.1:0 (port 0 picks a free port; see --port-file)
  --port-file FILE          the chosen port is written here once the server accepts connections
  --public-host NAME        host name in the URLs this server hands out (default: the listen host)
  --hosts LIST              service hosts of getServiceHosts, comma separated, "self" = this server
  --lis LIST                storage servers of getLIS, likewise
  --vendor-id ID            the vendor id clients must carry; also the password of zipped answers
  --zip-password WORD       password of zipped answers when it differs from the vendor id
  --lis-user U --lis-password P   basic authentication of uploads (deployment default: upload/upload)
  --lis-id ID               storage id returned with each upload (default LIS1)
  --heartbeat-interval N    keep-alive answer, in units of 6 s (default 5)
  --min-version A.B.C.D     isValidVersion refuses older clients
  --resume-hours N          a failed order can be resumed for N hours (default 168; 0: never)
  --max-upload SIZE --max-request SIZE --max-xml SIZE   limits (K, M, G suffixes)
  --faults FILE             fault rules loaded at start (see labservice/README.md)
  --no-admin                no /admin/faults endpoint
  --record-secrets          keep card numbers and CSC unmasked in the records (test rigs only)
)";
}

} // namespace labd
