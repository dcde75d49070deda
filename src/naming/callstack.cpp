// The call stack: the return address of the function being run (GU), and the chain of frames.
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "naming/naming.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t CodeWindow = 20;
// A frame pointer farther above ESP than this is not taken for a frame of this stack.
constexpr uint32_t MaxFrameDistance = 0x100000;

bool ReadDword(Session& session, uint32_t address, uint32_t& value) {
    return GuardedRead(session, address, &value, sizeof value);
}

// The text of the instruction at an address, as the listing decodes it.
bool InstructionText(Session& session, uint32_t address, std::string& text) {
    uint8_t code[CodeWindow] = {};
    if (!GuardedRead(session, address, code, sizeof code)) return false;
    code[0] = ShownCodeByte(session, address, code[0]);
    disasm::DisasmResult result{};
    disasm::Disassemble(code, sizeof code, 0, &result, disasm::NamedText, address);
    text = result.text;
    return true;
}

}  // namespace

bool FrameReturnAddress(Session& session, uint32_t& returnAddress) {
    const ThreadContext& c = session.context;
    std::string text;
    if (!InstructionText(session, c.Eip, text)) return false;
    uint32_t slot = c.Esp;
    if (text == "MOV EBP,ESP") {
        slot = c.Esp + 4;
    } else if (text != "PUSH EBP" && text.rfind("RET", 0) != 0 && c.Ebp >= c.Esp &&
               c.Ebp - c.Esp < MaxFrameDistance) {
        slot = c.Ebp + 4;
    }
    return ReadDword(session, slot, returnAddress) && returnAddress != 0;
}

}  // namespace stepwise
