// The breakpoint commands and the access-violation handler are not built yet: each command
// keeps the prompt without output and the exception is passed back to the debuggee.
#include "breakpoints/breakpoints.h"

namespace stepwise {

uint32_t SetInt3Breakpoint(Session&, CommandRecord*) { return 0; }
uint32_t ListInt3Breakpoints(Session&, CommandRecord*) { return 0; }
uint32_t ClearInt3Breakpoint(Session&, CommandRecord*) { return 0; }
uint32_t SetHardwareBreakpoint(Session&, CommandRecord*) { return 0; }
uint32_t ListHardwareBreakpoints(Session&, CommandRecord*) { return 0; }
uint32_t ClearHardwareBreakpoint(Session&, CommandRecord*) { return 0; }
uint32_t SetMemoryBreakpoint(Session&, CommandRecord*) { return 0; }
uint32_t ListMemoryBreakpoints(Session&, CommandRecord*) { return 0; }
uint32_t ClearMemoryBreakpoint(Session&, CommandRecord*) { return 0; }
uint32_t HandleAccessViolation(Session&) { return 0; }

}  // namespace stepwise
