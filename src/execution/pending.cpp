// Stepping and the breakpoint exceptions are not built yet: the commands keep the prompt
// without output and the exceptions are passed back to the debuggee.
#include "execution/execution.h"

namespace stepwise {

uint32_t HandleBreakpointException(Session&) { return 0; }
uint32_t HandleSingleStepException(Session&) { return 0; }
void StopAtPrompt(Session&, uint32_t) {}
uint32_t StepInto(Session&, CommandRecord*) { return 0; }
uint32_t StepOver(Session&, CommandRecord*) { return 0; }
uint32_t Run(Session&, CommandRecord*) { return 0; }

}  // namespace stepwise
