// The call annotation: what the last operand of a listed call, jump or absolute memory operand
// reaches in the debuggee, appended to the listing line as "(...)" pieces: each call or jump met
// on the way (an import thunk), then the exported name when the chain ends at one.
#include "naming/naming.h"

namespace stepwise {

uint32_t AnnotateCallTarget(NamingState& session, const disasm::DisasmResult& decoded) {
    TargetWalk walk;
    DecodedTarget current;
    current.decoded = decoded;
    for (;;) {
        const disasm::Operand* operand = LastOperand(current.decoded);
        if (operand == nullptr) return 0;
        const uint32_t target = OperandTarget(session, *operand, nullptr, WalkReads::Protected);
        if (target == 0 || !walk.Visit(target)) return 0;

        const ModuleRecord* module = FindModule(session, target);
        if (module == nullptr) return 0;
        char name[FunctionNameSize] = {};
        if (FindFunction(session, target, *module, name) == 1) {
            session.Print("(%s)", name);
            return 1;
        }
        if (!DecodeTarget(session, target, WalkReads::Protected, current)) return 0;
        // Only calls and jumps are followed here; a memory operand alone is not.
        if (!IsCallOrJump(current.decoded, current.code)) return 0;
        session.Print("(%s)", current.decoded.text);
    }
}

}  // namespace stepwise
