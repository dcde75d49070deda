// The name of the function a call reaches, for the step record: the operand is evaluated with
// the current registers and followed through pointers, thunks and jumps to an exported function.
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "naming/naming.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t FollowedCodeSize = 24;
constexpr uint32_t DecodedCodeSize = 20;

// The address the operand of the (rewritten) text reaches: the pointer stored at a bracketed
// address, or the number itself. 0 when there is none.
uint32_t TargetOfOperand(Session& session, std::string_view operand) {
    if (operand.size() >= 2 && operand.front() == '[' && operand.back() == ']') {
        const uint32_t slot = ParseHex(session, operand.substr(1, operand.size() - 2), false);
        if (slot == 0) return 0;
        uint32_t pointer = 0;
        if (!ReadMemory(session, slot, &pointer, sizeof pointer)) {
            session.Print("ReadProcessMemory error");
            return 0;
        }
        return pointer;
    }
    return ParseHex(session, operand, false);
}

void CopyName(const char* from, char (&name)[StepTextSize]) {
    const std::size_t length = strnlen(from, StepTextSize - 1);
    std::memcpy(name, from, length);
    name[length] = '\0';
}

uint32_t Resolve(Session& session, std::string text, char (&name)[StepTextSize],
                 TargetWalk& walk) {
    if (!RewriteRegisterOperand(session, text)) return 0;
    const uint32_t target = TargetOfOperand(session, LastOperand(text));
    if (target == 0 || !walk.Visit(target)) return 0;

    const ModuleRecord* module = FindModule(session, target);
    if (module == nullptr) return 0;
    char function[FunctionNameSize] = {};
    if (FindFunction(session, target, module->base, function) == 1) {
        CopyName(function, name);
        return 1;
    }

    uint8_t code[FollowedCodeSize] = {};
    if (!ReadMemory(session, target, code, sizeof code)) {
        session.Print("ReadProcessMemory error!\r\n");
        return 0;
    }
    code[0] = ShownCodeByte(session, target, code[0]);
    disasm::DisasmResult decoded{};
    disasm::Disassemble(code, DecodedCodeSize, 0, &decoded, disasm::NamedText, target);
    if (!IsCallOrJump(decoded.text)) return 0;
    return Resolve(session, decoded.text, name, walk);
}

}  // namespace

uint32_t ResolveCallTarget(Session& session, std::string text, char (&name)[StepTextSize]) {
    TargetWalk walk;
    return Resolve(session, std::move(text), name, walk);
}

}  // namespace stepwise
