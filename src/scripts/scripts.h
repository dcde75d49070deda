// Command scripts: LS runs the commands of a script file, ES exports the command history.
#pragma once

#include <cstdint>
#include <string>

#include "session/session.h"

namespace stepwise {

uint32_t LoadScript(Session& session, CommandRecord* record);    // LS
uint32_t ExportScript(Session& session, CommandRecord* record);  // ES, and at shut-down

// LS without its dialog: runs the script file's commands; 1 when one of them resumed the
// debuggee.
uint32_t RunScriptFile(Session& session, const char* name);
// ES without its dialog: appends the command history to the file, ".scp" added to a name
// without it.
void ExportScriptTo(Session& session, const std::string& name);

}  // namespace stepwise
