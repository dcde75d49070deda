// R register=value: the general registers, EIP and the flags of the register view by letter.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "editing/editing.h"
#include "expressions/expressions.h"
#include "session/session.h"
#include "target/target.h"

namespace stepwise {

namespace {

struct FlagBit {
    const char* name;
    int bit;
};

// The flags of the register view, in its order.
constexpr FlagBit Flags[] = {{"OF", 11}, {"DF", 10}, {"IF", 9}, {"SF", 7},
                             {"ZF", 6},  {"AF", 4},  {"PF", 2}, {"CF", 0}};

constexpr const char* SegmentNames[] = {"CS", "SS", "DS", "ES", "FS", "GS"};

bool NameIs(std::string_view name, const char* expected) {
    return name.size() == std::strlen(expected) &&
           strncasecmp(name.data(), expected, name.size()) == 0;
}

// One checked assignment, applied once every word has been checked.
struct Assignment {
    uint32_t ThreadContext::*field = nullptr;  // a register
    int bit = -1;                              // or a flag
    uint32_t value = 0;
};

bool CheckAssignment(Session& session, std::string_view word, Assignment& assignment) {
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos) {
        session.Print("Need register=value: %.*s!\r\n", static_cast<int>(word.size()), word.data());
        return false;
    }
    const std::string_view name = word.substr(0, equals);
    const std::string_view valueText = word.substr(equals + 1);
    for (const char* segment : SegmentNames) {
        if (NameIs(name, segment)) {
            session.Print("%s is read-only!\r\n", segment);
            return false;
        }
    }
    for (const FlagBit& flag : Flags) {
        if (!NameIs(name, flag.name)) continue;
        if (valueText != "0" && valueText != "1") {
            session.Print("A flag is 0 or 1: %.*s!\r\n", static_cast<int>(word.size()), word.data());
            return false;
        }
        assignment.bit = flag.bit;
        assignment.value = valueText == "1" ? 1 : 0;
        return true;
    }
    if (const ContextRegister* reg = FindContextRegister(name)) {
        std::string error;
        if (valueText.empty() ||
            !EvaluateExpression(session, valueText, assignment.value, error)) {
            if (valueText.empty()) error = "no value";
            ReportNoValue(session, "value", valueText, error);
            return false;
        }
        assignment.field = reg->field;
        return true;
    }
    session.Print("Unknown register %.*s!\r\n", static_cast<int>(name.size()), name.data());
    return false;
}

// The parameter words of R: every word of the line, also past the slots of the record.
std::vector<std::string_view> AssignmentWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string_view::npos) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

}  // namespace

bool HasAssignments(std::string_view words) {
    return words.find('=') != std::string_view::npos;
}

bool HasAssignments(const Session& session, const CommandRecord& record) {
    return HasAssignments(LineFromWord(session, record, 1));
}

bool AssignRegisters(Session& session, const CommandRecord& record) {
    const std::string text = LineFromWord(session, record, 1);
    std::vector<Assignment> assignments;
    for (const std::string_view word : AssignmentWords(text)) {
        if (!CheckAssignment(session, word, assignments.emplace_back())) return false;
    }
    ThreadContext& context = session.context;
    for (const Assignment& assignment : assignments) {
        if (assignment.field != nullptr) {
            context.*assignment.field = assignment.value;
        } else {
            context.EFlags = (context.EFlags & ~(1u << assignment.bit)) |
                             (assignment.value << assignment.bit);
        }
    }
    WriteContext(session);
    return true;
}

}  // namespace stepwise
