// R register=value: the general registers, EIP and the flags of the register view by letter.
#include "editing/editing.h"
#include "target/target.h"

namespace stepwise {

void AssignRegisters(NamingState& session, const std::vector<RegisterAssignment>& assignments) {
    ThreadContext& context = session.context;
    for (const RegisterAssignment& assignment : assignments) {
        if (assignment.field != nullptr) {
            context.*assignment.field = assignment.value;
        } else {
            context.EFlags = (context.EFlags & ~(1u << assignment.bit)) |
                             (assignment.value << assignment.bit);
        }
    }
    WriteContext(session);
}

}  // namespace stepwise
