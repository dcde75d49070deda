// The x87 and SSE state of the current thread, apart from the context of the stops.
#include "target/target.h"

namespace stepwise {

bool ReadFloatingState(TargetState& session, ThreadContext& state) {
    state = ThreadContext{};
    state.ContextFlags = CONTEXT_FLOATING_POINT | CONTEXT_EXTENDED_REGISTERS;
    if (!session.platform.GetThreadContext(session.threadHandle, state)) {
        session.Print("GetThreadContext error!\r\n");
        return false;
    }
    return true;
}

bool WriteExtendedRegisters(TargetState& session, ThreadContext& state) {
    state.ContextFlags = CONTEXT_EXTENDED_REGISTERS;
    return WriteContextOf(session, session.threadHandle, state);
}

AvxRead ReadAvxState(TargetState& session, AvxUpperHalves& upper) {
    const AvxRead read = session.platform.ReadAvxUpperHalves(session.threadHandle, upper);
    if (read == AvxRead::Failed) session.Print("GetThreadContext error!\r\n");
    return read;
}

}  // namespace stepwise
