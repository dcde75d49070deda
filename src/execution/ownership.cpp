// Whose a single-step exception is: the debugger's own steps and pauses, or the program's.
#include "execution/execution.h"

namespace stepwise {

namespace {

constexpr uint32_t Dr6HitBits = 0xF;

}  // namespace

bool SingleStepIsTheDebuggers(const Session& session) {
    // A step of T, P or the step record; an INT3 lifted or an execution hardware breakpoint
    // paused for one instruction; a hardware breakpoint that fired; a guarded page opened for
    // one instruction.
    return session.userStepPending != 0 || session.int3RearmPending != 0 ||
           session.hardwareReenablePending != 0 || (session.context.Dr6 & Dr6HitBits) != 0 ||
           !session.reprotectList.empty();
}

}  // namespace stepwise
