#include <gtest/gtest.h>

#include "stop_scenes.h"

namespace stepwise {
namespace {

using testing::CallCounts;
using testing::StopKind;

// The fewest calls each kind of stop makes, and why each is needed:
// - every event is waited for and continued;
// - an INT3 hit reads the registers once (EIP goes back over the INT3) and writes them once
//   (that EIP and the trap flag); it reads the code at the stop once, which gives the byte under
//   the breakpoint and the listing; it writes the saved byte back; at the step the byte there
//   is read (the instruction may have written its own code) and 0xCC written again;
// - a hardware hit reads the registers for the hit bits and writes them with the slot off for
//   one instruction and the hit bits cleared; at the step they are read (a data breakpoint may
//   fire there) and written with the slot on again; the listing reads the code once;
// - a step reads the registers for the stop once, the code for its listing once, and writes
//   the trap flag for the next step;
// - a memory hit asks whether the page is still committed (a freed page is not a hit), opens
//   the page, reads the registers and writes the trap flag, reads the code for the listing, and
//   closes the page at the step;
// - a stop of the record by blocks reads the registers (EIP goes back over the INT3) and
//   writes them once, reads the page of its block once (the block decoded, the byte under
//   its INT3 and those under the stops it arms), takes its INT3 out and arms the next one.
TEST(PlatformCallsTest, EachKindOfStopMakesTheFewestCalls) {
    struct Case {
        StopKind kind;
        CallCounts calls;
    };
    const Case cases[] = {
        {StopKind::Int3Hit,
         {{"WaitForDebugEvent", 2}, {"ContinueDebugEvent", 2}, {"GetThreadContext", 1},
          {"SetThreadContext", 1}, {"ReadProcessMemory", 2}, {"WriteProcessMemory", 2}}},
        {StopKind::HardwareHit,
         {{"WaitForDebugEvent", 2}, {"ContinueDebugEvent", 2}, {"GetThreadContext", 2},
          {"SetThreadContext", 2}, {"ReadProcessMemory", 1}}},
        {StopKind::Step,
         {{"WaitForDebugEvent", 1}, {"ContinueDebugEvent", 1}, {"GetThreadContext", 1},
          {"SetThreadContext", 1}, {"ReadProcessMemory", 1}}},
        {StopKind::MemoryHit,
         {{"WaitForDebugEvent", 2}, {"ContinueDebugEvent", 2}, {"VirtualQueryEx", 1},
          {"VirtualProtectEx", 2}, {"GetThreadContext", 1}, {"SetThreadContext", 1},
          {"ReadProcessMemory", 1}}},
        {StopKind::RecordStop,
         {{"WaitForDebugEvent", 1}, {"ContinueDebugEvent", 1}, {"GetThreadContext", 1},
          {"SetThreadContext", 1}, {"ReadProcessMemory", 1}, {"WriteProcessMemory", 2}}},
    };
    for (const Case& c : cases) {
        const CallCounts calls = testing::CallsOfOneStop(c.kind);
        EXPECT_EQ(testing::CallCountsText(calls), testing::CallCountsText(c.calls))
            << testing::StopKinds[static_cast<int>(c.kind)].name;
    }
}

}  // namespace
}  // namespace stepwise
