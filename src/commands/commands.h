// The command layer: the "COMMAND:" prompt, line splitting, the command table, the command
// history, and the running of scripts; the handlers (commands/handlers.h) sit above the
// mechanisms of the other folders. The command layer's state: the line being executed, the
// history, the script being run, and what the command line of stepwise asked for.
#pragma once

#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <string_view>

#include "cmdline/cmdline.h"
#include "execution/execution.h"
#include "scripts/scripts.h"

namespace stepwise {

// A parsed command line: seven slots of 20 bytes, slot k at byte 20*k. A slot holds up to 20
// characters followed by zero bytes; a word of exactly 20 characters has no terminator.
constexpr int CommandSlotCount = 7;
constexpr int CommandSlotSize = 20;
struct CommandRecord {
    char slot[CommandSlotCount][CommandSlotSize];
};
static_assert(sizeof(CommandRecord) == 140, "a command record is 140 bytes");

// The text of a slot: at most 20 characters, up to the first zero.
inline std::string_view SlotText(const char (&slot)[CommandSlotSize]) {
    return {slot, strnlen(slot, CommandSlotSize)};
}

// A command of the history: its record and the line it was split from, as typed or as the
// script spells it (without the line end).
struct HistoryEntry : CommandRecord {
    HistoryEntry() = default;
    HistoryEntry(const CommandRecord& record, std::string_view text = {})
        : CommandRecord(record), line(text) {}
    std::string line;
    // The lines the command read after its own (the assembly lines of A), its empty last one
    // left out.
    std::list<std::string> inputLines;
};

// A command handler: what the debuggee does next, Stay to keep the prompt.
struct CommandState;
using CommandHandler = ResumeRequest (*)(CommandState& session, CommandRecord* record);

// The command layer of the session.
struct CommandState : ExecutionState {
    using ExecutionState::ExecutionState;

    // What the command line asked for: the program or the process, the startup commands, the
    // end of the run, batch mode.
    cmdline::Options options;
    // The startup commands of the options have run (at the first stop); the record of --record
    // has started.
    bool startupCommandsRun = false;
    bool startupRecordStarted = false;

    // The command line being executed and every executed one.
    CommandRecord commandRecord{};
    std::list<HistoryEntry> commandHistory;
    // The bytes the history holds; past its limit the commands run without being kept.
    std::size_t commandHistoryBytes = 0;
    bool commandHistoryFull = false;
    // The line of the command being executed: the whole words of parameters longer than a slot
    // and the text of commands that read their line as a whole.
    std::string commandLine;
    // The rest of the script being run: a command that reads lines of its own (A) takes them
    // from there. None outside a script.
    ScriptLines* scriptLines = nullptr;
    // Standard input has ended: from then on the prompt resumes the debuggee as G would.
    bool consoleInputEnded = false;

    // A Yes/No question; in batch mode no box is shown and the answer is No.
    bool AskYesNo(const char* text);
    // The open or save dialog; in batch mode none is shown: the command's failure message is
    // printed and there is no name.
    enum class FileDialog { Open, Save };
    bool ChooseFile(FileDialog dialog, const FileFilter& filter, char* name,
                    const char* batchFailure);
};

// How a command's line is split: into slots of at most 20 characters (a longer parameter word
// only when it is an address expression), or with words of any length, the handler reading the
// line as a whole; into slots whose longer words are file names, which the handler reads from
// the line (a command with such words is exported as typed); or into slots up to a clause word
// (IF, LOG), the handler reading the clauses from the line (a breakpoint's condition and log
// text, with words of any length).
enum class LineWords { Slots, WholeLine, FileName, SlotsThenClause };

// The words that begin a breakpoint's condition and its log text.
constexpr const char* ConditionWord = "IF";
constexpr const char* LogWord = "LOG";
bool IsClauseWord(std::string_view word);

// A command: its word, its handler, its usage line and its reference text (what H <command>
// prints), and how its line is split.
struct CommandEntry {
    char word[CommandSlotSize];  // zero-padded
    CommandHandler handler;
    const char* usage;
    const char* text;  // lines of the description, each ending in "\r\n"
    LineWords words = LineWords::Slots;
};

// The first nineteen rows, then the later commands; the count is the table's.
constexpr int FirstCommandCount = 19;
extern const CommandEntry CommandTable[];
extern const int CommandCount;

// The parameter words a command takes at most: a word past them is refused before the command
// runs ("Unexpected word WORD (usage: USAGE)!"), and the line is not kept in the history. A
// command that reads its line as a whole takes any words; R takes every word of a line with an
// assignment (its own checks), none without one.
constexpr int AnyWords = -1;
constexpr int AssignmentsOrNone = -2;
struct CommandWordCount {
    const char* word;
    int parameters;
    // The one word the last parameter may be, when it is given (BP's and G's "once").
    const char* lastWord = nullptr;
};
extern const CommandWordCount CommandWordCounts[];
extern const int CommandWordCountCount;
// The entry of the command's row; none for a command not limited.
const CommandWordCount* FindWordCount(const CommandEntry& row);

// One pass of the command loop: Stay when the line was empty, malformed or not a command, else
// what the handler asks for; at the end of the input, a run on (a detach after -p).
ResumeRequest PromptAndExecute(CommandState& session);
// Runs a parsed command: its word is looked up ("Error input!" and Stay when it is not in the
// table), a copy goes into the history, and the handler runs with the copy.
// The line is the text the record was split from (the whole words and text of its parameters).
ResumeRequest ExecuteCommand(CommandState& session, const CommandRecord& record,
                             std::string_view line = {});
// Prompts until a command asks for the debuggee to resume, and returns that request; the
// startup work of the options comes first.
ResumeRequest RunCommandLoop(CommandState& session);
// The startup work of the options, before the prompt: at the first stop the commands of -c and
// the scripts of -x in their order, each run as a script runs, up to and including a command
// that resumes the debuggee; then the record of --record, at that stop or, when a command
// resumed the debuggee, at the next. What the debuggee is to do, Stay for the prompt.
ResumeRequest RunStartupWork(CommandState& session);

// Reads at most count characters of one line into buffer (which holds count + 1 bytes); the rest
// of a longer line is read up to its line feed and dropped, or kept in rest (up to
// MaxClauseLineLength characters) when one is given, and the lines after it stay for the next
// reads. False when the input has ended before any character.
constexpr std::size_t MaxClauseLineLength = 4096;
bool ReadConsoleLine(CommandState& session, char* buffer, int count,
                     std::string* rest = nullptr);
// A line of a breakpoint command (BP, BH, BM) that holds a condition (IF) or a log text (LOG).
bool HasClause(std::string_view line);
// The next line for a command that reads lines of its own: the next line of the script being
// run, or one whole line from the console. The line is kept with the command's history entry
// (the record given) for the export. False at the end of the script or of the input.
bool ReadCommandInput(CommandState& session, const CommandRecord& record, std::string& line,
                      std::size_t count);
// Reads one whole line of at most count characters (the rest of a longer line is dropped); the
// lines after it stay. False at the end of the input.
bool ReadWholeLine(CommandState& session, std::string& line, std::size_t count);
// Splits a zero-terminated line into a zeroed record, as text only: 1 on success, 0 when the
// command word is longer than a slot. Words longer than a slot keep their first 20 characters.
uint32_t ParseCommandLine(const char* line, CommandRecord* record);
// A line as the prompt and a script take it: split, then each parameter word longer than a slot
// checked (for a command that does not read its line as a whole) to be an address expression
// with a value. 1 when the line is to be run; 0 after the message of the word refused.
uint32_t TakeCommandLine(CommandState& session, const char* line, CommandRecord* record);
const char* SkipSpaces(const char* text);
// The first row whose word equals the word in any case; none when no row does.
const CommandEntry* FindCommandRow(std::string_view word);
// The handler of the first row whose word equals slot 0 in any case; none when no row matches.
CommandHandler FindCommand(const CommandRecord& record);

// LS without its dialog: runs the script file's commands, read from the file a line at a time;
// the request of the one that asked for the debuggee to resume, else Stay.
ResumeRequest RunScriptFile(CommandState& session, const char* name);
// The lines of a script's text, run as LS runs them: up to a command that asks for the debuggee
// to resume (its request), or one that cannot be parsed (Stay), which is named as
// "command N of NAME".
ResumeRequest RunScriptText(CommandState& session, std::string_view text, std::string_view name);
// ES without its dialog: appends the command history to the file, ".scp" added to a name
// without it.
void ExportScriptTo(CommandState& session, const std::string& name);
// A file name of the command line or of a command: one without a drive or a root is taken in
// the folder the debugger started in, not in the one a file dialog has moved the current
// directory to.
std::string InStartDirectory(const CommandState& session, const std::string& name);

}  // namespace stepwise
