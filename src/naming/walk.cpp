// The pieces shared by the walks from a call or jump to what it reaches: the operand followed
// and the address it reaches, the instruction found there, the test for a
// call or jump, and the bound on the chain.
#include <algorithm>
#include <strings.h>

#include "breakpoints/breakpoints.h"
#include "naming/naming.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t DecodedCodeSize = 20;
constexpr uint32_t PlainCodeSize = 24;

// The 32-bit pointer stored at an address (an import slot).
bool ReadSlot(Session& session, uint32_t address, WalkReads reads, uint32_t& value) {
    if (reads == WalkReads::Plain) return ReadMemory(session, address, &value, sizeof value);
    ReadWriteBracket bracket(session, address);
    return ReadMemory(session, address, &value, sizeof value);
}

}  // namespace

uint32_t OperandTarget(Session& session, std::string_view operand, WalkReads reads) {
    const bool memory = operand.size() >= 2 && operand.front() == '[' && operand.back() == ']';
    if (!memory) return ParseHex(session, operand, false);

    const uint32_t slot = ParseHex(session, operand.substr(1, operand.size() - 2), false);
    if (slot == 0) return 0;
    uint32_t target = 0;
    if (!ReadSlot(session, slot, reads, target)) {
        session.Print("ReadProcessMemory error");
        return 0;
    }
    return target;
}

bool DecodeTarget(Session& session, uint32_t target, WalkReads reads,
                  disasm::DisasmResult& decoded) {
    uint8_t code[PlainCodeSize] = {};
    const bool read = reads == WalkReads::Plain
                          ? ReadMemory(session, target, code, PlainCodeSize)
                          : GuardedRead(session, target, code, DecodedCodeSize);
    if (!read) {
        session.Print("ReadProcessMemory error!\r\n");
        return false;
    }
    // An INT3 of the debugger's own at the target is decoded as the code it replaced.
    code[0] = ShownCodeByte(session, target, code[0]);
    disasm::Disassemble(code, DecodedCodeSize, 0, &decoded, disasm::NamedText, target);
    return true;
}

bool TargetWalk::Visit(uint32_t target) {
    uint32_t* const end = visited_ + count_;
    if (count_ == MaxFollowedInstructions || std::find(visited_, end, target) != end) return false;
    visited_[count_++] = target;
    return true;
}

std::string_view LastOperand(std::string_view text) {
    const std::size_t separator = text.find_last_of(" ,");
    return separator == std::string_view::npos ? text : text.substr(separator + 1);
}

bool IsCallOrJump(std::string_view text) {
    if (text.size() >= 4 && strncasecmp(text.data(), "CALL", 4) == 0) return true;
    return !text.empty() && (text[0] == 'J' || text[0] == 'j');
}

}  // namespace stepwise
