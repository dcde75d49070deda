// R register=value: the general registers, EIP and the flags of the register view by letter.
#include <cstring>
#include <strings.h>

#include "editing/editing.h"
#include "expressions/expressions.h"
#include "target/target.h"

namespace stepwise {

namespace {

// The bit is the flag's position in EFlags: ZF at 6 is the mask 0x40.
struct FlagBit {
    const char* name;
    int bit;
};

// The flags of the register view, in its order.
constexpr FlagBit Flags[] = {{"OF", 11}, {"DF", 10}, {"IF", 9}, {"SF", 7},
                             {"ZF", 6},  {"AF", 4},  {"PF", 2}, {"CF", 0}};

// Recognised only to be refused with a message of their own instead of being called unknown.
constexpr const char* SegmentNames[] = {"CS", "SS", "DS", "ES", "FS", "GS"};

// Ignores case. The lengths are compared first because strncasecmp stops after name.size()
// characters, and "C" would otherwise match "CF".
bool NameIs(std::string_view name, const char* expected) {
    return name.size() == std::strlen(expected) &&
           strncasecmp(name.data(), expected, name.size()) == 0;
}

// One checked assignment, applied once every word has been checked.
struct Assignment {
    // A null field means that the assignment is for the flag in bit.
    uint32_t ThreadContext::*field = nullptr;  // a register
    int bit = -1;                              // or a flag
    uint32_t value = 0;
};

// Only fills in the assignment and leaves the context alone. As all words pass through here before
// any is applied, a value expression is evaluated while session.context still holds the old
// registers.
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
        // A flag's value is compared as text, not evaluated, so "ZF=01" is refused. This also
        // guarantees that the later shift touches a single bit.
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
        // An empty value never reaches the evaluator, so its error text is filled in below.
        if (valueText.empty() ||
            !EvaluateExpression(session, valueText, assignment.value, error)) {
            if (valueText.empty()) error = "no value";
            session.Print("Invalid value %.*s (%s)!\r\n", static_cast<int>(valueText.size()),
                          valueText.data(), error.c_str());
            return false;
        }
        assignment.field = reg->field;
        return true;
    }
    session.Print("Unknown register %.*s!\r\n", static_cast<int>(name.size()), name.data());
    return false;
}

}  // namespace

bool HasAssignments(const CommandRecord& record) {
    // Slot 0 is left out, and one '=' in any later slot is enough; whether the words are valid is
    // left to AssignRegisters.
    for (int k = 1; k < CommandSlotCount; ++k) {
        if (SlotText(record.slot[k]).find('=') != std::string_view::npos) return true;
    }
    return false;
}

bool AssignRegisters(Session& session, const CommandRecord& record) {
    // One entry for each slot after slot 0, the most the loop below can fill.
    Assignment assignments[CommandSlotCount - 1];
    int count = 0;
    for (int k = 1; k < CommandSlotCount; ++k) {
        const std::string_view word = ParameterWord(session, record, k);
        if (word.empty()) break;
        if (!CheckAssignment(session, word, assignments[count])) return false;
        ++count;
    }
    ThreadContext& context = session.context;
    // Applied in the order typed, so when a register is named twice the last value stays.
    for (int i = 0; i < count; ++i) {
        const Assignment& assignment = assignments[i];
        if (assignment.field != nullptr) {
            context.*assignment.field = assignment.value;
        } else {
            // Clears the bit, then puts in the new value. With EFlags at 0x202, ZF=1 gives 0x242,
            // and ZF=0 after that gives 0x202 again.
            context.EFlags = (context.EFlags & ~(1u << assignment.bit)) |
                             (assignment.value << assignment.bit);
        }
    }
    // Written back once, after the whole list is in session.context.
    WriteContext(session);
    return true;
}

}  // namespace stepwise
