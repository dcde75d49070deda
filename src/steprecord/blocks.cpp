// The block record: from an address the code is decoded forward to the end of its basic block;
// the blocks it can reach directly get a stop of their own on their first instruction (the
// frontier), the indirect transfers a stop on themselves, so that the program runs at its own
// speed between the stops and every instruction it runs is still met once.
#include <algorithm>
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "naming/naming.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

namespace {


// The code of a block, read page by page up to the first page that cannot be read, with the
// bytes under the debugger's own INT3s shown as they were.
struct CodeWindow {
    uint32_t start = 0;
    uint32_t size = 0;
    uint8_t bytes[MaxBlockBytes + StepCodeSize] = {};
};

void ReadWindow(StepRecordState& session, uint32_t start, CodeWindow& window) {
    window.start = start;
    window.size = 0;
    while (window.size < MaxBlockBytes + StepCodeSize) {
        const uint32_t at = start + window.size;
        const uint32_t pageRoom = PageSize - (at & (PageSize - 1));
        const uint32_t piece = std::min(pageRoom, MaxBlockBytes + StepCodeSize - window.size);
        if (!ReadHeldCode(session, at, window.bytes + window.size, piece)) break;
        window.size += piece;
    }
    for (uint32_t i = 0; i < window.size; ++i) {
        window.bytes[i] = ShownCodeByte(session, start + i, window.bytes[i]);
    }
    ShowOriginalCode(session, start, window.bytes, window.size);
}

// How a decoded instruction ends a block, by its command class and its operand: a direct
// transfer has a relative destination.
BlockEnd EndOf(const disasm::DisasmResult& decoded, uint32_t& target) {
    target = 0;
    const uint32_t kind = decoded.commandKind;
    const uint32_t commandClass = kind & disasm::ClassMask;
    if (commandClass == disasm::ClassBad) return BlockEnd::Trap;
    if ((kind & disasm::Rare) != 0 &&
        (commandClass == disasm::ClassJump || commandClass == disasm::ClassCall ||
         commandClass == disasm::ClassReturn)) {
        return BlockEnd::Trap;  // far transfers and software interrupts
    }
    const bool transfer = commandClass == disasm::ClassJump ||
                          commandClass == disasm::ClassCondJump ||
                          commandClass == disasm::ClassCall;
    if (commandClass == disasm::ClassReturn) return BlockEnd::Return;
    if (commandClass == disasm::ClassInterruptReturn || commandClass == disasm::ClassHalt) {
        return BlockEnd::Trap;
    }
    if (!transfer) return BlockEnd::None;

    const disasm::Operand* operand = LastOperand(decoded);
    const bool direct = operand != nullptr && operand->type == disasm::OperandRelative;
    if (direct) target = operand->value;
    if (commandClass == disasm::ClassCall) return direct ? BlockEnd::Call : BlockEnd::IndirectCall;
    if (commandClass == disasm::ClassCondJump) return BlockEnd::Branch;  // always direct
    return direct ? BlockEnd::Jump : BlockEnd::IndirectJump;
}

}  // namespace

bool DecodeBlock(StepRecordState& session, uint32_t address, CodeBlock& block) {
    CodeWindow window;
    ReadWindow(session, address, window);
    block = CodeBlock{};
    block.start = address;
    uint32_t offset = 0;
    while (block.instructions.size() < MaxBlockInstructions) {
        // An instruction is taken only with all the bytes the single-stepping record reads at
        // it; the rest of the block is met at its own stop.
        if (offset + StepCodeSize > window.size) break;
        BlockInstruction instruction{};
        instruction.address = address + offset;
        std::memcpy(instruction.code, window.bytes + offset, StepCodeSize);
        disasm::DisasmResult decoded{};
        const uint32_t length = disasm::Disassemble(instruction.code, StepCodeSize, 0, &decoded,
                                                    disasm::NamedText, instruction.address);
        instruction.length = static_cast<uint8_t>(std::clamp<uint32_t>(length, 1, StepCodeSize));
        block.instructions.push_back(instruction);
        offset += instruction.length;
        block.end = EndOf(decoded, block.target);
        if (block.end != BlockEnd::None) break;
    }
    block.next = address + offset;
    if (block.end == BlockEnd::None) block.end = BlockEnd::Cut;
    return !block.instructions.empty();
}

int BlockSuccessors(const CodeBlock& block, bool callTracedInto, uint32_t (&successors)[2]) {
    switch (block.end) {
        case BlockEnd::Jump:
            successors[0] = block.target;
            return 1;
        case BlockEnd::Branch:
            successors[0] = block.target;
            successors[1] = block.next;
            return 2;
        case BlockEnd::Call:
            if (!callTracedInto) {
                successors[0] = block.next;
                return 1;
            }
            successors[0] = block.target;
            successors[1] = block.next;
            return 2;
        case BlockEnd::Cut:
            successors[0] = block.next;
            return 1;
        default:
            return 0;  // the target is seen at a stop on the transfer
    }
}

bool NeedsTransferStop(BlockEnd end) {
    return end == BlockEnd::IndirectJump || end == BlockEnd::IndirectCall ||
           end == BlockEnd::Trap;
}

namespace {

constexpr uint32_t ExecutableProtections =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
// The lengths a call instruction can have: register, [register+byte], direct, [address] and
// [register+dword], [base+index*scale+dword].
constexpr uint32_t CallLengths[] = {2, 3, 5, 6, 7};
constexpr uint32_t StackScanLimit = 0x10000;

// The regions met by a scan, so that each is asked for once.
struct RegionCache {
    struct Known {
        uint32_t base, end;
        bool executable;
    };
    std::vector<Known> known;

    bool IsExecutable(StepRecordState& session, uint32_t address) {
        for (const Known& region : known) {
            if (address >= region.base && address - region.base < region.end - region.base) {
                return region.executable;
            }
        }
        MemoryRegion region{};
        if (session.platform.VirtualQueryEx(session.processHandle, address, region) == 0) {
            return false;
        }
        const bool executable =
            region.State == MEM_COMMIT && (region.Protect & ExecutableProtections) != 0;
        known.push_back({region.BaseAddress, region.BaseAddress + region.RegionSize, executable});
        return executable;
    }
};

// A call instruction ends right before the address.
bool FollowsCall(StepRecordState& session, uint32_t address) {
    constexpr uint32_t Before = 7;
    uint8_t code[Before + StepCodeSize] = {};
    if (!ReadMemory(session, address - Before, code, Before)) return false;
    for (const uint32_t length : CallLengths) {
        disasm::DisasmResult decoded{};
        const uint32_t decodedLength = disasm::Disassemble(code + Before - length, length, 0,
                                                           &decoded, disasm::NamedText,
                                                           address - length);
        if (decodedLength == length &&
            (decoded.commandKind & disasm::ClassMask) == disasm::ClassCall &&
            (decoded.commandKind & disasm::Rare) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ArmOlderReturnAddresses(StepRecordState& session) {
    const uint32_t esp = session.context.Esp;
    MemoryRegion region{};
    if (session.platform.VirtualQueryEx(session.processHandle, esp, region) == 0) return;
    const uint32_t regionEnd = region.BaseAddress + region.RegionSize;
    const uint32_t end = regionEnd - esp > StackScanLimit ? esp + StackScanLimit : regionEnd;
    std::vector<uint32_t> values((end - esp) / 4);
    if (values.empty() || !ReadMemory(session, esp, values.data(), values.size() * 4)) return;
    RegionCache regions;
    for (const uint32_t value : values) {
        if (value < 8 || !regions.IsExecutable(session, value) || !FollowsCall(session, value)) {
            continue;
        }
        ArmFrontier(session, value);
    }
}

uint8_t StepRecordState::ByteUnderRecordStop(uint32_t address, uint8_t byte) const {
    const auto stop = blocks.stops.find(address);
    return stop != blocks.stops.end() ? stop->second.savedByte : byte;
}

bool StepRecordState::HasRecordStopAt(uint32_t address) const {
    return blocks.stops.count(address) != 0;
}

bool IsRecordedAddress(const StepRecordState& session, uint32_t address) {
    return session.stepIndex.count(address) != 0;
}

namespace {

// A block stop's byte goes through the checks of a user's breakpoint, so that no write of the
// record undoes a write of the program: the byte there is read and the decision written, at
// once, with a read-write protection only when that write fails.
bool UpdateStopByte(StepRecordState& session, uint32_t address, BlockStop& stop,
                    Int3ByteWrite (*decide)(uint8_t, uint8_t),
                    bool (*guarded)(BreakpointState&, BreakpointRecord&)) {
    if (IsPageGuarded(session, PageOf(address))) {
        // A memory breakpoint's page is read and written under the breakpoints' own bracket.
        BreakpointRecord record{};
        record.kind = Int3Breakpoint;
        record.address = address;
        record.savedByte = stop.savedByte;
        const bool done = guarded(session, record);
        stop.savedByte = record.savedByte;
        return done;
    }
    uint8_t current = 0;
    if (!ReadHeldCode(session, address, &current, 1)) return false;
    const Int3ByteWrite decision = decide(current, stop.savedByte);
    stop.savedByte = decision.savedByte;
    return !decision.write || WriteProgramCode(session, address, &decision.value, 1);
}

}  // namespace

bool LiftStopByte(StepRecordState& session, uint32_t address, BlockStop& stop) {
    return UpdateStopByte(session, address, stop, DecideInt3Lift, LiftInt3Byte);
}

bool RearmStopByte(StepRecordState& session, uint32_t address, BlockStop& stop) {
    return UpdateStopByte(session, address, stop, DecideInt3Rearm, RearmInt3Byte);
}

bool ArmBlockStop(StepRecordState& session, uint32_t address, BlockStopRole role) {
    // A checked transfer there runs with its stop again.
    UncheckAt(session, address, true);
    BlockStopMap& stops = session.blocks.stops;
    if (const auto stop = stops.find(address); stop != stops.end()) {
        stop->second.roles |= role;
        return true;
    }
    // Under a user's breakpoint the INT3 is there already, with the byte it saved.
    if (const BreakpointRecord* user = FindInt3At(session, address)) {
        stops.emplace(address, BlockStop{role, user->savedByte, false});
        return true;
    }
    uint8_t byte = 0;
    if (!ReadHeldCode(session, address, &byte, 1)) return false;
    if (!WriteProgramCode(session, address, &Int3Opcode, 1)) return false;
    stops.emplace(address, BlockStop{role, byte, false});
    return true;
}

bool InPendingBlock(const StepRecordState& session, uint32_t address) {
    const BlockRecordState& blocks = session.blocks;
    if (!blocks.pendingValid) return false;
    for (const BlockInstruction& instruction : blocks.pending.instructions) {
        if (address - instruction.address < instruction.length) return true;
    }
    return false;
}

bool ArmFrontier(StepRecordState& session, uint32_t address) {
    if (IsRecordedAddress(session, address)) return true;
    // The block being run is recorded once it has run; a stop in it would stop it now.
    if (InPendingBlock(session, address)) return true;
    return ArmBlockStop(session, address, FrontierRole);
}

bool LiftBlockStop(StepRecordState& session, uint32_t address, uint8_t roles) {
    BlockStopMap& stops = session.blocks.stops;
    const auto stop = stops.find(address);
    if (stop == stops.end()) return true;
    stop->second.roles &= static_cast<uint8_t>(~roles);
    if (stop->second.roles != 0) return true;
    BlockStop last = stop->second;
    stops.erase(stop);
    session.retiredInt3Addresses.insert(address);
    // A user's breakpoint set since keeps its INT3; a lifted stop has its byte back already.
    if (last.lifted || FindInt3At(session, address) != nullptr) return true;
    return LiftStopByte(session, address, last);
}

bool LiftFrontierInside(StepRecordState& session, const CodeBlock& block) {
    bool lifted = true;
    BlockStopMap& stops = session.blocks.stops;
    auto stop = stops.lower_bound(block.start);
    while (stop != stops.end() && stop->first < block.next) {
        const uint32_t address = stop->first;
        ++stop;
        lifted = LiftBlockStop(session, address, FrontierRole) && lifted;
    }
    return lifted;
}

uint32_t TransferTarget(StepRecordState& session, const CodeBlock& block) {
    if (block.instructions.empty()) return 0;
    if (block.end != BlockEnd::Return && block.end != BlockEnd::IndirectJump &&
        block.end != BlockEnd::IndirectCall) {
        return 0;
    }
    const BlockInstruction& transfer = block.instructions.back();
    disasm::DisasmResult decoded{};
    disasm::Disassemble(transfer.code, StepCodeSize, 0, &decoded, disasm::NamedText,
                        transfer.address);
    if (block.end == BlockEnd::Return) {
        uint32_t target = 0;
        if (!ReadMemory(session, session.context.Esp, &target, sizeof target)) return 0;
        return target;
    }
    const disasm::Operand* operand = LastOperand(decoded);
    if (operand == nullptr) return 0;
    uint32_t registers[8] = {};
    GeneralRegisters(session.context, registers);
    return OperandTarget(session, *operand, registers, WalkReads::Plain);
}

}  // namespace stepwise
