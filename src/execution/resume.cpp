// The requests of the commands and of the step record, carried out before the event is
// continued.
#include "breakpoints/breakpoints.h"
#include "execution/execution.h"
#include "target/target.h"

namespace stepwise {

namespace {

void TakeOneStep(ExecutionState& session) {
    SetTrapFlag(session);
    session.Step().userStepPending = 1;
    WriteContext(session);
}

// A one-shot breakpoint at the address, the current thread's own: another thread that comes
// there first runs past it. None at address 0, as G sets none there.
void RunThreadTo(ExecutionState& session, uint32_t address) {
    if (address == 0) return;
    BreakpointRecord* set = SetInt3At(session, address, true);
    if (set != nullptr && set->once != 0) set->ownerThread = session.currentThreadId;
}

// T n and P n: the steps after this one, taken at their stops.
void ArmRepeat(ExecutionState& session, const ResumeRequest& request) {
    if (request.count <= 1) return;
    session.repeatSteps = request.count - 1;
    session.repeatKind = request.kind;
}

// Every breakpoint is taken out of the process while it is stopped; the event loop lets the
// process go once this stop's event is continued.
void DetachFromHere(ExecutionState& session) {
    if (!RemoveAllBreakpoints(session)) {
        session.Print("Some breakpoints could not be taken out of the process.\r\n");
    }
    session.detachRequested = true;
}

bool EndProgram(ExecutionState& session) {
    if (!session.platform.TerminateProcess(session.processHandle, 0)) {
        session.Print("TerminateProcess error!\r\n");
        return false;
    }
    session.Print("The program is terminated.\r\n");
    session.terminating = true;
    session.repeatSteps = 0;
    return true;
}

}  // namespace

bool CarryOut(ExecutionState& session, const ResumeRequest& request) {
    switch (request.kind) {
        case Resume::Stay:
            return false;
        case Resume::StepInto:
            ArmRepeat(session, request);
            TakeOneStep(session);
            return true;
        case Resume::StepOver:
            ArmRepeat(session, request);
            if (request.address != 0) {
                RunThreadTo(session, request.address);
            } else {
                TakeOneStep(session);
            }
            return true;
        case Resume::Run:
            return true;
        case Resume::RunTo:
            SetInt3At(session, request.address, true);
            return true;
        case Resume::StepOut:
            RunThreadTo(session, request.address);
            return true;
        case Resume::Detach:
            DetachFromHere(session);
            return true;
        case Resume::Quit:
            return EndProgram(session);
    }
    return false;
}

ResumeRequest NextRepeatedStep(ExecutionState& session) {
    if (session.repeatSteps == 0 || EndRepeatAtPress(session)) return Stay;
    --session.repeatSteps;
    const ResumeRequest next = session.repeatKind == Resume::StepOver
                                   ? StepOverHere(session, 1)
                                   : ResumeRequest{Resume::StepInto};
    if (!next.Resumes()) session.repeatSteps = 0;
    return next;
}

}  // namespace stepwise
