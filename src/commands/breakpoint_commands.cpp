// The breakpoint commands: BP, BPL and BPC (INT3), BH, BHL and BHC (hardware), BM, BML and BMC
// (memory); BP, BH and BM with a condition after IF and a log text after LOG; BD and BE (every
// kind).
#include <algorithm>

#include "breakpoints/breakpoints.h"
#include "commands/handlers.h"
#include "commands/words.h"
#include "expressions/expressions.h"

namespace stepwise {

namespace {

int32_t HardwareAccessOfWord(std::string_view word) {
    if (WordIs(word, "access")) return AccessAny;
    if (WordIs(word, "write")) return AccessWrite;
    if (WordIs(word, "execute")) return AccessExecute;
    return 0;
}

// The access kind of a memory breakpoint: 1 access, 2 write, 0 for any other word.
int32_t MemoryAccessOfWord(std::string_view word) {
    if (WordIs(word, "access")) return 1;
    if (WordIs(word, "write")) return 2;
    return 0;
}

// What the names of a condition may stand for when it is set: anything (a module may be loaded
// by the time of a hit), memory reading as 0. Only the form of the text is checked.
class ConditionForm final : public ExpressionNames {
public:
    bool Register(std::string_view name, uint32_t& value) override {
        value = 0;
        return FindContextRegister(name) != nullptr;
    }
    bool Module(std::string_view, uint32_t& base) override {
        base = 0;
        return true;
    }
    bool Export(std::string_view, std::string_view, uint32_t& address, std::string&) override {
        address = 0;
        return true;
    }
    bool ReadDword(uint32_t, uint32_t& value) override {
        value = 0;
        return true;
    }
};

// The clauses of a breakpoint command: the slot of the first of its words IF and LOG
// (CommandSlotCount when there is none), and what they give.
struct Clause {
    int start = CommandSlotCount;
    HitClauses given;
};

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The first word of the text and the text after it.
std::string_view TakeWord(std::string_view& text) {
    text = TrimBlanks(text);
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// An expression's form, as a condition or in a log text; false after the message.
bool CheckForm(CommandState& session, const char* kind, std::string_view text,
               std::string_view expression) {
    ConditionForm names;
    uint32_t value = 0;
    std::string error;
    if (ParseExpression(expression, names, value, error)) return true;
    ReportNoValue(session, kind, text, error);
    return false;
}

bool Twice(CommandState& session) {
    session.Print("IF and LOG are given once each!\r\n");
    return false;
}

// IF: the words up to a word LOG or the end.
bool ReadCondition(CommandState& session, std::string_view& rest, HitClauses& given) {
    std::string_view condition = rest;
    std::size_t end = rest.size();
    for (std::string_view scan = rest; !TrimBlanks(scan).empty();) {
        const std::string_view word = TakeWord(scan);
        if (WordIs(word, LogWord)) {
            end = static_cast<std::size_t>(word.data() - rest.data());
            break;
        }
    }
    condition = TrimBlanks(rest.substr(0, end));
    rest.remove_prefix(end);
    if (!given.condition.empty()) return Twice(session);
    if (condition.empty()) {
        session.Print("Need a condition after IF!\r\n");
        return false;
    }
    given.condition = condition;
    return CheckForm(session, "condition", condition, condition);
}

// LOG: a text in double quotes.
bool ReadLog(CommandState& session, std::string_view& rest, HitClauses& given) {
    if (!given.log.empty()) return Twice(session);
    rest = TrimBlanks(rest);
    const std::size_t close = rest.size() > 1 ? rest.find('"', 1) : std::string_view::npos;
    if (rest.empty() || rest[0] != '"' || close == std::string_view::npos || close == 1) {
        session.Print("Need a text in quotes after LOG!\r\n");
        return false;
    }
    const std::string_view text = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    given.log = text;
    std::string error;
    if (!SplitLogText(text, given.logPieces, error)) {
        ReportNoValue(session, "log text", text, error);
        return false;
    }
    for (const LogPiece& piece : given.logPieces) {
        if (!piece.expression.empty() && !CheckForm(session, "log text", text, piece.expression)) {
            return false;
        }
    }
    return true;
}

// Finds the clauses after the command's own words (from slot first on), read from the line:
// IF condition and LOG "text", in either order; false after the message when one is wrong.
bool ReadClause(CommandState& session, const CommandRecord& record, int first, Clause& clause) {
    for (int k = first; k < CommandSlotCount; ++k) {
        if (IsClauseWord(SlotText(record.slot[k]))) {
            clause.start = k;
            break;
        }
    }
    if (clause.start == CommandSlotCount) return true;
    const std::string line = LineFromWord(session, record, clause.start);
    std::string_view rest = line;
    while (!TrimBlanks(rest).empty()) {
        const std::string_view word = TakeWord(rest);
        if (WordIs(word, ConditionWord)) {
            if (!ReadCondition(session, rest, clause.given)) return false;
        } else if (WordIs(word, LogWord)) {
            if (!ReadLog(session, rest, clause.given)) return false;
        } else {
            session.Print("Need IF or LOG: %s!\r\n", QuotedWord(word).c_str());
            return false;
        }
    }
    return true;
}

// A command's own word in slot k: empty from the clause on.
std::string_view OwnWord(const CommandRecord& record, const Clause& clause, int k) {
    return k < clause.start ? SlotText(record.slot[k]) : std::string_view{};
}

// BD and BE: an INT3 or memory breakpoint by its ID, a hardware one by Hn, or every one.
ResumeRequest SwitchBreakpoint(CommandState& session, const CommandRecord& record, bool enable) {
    const std::string_view word = SlotText(record.slot[1]);
    constexpr const char* NotFound = "Can not find the breakpoint!\r\n";
    if (word == "*") {
        if (!SwitchEveryBreakpoint(session, enable)) session.Print("%s", NotFound);
        return Stay;
    }
    if (word.size() == 2 && (word[0] == 'H' || word[0] == 'h') && word[1] >= '1' &&
        word[1] <= '0' + HardwareSlotCount) {
        if (!SwitchHardwareSlot(session, static_cast<uint32_t>(word[1] - '0'), enable)) {
            session.Print("%s", NotFound);
        }
        return Stay;
    }
    const auto id = static_cast<int32_t>(RequiredNumber(session, record.slot[1], MissingId));
    if (id == 0) return Stay;
    if (!SwitchBreakpointById(session, id, enable)) session.Print("%s", NotFound);
    return Stay;
}

}  // namespace

ResumeRequest SetInt3Breakpoint(CommandState& session, CommandRecord* record) {
    Clause clause;
    if (!ReadClause(session, *record, 2, clause)) return Stay;
    uint32_t address = 0;
    if (!RequiredAddress(session, *record, 1, MissingParameter, address)) return Stay;
    SetInt3At(session, address, WordIs(OwnWord(*record, clause, 2), "once"), clause.given);
    return Stay;
}

ResumeRequest ListInt3Breakpoints(CommandState& session, CommandRecord*) {
    PrintInt3Breakpoints(session);
    return Stay;
}

ResumeRequest ClearInt3Breakpoint(CommandState& session, CommandRecord* record) {
    const auto id = static_cast<int32_t>(RequiredNumber(session, record->slot[1], MissingId));
    if (id == 0) return Stay;
    ClearInt3ById(session, id);
    return Stay;
}

ResumeRequest SetHardwareBreakpoint(CommandState& session, CommandRecord* record) {
    Clause clause;
    if (!ReadClause(session, *record, 3, clause)) return Stay;
    if (!ReadyForHardwareBreakpoint(session)) return Stay;
    uint32_t address = 0;
    if (!RequiredAddress(session, *record, 1, MissingParameter, address)) return Stay;
    const int32_t access = HardwareAccessOfWord(SlotText(record->slot[2]));
    if (access == 0) {
        session.Print("Void access!\r\n");
        return Stay;
    }
    const uint32_t length = ParseHex(session, OwnWord(*record, clause, 3), true);
    if ((length != 0 && access == AccessExecute) ||
        (length != 0 && length != 1 && length != 2 && length != 4)) {
        session.Print("Point length error!\r\n");
        return Stay;
    }
    SetHardwareAt(session, address, access, length, clause.given);
    return Stay;
}

ResumeRequest ListHardwareBreakpoints(CommandState& session, CommandRecord*) {
    PrintHardwareBreakpoints(session);
    return Stay;
}

ResumeRequest ClearHardwareBreakpoint(CommandState& session, CommandRecord* record) {
    const uint32_t id = ParseHex(session, SlotText(record->slot[1]), true);
    if (id < 1 || id > HardwareSlotCount) {
        session.Print("%s", MissingId);
        return Stay;
    }
    ClearHardwareSlot(session, id);
    return Stay;
}

ResumeRequest SetMemoryBreakpoint(CommandState& session, CommandRecord* record) {
    Clause clause;
    if (!ReadClause(session, *record, 4, clause)) return Stay;
    uint32_t start = 0;
    if (!RequiredAddress(session, *record, 1, MissingParameter, start)) return Stay;
    const int32_t access = MemoryAccessOfWord(SlotText(record->slot[2]));
    if (access == 0) {
        session.Print("Void access!\r\n");
        return Stay;
    }
    const uint32_t length = ParseHex(session, SlotText(record->slot[3]), true);
    if (length == 0) {
        session.Print("Point length can not set Zero!\r\n");
        return Stay;
    }
    SetMemoryBreakpointAt(session, start, access, length, clause.given);
    return Stay;
}

ResumeRequest ListMemoryBreakpoints(CommandState& session, CommandRecord*) {
    PrintMemoryBreakpoints(session);
    return Stay;
}

ResumeRequest ClearMemoryBreakpoint(CommandState& session, CommandRecord* record) {
    const auto id = static_cast<int32_t>(RequiredNumber(session, record->slot[1], MissingId));
    if (id == 0) return Stay;
    ClearMemoryById(session, id);
    return Stay;
}

}  // namespace stepwise

namespace stepwise {

ResumeRequest DisableBreakpoint(CommandState& session, CommandRecord* record) {
    return SwitchBreakpoint(session, *record, false);
}

ResumeRequest EnableBreakpoint(CommandState& session, CommandRecord* record) {
    return SwitchBreakpoint(session, *record, true);
}

}  // namespace stepwise
