// Command scripts: LS runs the commands of a script file, ES exports the command history.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/session.h"

namespace stepwise {

ResumeRequest LoadScript(Session& session, CommandRecord* record);    // LS
ResumeRequest ExportScript(Session& session, CommandRecord* record);  // ES, and at shut-down

// LS without its dialog: runs the script file's commands, read from the file a line at a time;
// the request of the one that asked for the debuggee to resume, else Stay.
ResumeRequest RunScriptFile(Session& session, const char* name);
// The lines of a script's text, run as LS runs them: up to a command that asks for the debuggee
// to resume (its request), or one that cannot be parsed (Stay), which is named as
// "command N of NAME".
ResumeRequest RunScriptText(Session& session, std::string_view text, std::string_view name);
// ES without its dialog: appends the command history to the file, ".scp" added to a name
// without it.
void ExportScriptTo(Session& session, const std::string& name);

}  // namespace stepwise
