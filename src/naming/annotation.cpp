// The call annotation: what the last operand of a listed call, jump or absolute memory operand
// reaches in the debuggee, appended to the listing line as "(...)" pieces: each call or jump met
// on the way (an import thunk), then the exported name when the chain ends at one.
#include "naming/naming.h"

namespace stepwise {

namespace {

// "(MODULE!name)" for the end of a call's chain in the program's own code, where the listings
// name the program's symbols; a jump's only where a function begins (a jump inside one is not
// named).
uint32_t AnnotateOwnSymbol(NamingState& session, uint32_t target, bool call) {
    if (!session.symbolsInListings) return 0;
    const std::string name = SymbolName(session, target, false);
    if (name.empty() || (!call && name.find('+') != std::string::npos)) return 0;
    session.Print("(%s)", name.c_str());
    return 1;
}

uint32_t CommandClass(const disasm::DisasmResult& decoded) {
    return decoded.commandKind & disasm::ClassMask;
}

}  // namespace

uint32_t AnnotateCallTarget(NamingState& session, const disasm::DisasmResult& decoded) {
    const uint32_t listedClass = CommandClass(decoded);
    const bool call = listedClass == disasm::ClassCall;
    const bool transfers =
        call || listedClass == disasm::ClassJump || listedClass == disasm::ClassCondJump;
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
        // Only calls and jumps are followed here; a memory operand alone is not. A chain of
        // calls and jumps that ends in the program's own code has the symbol's name there when
        // the listings name them.
        if (!IsCallOrJump(current.decoded, current.code)) {
            return transfers ? AnnotateOwnSymbol(session, target, call) : 0;
        }
        session.Print("(%s)", current.decoded.text);
    }
}

}  // namespace stepwise
