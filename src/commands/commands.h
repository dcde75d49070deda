// The command reader and dispatcher: the "COMMAND:" prompt, line splitting, the command table,
// the command history and the help screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/session.h"

namespace stepwise {

// How a command's line is split: into slots of at most 20 characters (a longer parameter word
// only when it is an address expression), or with words of any length, the handler reading the
// line as a whole.
enum class LineWords { Slots, WholeLine };

struct CommandEntry {
    char word[CommandSlotSize];  // zero-padded; empty in the end row
    CommandHandler handler;      // none in the end row
    LineWords words = LineWords::Slots;
};

// The first nineteen rows, then the later commands.
constexpr int FirstCommandCount = 19;
constexpr int CommandCount = 30;
extern const CommandEntry CommandTable[CommandCount + 1];

// One pass of the command loop: Stay when the line was empty, malformed or not a command, else
// what the handler asks for; at the end of the input, a run on (a detach after -p).
ResumeRequest PromptAndExecute(Session& session);
// Runs a parsed command: its word is looked up ("Error input!" and Stay when it is not in the
// table), a copy goes into the history, and the handler runs with the copy.
// The line is the text the record was split from (the whole words and text of its parameters).
ResumeRequest ExecuteCommand(Session& session, const CommandRecord& record,
                             std::string_view line = {});
// Prompts until a command asks for the debuggee to resume, and returns that request; the
// startup work of the options comes first.
ResumeRequest RunCommandLoop(Session& session);
// The startup work of the options, before the prompt: at the first stop the commands of -c and
// the scripts of -x in their order, each run as a script runs, up to and including a command
// that resumes the debuggee; then the record of --record, at that stop or, when a command
// resumed the debuggee, at the next. What the debuggee is to do, Stay for the prompt.
ResumeRequest RunStartupWork(Session& session);

// Reads at most count characters of one line into buffer (which holds count + 1 bytes); the rest
// of a longer line is dropped up to its line feed, and the lines after it stay for the next
// reads. False when the input has ended before any character.
bool ReadConsoleLine(Session& session, char* buffer, int count);
// The next line for a command that reads lines of its own: the next line of the script being
// run, or one whole line from the console. The line is kept with the command's history entry
// (the record given) for the export. False at the end of the script or of the input.
bool ReadCommandInput(Session& session, const CommandRecord& record, std::string& line,
                      std::size_t count);
// Reads one whole line of at most count characters (the rest of a longer line is dropped); the
// lines after it stay. False at the end of the input.
bool ReadWholeLine(Session& session, std::string& line, std::size_t count);
// Splits a zero-terminated line into a zeroed record: 1 on success, 0 when a word is too long.
uint32_t ParseCommandLine(Session& session, const char* line, CommandRecord* record);
const char* SkipSpaces(const char* text);
// The first row whose word equals the word in any case; none when no row does.
const CommandEntry* FindCommandRow(std::string_view word);
// The handler of the first row whose word equals slot 0 in any case; none when no row matches.
CommandHandler FindCommand(const CommandRecord& record);

ResumeRequest ShowHelp(Session& session, CommandRecord* record);  // H

}  // namespace stepwise
