// Command scripts: LS runs the commands of a script file as if typed at the prompt, ES appends
// the command history to one.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "commands/commands.h"
#include "scripts/scripts.h"

namespace stepwise {

namespace {

constexpr char ScriptFilterPairs[] = "script Files(*.scp)\0*.scp\0";
constexpr FileFilter ScriptFilter{ScriptFilterPairs, sizeof ScriptFilterPairs};
constexpr char ScriptExtension[] = ".scp";
constexpr char CouldNotOpen[] = "Could not open file.\r\n";
constexpr char CouldNotCreate[] = "Could not create file.\r\n";

// Appends ".scp" unless the name ends in it (in any case), as long as the name then still fits a
// file-name buffer.
std::string WithScriptExtension(std::string name) {
    const std::size_t extension = sizeof ScriptExtension - 1;
    if (name.size() >= extension &&
        strcasecmp(name.c_str() + name.size() - extension, ScriptExtension) == 0) {
        return name;
    }
    if (name.size() + extension < FileNameSize) name += ScriptExtension;
    return name;
}

// Runs one line of a script: 0 to go on with the next line, 1 when the command resumed the
// debuggee, -1 when the line cannot be parsed and loading ends.
int RunScriptLine(Session& session, std::string_view line) {
    if (!line.empty() && line[0] == ';') return 0;  // a comment
    // The parser stops at a CR or at the end of its text, so a line's end is not part of its
    // last word, whether the line ends in CR LF or in a bare LF.
    const std::string text(line);
    CommandRecord record{};
    if (ParseCommandLine(session, text.c_str(), &record) == 0) return -1;
    if (record.slot[0][0] == '\0') return 0;
    return ExecuteCommand(session, record, text) == 1 ? 1 : 0;
}

// A command whose line does not fit its four slots is written as it was typed: one that reads
// its line as a whole, or one with a word longer than a slot (an address expression).
bool WrittenAsTyped(const HistoryEntry& command) {
    const CommandEntry* row = FindCommandRow(SlotText(command.slot[0]));
    if (row != nullptr && row->words == LineWords::WholeLine) return true;
    std::string_view line(command.line);
    line = line.substr(0, line.find('\r'));
    std::size_t wordLength = 0;
    for (const char c : line) {
        wordLength = c == ' ' ? 0 : wordLength + 1;
        if (wordLength > CommandSlotSize) return true;
    }
    return false;
}

}  // namespace

uint32_t LoadScript(Session& session, CommandRecord*) {
    char name[FileNameSize] = {};
    if (!session.ChooseFile(Session::FileDialog::Open, ScriptFilter, name, CouldNotOpen)) return 0;
    return RunScriptFile(session, name);
}

uint32_t RunScriptFile(Session& session, const char* name) {
    std::string content;
    if (!session.platform.ReadWholeFile(name, content)) {
        session.Print("%s", CouldNotOpen);
        return 0;
    }
    // The text ends at its first zero byte, as a zero-terminated buffer of the file would.
    return RunScriptText(session, content.c_str());
}

// The lines are taken from the front of the text as they run, so that a command that reads
// lines of its own (A) takes the ones after it.
uint32_t RunScriptText(Session& session, std::string_view text) {
    std::string_view* const outer = session.scriptText;
    session.scriptText = &text;
    uint32_t result = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const int ran = RunScriptLine(session, line);
        if (ran != 0) {
            result = ran == 1 ? 1 : 0;
            break;
        }
    }
    session.scriptText = outer;
    return result;
}

uint32_t ExportScript(Session& session, CommandRecord*) {
    char name[FileNameSize] = {};
    if (!session.ChooseFile(Session::FileDialog::Save, ScriptFilter, name, CouldNotCreate)) {
        return 0;
    }
    ExportScriptTo(session, name);
    return 0;
}

void ExportScriptTo(Session& session, const std::string& chosen) {
    const std::string name = WithScriptExtension(chosen);
    const Handle file = session.platform.OpenForAppending(name.c_str());
    if (file == 0) {
        session.Print("%s", CouldNotCreate);
        return;
    }
    for (const HistoryEntry& command : session.commandHistory) {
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
        // The lines a command read after its own (A), and the empty line that ended them.
        for (const std::string& input : command.inputLines) text += input + "\r\n";
        if (!command.inputLines.empty()) text += "\r\n";
        session.platform.AppendToFile(file, text.data(), static_cast<uint32_t>(text.size()));
    }
    session.platform.CloseHandle(file);
}

}  // namespace stepwise
