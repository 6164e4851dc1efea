#pragma once
// Fault injection for reliability tests. One rule a line:
//   MATCH ACTION [ARGUMENT...] [count=K] [after=N]
// MATCH is a request path ("/order/addPaymentInfos.cgi"), its short name ("addPaymentInfos", "upload",
// "heartBeat") or "*". ACTION is one of
//   status CODE    answer with the protocol status CODE instead of handling the request
//   http CODE      answer HTTP CODE with an XML status body carrying CODE
//   answer TEXT    answer the rest of the line as the body, HTTP 200
//   delay MS       wait MS milliseconds, then handle the request normally
//   drop BYTES     cut the connection once BYTES of the request body have arrived
//   exit POINT     end the process (exit code 3) at POINT: received, stored or answered
// count=K limits the rule to the next K matching requests (default: every one); after=N lets the first
// N matching requests pass untouched. Lines starting with "#" are comments.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace labd {

struct FaultRule
{
    enum class Action
    {
        Status,
        Http,
        Answer,
        Delay,
        Drop,
        Exit
    };
    std::string match;
    Action action = Action::Status;
    int64_t number = 0;
    std::string text;       // answer text or exit point
    int64_t remaining = -1; // -1: unlimited
    int64_t skip = 0;
    std::string line; // as written
};

struct FiredFaults
{
    int64_t delayMs = 0;
    std::optional<FaultRule> answer; // status, http, answer or drop
    std::vector<std::string> exitPoints;
};

inline constexpr int kFaultExitCode = 3;

class FaultTable
{
public:
    // Parses rules; on error returns false with the line number and reason, adding nothing.
    bool Add(const std::string &text, std::string &error);
    void Clear();
    std::string Describe() const;
    // The rules that fire for a request to `path`; their counters are consumed.
    FiredFaults Take(const std::string &path);

private:
    mutable std::mutex m_mutex;
    std::vector<FaultRule> m_rules;
};

// The short name of a request path: "/order/addPaymentInfos.cgi" -> "addPaymentInfos".
std::string ShortRequestName(const std::string &path);

} // namespace labd
