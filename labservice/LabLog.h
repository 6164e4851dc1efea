#pragma once
// The service's log lines. They go to stderr; when stderr is the journal (the service runs under
// systemd, which sets JOURNAL_STREAM), each line starts with its priority ("<3>" error, "<4>"
// warning, "<6>" information) so that the journal files it at that level.

#include <string>

namespace labd {

enum class LogLevel
{
    Error = 3,
    Warning = 4,
    Info = 6
};

void LogLine(LogLevel level, const std::string &text);

// The line as written: "kivo-labd: text", with the priority in front for the journal. Lines of a
// multi-line text each get the prefix.
std::string FormatLogLine(LogLevel level, const std::string &text, bool journal);

} // namespace labd
