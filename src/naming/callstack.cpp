// Where the return address of the function being run lies, read from its code and its EBP frame,
// and the call before a return address: the rules of the first step of a stack walk without
// call-frame information.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "naming/naming.h"
#include "naming/pe.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t CodeWindow = 20;


bool ReadDword(NamingState& session, uint32_t address, uint32_t& value) {
    return GuardedRead(session, address, &value, sizeof value);
}

// The instruction at an address, as the listing decodes it.
bool DecodeInstruction(NamingState& session, uint32_t address, uint8_t (&code)[CodeWindow],
                       disasm::DisasmResult& decoded) {
    if (!GuardedRead(session, address, code, sizeof code)) return false;
    code[0] = ShownCodeByte(session, address, code[0]);
    disasm::Disassemble(code, sizeof code, 0, &decoded, disasm::NamedText, address);
    return true;
}

constexpr uint8_t RegisterESP = 4;
constexpr uint8_t RegisterEBP = 5;
constexpr uint8_t MovStoreOpcode = 0x89;
constexpr uint8_t MovLoadOpcode = 0x8B;

bool IsGeneralRegister(const disasm::Operand& operand, uint8_t reg, uint16_t size) {
    return operand.type == disasm::OperandRegister &&
           operand.regClass == disasm::RegisterGeneral && operand.reg == reg &&
           operand.size == size;
}

// PUSH EBP (55, or FF /6 with the register), without a prefix the text writes.
bool IsPushEbp(const disasm::DisasmResult& decoded, const uint8_t* code) {
    return (decoded.commandKind & disasm::ClassMask) == disasm::ClassPush &&
           decoded.operandCount == 1 && IsGeneralRegister(decoded.operands[0], RegisterEBP, 4) &&
           !WritesPrefixWord(decoded, code);
}

// MOV EBP,ESP (89 E5 or 8B EC), without a prefix the text writes.
bool IsMovEbpEsp(const disasm::DisasmResult& decoded, const uint8_t* code) {
    const uint8_t opcode = code[decoded.prefixCount];
    return (opcode == MovStoreOpcode || opcode == MovLoadOpcode) &&
           (decoded.commandKind & disasm::ClassMask) == disasm::ClassPlain &&
           decoded.operandCount == 2 && IsGeneralRegister(decoded.operands[0], RegisterEBP, 4) &&
           IsGeneralRegister(decoded.operands[1], RegisterESP, 4) &&
           !WritesPrefixWord(decoded, code);
}

// --- What the code from a function's start up to EIP did to the stack ---

// A function is traced from its start to EIP over at most this many bytes; the stack it has taken
// is at most this deep.
constexpr uint32_t MaxTracedCode = 0x1000;
constexpr uint32_t MaxStackDepth = 0x1000;

// The instructions whose change of ESP is known, by their first bytes (mask and value of up to
// three bytes, the first byte lowest): a fixed change, or the immediate (byte or dword) after
// the bytes matched, added or taken away.
enum class Change { Fixed, AddByte, SubByte, AddDword, SubDword, Unknown };
struct StackRule {
    uint32_t mask;
    uint32_t code;
    Change change;
    int32_t bytes;  // the fixed change of the depth (pushes deepen it)
};

constexpr StackRule StackRules[] = {
    {0x0000FF, 0x00005C, Change::Unknown, 0},      // POP ESP
    {0x0000F8, 0x000050, Change::Fixed, 4},        // PUSH r32
    {0x0000F8, 0x000058, Change::Fixed, -4},       // POP r32
    {0x0000FF, 0x00006A, Change::Fixed, 4},        // PUSH imm8
    {0x0000FF, 0x000068, Change::Fixed, 4},        // PUSH imm32
    {0x0038FF, 0x0030FF, Change::Fixed, 4},        // PUSH r/m32
    {0x0038FF, 0x00008F, Change::Fixed, -4},       // POP r/m32
    {0x0000FF, 0x00009C, Change::Fixed, 4},        // PUSHFD
    {0x0000FF, 0x00009D, Change::Fixed, -4},       // POPFD
    {0x0000FF, 0x000060, Change::Fixed, 32},       // PUSHAD
    {0x0000FF, 0x000061, Change::Fixed, -32},      // POPAD
    {0x00FFFF, 0x00EC83, Change::SubByte, 0},      // SUB ESP,imm8
    {0x00FFFF, 0x00C483, Change::AddByte, 0},      // ADD ESP,imm8
    {0x00FFFF, 0x00EC81, Change::SubDword, 0},     // SUB ESP,imm32
    {0x00FFFF, 0x00C481, Change::AddDword, 0},     // ADD ESP,imm32
    {0xFFFFFF, 0x24648D, Change::AddByte, 0},      // LEA ESP,[ESP+disp8]
    {0xFFFFFF, 0x24A48D, Change::AddDword, 0},     // LEA ESP,[ESP+disp32]
    {0x00F8FF, 0x00E089, Change::Fixed, 0},        // MOV r32,ESP (89 /r), MOV EBP,ESP among them
    {0x00C7FF, 0x00C48B, Change::Fixed, 0},        // MOV r32,ESP (8B /r)
    {0x0000FF, 0x0000C8, Change::Unknown, 0},      // ENTER
    {0x0000FF, 0x0000C9, Change::Unknown, 0},      // LEAVE
};
constexpr uint8_t PushEbpOpcode = 0x55;

// The classes of instructions that go on to the next one and leave ESP alone unless they name
// it: the others (pushes and pops outside the rules, calls, jumps, returns, traps) end the trace.
constexpr uint32_t StraightClasses[] = {
    disasm::ClassPlain, disasm::ClassMmx, disasm::ClassFpu, disasm::ClassCondJump,
    disasm::ClassRepString, disasm::ClassSimd, disasm::ClassNow3D,
};

// Whether an instruction has ESP (or SP) as a register operand of its own, outside a memory
// operand: the instruction may change it.
bool NamesStackPointer(const disasm::DisasmResult& decoded) {
    for (uint32_t i = 0; i < decoded.operandCount && i < disasm::MaxOperands; ++i) {
        if (IsGeneralRegister(decoded.operands[i], RegisterESP, 4) ||
            IsGeneralRegister(decoded.operands[i], RegisterESP, 2)) {
            return true;
        }
    }
    return false;
}

int32_t Immediate(const uint8_t* bytes, Change change) {
    if (change == Change::AddByte || change == Change::SubByte) {
        return static_cast<int8_t>(bytes[0]);
    }
    int32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The change of depth of the instruction at code (its length known); false when it is unknown.
bool DepthChange(const uint8_t* code, uint32_t length, const disasm::DisasmResult& decoded,
                 int64_t& change) {
    const uint32_t word = code[0] | code[1] << 8 | code[2] << 16;
    for (const StackRule& rule : StackRules) {
        if ((word & rule.mask) != rule.code) continue;
        const uint32_t matched = rule.mask > 0xFFFF ? 3 : rule.mask > 0xFF ? 2 : 1;
        switch (rule.change) {
            case Change::Unknown: return false;
            case Change::Fixed: change = rule.bytes; return true;
            case Change::AddByte:
            case Change::AddDword: change = -int64_t{Immediate(code + matched, rule.change)}; break;
            case Change::SubByte:
            case Change::SubDword: change = Immediate(code + matched, rule.change); break;
        }
        const uint32_t immediate =
            rule.change == Change::AddByte || rule.change == Change::SubByte ? 1 : 4;
        return length == matched + immediate;
    }
    const uint32_t kind = decoded.commandKind & disasm::ClassMask;
    const bool straight = std::find(std::begin(StraightClasses), std::end(StraightClasses),
                                    kind) != std::end(StraightClasses);
    change = 0;
    return straight && !NamesStackPointer(decoded);
}

// How deep the code from start up to EIP has taken the stack, instruction after instruction
// as it lies: known only when every instruction on the way is one whose change of ESP is known
// and none leaves the straight line (a call, a jump, a return), and the way ends at EIP exactly.
// The first PUSH EBP on the way tells where the caller's EBP was saved, until a pop gives it back.
struct Trace {
    uint32_t depth = 0;
    bool savedEbp = false;
    uint32_t savedEbpDepth = 0;
};

bool TraceToEip(NamingState& session, uint32_t start, uint32_t eip, Trace& trace) {
    if (start > eip || eip - start > MaxTracedCode) return false;
    std::vector<uint8_t> code(eip - start + CodeWindow);
    if (!GuardedRead(session, start, code.data(), static_cast<uint32_t>(code.size()))) return false;
    for (uint32_t i = 0; i < code.size(); ++i) code[i] = ShownCodeByte(session, start + i, code[i]);
    int64_t depth = 0;
    trace = Trace{};
    uint32_t at = 0;
    while (start + at < eip) {
        disasm::DisasmResult decoded{};
        const uint32_t length = disasm::Disassemble(code.data() + at, CodeWindow, 0, &decoded,
                                                    disasm::FullText, start + at);
        int64_t change = 0;
        if (length == 0 || decoded.errorCode != 0 ||
            !DepthChange(code.data() + at, length, decoded, change)) {
            return false;
        }
        depth += change;
        if (depth < 0 || depth > MaxStackDepth) return false;
        // A pop past the slot of the saved EBP has given it back (POP EBP).
        if (trace.savedEbp && depth < trace.savedEbpDepth) trace.savedEbp = false;
        if (code[at] == PushEbpOpcode && !trace.savedEbp) {
            trace.savedEbp = true;
            trace.savedEbpDepth = static_cast<uint32_t>(depth);
        }
        at += length;
    }
    trace.depth = static_cast<uint32_t>(depth);
    return start + at == eip;
}

// --- Return addresses and the calls before them ---

constexpr uint32_t LongestCall = 8;  // a CALL through memory with a prefix, a SIB and disp32

}  // namespace

bool InsideAModule(const NamingState& session, uint32_t address) {
    for (const ModuleRecord& module : session.moduleList) {
        if (address > module.base && address - module.base < module.size) return true;
    }
    return false;
}

// The near call that ends right before a return address; false when none does. Its target,
// where the bytes give it (a direct call, or a call through an absolute pointer), else 0.
bool CallBefore(NamingState& session, uint32_t returnAddress, uint32_t& target) {
    if (returnAddress < LongestCall || !InsideAModule(session, returnAddress)) return false;
    uint8_t code[LongestCall] = {};
    const uint32_t from = returnAddress - LongestCall;
    if (!GuardedRead(session, from, code, sizeof code)) return false;
    for (uint32_t i = 0; i < LongestCall; ++i) code[i] = ShownCodeByte(session, from + i, code[i]);
    for (uint32_t length = 2; length <= LongestCall; ++length) {
        const uint8_t* call = code + LongestCall - length;
        disasm::DisasmResult decoded{};
        const uint32_t address = returnAddress - length;
        if (disasm::Disassemble(call, length, 0, &decoded, disasm::DataOnly, address) != length ||
            decoded.errorCode != 0 || decoded.commandKind != disasm::ClassCall) {
            continue;
        }
        target = 0;
        uint32_t value = 0;
        if (length >= 5) std::memcpy(&value, call + length - 4, sizeof value);
        if (length == 5 && call[0] == 0xE8) target = returnAddress + value;
        if (length == 6 && call[0] == 0xFF && call[1] == 0x15) ReadDword(session, value, target);
        return true;
    }
    return false;
}

// A target reached through jumps (the thunk of an import, an incremental-link stub): the next
// address of the chain, or 0 where the code there is no direct jump or jump through a pointer.
uint32_t JumpedTo(NamingState& session, uint32_t address) {
    uint8_t code[6] = {};
    if (!GuardedRead(session, address, code, sizeof code)) return 0;
    code[0] = ShownCodeByte(session, address, code[0]);
    uint32_t value = 0;
    std::memcpy(&value, code + 1, sizeof value);
    if (code[0] == 0xE9) return address + 5 + value;
    if (code[0] == 0xEB) return address + 2 + static_cast<uint32_t>(static_cast<int8_t>(code[1]));
    uint32_t target = 0;
    std::memcpy(&value, code + 2, sizeof value);
    if (code[0] == 0xFF && code[1] == 0x25 && ReadDword(session, value, target)) return target;
    return 0;
}

namespace {

// --- The function being run, where its start is known ---

// The entry point of the module at base from its PE header; 0 when it cannot be read.
uint32_t EntryPoint(NamingState& session, const ModuleRecord& module) {
    uint32_t header = 0;
    uint32_t entry = 0;
    if (module.size < EntryPointFieldOffset + 4 ||
        !ReadDword(session, module.base + PeHeaderOffsetField, header) ||
        header > module.size - EntryPointFieldOffset - 4 ||
        !ReadDword(session, module.base + header + EntryPointFieldOffset, entry) || entry == 0 ||
        entry >= module.size) {
        return 0;
    }
    return module.base + entry;
}

// The nearest start below EIP that the module itself names: an export, or its entry point.
uint32_t NamedStartBelow(NamingState& session, uint32_t eip) {
    const ModuleRecord* module = FindModule(session, eip);
    if (module == nullptr) return 0;
    uint32_t start = 0;
    uint32_t exported = 0;
    if (FindNearestExport(session, module->base, eip, exported)) start = exported;
    const uint32_t entry = EntryPoint(session, *module);
    if (entry != 0 && entry <= eip && entry > start) start = entry;
    return start;
}

ReturnSlot SlotOfTrace(const ThreadContext& c, const Trace& trace) {
    ReturnSlot found;
    found.slot = c.Esp + trace.depth;
    found.framed = trace.savedEbp;
    found.frame = trace.savedEbp ? c.Esp + trace.depth - trace.savedEbpDepth : c.Ebp;
    return found;
}

// The return address of a function whose start is known and whose code up to EIP tells how
// deep it has taken the stack. The start is a name of the module's own (an export, the entry
// point), with a call right before the address found; or the target of the call right before
// an address on the stack, at just the depth its code has reached at EIP.
bool FindSlotFromCode(NamingState& session, ReturnSlot& found) {
    const ThreadContext& c = session.context;
    Trace trace;
    uint32_t target = 0;
    uint32_t returnAddress = 0;
    const uint32_t named = NamedStartBelow(session, c.Eip);
    if (named != 0 && TraceToEip(session, named, c.Eip, trace) &&
        ReadDword(session, c.Esp + trace.depth, returnAddress) &&
        CallBefore(session, returnAddress, target)) {
        found = SlotOfTrace(c, trace);
        return true;
    }
    for (uint32_t depth = 0; depth <= MaxStackDepth; depth += 4) {
        if (!ReadDword(session, c.Esp + depth, returnAddress)) return false;
        if (!CallBefore(session, returnAddress, target)) continue;
        TargetWalk walk;
        for (uint32_t start = target; start != 0 && walk.Visit(start);
             start = JumpedTo(session, start)) {
            if (TraceToEip(session, start, c.Eip, trace) && trace.depth == depth) {
                found = SlotOfTrace(c, trace);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Where the return address of the function being run lies. Where the code from the function's
// start tells it, from there; else by the instruction at EIP and the EBP frame.
bool FindReturnSlot(NamingState& session, ReturnSlot& found) {
    const ThreadContext& c = session.context;
    uint8_t code[CodeWindow] = {};
    disasm::DisasmResult decoded{};
    if (!DecodeInstruction(session, c.Eip, code, decoded)) return false;
    if (FindSlotFromCode(session, found)) return true;
    found = ReturnSlot{};
    found.slot = c.Esp;
    found.frame = c.Ebp;
    // A return, as its text starts with RET: without a prefix word.
    const bool isReturn = (decoded.commandKind & disasm::ClassMask) == disasm::ClassReturn &&
                          !WritesPrefixWord(decoded, code);
    if (IsMovEbpEsp(decoded, code)) {
        found.slot = c.Esp + 4;
    } else if (!IsPushEbp(decoded, code) && !isReturn && c.Ebp >= c.Esp &&
               c.Ebp - c.Esp < MaxFrameDistance) {
        found.slot = c.Ebp + 4;
        found.framed = true;
    }
    return true;
}

}  // namespace stepwise
