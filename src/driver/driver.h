// The driver: start-up with the open dialog, the debug event loop, the dispatch of exception
// events, and the shut-down.
#pragma once

#include <cstdint>

#include "session/session.h"

namespace stepwise {

// The entry routine: returns the process exit code (0 after the debuggee's exit or a cancelled
// file choice, 1 after a failure of the debugging interface).
int RunDebugger(Session& session);

// Nonzero when the exception was the debugger's; 0 to pass it back to the debuggee.
uint32_t DispatchException(Session& session);

// Shut-down clean-up: closes the step-record file and empties the lists.
void ReleaseAll(Session& session);

}  // namespace stepwise
