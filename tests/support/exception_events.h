// The exception events of the simulated debuggee as the handlers meet them: the event copied
// into the session, and the thread's context as the processor leaves it.
#pragma once

#include <cstdint>

#include "execution/execution.h"
#include "session/session.h"

namespace stepwise::testing {

inline void RaiseException(Session& session, uint32_t code, uint32_t address) {
    session.exceptionInfo = ExceptionDebugInfo{};
    session.exceptionInfo.ExceptionRecord.ExceptionCode = code;
    session.exceptionInfo.ExceptionRecord.ExceptionAddress = address;
}

// A single step has ended at the address; the processor has cleared the trap flag.
inline uint32_t StepEnded(Session& session, ThreadContext& thread, uint32_t address) {
    RaiseException(session, EXCEPTION_SINGLE_STEP, address);
    thread.Eip = address;
    thread.EFlags &= ~TrapFlag;
    return HandleSingleStepException(session);
}

// The debuggee executed the INT3 at the address: Eip is one past it.
inline uint32_t Int3Hit(Session& session, ThreadContext& thread, uint32_t address) {
    RaiseException(session, EXCEPTION_BREAKPOINT, address);
    thread.Eip = address + 1;
    return HandleBreakpointException(session);
}

}  // namespace stepwise::testing
