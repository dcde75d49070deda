// Whose a single-step exception is: the debugger's own steps and pauses, or the program's.
#include "execution/execution.h"

namespace stepwise {

namespace {

constexpr uint32_t Dr6HitBits = 0xF;

}  // namespace

bool SingleStepIsTheDebuggers(const Session& session) {
    // A step of T, P or the step record; an INT3 lifted or an execution hardware breakpoint
    // paused for one instruction; a guarded page opened for one instruction; a hardware
    // breakpoint that fired. The trap flag the debugger set answers for a step whose purpose a
    // command has cleared since (BPC at a hit, BMC of an opened page).
    return session.trapFlagSet != 0 || session.userStepPending != 0 ||
           session.int3RearmPending != 0 || session.hardwareReenablePending != 0 ||
           !session.reprotectList.empty() || (session.context.Dr6 & Dr6HitBits) != 0;
}

}  // namespace stepwise
