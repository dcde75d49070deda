// Whose a single-step exception is: the debugger's own steps and pauses, or the program's.
#include "execution/execution.h"

namespace stepwise {

namespace {

constexpr uint32_t Dr6HitBits = 0xF;
// The local and global enable bits of the four slots in Dr7.
constexpr uint32_t HardwareEnableBits = 0xFF;

}  // namespace

bool HasStepPurpose(const PendingStep& step) {
    return step.trapFlagSet != 0 || step.userStepPending != 0 || step.int3RearmPending != 0 ||
           step.hardwareReenablePending != 0 || !step.reprotectList.empty();
}

bool HardwareMayHaveFired(ExecutionState& session) {
    return (session.hardware.Dr7 & HardwareEnableBits) != 0 ||
           session.Step().hardwareReenablePending != 0;
}

bool SingleStepIsTheDebuggers(ExecutionState& session) {
    // A step of T, P or the step record; an INT3 lifted or an execution hardware breakpoint
    // paused for one instruction; a guarded page opened for one instruction; a hardware
    // breakpoint that fired. The trap flag the debugger set answers for a step whose purpose a
    // command has cleared since (BPC at a hit, BMC of an opened page).
    // All of it is the current thread's, the one that raised the exception.
    return HasStepPurpose(session.Step()) || (session.context.Dr6 & Dr6HitBits) != 0;
}

}  // namespace stepwise
