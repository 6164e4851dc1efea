/*
 * Holds the fault-injection rules. Add parses lines of the form MATCH ACTION ARGUMENT plus count=
 * and after= options into rules, and Take is called for each request path to collect what fires.
 * Both share a mutex-guarded list. Take adds up every matching delay and collects every exit
 * point, but picks at most one answer-type rule per request: the first in list order. Rules that
 * use up their count are removed.
 */
#include "LabFaults.h"

#include "LabText.h"

#include <sstream>

namespace labd {

// Last path segment up to its first dot: "/a/upload.php" gives "upload", so a rule can name a
// request with or without its folder and extension.
std::string ShortRequestName(const std::string &path)
{
    auto slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = base.find('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

bool FaultTable::Add(const std::string &text, std::string &error)
{
    // All lines are parsed before anything is stored, so one bad line rejects the whole text, and
    // the table stays as it was.
    std::vector<FaultRule> parsed;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        auto words = SplitWords(line);
        auto bad = [&](const std::string &why) {
            error = "line " + std::to_string(lineNo) + ": " + why + ": " + line;
            return false;
        };
        // "answer" alone answers with an empty body.
        if (words.size() < 3 && !(words.size() == 2 && ToLower(words[1]) == "answer"))
            return bad("expected MATCH ACTION ARGUMENT");
        FaultRule rule;
        rule.match = words[0];
        rule.line = line;
        const std::string action = ToLower(words[1]);
        std::vector<std::string> args;
        for (size_t i = 2; i < words.size(); ++i) {
            const std::string &w = words[i];
            int64_t v = 0;
            // The count= and after= options may sit anywhere after the action and are removed from
            // the arguments. A count must be at least 1; after may be 0.
            if (w.rfind("count=", 0) == 0) {
                if (!ParseInt64(w.substr(6), v) || v < 1)
                    return bad("count must be a positive number");
                rule.remaining = v;
            } else if (w.rfind("after=", 0) == 0) {
                if (!ParseInt64(w.substr(6), v) || v < 0)
                    return bad("after must be a number");
                rule.skip = v;
            } else {
                args.push_back(w);
            }
        }
        // Requires exactly one remaining argument, which is stored in rule.number and must be at
        // least low.
        auto number = [&](int64_t low) {
            return args.size() == 1 && ParseInt64(args[0], rule.number) && rule.number >= low;
        };
        if (action == "status") {
            rule.action = FaultRule::Action::Status;
            // Status takes any 64-bit number of at least INT32_MIN, negative values included.
            if (!number(INT32_MIN))
                return bad("status needs one number");
        } else if (action == "http") {
            rule.action = FaultRule::Action::Http;
            if (!number(100) || rule.number > 599)
                return bad("http needs a status between 100 and 599");
        } else if (action == "delay") {
            rule.action = FaultRule::Action::Delay;
            if (!number(0))
                return bad("delay needs milliseconds");
        } else if (action == "drop") {
            rule.action = FaultRule::Action::Drop;
            if (!number(0))
                return bad("drop needs a byte count");
        } else if (action == "exit") {
            rule.action = FaultRule::Action::Exit;
            if (args.size() != 1 || (args[0] != "received" && args[0] != "stored" && args[0] != "answered"))
                return bad("exit needs one of received, stored, answered");
            rule.text = args[0];
        } else if (action == "answer") {
            rule.action = FaultRule::Action::Answer;
            // The text is the rest of the line after the action word, options removed.
            std::string text;
            // The words are joined with single spaces.
            for (const auto &a : args)
                text += (text.empty() ? "" : " ") + a;
            rule.text = text;
        } else {
            return bad("unknown action \"" + words[1] + "\"");
        }
        parsed.push_back(rule);
    }
    // The lock covers only the append; parsing needs no shared state.
    std::lock_guard lock(m_mutex);
    m_rules.insert(m_rules.end(), parsed.begin(), parsed.end());
    return true;
}

void FaultTable::Clear()
{
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

std::string FaultTable::Describe() const
{
    std::lock_guard lock(m_mutex);
    std::string out;
    for (const auto &r : m_rules) {
        out += r.line;
        // A negative remaining count is shown as unlimited.
        out +=
            "   # remaining: " + (r.remaining < 0 ? std::string("unlimited") : std::to_string(r.remaining));
        if (r.skip > 0)
            out += ", passes first: " + std::to_string(r.skip);
        out += "\n";
    }
    return out;
}

FiredFaults FaultTable::Take(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    FiredFaults fired;
    const std::string shortName = ShortRequestName(path);
    for (auto it = m_rules.begin(); it != m_rules.end();) {
        FaultRule &r = *it;
        bool matches = r.match == "*" || r.match == path || r.match == shortName;
        // Delay and Exit add to the result; every other action replaces the whole answer.
        bool isAnswer = r.action != FaultRule::Action::Delay && r.action != FaultRule::Action::Exit;
        // Once an answer is chosen, later answer rules are left untouched: their after= and count=
        // are not used up.
        if (!matches || (isAnswer && fired.answer)) {
            ++it;
            continue;
        }
        // A matching pass that is skipped uses up one of the after= passes without firing. With
        // after=2 count=1, the third match fires and the rule is removed.
        if (r.skip > 0) {
            --r.skip;
            ++it;
            continue;
        }
        if (r.action == FaultRule::Action::Delay)
            fired.delayMs += r.number;
        else if (r.action == FaultRule::Action::Exit)
            fired.exitPoints.push_back(r.text);
        else
            fired.answer = r;
        // Only a positive count goes down; at zero the rule is erased. A rule whose count is not
        // positive stays for good.
        if (r.remaining > 0 && --r.remaining == 0)
            it = m_rules.erase(it);
        else
            ++it;
    }
    return fired;
}

} // namespace labd
