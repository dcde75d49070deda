// R register=value: the general registers, EIP and the flags of the register view by letter,
// and the XMM registers.
#include <cstring>

#include "editing/editing.h"
#include "target/target.h"

namespace stepwise {

// A later assignment to the same register or flag wins, and an assignment with a null field is
// taken as a flag.
void AssignRegisters(NamingState& session, const std::vector<RegisterAssignment>& assignments) {
    ThreadContext& context = session.context;
    for (const RegisterAssignment& assignment : assignments) {
        if (assignment.field != nullptr) {
            context.*assignment.field = assignment.value;
        } else {
            // The bit is cleared first so that 0 can be stored too: bit 6 set to 0 turns 0x246
            // into 0x206. A value above 1 would spill into higher flags.
            context.EFlags = (context.EFlags & ~(1u << assignment.bit)) |
                             (assignment.value << assignment.bit);
        }
    }
    WriteContext(session);
}

bool AssignVectorRegisters(NamingState& session, ThreadContext& state,
                           const std::vector<VectorAssignment>& assignments) {
    for (const VectorAssignment& assignment : assignments) {
        // Register 2 starts 32 bytes past FxXmmRegisters; the index is not checked here, so
        // callers must keep it in range.
        std::memcpy(state.ExtendedRegisters + FxXmmRegisters +
                        static_cast<uint32_t>(assignment.reg) * XmmSize,
                    assignment.bytes, XmmSize);
    }
    return WriteExtendedRegisters(session, state);
}

}  // namespace stepwise
