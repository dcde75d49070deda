#include "commands/commands.h"

#include <cstring>
#include <strings.h>

#include "breakpoints/breakpoints.h"
#include "commands/help_screen.h"
#include "execution/execution.h"
#include "scripts/scripts.h"
#include "steprecord/steprecord.h"
#include "views/views.h"

namespace stepwise {

const CommandEntry CommandTable[CommandCount + 1] = {
    {"T", StepInto},
    {"P", StepOver},
    {"G", Run},
    {"U", ListInstructions},
    {"D", DumpMemory},
    {"R", ShowRegisters},
    {"BP", SetInt3Breakpoint},
    {"BPL", ListInt3Breakpoints},
    {"BPC", ClearInt3Breakpoint},
    {"BH", SetHardwareBreakpoint},
    {"BHL", ListHardwareBreakpoints},
    {"BHC", ClearHardwareBreakpoint},
    {"BM", SetMemoryBreakpoint},
    {"BML", ListMemoryBreakpoints},
    {"BMC", ClearMemoryBreakpoint},
    {"LS", LoadScript},
    {"ES", ExportScript},
    {"SR", StartStepRecord},
    {"H", ShowHelp},
    {"", nullptr},
};

namespace {

constexpr int ConsoleLineLength = 40;

bool EndsWord(char c) { return c == ' ' || c == '\0' || c == '\r'; }

// At the end of the console input the prompt reads nothing: it resumes the debuggee as G
// without an address does, at this stop and at every later one.
uint32_t ResumeAtEndOfInput(Session& session) {
    CommandRecord none{};
    Run(session, &none);
    return 1;
}

}  // namespace

const char* SkipSpaces(const char* text) {
    while (*text == ' ') ++text;
    return text;
}

bool ReadConsoleLine(Session& session, char* buffer, int count) {
    int stored = 0;
    int c = 0;
    while (stored < count && (c = session.platform.ReadConsoleChar()) >= 0 && c != '\n') {
        buffer[stored++] = static_cast<char>(c);
    }
    buffer[stored] = '\0';
    // A line cut at count characters is one line whatever its length: the rest of it, up to its
    // line feed, is read and dropped, however the input delivers it (a pipe in pieces, a file).
    if (stored == count) {
        while ((c = session.platform.ReadConsoleChar()) >= 0 && c != '\n') {
        }
    }
    if (c < 0) {
        session.consoleInputEnded = true;
        return stored > 0;
    }
    session.platform.DiscardConsoleInput();
    return true;
}

uint32_t ParseCommandLine(Session& session, const char* line, CommandRecord* record) {
    const char* cursor = SkipSpaces(line);
    int slot = 0;
    while (*cursor != '\0' && *cursor != '\r') {
        const char* word = cursor;
        while (!EndsWord(*cursor)) {
            if (cursor - word == CommandSlotSize) {
                session.Print("Error command! One of the param's length greater than 20!\r\n");
                return 0;
            }
            ++cursor;
        }
        // Words after the seventh are ignored.
        if (slot < CommandSlotCount) {
            std::memcpy(record->slot[slot], word, static_cast<std::size_t>(cursor - word));
            ++slot;
        }
        cursor = SkipSpaces(cursor);
    }
    return 1;
}

CommandHandler FindCommand(const CommandRecord& record) {
    const std::string_view word = SlotText(record.slot[0]);
    for (const CommandEntry* row = CommandTable; row->handler != nullptr; ++row) {
        const std::string_view rowWord = SlotText(row->word);
        if (word.size() == rowWord.size() &&
            strncasecmp(word.data(), rowWord.data(), word.size()) == 0) {
            return row->handler;
        }
    }
    return nullptr;
}

uint32_t PromptAndExecute(Session& session) {
    session.Print("COMMAND:");
    if (session.consoleInputEnded) return ResumeAtEndOfInput(session);
    char line[ConsoleLineLength + 1] = {};
    if (!ReadConsoleLine(session, line, ConsoleLineLength)) return ResumeAtEndOfInput(session);
    session.commandRecord = CommandRecord{};
    if (ParseCommandLine(session, line, &session.commandRecord) == 0) return 0;
    return ExecuteCommand(session, session.commandRecord);
}

uint32_t ExecuteCommand(Session& session, const CommandRecord& record) {
    const CommandHandler handler = FindCommand(record);
    if (handler == nullptr) {
        session.Print("Error input!\r\n");
        return 0;
    }
    CommandRecord& copy = session.commandHistory.emplace_back(record);
    return handler(session, &copy);
}

void RunCommandLoop(Session& session) {
    uint32_t result = RunStartupWork(session);
    while (result == 0) result = PromptAndExecute(session);
}

uint32_t ShowHelp(Session& session, CommandRecord*) {
    session.Print("%s\r\n%s\r\n", HelpTitleLine, HelpStarLine);
    for (const char* line : HelpTableLines) session.Print("%s\r\n", line);
    session.Print("%s\r\n", HelpStarLine);
    return 0;
}

}  // namespace stepwise
