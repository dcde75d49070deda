// The name of the function a call reaches, for the step record: the operand is evaluated with
// the current registers and followed through pointers, thunks and jumps to an exported function.
#include <cstdio>

#include "naming/naming.h"
#include "steprecord/steprecord.h"

namespace stepwise {

namespace {

uint32_t Resolve(StepRecordState& session, const disasm::DisasmResult& decoded,
                 char (&name)[StepTextSize], TargetWalk& walk) {
    const disasm::Operand* operand = LastOperand(decoded);
    if (operand == nullptr) return 0;
    uint32_t registers[8] = {};
    GeneralRegisters(session.context, registers);
    const uint32_t target = OperandTarget(session, *operand, registers, WalkReads::Plain);
    if (target == 0 || !walk.Visit(target)) return 0;

    const ModuleRecord* module = FindModule(session, target);
    if (module == nullptr) return 0;
    char function[FunctionNameSize] = {};
    if (FindFunction(session, target, *module, function) == 1) {
        // A name longer than the field is cut to 99 characters.
        std::snprintf(name, sizeof name, "%.*s", StepTextSize - 1, function);
        return 1;
    }
    DecodedTarget next;
    if (!DecodeTarget(session, target, WalkReads::Plain, next)) return 0;
    if (!IsCallOrJump(next.decoded, next.code)) return 0;
    return Resolve(session, next.decoded, name, walk);
}

}  // namespace

uint32_t ResolveCallTarget(StepRecordState& session, const disasm::DisasmResult& decoded,
                           char (&name)[StepTextSize]) {
    TargetWalk walk;
    return Resolve(session, decoded, name, walk);
}

}  // namespace stepwise
