// The name of the function a call reaches, for the step record: the operand is evaluated with
// the current registers and followed through pointers, thunks and jumps to an exported function.
#include <cstdio>

#include "naming/naming.h"
#include "steprecord/steprecord.h"

namespace stepwise {

namespace {

uint32_t Resolve(Session& session, std::string text, char (&name)[StepTextSize],
                 TargetWalk& walk) {
    if (!RewriteRegisterOperand(session, text)) return 0;
    const uint32_t target = OperandTarget(session, LastOperand(text), WalkReads::Plain);
    if (target == 0 || !walk.Visit(target)) return 0;

    const ModuleRecord* module = FindModule(session, target);
    if (module == nullptr) return 0;
    char function[FunctionNameSize] = {};
    if (FindFunction(session, target, *module, function) == 1) {
        // A name longer than the field is cut to 99 characters.
        std::snprintf(name, sizeof name, "%.*s", StepTextSize - 1, function);
        return 1;
    }
    disasm::DisasmResult decoded{};
    if (!DecodeTarget(session, target, WalkReads::Plain, decoded)) return 0;
    if (!IsCallOrJump(decoded.text)) return 0;
    return Resolve(session, decoded.text, name, walk);
}

}  // namespace

uint32_t ResolveCallTarget(Session& session, std::string text, char (&name)[StepTextSize]) {
    TargetWalk walk;
    return Resolve(session, std::move(text), name, walk);
}

}  // namespace stepwise
