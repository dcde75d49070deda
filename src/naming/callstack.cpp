// The call stack: the return address of the function being run (GU), and the chain of frames.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "expressions/expressions.h"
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

// Where the return address of the function being run lies, and whether it is that of the
// frame EBP points at.
bool FindReturnSlot(Session& session, uint32_t& slot, bool& framed) {
    const ThreadContext& c = session.context;
    std::string text;
    if (!InstructionText(session, c.Eip, text)) return false;
    slot = c.Esp;
    framed = false;
    if (text == "MOV EBP,ESP") {
        slot = c.Esp + 4;
    } else if (text != "PUSH EBP" && text.rfind("RET", 0) != 0 && c.Ebp >= c.Esp &&
               c.Ebp - c.Esp < MaxFrameDistance) {
        slot = c.Ebp + 4;
        framed = true;
    }
    return true;
}

void PrintFrame(Session& session, const char* slot, uint32_t address) {
    const std::string name = AddressName(session, address);
    session.Print("%-8s %08X %s\r\n", slot, address, name.c_str());
}

constexpr uint32_t DefaultFrameCount = 0x20;
constexpr const char* StackLine = "------------------------------------------------------------\r\n";

}  // namespace

bool FrameReturnAddress(Session& session, uint32_t& returnAddress) {
    uint32_t slot = 0;
    bool framed = false;
    return FindReturnSlot(session, slot, framed) && ReadDword(session, slot, returnAddress) &&
           returnAddress != 0;
}

// K [n]: the current place, then each return address up the EBP chain, with the slot of the
// stack it was read from. The chain goes on while each saved EBP lies above the one before it
// (within 1 MB); it ends quietly at a saved EBP of 0 and with a line of its own where it breaks.
uint32_t ShowCallStack(Session& session, CommandRecord* record) {
    const std::string_view countWord = SlotText(record->slot[1]);
    uint32_t count = DefaultFrameCount;
    if (!countWord.empty() && !ReadCount(session, countWord, count, "Need valid count!\r\n")) {
        return 0;
    }
    session.Print("%s", StackLine);
    session.Print("Slot     Address  Name\r\n");
    PrintFrame(session, "EIP", session.context.Eip);
    uint32_t slot = 0;
    bool framed = false;
    uint32_t frame = session.context.Ebp;
    if (!FindReturnSlot(session, slot, framed)) {
        session.Print("ReadProcessMemory error!\r\n");
        session.Print("%s", StackLine);
        return 0;
    }
    for (uint32_t shown = 0; shown < count; ++shown) {
        uint32_t returnAddress = 0;
        if (!ReadDword(session, slot, returnAddress)) {
            session.Print("The chain of frames breaks at %08X: it cannot be read.\r\n", slot);
            break;
        }
        if (returnAddress == 0) break;
        char where[16];
        std::snprintf(where, sizeof where, "%08X", slot);
        PrintFrame(session, where, returnAddress);
        // The next frame: the caller's, whose EBP the frame just left saved.
        uint32_t next = frame;
        if (framed && !ReadDword(session, frame, next)) {
            session.Print("The chain of frames breaks at %08X: it cannot be read.\r\n", frame);
            break;
        }
        if (next == 0) break;
        if ((framed && next <= frame) || next < slot || next - slot > MaxFrameDistance) {
            session.Print("The chain of frames breaks at %08X: EBP=%08X is not a frame above it.\r\n",
                          slot, next);
            break;
        }
        frame = next;
        slot = frame + 4;
        framed = true;
    }
    session.Print("%s", StackLine);
    return 0;
}

}  // namespace stepwise
