// The driver: start-up with the open dialog, the debug event loop, the dispatch of exception
// events, and the shut-down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/session.h"

namespace stepwise {

// The entry routine: the words of the command line after the program's own name. Prints the
// usage (-h), the version, or a bad option's message and the usage on standard error (exit
// code 2); else runs the debugger with the options.
int RunFromCommandLine(Session& session, const std::vector<std::string>& words);

// Runs the debugger with the session's options: returns the process exit code (0 after the
// debuggee's exit or a cancelled file choice, or with --exit-code the debuggee's; 1 after a
// failure of the debugging interface).
int RunDebugger(Session& session);

// The exception event handed to its handler: what it was.
EventDecision DispatchException(Session& session);
// The event loop's part of a decision: a stop is shown and the prompt runs until a command asks
// for the debuggee to resume; the request of a stop, or of the debugger going on, is carried
// out. Nonzero when the exception was the debugger's; 0 to pass it back to the debuggee.
uint32_t FollowDecision(Session& session, const EventDecision& decision);

// Shut-down clean-up: closes the step-record file and empties the lists.
void ReleaseAll(Session& session);

}  // namespace stepwise
