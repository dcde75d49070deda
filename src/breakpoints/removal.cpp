// Every breakpoint of the debugger taken out of the debuggee at once, for a process that is let
// go.
#include <vector>

#include "breakpoints/breakpoints.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t HardwareAddressSlots = 4;

}  // namespace

bool RemoveAllBreakpoints(Session& session) {
    bool complete = true;
    // Memory breakpoints give their pages their protections back; a page opened for one
    // instruction has its protection back with them.
    std::vector<int32_t> memoryIds;
    for (const BreakpointRecord& breakpoint : session.breakpointList) {
        if (breakpoint.kind == MemoryBreakpoint) memoryIds.push_back(breakpoint.id);
    }
    for (const int32_t id : memoryIds) RemoveMemoryBreakpoint(session, id, true);
    session.reprotectList.clear();

    // INT3 breakpoints get their bytes back; a breakpoint lifted for a step has its byte back
    // already, and writing it once more changes nothing.
    for (const BreakpointRecord& breakpoint : session.breakpointList) {
        if (breakpoint.kind != Int3Breakpoint) continue;
        if (!WriteCodeByte(session, breakpoint.address, breakpoint.savedByte)) complete = false;
    }
    session.breakpointList.clear();
    session.lastHitValid = false;
    session.int3RearmPending = 0;

    // The debug registers and the trap flag of the current thread.
    ThreadContext& context = session.context;
    for (uint32_t slot = 0; slot < HardwareAddressSlots; ++slot) {
        context.Dr7 &= ~HardwareEnableBit(static_cast<int>(slot));
    }
    context.Dr0 = context.Dr1 = context.Dr2 = context.Dr3 = 0;
    context.Dr6 = 0;
    context.EFlags &= ~TrapFlag;
    session.hardwareBreakpointCount = 0;
    session.hardwareReenablePending = 0;
    session.userStepPending = 0;
    if (!WriteContext(session)) complete = false;
    return complete;
}

}  // namespace stepwise
