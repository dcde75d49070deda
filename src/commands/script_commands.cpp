// The commands of files: LS runs the commands of a script file as if typed at the prompt, ES
// appends the command history to one, SR starts the step record into one.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/handlers.h"
#include "commands/words.h"
#include "scripts/scripts.h"
#include "steprecord/steprecord.h"

namespace stepwise {

namespace {

constexpr char RecordFilterPairs[] = "code record files(*.txt)\0*.txt\0";
constexpr FileFilter RecordFilter{RecordFilterPairs, sizeof RecordFilterPairs};
constexpr const char* MemoryBreakpointWarning =
    "You should clear all Memory breakpoint, otherwise may be bring access mistake!\r\n\r\n"
    "                                  Do you want to continue?";
constexpr char CouldNotCreate[] = "Could not create file.\r\n";
constexpr const char* ConsoleQuestion = "Need show code on user interface?";

enum class LineResult { Next, Resumed, Failed };

// Runs one line of a script: the next line, the debuggee resumed (the command's request kept),
// or a line that cannot be parsed (loading ends).
LineResult RunScriptLine(CommandState& session, const std::string& line, ResumeRequest& request) {
    if (!line.empty() && line[0] == ';') return LineResult::Next;  // a comment
    // The parser stops at a CR or at the end of its text, so a line's end is not part of its
    // last word, whether the line ends in CR LF or in a bare LF.
    CommandRecord record{};
    if (TakeCommandLine(session, line.c_str(), &record) == 0) return LineResult::Failed;
    if (record.slot[0][0] == '\0') return LineResult::Next;
    request = ExecuteCommand(session, record, line);
    return request.Resumes() ? LineResult::Resumed : LineResult::Next;
}

// Runs the lines of the reader as LS runs them; they are taken from its front as they run, so
// that a command that reads lines of its own (A) takes the ones after it. A line that cannot be
// parsed or run ends the script with the place where it stands: "line N of FILE" for a file,
// "command N of -c" for the commands of the command line.
ResumeRequest RunScriptLines(CommandState& session, ScriptReader& reader, const char* unit,
                             std::string_view name) {
    ScriptLines* const outer = session.scriptLines;
    session.scriptLines = &reader;
    LineResult ran = LineResult::Next;
    ResumeRequest request = Stay;
    uint32_t number = 0;  // of the line that ends the script
    std::string line;
    while (ran == LineResult::Next && reader.Next(line)) {
        if (reader.LineTooLong()) {
            session.Print("Script line longer than %u characters!\r\n",
                          static_cast<unsigned>(ScriptLineLimit));
            ran = LineResult::Failed;
        } else {
            ran = RunScriptLine(session, line, request);
        }
        number = reader.LineNumber();
    }
    if (ran == LineResult::Next && reader.ReadFailed()) {
        session.Print("Could not read file.\r\n");
        ran = LineResult::Failed;
        number = reader.LineNumber() + 1;
    }
    session.scriptLines = outer;
    if (ran == LineResult::Failed) {
        session.Print("The script ends at %s %u of %.*s.\r\n", unit, number,
                      static_cast<int>(name.size()), name.data());
    }
    return ran == LineResult::Resumed ? request : Stay;
}

// A word IF or LOG among the parameters: a breakpoint command with its clauses.
bool HasClauseWord(const CommandRecord& command) {
    for (int k = 1; k < CommandSlotCount; ++k) {
        if (IsClauseWord(SlotText(command.slot[k]))) return true;
    }
    return false;
}

// A command whose line does not fit its four slots is written as it was typed: one that reads
// its line as a whole, one with a word longer than a slot (an address expression), R with
// assignments past the fourth word (R reads every word of its line) and a breakpoint command
// with more than four words and its clauses (IF, LOG).
bool WrittenAsTyped(const HistoryEntry& command) {
    const CommandEntry* row = FindCommandRow(SlotText(command.slot[0]));
    if (row != nullptr && row->words == LineWords::WholeLine) return true;
    if (row != nullptr && row->words == LineWords::FileName && command.slot[1][0] != '\0') {
        return true;
    }
    if (row != nullptr && row->words == LineWords::SlotsThenClause && command.slot[4][0] != '\0' &&
        HasClauseWord(command)) {
        return true;
    }
    if (row != nullptr && row->handler == ShowRegisters && command.slot[4][0] != '\0' &&
        HasAssignments(LineFromWord(command.line, command, 1))) {
        return true;
    }
    std::string_view line(command.line);
    line = line.substr(0, line.find('\r'));
    std::size_t wordLength = 0;
    for (const char c : line) {
        wordLength = c == ' ' ? 0 : wordLength + 1;
        if (wordLength > CommandSlotSize) return true;
    }
    return false;
}

// A command of the history as the export writes it, with the lines it read after its own (A)
// and the empty line that ended them.
std::string ScriptText(const HistoryEntry& command) {
    std::string text;
    if (WrittenAsTyped(command)) {
        text = LineFromWord(command.line, command, 0) + "\r\n";
    } else {
        char line[4 * CommandSlotSize + 8];
        const int length = std::snprintf(line, sizeof line, "%.20s %.20s %.20s %.20s\r\n",
                                         command.slot[0], command.slot[1], command.slot[2],
                                         command.slot[3]);
        text.assign(line, static_cast<std::size_t>(length));
    }
    for (const std::string& input : command.inputLines) text += input + "\r\n";
    if (!command.inputLines.empty()) text += "\r\n";
    return text;
}

// The open or save dialog for a script (*.scp): false without a name (in batch mode after the
// failure message of LS or ES).
bool ChooseScriptFile(CommandState& session, CommandState::FileDialog dialog, char* name) {
    const char* failure =
        dialog == CommandState::FileDialog::Open ? CouldNotOpenScript : CouldNotCreateScript;
    return session.ChooseFile(dialog, ScriptFilter, name, failure);
}

}  // namespace

ResumeRequest LoadScript(CommandState& session, CommandRecord*) {
    char name[FileNameSize] = {};
    if (!ChooseScriptFile(session, CommandState::FileDialog::Open, name)) return Stay;
    return RunScriptFile(session, name);
}

ResumeRequest RunScriptFile(CommandState& session, const char* name) {
    // The script is named as it was given; a name without a folder is opened in the start one.
    const std::unique_ptr<ScriptReader> reader =
        OpenScriptFile(session, InStartDirectory(session, name).c_str());
    if (reader == nullptr) return Stay;
    return RunScriptLines(session, *reader, "line", name);
}

ResumeRequest RunScriptText(CommandState& session, std::string_view text, std::string_view name) {
    ScriptReader reader(text);
    return RunScriptLines(session, reader, "command", name);
}

ResumeRequest ExportScript(CommandState& session, CommandRecord*) {
    char name[FileNameSize] = {};
    if (!ChooseScriptFile(session, CommandState::FileDialog::Save, name)) return Stay;
    ExportScriptTo(session, name);
    return Stay;
}

std::string InStartDirectory(const CommandState& session, const std::string& name) {
    const std::string_view folder = session.platform.StartDirectory();
    const bool rooted = name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':');
    if (rooted || folder.empty()) return name;
    const bool separated = folder.back() == '\\' || folder.back() == '/';
    return std::string(folder) + (separated ? "" : "\\") + name;
}

void ExportScriptTo(CommandState& session, const std::string& name) {
    ScriptExport file(session, InStartDirectory(session, name));
    if (!file.IsOpen()) return;
    for (const HistoryEntry& command : session.commandHistory) {
        // The first write that fails is reported and ends the export.
        if (!file.Append(ScriptText(command))) {
            session.fileWriteFailed = true;
            break;
        }
    }
}

namespace {

bool AnyMemoryBreakpoint(const CommandState& session) {
    return std::any_of(session.breakpointList.begin(), session.breakpointList.end(),
                       [](const BreakpointRecord& b) { return b.kind == MemoryBreakpoint; });
}

// SR FILE [ECHO]: the record starts at once into the file, asking nothing; the question about
// memory breakpoints is a warning when there are any. The words were checked before SR runs:
// the second one is ECHO or none.
ResumeRequest StartStepRecordWithoutDialogs(CommandState& session, const CommandRecord& record) {
    const std::string file =
        InStartDirectory(session, std::string(ParameterWord(session, record, 1)));
    const bool echo = !ParameterWord(session, record, 2).empty();
    if (AnyMemoryBreakpoint(session)) {
        session.Print("Warning: memory breakpoints are set; they may bring access mistakes into "
                      "the record.\r\n");
    }
    return StartStepRecordInto(session, file.c_str(), echo);
}

}  // namespace

ResumeRequest StartStepRecord(CommandState& session, CommandRecord* record) {
    if (record != nullptr && !ParameterWord(session, *record, 1).empty()) {
        return StartStepRecordWithoutDialogs(session, *record);
    }
    if (!session.AskYesNo(MemoryBreakpointWarning)) return Stay;
    session.Print("please wait for a moment......\r\n");
    char name[FileNameSize] = {};
    if (!session.ChooseFile(CommandState::FileDialog::Save, RecordFilter, name, CouldNotCreate)) {
        return Stay;
    }
    if (!OpenRecordFile(session, name)) return Stay;
    if (session.AskYesNo(ConsoleQuestion)) session.showStepsOnConsole = 1;
    return RecordFirstStep(session);
}

}  // namespace stepwise
