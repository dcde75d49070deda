// The call annotation: what the last operand of a listed call, jump or absolute memory operand
// reaches in the debuggee, appended to the listing line as "(...)" pieces: each call or jump met
// on the way (an import thunk), then the exported name when the chain ends at one.
#include <string>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "naming/naming.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t CodeWindow = 20;

// The 32-bit pointer stored at an address (an import slot), read under a temporary read-write
// protection of its page.
bool ReadSlot(Session& session, uint32_t address, uint32_t& value) {
    ReadWriteBracket bracket(session, address);
    return ReadMemory(session, address, &value, sizeof value);
}

// The address an operand reaches: the pointer stored at a bracketed absolute address, or the
// operand itself as a number. 0 when it is neither (a register, a register expression) or the
// slot cannot be read, which is reported.
uint32_t OperandTarget(Session& session, std::string_view operand) {
    const bool memory = operand.size() >= 2 && operand.front() == '[' && operand.back() == ']';
    if (!memory) return ParseHex(session, operand, false);

    const uint32_t slot = ParseHex(session, operand.substr(1, operand.size() - 2), false);
    if (slot == 0) return 0;
    uint32_t target = 0;
    if (!ReadSlot(session, slot, target)) {
        session.Print("ReadProcessMemory error");
        return 0;
    }
    return target;
}

}  // namespace

uint32_t AnnotateCallTarget(Session& session, std::string_view text) {
    TargetWalk walk;
    std::string current(text);
    for (;;) {
        const uint32_t target = OperandTarget(session, LastOperand(current));
        if (target == 0 || !walk.Visit(target)) return 0;

        const ModuleRecord* module = FindModule(session, target);
        if (module == nullptr) return 0;
        char name[FunctionNameSize] = {};
        if (FindFunction(session, target, module->base, name) == 1) {
            session.Print("(%s)", name);
            return 1;
        }

        uint8_t code[CodeWindow] = {};
        if (!GuardedRead(session, target, code, sizeof code)) {
            session.Print("ReadProcessMemory error!\r\n");
            return 0;
        }
        // An INT3 of the debugger's own at the target is decoded as the code it replaced.
        code[0] = ShownCodeByte(session, target, code[0]);
        disasm::DisasmResult decoded{};
        disasm::Disassemble(code, sizeof code, 0, &decoded, disasm::NamedText, target);
        // Only calls and jumps are followed here; a memory operand alone is not.
        if (!IsCallOrJump(decoded.text)) return 0;
        session.Print("(%s)", decoded.text);
        current = decoded.text;
    }
}

}  // namespace stepwise
