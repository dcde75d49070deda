// The exception events of the simulated debuggee as the handlers meet them: the event copied
// into the session, and the thread's context as the processor leaves it.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "execution/execution.h"
#include "session/session.h"

namespace stepwise::testing {

inline void RaiseException(Session& session, uint32_t code, uint32_t address) {
    // A new event: the debuggee has run since the last one.
    ForgetEventKnowledge(session);
    session.exceptionInfo = ExceptionDebugInfo{};
    session.exceptionInfo.ExceptionRecord.ExceptionCode = code;
    session.exceptionInfo.ExceptionRecord.ExceptionAddress = address;
}

// A command's request carried out as the prompt carries it out: 1 when the debuggee resumes.
inline uint32_t CarriedOut(Session& session, const ResumeRequest& request) {
    return CarryOut(session, request) ? 1 : 0;
}

// The handler's decision followed as the event loop follows it (a stop shown and the prompt
// run): 1 when the exception was the debugger's.
inline uint32_t Followed(Session& session, const EventDecision& decision) {
    return FollowDecision(session, decision);
}

// A single step has ended at the address; the processor has cleared the trap flag.
inline uint32_t StepEnded(Session& session, ThreadContext& thread, uint32_t address) {
    RaiseException(session, EXCEPTION_SINGLE_STEP, address);
    thread.Eip = address;
    thread.EFlags &= ~TrapFlag;
    return Followed(session, HandleSingleStepException(session));
}

// The debuggee executed the INT3 at the address: Eip is one past it.
inline uint32_t Int3Hit(Session& session, ThreadContext& thread, uint32_t address) {
    RaiseException(session, EXCEPTION_BREAKPOINT, address);
    thread.Eip = address + 1;
    return Followed(session, HandleBreakpointException(session));
}

}  // namespace stepwise::testing
