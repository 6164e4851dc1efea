/*
 * Formats and writes log lines: LogLine checks JOURNAL_STREAM only on its first call, builds the
 * line outside the lock, then writes and flushes it to stderr under one mutex so two LogLine calls
 * never interleave.
 */
#include "LabLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace labd {

std::string FormatLogLine(LogLevel level, const std::string &text, bool journal)
{
    // With the journal on and Warning, "a\r\nb" becomes "<4>kivo-labd: a\n<4>kivo-labd: b\n".
    const std::string prefix = (journal ? "<" + std::to_string(int(level)) + ">" : std::string()) + "kivo-labd: ";
    std::string out = prefix;
    for (char c : text) {
        if (c == '\n') {
            out += '\n';
            out += prefix;
        } else if (c != '\r') {
            out += c;
        }
    }
    out += '\n';
    return out;
}

void LogLine(LogLevel level, const std::string &text)
{
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    static std::mutex lock;
    const std::string line = FormatLogLine(level, text, journal);
    const std::lock_guard<std::mutex> guard(lock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace labd
