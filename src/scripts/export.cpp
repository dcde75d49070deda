/*
 * Asks for a file in the save dialog and appends the session's command history to it, one line for
 * each command. A cancelled dialog ends the export silently, while a file that cannot be opened
 * gives a message. The result is 0 in every case.
 */
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "scripts/scripts.h"

namespace stepwise {

namespace {

// The written zero after the pattern and the literal's own terminator form the double zero that
// ends a filter list.
constexpr char ScriptFilterPairs[] = "script Files(*.scp)\0*.scp\0";
constexpr FileFilter ScriptFilter{ScriptFilterPairs, sizeof ScriptFilterPairs};
constexpr char ScriptExtension[] = ".scp";

// Appends ".scp" unless the name ends in it (in any case); the name stays inside its buffer.
void EnsureScriptExtension(char* name) {
    const std::size_t length = strnlen(name, FileNameSize - 1);
    name[length] = '\0';
    const std::size_t extension = sizeof ScriptExtension - 1;
    if (length >= extension && strcasecmp(name + length - extension, ScriptExtension) == 0) return;
    if (length + extension < FileNameSize) std::memcpy(name + length, ScriptExtension, extension + 1);
}

}  // namespace

uint32_t ExportScript(Session& session, CommandRecord*) {
    char name[FileNameSize] = {};
    if (!session.platform.ShowSaveDialog(ScriptFilter, name)) return 0;
    EnsureScriptExtension(name);
    const Handle file = session.platform.OpenForAppending(name);
    if (file == 0) {
        session.Print("Could not create file.\r\n");
        return 0;
    }
    for (const CommandRecord& command : session.commandHistory) {
        char line[4 * CommandSlotSize + 8];
        // The precision caps each word at 20 characters, so a line has at most 80 + 3 spaces + CR
        // LF = 85.
        const int length = std::snprintf(line, sizeof line, "%.20s %.20s %.20s %.20s\r\n",
                                         command.slot[0], command.slot[1], command.slot[2],
                                         command.slot[3]);
        session.platform.AppendToFile(file, line, static_cast<uint32_t>(length));
    }
    session.platform.CloseHandle(file);
    return 0;
}

}  // namespace stepwise
