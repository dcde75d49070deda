// Command scripts: LS runs the commands of a script file, ES exports the command history.
#pragma once

#include <cstdint>

#include "session/session.h"

namespace stepwise {

uint32_t LoadScript(Session& session, CommandRecord* record);    // LS
uint32_t ExportScript(Session& session, CommandRecord* record);  // ES, and at shut-down

}  // namespace stepwise
