// Every breakpoint of the debugger taken out of the debuggee at once, for a process that is let
// go.
#include <vector>

#include "breakpoints/breakpoints.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t HardwareAddressSlots = 4;

void ClearDebugState(ThreadContext& context) {
    for (uint32_t slot = 0; slot < HardwareAddressSlots; ++slot) {
        context.Dr7 &= ~HardwareEnableBit(static_cast<int>(slot));
    }
    context.Dr0 = context.Dr1 = context.Dr2 = context.Dr3 = 0;
    context.Dr6 = 0;
    context.EFlags &= ~TrapFlag;
}

}  // namespace

bool RemoveAllBreakpoints(BreakpointState& session) {
    bool complete = true;
    // Memory breakpoints give their pages their protections back; a page opened for one
    // instruction has its protection back with them.
    std::vector<int32_t> memoryIds;
    for (const BreakpointRecord& breakpoint : session.breakpointList) {
        if (breakpoint.kind == MemoryBreakpoint) memoryIds.push_back(breakpoint.id);
    }
    for (const int32_t id : memoryIds) RemoveMemoryBreakpoint(session, id, true);

    // INT3 breakpoints get their bytes back; a breakpoint lifted for a step has its byte back
    // already, and writing it once more changes nothing.
    for (const BreakpointRecord& breakpoint : session.breakpointList) {
        if (breakpoint.kind != Int3Breakpoint) continue;
        if (!WriteCodeByte(session, breakpoint.address, breakpoint.savedByte)) complete = false;
    }
    session.breakpointList.clear();
    session.lastHitValid = false;

    // Every thread loses its debug registers, its trap flag and its pending step, and runs
    // again if it was held. Another thread whose registers cannot be read has ended, its exit
    // event still on its way: nothing of ours is left in it.
    for (ThreadRecord& thread : session.threads) {
        const bool current = thread.id == session.currentThreadId;
        ThreadContext copy{};
        copy.ContextFlags = CONTEXT_FULL_DEBUG;
        ThreadContext& context = current ? session.context : copy;
        if (current || session.platform.GetThreadContext(thread.handle, context)) {
            ClearDebugState(context);
            if (!WriteContextOf(session, thread.handle, context)) complete = false;
        }
        thread.step = PendingStep{};
        if (thread.held) session.platform.ResumeThread(thread.handle);
        thread.held = false;
    }
    session.hardware = DebugRegisters{};
    session.hardwareBreakpointCount = 0;
    for (HitClauses& clauses : session.hardwareClauses) clauses = HitClauses{};
    for (bool& disabled : session.hardwareDisabled) disabled = false;
    session.disabledBreakpoints.clear();
    return complete;
}

}  // namespace stepwise
