// The breakpoint and single-step exceptions: what each event was, and the stop shown.
#include "breakpoints/breakpoints.h"
#include "execution/execution.h"
#include "expressions/expressions.h"
#include "naming/naming.h"
#include "steprecord/steprecord.h"
#include "target/target.h"
#include "views/views.h"

namespace stepwise {

namespace {

// While the entry point has not been reached, a breakpoint above this address is the loader's.
constexpr uint32_t LoaderBreakpointFloor = 0x10000000;
constexpr uint32_t Dr6HitBits = 0xF;

// A hardware breakpoint has fired: it is reported, an execution breakpoint is switched off for
// one instruction, and the hit bits are cleared so that the next single step is not taken for
// another hit. Only the lowest slot that fired is handled.
// A hit whose condition is 0 is neither reported nor stopped at; the slot is handled the same.
void HandleHardwareHit(ExecutionState& session, uint32_t bits) {
    PendingStep& step = session.Step();
    const int slot = LowestHardwareSlot(bits);
    const bool stops = HitStops(session, slot + 1, session.hardwareClauses[slot]);
    if (stops) {
        ReportHardwareHit(session, bits);
        session.repeatSteps = 0;
    }
    step.hardwareReenableSlot = slot;
    if (IsHardwareExecuteSlot(session.hardware.Dr7, slot)) {
        session.context.Dr7 &= ~HardwareEnableBit(slot);
        SetTrapFlag(session);
        step.hardwareReenablePending = 1;
    }
    session.context.Dr6 &= ~Dr6HitBits;
    WriteContext(session);
    if (stops) step.userStepPending = 1;
}

// The INT3 breakpoint is lifted for the current thread's next instruction and written back at
// its single step: the breakpoint is this thread's to arm again.
void LiftForOneStep(ExecutionState& session, const BreakpointRecord& breakpoint) {
    PendingStep& step = session.Step();
    SetTrapFlag(session);
    step.int3RearmPending = 1;
    step.rearmBreakpointId = breakpoint.id;
}

// A one-shot breakpoint of another thread's run to an address.
bool OwnedByAnotherThread(const ExecutionState& session, const BreakpointRecord& breakpoint) {
    return breakpoint.once != 0 && breakpoint.ownerThread != 0 &&
           breakpoint.ownerThread != session.currentThreadId;
}

// The current thread does not stop at a breakpoint: a one-shot breakpoint of another thread's
// run, or any breakpoint met by a thread other than the one the step record traces.
bool PassesBreakpoint(const ExecutionState& session, const BreakpointRecord& breakpoint) {
    return OwnedByAnotherThread(session, breakpoint) ||
           (session.stepRecordMode == 1 && session.currentThreadId != session.stepRecordThreadId);
}

// The clauses of an INT3 breakpoint with the registers of its hit (EIP at the breakpoint).
bool StopsAt(ExecutionState& session, const BreakpointRecord& breakpoint) {
    if (breakpoint.clauses.condition.empty() && breakpoint.clauses.log.empty()) return true;
    ReadContext(session);
    const uint32_t eip = session.context.Eip;
    session.context.Eip = breakpoint.address;
    const bool stops = HitStops(session, breakpoint.id, breakpoint.clauses);
    session.context.Eip = eip;
    return stops;
}

// Writes 0xCC back where the current thread lifted a breakpoint for its step; a breakpoint
// cleared since is left out.
bool RearmLiftedBreakpoint(ExecutionState& session) {
    PendingStep& step = session.Step();
    if (step.int3RearmPending != 1) return true;
    step.int3RearmPending = 0;
    const auto position = FindById(session, step.rearmBreakpointId);
    if (position == session.breakpointList.end()) return true;
    if (RearmInt3Byte(session, *position)) return true;
    session.Print("WriteProcessMemory error!\r\n");
    return false;
}

// A step has landed on an INT3 breakpoint: its byte is taken out so that the listing shows and
// the next step executes the real instruction. A permanent breakpoint is armed again after it.
bool LiftInt3AtStep(ExecutionState& session, uint32_t address) {
    BreakpointRecord* found = FindInt3At(session, address, true);
    if (found == nullptr) return true;
    if (found->once != 0 && !OwnedByAnotherThread(session, *found)) {
        if (!LiftHitInt3Byte(session, *found)) return false;
        RemoveLastHitBreakpoint(session);
        return true;
    }
    LiftForOneStep(session, *found);
    WriteContext(session);
    return LiftHitInt3Byte(session, *found);
}

// The record hand-over: the instruction at Eip goes to the step recorder, which asks for how
// the debuggee goes on. The program's when the code there cannot be read.
EventDecision HandOverToRecord(ExecutionState& session, const char* readError) {
    const uint32_t eip = session.context.Eip;
    uint8_t code[StepCodeSize] = {};
    if (!ReadMemory(session, eip, code, sizeof code)) {
        session.Print("%s", readError);
        return ProgramsOwn;
    }
    return GoOn(RecordStep(session, eip, code));
}

// The break the system raises in a process that was attached to, in a thread made for it: the
// stop is shown for the process's main thread (the thread of the process-creation event), or for
// the break's own thread when the main thread has ended. The module list is taken here.
EventDecision StopAtAttachBreak(ExecutionState& session) {
    session.awaitingAttachBreak = 0;
    BuildModuleList(session);
    const uint32_t breakThread = session.currentThreadId;
    if (!SwitchToThread(session, session.mainThreadId)) SwitchToThread(session, breakThread);
    ReadContext(session);
    return StopAt(session.context.Eip);
}

}  // namespace

bool ExecutionState::EvaluateCondition(std::string_view text, uint32_t& value,
                                       std::string& error) {
    return EvaluateExpression(*this, text, value, error);
}

void ShowStop(ExecutionState& session, uint32_t address) {
    session.followedThreadId = session.currentThreadId;
    // The code around the stop in one read: the listing line and what it names take it there.
    uint8_t code[StopCodeSize];
    ReadStopCode(session, address, code);
    session.listingAddress = address;
    ListOneInstruction(session);
    ShowRegisterView(session);
}

EventDecision HandleBreakpointException(ExecutionState& session) {
    const uint32_t address = session.exceptionInfo.ExceptionRecord.ExceptionAddress;
    if (session.awaitingAttachBreak == 1) return StopAtAttachBreak(session);
    if (session.awaitingEntry == 1) {
        // The entry point is looked for first, so that a program loaded above the loader's
        // bound still stops there.
        if (address == session.startAddress) {
            session.awaitingEntry = 0;
            BuildModuleList(session);
        } else if (address > LoaderBreakpointFloor) {
            return GoOn();
        }
    }

    // The record's own INT3s, where no user's breakpoint is.
    if (FindInt3At(session, address) == nullptr && session.blocks.stops.count(address) != 0) {
        return HandleBlockStopHit(session, address);
    }
    BreakpointRecord* found = FindInt3At(session, address, true);
    // An INT3 of the debugger's that this thread ran into before it was taken out.
    if (found == nullptr && TakeLateInt3Hit(session, address)) return GoOn();
    if (found == nullptr && session.breakInsOutstanding > 0) {
        // The breakpoint of a break into the process, in a thread of its own.
        --session.breakInsOutstanding;
        return session.interruptsPending > 0 ? StopForBreakIn(session) : GoOn();
    }
    if (found == nullptr) return ProgramsOwn;  // the debuggee's own INT3

    // A hit whose condition is 0, or that logs, goes on as a passing thread does, without its
    // report.
    const bool stops = StopsAt(session, *found);
    const bool passes = PassesBreakpoint(session, *found) || !stops;
    if (stops) ReportBreakpointHit(session, *found);
    // A breakpoint of the user's ends a T or P with a count; the one-shot one of P does not.
    if (found->once == 0 && stops) session.repeatSteps = 0;
    // The byte goes back the way the INT3 went in: as the page stands, and under a temporary
    // read-write protection only where the page refuses it.
    if (!LiftHitInt3Byte(session, *found)) {
        session.Print("WriteProcessMemory error!\r\n");
        return ProgramsOwn;
    }
    ReadContext(session);
    session.context.Eip -= 1;
    if (found->once != 0 && !passes) {
        RemoveLastHitBreakpoint(session);
    } else {
        LiftForOneStep(session, *found);
    }
    WriteContext(session);
    // A thread that passes runs on: the breakpoint is armed again after its one instruction.
    if (passes) return GoOn();
    session.lastInt3Address = session.context.Eip;
    if (session.stepRecordMode == 1) return HandOverToRecord(session, "ReadProcessMemory error!");
    return StopAt(address);
}

EventDecision HandleSingleStepException(ExecutionState& session) {
    const uint32_t address = session.exceptionInfo.ExceptionRecord.ExceptionAddress;
    PendingStep& step = session.Step();
    // The registers are asked for where they are looked at: the hit bits of Dr6, which only an
    // armed hardware breakpoint sets and which tell a step of no purpose of the debugger's from
    // the program's own; the stop.
    const bool hitBitsRead = HardwareMayHaveFired(session) || !HasStepPurpose(step);
    if (hitBitsRead) ReadContext(session);
    if (!SingleStepIsTheDebuggers(session)) return ProgramsOwn;  // the program's own
    step.trapFlagSet = 0;

    if (!RearmLiftedBreakpoint(session)) return ProgramsOwn;
    if (step.hardwareReenablePending == 1) {
        // The thread gets the registers every thread carries: a slot cleared meanwhile stays off.
        CopyDebugRegisters(session.hardware, -1, session.context);
        WriteContext(session);
        step.hardwareReenablePending = 0;
    }
    RecordWatchedWrite(session);
    if (RearmBlockStopAfterStep(session)) {
        ReprotectPendingPages(session);
        return GoOn();
    }
    const uint32_t bits = hitBitsRead ? session.context.Dr6 & Dr6HitBits : 0;
    if (bits != 0) HandleHardwareHit(session, bits);

    // A thread other than the one the step record traces reports its hits and runs on.
    if (session.stepRecordMode == 1 && session.currentThreadId != session.stepRecordThreadId) {
        step.userStepPending = 0;
    }
    if (step.userStepPending == 0) {
        // The step served only to arm a breakpoint again.
        ReprotectPendingPages(session);
        return GoOn();
    }

    ReadContext(session);
    if (!LiftInt3AtStep(session, address)) {
        session.Print("WriteProcessMemory error!\r\n");
        return ProgramsOwn;
    }
    step.userStepPending = 0;
    if (session.stepRecordMode == 1) {
        session.listingAddress = address;
        ReprotectPendingPages(session);
        // A Ctrl+C ends the record at the step after it, before the instruction there runs.
        if (session.interruptsPending > 0) return StopForBreakIn(session);
        return HandOverToRecord(session, "ReadProcessMemory error!\r\n");
    }
    // The stop's listing reads a guarded page through its saved protection.
    ReprotectPendingPages(session);
    return StopAt(address);
}

}  // namespace stepwise
