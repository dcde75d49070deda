// The pieces shared by the walks from a call or jump to what it reaches: the operand followed
// and the address it reaches, the instruction found there, the test for a call or jump, and the
// bound on the chain. All of it from the decoded operands and the registers.
#include <algorithm>
#include <iterator>

#include "breakpoints/breakpoints.h"
#include "naming/naming.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t DecodedCodeSize = 20;
constexpr uint32_t PlainCodeSize = TargetCodeSize;
// LOOPNE, LOOPE and LOOP: conditional jumps by their class, not followed.
constexpr uint8_t LoopOpcodeFirst = 0xE0;
constexpr uint8_t LoopOpcodeLast = 0xE2;
constexpr uint8_t LockPrefix = 0xF0;
constexpr uint8_t RepnePrefix = 0xF2;
constexpr uint8_t RepPrefix = 0xF3;
constexpr uint32_t MaxCommandLength = 15;
constexpr uint8_t SegmentSS = 2;
constexpr uint8_t SegmentDS = 3;
constexpr uint8_t RegisterSP = 4;
constexpr uint8_t RegisterBP = 5;

// The 32-bit pointer stored at an address (an import slot).
bool ReadSlot(NamingState& session, uint32_t address, WalkReads reads, uint32_t& value) {
    if (reads == WalkReads::Plain) return ReadMemory(session, address, &value, sizeof value);
    ReadWriteBracket bracket(session, address);
    return bracket.Read(address, &value, sizeof value);
}

// A memory operand whose segment the text writes: one a prefix chose other than the default (SS
// with a base of ESP or EBP, or BP with 16-bit addressing; DS otherwise).
bool WritesSegment(const disasm::Operand& operand) {
    const bool stackBase = operand.base == RegisterSP || operand.base == RegisterBP;
    const uint8_t defaultSegment = stackBase ? SegmentSS : SegmentDS;
    return operand.segmentPrefix != 0 && operand.segment != defaultSegment;
}

}  // namespace

uint32_t OperandTarget(NamingState& session, const disasm::Operand& operand,
                       const uint32_t* registers, WalkReads reads) {
    if (operand.type == disasm::OperandRelative) return operand.value;
    if (operand.type == disasm::OperandRegister) {
        uint32_t value = 0;
        if (registers == nullptr || !disasm::GeneralRegisterValue(operand, registers, &value)) {
            return 0;
        }
        return value;
    }
    if (operand.type != disasm::OperandMemory || WritesSegment(operand)) return 0;
    const bool absolute = operand.base == disasm::NoRegister && operand.index == disasm::NoRegister;
    if (registers == nullptr && !absolute) return 0;
    static constexpr uint32_t NoRegisters[8] = {};
    uint32_t slot = 0;
    if (!disasm::EffectiveAddress(operand, registers != nullptr ? registers : NoRegisters, &slot) ||
        slot == 0) {
        return 0;
    }
    uint32_t target = 0;
    if (!ReadSlot(session, slot, reads, target)) {
        session.Print("ReadProcessMemory error");
        return 0;
    }
    return target;
}

bool DecodeTarget(NamingState& session, uint32_t target, WalkReads reads, DecodedTarget& found) {
    found = DecodedTarget{};
    uint8_t* const code = found.code;
    const bool read = reads == WalkReads::Plain
                          ? ReadMemory(session, target, code, PlainCodeSize)
                          : GuardedRead(session, target, code, DecodedCodeSize);
    if (!read) {
        session.Print("ReadProcessMemory error!\r\n");
        return false;
    }
    // An INT3 of the debugger's own at the target is decoded as the code it replaced.
    code[0] = ShownCodeByte(session, target, code[0]);
    disasm::Disassemble(code, DecodedCodeSize, 0, &found.decoded, disasm::NamedText, target);
    return true;
}

bool TargetWalk::Visit(uint32_t target) {
    uint32_t* const end = visited_ + count_;
    if (count_ == MaxFollowedInstructions || std::find(visited_, end, target) != end) return false;
    visited_[count_++] = target;
    return true;
}

void GeneralRegisters(const ThreadContext& context, uint32_t (&registers)[8]) {
    const uint32_t values[8] = {context.Eax, context.Ecx, context.Edx, context.Ebx,
                                context.Esp, context.Ebp, context.Esi, context.Edi};
    std::copy(std::begin(values), std::end(values), registers);
}

const disasm::Operand* LastOperand(const disasm::DisasmResult& decoded) {
    if (decoded.operandCount == 0 || decoded.operandCount > disasm::MaxOperands) return nullptr;
    return &decoded.operands[decoded.operandCount - 1];
}

bool WritesPrefixWord(const disasm::DisasmResult& decoded, const uint8_t* code) {
    for (uint32_t i = 0; i < decoded.prefixCount && i < MaxCommandLength; ++i) {
        if (code[i] == LockPrefix || code[i] == RepnePrefix || code[i] == RepPrefix) return true;
    }
    return false;
}

bool IsCall(const disasm::DisasmResult& decoded, const uint8_t* code) {
    const disasm::Operand* operand = LastOperand(decoded);
    return (decoded.commandKind & disasm::ClassMask) == disasm::ClassCall && operand != nullptr &&
           operand->type != disasm::OperandImmediate && !WritesPrefixWord(decoded, code);
}

bool IsCallOrJump(const disasm::DisasmResult& decoded, const uint8_t* code) {
    const uint32_t commandClass = decoded.commandKind & disasm::ClassMask;
    if (commandClass == disasm::ClassCall) return IsCall(decoded, code);
    if (WritesPrefixWord(decoded, code)) return false;
    if (commandClass == disasm::ClassCondJump) {
        const uint8_t opcode = code[decoded.prefixCount];
        return opcode < LoopOpcodeFirst || opcode > LoopOpcodeLast;
    }
    return commandClass == disasm::ClassJump;
}

}  // namespace stepwise
