#include "commands/commands.h"

#include <algorithm>
#include <cstring>

#include "commands/handlers.h"
#include "commands/words.h"
#include "execution/execution.h"
#include "expressions/expressions.h"

namespace stepwise {

namespace {

constexpr int ConsoleLineLength = 40;

bool EndsWord(char c) { return c == ' ' || c == '\0' || c == '\r'; }

}  // namespace

const CommandEntry* FindCommandRow(std::string_view word) {
    for (int i = 0; i < CommandCount; ++i) {
        if (WordIs(word, SlotText(CommandTable[i].word))) return &CommandTable[i];
    }
    return nullptr;
}

const CommandWordCount* FindWordCount(const CommandEntry& row) {
    for (int i = 0; i < CommandWordCountCount; ++i) {
        if (WordIs(SlotText(row.word), CommandWordCounts[i].word)) return &CommandWordCounts[i];
    }
    return nullptr;
}

namespace {

constexpr const char* LongWordMessage = "Error command! One of the param's length greater than 20!\r\n";

// A parameter word longer than a slot is taken when it is an address expression with a value,
// alone or after the '=' of a register assignment. A plain number is refused as always; any
// other word is refused with why it has no value, the way E and R say it.
bool TakesLongWord(CommandState& session, std::string_view word) {
    const std::size_t equals = word.find('=');
    const bool assignment = equals != std::string_view::npos;
    if (assignment) word.remove_prefix(equals + 1);
    if (IsPlainNumber(word)) {
        session.Print("%s", LongWordMessage);
        return false;
    }
    uint32_t value = 0;
    std::string error;
    if (EvaluateExpression(session, word, value, error)) return true;
    ReportNoValue(session, assignment ? "value" : "address", word, error);
    return false;
}

// The slot of the first clause word (IF, LOG) of a command that takes clauses: its own words
// end there. None (CommandSlotCount) for any other command or without a clause.
int ClauseSlot(const CommandEntry& row, const CommandRecord& record) {
    if (row.words != LineWords::SlotsThenClause) return CommandSlotCount;
    for (int k = 1; k < CommandSlotCount; ++k) {
        if (IsClauseWord(SlotText(record.slot[k]))) return k;
    }
    return CommandSlotCount;
}

// A word past those the command takes, or a last word other than the one it may be: true after
// the message. The clauses of a breakpoint command are its handler's to check.
bool RefusesWords(CommandState& session, const CommandEntry& row, const CommandRecord& record,
                  std::string_view line) {
    const CommandWordCount* count = FindWordCount(row);
    if (count == nullptr) return false;
    int limit = count->parameters;
    if (limit == AssignmentsOrNone) {
        // R takes assignments, or the name of a register set, or nothing.
        limit = HasAssignments(LineFromWord(line, record, 1))   ? AnyWords
                : IsRegisterSetWord(SlotText(record.slot[1])) ? 1
                                                              : 0;
    }
    if (limit == AnyWords) return false;
    const int clause = ClauseSlot(row, record);
    if (clause != CommandSlotCount) {
        if (clause > limit + 1) {
            const std::string past = LineFromWord(line, record, limit + 1);
            ReportUnexpectedWord(session, record, std::string_view(past).substr(0, past.find(' ')));
            return true;
        }
        if (count->lastWord == nullptr || clause <= limit) return false;
        const std::string_view last = SlotText(record.slot[limit]);
        if (WordIs(last, count->lastWord)) return false;
        ReportUnexpectedWord(session, record, last);
        return true;
    }
    if (RefuseWordsFrom(session, record, line, limit + 1)) return true;
    if (count->lastWord == nullptr) return false;
    const std::string last = LineFromWord(line, record, limit);
    if (last.empty() || WordIs(last, count->lastWord)) return false;
    ReportUnexpectedWord(session, record, last);
    return true;
}

// The history holds at most this many bytes (records and lines): a script of a billion
// commands runs them all without the history taking the debugger's memory.
constexpr std::size_t CommandHistoryLimit = std::size_t{64} << 20;

// Counts bytes into the history; false, with a message the first time, once they pass its
// limit.
bool KeepInHistory(CommandState& session, std::size_t bytes) {
    if (!session.commandHistoryFull && session.commandHistoryBytes + bytes <= CommandHistoryLimit) {
        session.commandHistoryBytes += bytes;
        return true;
    }
    if (!session.commandHistoryFull) {
        session.commandHistoryFull = true;
        session.Print("The command history is full: the commands from here on run, and ES does "
                      "not keep them.\r\n");
    }
    return false;
}

// At the end of the console input the prompt reads nothing: it resumes the debuggee as G
// without an address does, at this stop and at every later one; a process that was attached to
// is let go as DETACH does.
ResumeRequest ResumeAtEndOfInput(const CommandState& session) {
    return session.options.attach ? ResumeRequest{Resume::Detach} : RunOn;
}

}  // namespace

const char* SkipSpaces(const char* text) {
    while (*text == ' ') ++text;
    return text;
}

namespace {

// Ctrl+C at the prompt drops what has been typed of the line: the prompt comes again.
bool InterruptedAtPrompt(CommandState& session) {
    uint32_t breaksIn = 0;
    const uint32_t presses = session.platform.TakeInterrupts(breaksIn);
    session.breakInsOutstanding += breaksIn;
    if (presses == 0) return false;
    session.Print("\r\nCOMMAND:");
    return true;
}

}  // namespace

bool ReadConsoleLine(CommandState& session, char* buffer, int count, std::string* rest) {
    int stored = 0;
    int c = 0;
    while (stored < count && (c = session.platform.ReadConsoleChar()) >= 0) {
        if (InterruptedAtPrompt(session)) stored = 0;
        if (c == '\n') break;
        buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
    // A line cut at count characters is one line whatever its length: the rest of it, up to its
    // line feed, is read, however the input delivers it (a pipe in pieces, a file), and dropped
    // past what the caller keeps of it.
    if (stored == count) {
        while ((c = session.platform.ReadConsoleChar()) >= 0 && c != '\n') {
            if (rest != nullptr && rest->size() < MaxClauseLineLength) {
                rest->push_back(static_cast<char>(c));
            }
        }
    }
    if (c < 0) {
        session.consoleInputEnded = true;
        return stored > 0;
    }
    // What was typed or queued after the line stays for the prompts that follow: each line runs
    // once, in order.
    return true;
}

namespace {

// The next word of a line from the cursor (blanks before it skipped): its text, empty at the
// end of the line (its zero or CR); the cursor moves past it.
std::string_view NextWord(const char*& cursor) {
    cursor = SkipSpaces(cursor);
    const char* word = cursor;
    if (*cursor == '\0' || *cursor == '\r') return {};
    while (!EndsWord(*cursor)) ++cursor;
    return {word, static_cast<std::size_t>(cursor - word)};
}

}  // namespace

// A word longer than a slot keeps its first 20 characters there; the handler finds the whole
// word in the line (ParameterWord). Words after the seventh are ignored.
uint32_t ParseCommandLine(const char* line, CommandRecord* record) {
    const char* cursor = line;
    int slot = 0;
    for (std::string_view word = NextWord(cursor); !word.empty(); word = NextWord(cursor)) {
        if (slot == 0 && word.size() > CommandSlotSize) return 0;
        if (slot < CommandSlotCount) {
            std::memcpy(record->slot[slot], word.data(),
                        std::min<std::size_t>(word.size(), CommandSlotSize));
            ++slot;
        }
    }
    return 1;
}

uint32_t TakeCommandLine(CommandState& session, const char* line, CommandRecord* record) {
    if (ParseCommandLine(line, record) == 0) {
        session.Print("%s", LongWordMessage);
        return 0;
    }
    const CommandEntry* row = FindCommandRow(SlotText(record->slot[0]));
    // The whole line or a file name: the handler reads the long words.
    if (row != nullptr &&
        (row->words == LineWords::WholeLine || row->words == LineWords::FileName)) {
        return 1;
    }
    const char* cursor = line;
    NextWord(cursor);  // the command word
    for (std::string_view word = NextWord(cursor); !word.empty(); word = NextWord(cursor)) {
        // A clause is the handler's to read.
        if (row != nullptr && row->words == LineWords::SlotsThenClause &&
            IsClauseWord(word)) {
            break;
        }
        // The value of an XMM register (32 digits, four floats) is R's to read.
        if (word.size() <= CommandSlotSize ||
            (row != nullptr && row->handler == ShowRegisters && IsVectorAssignment(word))) {
            continue;
        }
        if (!TakesLongWord(session, word)) return 0;
    }
    return 1;
}

bool IsClauseWord(std::string_view word) {
    return WordIs(word, ConditionWord) || WordIs(word, LogWord);
}

bool HasClause(std::string_view line) {
    std::string text(line);
    const char* cursor = text.c_str();
    const CommandEntry* row = FindCommandRow(NextWord(cursor));
    if (row == nullptr || row->words != LineWords::SlotsThenClause) return false;
    for (std::string_view word = NextWord(cursor); !word.empty(); word = NextWord(cursor)) {
        if (IsClauseWord(word)) return true;
    }
    return false;
}

CommandHandler FindCommand(const CommandRecord& record) {
    const CommandEntry* row = FindCommandRow(SlotText(record.slot[0]));
    return row != nullptr ? row->handler : nullptr;
}

ResumeRequest PromptAndExecute(CommandState& session) {
    session.Print("COMMAND:");
    if (session.consoleInputEnded) return ResumeAtEndOfInput(session);
    char cut[ConsoleLineLength + 1] = {};
    std::string rest;
    if (!ReadConsoleLine(session, cut, ConsoleLineLength, &rest)) {
        return ResumeAtEndOfInput(session);
    }
    // A breakpoint command with a condition or a log text is taken whole; any other line is the
    // 40 characters read.
    std::string line = cut;
    if (!rest.empty() && HasClause(line + rest)) line += rest;
    session.commandRecord = CommandRecord{};
    if (TakeCommandLine(session, line.c_str(), &session.commandRecord) == 0) return Stay;
    return ExecuteCommand(session, session.commandRecord, line);
}

ResumeRequest ExecuteCommand(CommandState& session, const CommandRecord& record,
                             std::string_view line) {
    const CommandEntry* row = FindCommandRow(SlotText(record.slot[0]));
    if (row == nullptr) {
        session.Print("Error input!\r\n");
        return Stay;
    }
    if (RefusesWords(session, *row, record, line)) return Stay;
    const CommandHandler handler = row->handler;
    // Past the history's limit the command runs from a copy of its own, which is not kept.
    HistoryEntry unkept;
    HistoryEntry& copy = KeepInHistory(session, sizeof(HistoryEntry) + line.size())
                             ? session.commandHistory.emplace_back(record, line)
                             : (unkept = HistoryEntry(record, line));
    // A command run from inside another (a script's line) gives the outer one its line back.
    std::string outer = std::move(session.commandLine);
    session.commandLine = copy.line;
    const ResumeRequest result = handler(session, &copy);
    session.commandLine = std::move(outer);
    return result;
}

bool ReadCommandInput(CommandState& session, const CommandRecord& record, std::string& line,
                      std::size_t count) {
    if (session.scriptLines != nullptr) {
        if (!session.scriptLines->Next(line)) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > count) line.resize(count);
    } else if (!ReadWholeLine(session, line, count)) {
        return false;
    }
    // The history entry of the command keeps what it read, for the export.
    if (!session.commandHistory.empty() &&
        static_cast<const CommandRecord*>(&session.commandHistory.back()) == &record &&
        line.find_first_not_of(" \t") != std::string::npos && KeepInHistory(session, line.size())) {
        session.commandHistory.back().inputLines.push_back(line);
    }
    return true;
}

bool ReadWholeLine(CommandState& session, std::string& line, std::size_t count) {
    line.clear();
    session.platform.FlushConsole();
    for (;;) {
        const int c = session.platform.ReadConsoleChar();
        if (c < 0) {
            session.consoleInputEnded = true;
            return !line.empty();
        }
        if (c == '\n') break;
        if (line.size() < count) line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

ResumeRequest RunCommandLoop(CommandState& session) {
    // A prompt ends what was left of a T or P with a count, and answers every Ctrl+C so far.
    session.repeatSteps = 0;
    SettleInterruptsAtPrompt(session);
    ResumeRequest request = RunStartupWork(session);
    while (!request.Resumes()) request = PromptAndExecute(session);
    return request;
}

}  // namespace stepwise
