// The editing commands: E and F write memory, A assembles lines into it, and the register
// assignments of R.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "commands/commands.h"
#include "commands/handlers.h"
#include "commands/words.h"
#include "editing/editing.h"
#include "expressions/expressions.h"
#include "target/target.h"

namespace stepwise {

namespace {

// A reads lines of up to this many characters, a longer one cut there.
constexpr std::size_t AssemblyLineSize = 1024;

bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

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

// XMM0 to XMM7: the register's number; -1 for any other name.
int VectorRegisterNumber(std::string_view name) {
    if (name.size() != 4 || strncasecmp(name.data(), "XMM", 3) != 0 || name[3] < '0' ||
        name[3] > '7') {
        return -1;
    }
    return name[3] - '0';
}

// A float in C's decimal (or hexadecimal) notation, the whole word.
bool ReadFloat(std::string_view word, uint32_t& bits, std::string& why) {
    const std::string text(word);
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(text.c_str(), &end);
    // strtof passes over leading white space; the word may hold none.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != '\0') {
        why = "not a float: " + text;
        return false;
    }
    if (errno == ERANGE && std::isinf(value)) {
        why = "too large for a float: " + text;
        return false;
    }
    std::memcpy(&bits, &value, sizeof bits);
    return true;
}

// The value of an XMM register: one to 32 hexadecimal digits, the 128-bit number, or four floats
// separated by commas; both begin with element 3, as R SSE shows them.
bool ReadVectorValue(std::string_view text, uint8_t (&bytes)[XmmSize], std::string& why) {
    std::memset(bytes, 0, sizeof bytes);
    if (text.empty()) {
        why = "no value";
        return false;
    }
    if (text.find(',') != std::string_view::npos) {
        std::vector<std::string_view> floats;
        for (std::size_t at = 0;;) {
            const std::size_t comma = std::min(text.find(',', at), text.size());
            floats.push_back(text.substr(at, comma - at));
            if (comma == text.size()) break;
            at = comma + 1;
        }
        if (floats.size() != 4) {
            why = "not four floats";
            return false;
        }
        for (std::size_t k = 0; k < 4; ++k) {
            uint32_t bits = 0;
            if (!ReadFloat(floats[k], bits, why)) return false;
            std::memcpy(bytes + (3 - k) * 4, &bits, sizeof bits);
        }
        return true;
    }
    if (text.size() > 2 * XmmSize) {
        why = "more than 32 hexadecimal digits";
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint8_t digit = 0;
        if (!ParseByte(text.substr(text.size() - 1 - i, 1), digit)) {
            why = "neither hexadecimal digits nor four floats";
            return false;
        }
        bytes[i / 2] |= static_cast<uint8_t>(digit << (4 * (i % 2)));
    }
    return true;
}

// The assignments of an R line, checked and not yet made.
struct Assignments {
    std::vector<RegisterAssignment> general;
    std::vector<VectorAssignment> vectors;
};

bool CheckAssignment(CommandState& session, std::string_view word, Assignments& assignments) {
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
        RegisterAssignment& assignment = assignments.general.emplace_back();
        assignment.bit = flag.bit;
        assignment.value = valueText == "1" ? 1 : 0;
        return true;
    }
    if (const ContextRegister* reg = FindContextRegister(name)) {
        RegisterAssignment& assignment = assignments.general.emplace_back();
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
    if (const int vector = VectorRegisterNumber(name); vector >= 0) {
        VectorAssignment& assignment = assignments.vectors.emplace_back();
        assignment.reg = vector;
        std::string why;
        if (!ReadVectorValue(valueText, assignment.bytes, why)) {
            ReportNoValue(session, "value", valueText, why);
            return false;
        }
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

bool HasAssignments(const CommandState& session, const CommandRecord& record) {
    return HasAssignments(LineFromWord(session, record, 1));
}

bool IsVectorAssignment(std::string_view word) {
    return VectorRegisterNumber(word.substr(0, word.find('='))) >= 0;
}

bool ReadAndAssignRegisters(CommandState& session, const CommandRecord& record,
                            AssignedRegisters& assigned) {
    const std::string text = LineFromWord(session, record, 1);
    Assignments assignments;
    for (const std::string_view word : AssignmentWords(text)) {
        if (!CheckAssignment(session, word, assignments)) return false;
    }
    // The SSE state is read before anything is set: a failed read changes nothing.
    ThreadContext state;
    if (!assignments.vectors.empty() && !ReadFloatingState(session, state)) return false;
    if (!assignments.general.empty()) AssignRegisters(session, assignments.general);
    if (!assignments.vectors.empty()) AssignVectorRegisters(session, state, assignments.vectors);
    assigned.general = !assignments.general.empty();
    assigned.vectors = !assignments.vectors.empty();
    return true;
}

ResumeRequest EditMemory(CommandState& session, CommandRecord* record) {
    uint32_t address = 0;
    if (!ReadAddress(session, ParameterWord(session, *record, 1), address)) return Stay;
    BytePattern pattern;
    std::string error;
    if (!ParseBytePattern(LineFromWord(session, *record, 2), false, pattern, error)) {
        session.Print("Invalid bytes (%s)!\r\n", error.c_str());
        return Stay;
    }
    EditBytes(session, address, pattern.bytes);
    return Stay;
}

ResumeRequest FillMemory(CommandState& session, CommandRecord* record) {
    uint32_t address = 0;
    uint32_t length = 0;
    if (!ReadAddressAndLength(session, *record, address, length)) return Stay;
    uint8_t value = 0;
    if (!ParseByte(SlotText(record->slot[3]), value)) {
        session.Print("Need valid byte!\r\n");
        return Stay;
    }
    FillBytes(session, address, length, value);
    return Stay;
}

// Lines of assembly at an "A address>" prompt, each assembled and written at the address, which
// then moves on by the command's length; an empty line ends it.
ResumeRequest AssembleCode(CommandState& session, CommandRecord* record) {
    const std::string_view word = ParameterWord(session, *record, 1);
    uint32_t address = session.context.Eip;
    if (!word.empty() && !ReadAddress(session, word, address)) return Stay;
    std::string line;
    for (;;) {
        session.Print("A %08X>", address);
        if (!ReadCommandInput(session, *record, line, AssemblyLineSize) || IsBlank(line)) break;
        address += AssembleLine(session, line, address);
    }
    return Stay;
}

}  // namespace stepwise
