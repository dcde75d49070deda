// Checked transfers: a call or jump through memory (a table of functions, a slot, a switch's
// table of addresses) would stop the record at every run, only to learn where it goes, though
// after a few runs it goes to blocks the record has met already. Such a transfer gets a jump to
// a stub of the record's own in its first five bytes. The stub reads the target as the transfer
// does and compares it with the targets met at this transfer whose blocks were recorded (or had
// a stop of the record) when met: on a match it makes the transfer, with the registers, flags
// and stack the transfer leaves; on any other target it restores the thread and traps. The trap
// gives the transfer its INT3 back and sends the thread to it, so that the stop is taken as at
// any transfer stop and the new target is added there. A known target needs no stop: its block
// writes no line again, and every block it leads to is recorded or has a stop of its own.
//
// The stops come back where the record cannot prove the run changes nothing: a target not met
// here (a table rewritten, a writable or changed slot: the stub compares every run's target, so
// the table's memory need not be watched), a named call (which runs over to its return), a
// target that cannot be read (the read faults in the stub: the thread goes back to the
// transfer, which runs itself from then on), and any write of the program to recorded code (all
// the transfers are unchecked and their targets forgotten: a target's code may have changed).
// A transfer shorter than five bytes (through a register, [register+byte]) keeps its stop, and
// so does one with an operand- or address-size prefix.
//
// Layout of a stub (StubSize bytes, none ever reused):
//   PUSH [operand]  PUSHFD  PUSH EAX  MOV EAX,[ESP+8]                      the target, read
//   CMP EAX,target  JE hit   ...   JMP miss                                the chain
//   hit:  POP EAX  POPFD  (call: PUSH [ESP]  MOV [ESP+4],return)  RETN     the transfer
//   miss: POP EAX  POPFD  LEA ESP,[ESP+4]  INT3  JMP transfer
// Once a transfer is unchecked its miss path goes straight back to it (the INT3 becomes a NOP),
// so that a thread standing in the stub goes on correctly.
#include <algorithm>
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t StubSize = 2048;
constexpr uint32_t StubMemorySize = 0x10000;
constexpr uint32_t PatchSize = 5;
constexpr uint32_t ChainEntrySize = 11;
constexpr uint32_t HitOffset = StubSize - 40;
constexpr uint32_t MissOffset = StubSize - 20;
constexpr uint32_t MissTrapOffset = MissOffset + 6;
constexpr uint8_t NopOpcode = 0x90;
constexpr uint8_t SegmentPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};

void PutDword(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

uint32_t Rel32(uint32_t from, uint32_t to) { return to - from; }

// The stub's header: the transfer's own encoding with PUSH (FF /6) in place of CALL (/2) or
// JMP (/4), then the flags and EAX saved and the target in EAX. Its length, 0 when the transfer
// cannot be checked.
uint32_t Header(const BlockInstruction& transfer, bool& call, uint8_t (&header)[32]) {
    uint32_t at = 0;
    while (at < transfer.length &&
           std::find(std::begin(SegmentPrefixes), std::end(SegmentPrefixes),
                     transfer.code[at]) != std::end(SegmentPrefixes)) {
        ++at;
    }
    if (at + 2 > transfer.length || transfer.code[at] != 0xFF) return 0;
    const uint8_t modrm = transfer.code[at + 1];
    const uint8_t reg = (modrm >> 3) & 7;
    if ((modrm >> 6) == 3 || (reg != 2 && reg != 4)) return 0;
    call = reg == 2;
    std::memcpy(header, transfer.code, transfer.length);
    header[at + 1] = static_cast<uint8_t>((modrm & 0xC7) | (6 << 3));
    uint32_t size = transfer.length;
    static constexpr uint8_t Save[] = {0x9C, 0x50, 0x8B, 0x44, 0x24, 0x08};
    std::memcpy(header + size, Save, sizeof Save);
    return size + sizeof Save;
}

// The hit and miss paths of a stub for the transfer at the address.
void Tail(uint32_t stub, uint32_t address, uint32_t next, bool call, uint8_t* code) {
    uint8_t* hit = code + HitOffset;
    uint32_t at = 0;
    hit[at++] = 0x58;
    hit[at++] = 0x9D;
    if (call) {
        static constexpr uint8_t Return[] = {0xFF, 0x34, 0x24, 0xC7, 0x44, 0x24, 0x04};
        std::memcpy(hit + at, Return, sizeof Return);
        at += sizeof Return;
        PutDword(hit + at, next);
        at += 4;
    }
    hit[at] = 0xC3;
    static constexpr uint8_t Miss[] = {0x58, 0x9D, 0x8D, 0x64, 0x24, 0x04, Int3Opcode, 0xE9};
    uint8_t* miss = code + MissOffset;
    std::memcpy(miss, Miss, sizeof Miss);
    PutDword(miss + sizeof Miss, Rel32(stub + MissOffset + sizeof Miss + 4, address));
}

void ChainEnd(uint32_t stub, uint32_t at, uint8_t* code) {
    code[0] = 0xE9;
    PutDword(code + 1, Rel32(stub + at + 5, stub + MissOffset));
}

void ChainEntry(uint32_t stub, uint32_t at, uint32_t target, uint8_t* code) {
    code[0] = 0x3D;
    PutDword(code + 1, target);
    code[5] = 0x0F;
    code[6] = 0x84;
    PutDword(code + 7, Rel32(stub + at + ChainEntrySize, stub + HitOffset));
}

uint32_t TakeStub(StepRecordState& session) {
    BlockRecordState& blocks = session.blocks;
    if (blocks.stubMemoryLeft < StubSize) {
        if (blocks.stubMemoryRefused) return 0;
        blocks.stubMemory = session.platform.AllocateCodeMemory(session.processHandle,
                                                                 StubMemorySize);
        if (blocks.stubMemory == 0) {
            blocks.stubMemoryRefused = true;
            return 0;
        }
        blocks.stubMemoryLeft = StubMemorySize;
    }
    const uint32_t stub = blocks.stubMemory;
    blocks.stubMemory += StubSize;
    blocks.stubMemoryLeft -= StubSize;
    return stub;
}

// A new stub for the transfer, with an empty chain.
bool BuildStub(StepRecordState& session, const CodeBlock& block, CheckedTransfer& checked) {
    const BlockInstruction& transfer = block.instructions.back();
    uint8_t header[32] = {};
    bool call = false;
    const uint32_t headerSize = Header(transfer, call, header);
    if (headerSize == 0 || transfer.length < PatchSize) return false;
    const uint32_t stub = TakeStub(session);
    if (stub == 0) return false;
    std::vector<uint8_t> code(StubSize, Int3Opcode);
    std::memcpy(code.data(), header, headerSize);
    ChainEnd(stub, headerSize, code.data() + headerSize);
    Tail(stub, transfer.address, block.next, call, code.data());
    if (!WriteMemory(session, stub, code.data(), StubSize)) return false;
    checked.stub = stub;
    checked.headerSize = static_cast<uint8_t>(headerSize);
    checked.chainEnd = headerSize;
    std::memcpy(checked.original, transfer.code, PatchSize);
    return true;
}

// The target at the end of the chain, the new end written with it (one write: the threads of
// the program stand still meanwhile, each at the start of an instruction of the old or the new
// chain).
bool AddTarget(StepRecordState& session, CheckedTransfer& checked, uint32_t target) {
    if (std::find(checked.targets.begin(), checked.targets.end(), target) !=
        checked.targets.end()) {
        return true;
    }
    if (checked.chainEnd + ChainEntrySize + 5 > HitOffset) return false;
    uint8_t code[ChainEntrySize + 5] = {};
    ChainEntry(checked.stub, checked.chainEnd, target, code);
    ChainEnd(checked.stub, checked.chainEnd + ChainEntrySize, code + ChainEntrySize);
    if (!WriteMemory(session, checked.stub + checked.chainEnd, code, sizeof code)) return false;
    checked.chainEnd += ChainEntrySize;
    checked.targets.push_back(target);
    return true;
}

bool SetMissTrap(StepRecordState& session, const CheckedTransfer& checked, bool armed) {
    const uint8_t byte = armed ? Int3Opcode : NopOpcode;
    return WriteMemory(session, checked.stub + MissTrapOffset, &byte, 1);
}

bool Patch(StepRecordState& session, uint32_t address, CheckedTransfer& checked) {
    if (!SetMissTrap(session, checked, true)) return false;
    uint8_t jump[PatchSize] = {0xE9};
    PutDword(jump + 1, Rel32(address + PatchSize, checked.stub));
    if (!WriteProgramCode(session, address, jump, PatchSize)) return false;
    session.blocks.stops[checked.stub + MissTrapOffset] = BlockStop{CheckMissRole, Int3Opcode, false};
    checked.patched = true;
    return true;
}

void Unpatch(StepRecordState& session, uint32_t address, CheckedTransfer& checked, bool rearm) {
    if (!checked.patched) return;
    checked.patched = false;
    WriteProgramCode(session, address, checked.original, PatchSize);
    SetMissTrap(session, checked, false);
    session.blocks.stops.erase(checked.stub + MissTrapOffset);
    if (rearm) ArmBlockStop(session, address, TransferRole);
}

// The checked transfer whose stub holds the address.
std::map<uint32_t, CheckedTransfer>::iterator StubOwner(StepRecordState& session,
                                                        uint32_t address) {
    auto& checked = session.blocks.checked;
    for (auto it = checked.begin(); it != checked.end(); ++it) {
        if (address - it->second.stub < StubSize) return it;
    }
    return checked.end();
}

}  // namespace

bool WriteProgramCode(StepRecordState& session, uint32_t address, const void* bytes,
                      uint32_t size) {
    if (WriteMemory(session, address, bytes, size)) return true;
    return WriteCodeBytes(session, address, static_cast<const uint8_t*>(bytes), size) == size;
}

bool CheckTransfer(StepRecordState& session, const CodeBlock& block, uint32_t target) {
    BlockRecordState& blocks = session.blocks;
    const uint32_t address = block.start;
    if (block.instructions.size() != 1 || target == 0) return false;
    // Only the transfer's own stop may stand there, and nothing of the user's over its bytes.
    const auto stop = blocks.stops.find(address);
    if (stop != blocks.stops.end() && stop->second.roles != TransferRole) return false;
    for (uint32_t i = 0; i < PatchSize; ++i) {
        if (FindInt3At(session, address + i) != nullptr) return false;
        if (i != 0 && blocks.stops.count(address + i) != 0) return false;
    }
    auto [site, added] = blocks.checked.try_emplace(address);
    CheckedTransfer& checked = site->second;
    if (added && !BuildStub(session, block, checked)) {
        checked.stub = 0;
    }
    if (checked.stub == 0) return false;
    if (!AddTarget(session, checked, target)) return false;
    if (checked.patched) return true;
    // The INT3 goes, the jump to the stub comes.
    if (stop != blocks.stops.end()) {
        BlockStop& armed = stop->second;
        if (armed.lifted) return false;
        if (!LiftBlockStop(session, address, TransferRole)) return false;
    }
    return Patch(session, address, checked);
}

EventDecision HandleCheckMiss(StepRecordState& session, uint32_t address) {
    const auto owner = StubOwner(session, address);
    if (owner == session.blocks.checked.end()) {
        session.blocks.stops.erase(address);
        return ProgramsOwn;
    }
    Unpatch(session, owner->first, owner->second, true);
    session.context.Eip = owner->first;
    WriteContext(session);
    return GoOn();
}

bool LeaveStubAfterException(StepRecordState& session) {
    const uint32_t fault = session.exceptionInfo.ExceptionRecord.ExceptionAddress;
    const auto owner = StubOwner(session, fault);
    if (owner == session.blocks.checked.end()) return false;
    // Only the header touches the program's memory: the target's read, then two pushes.
    const uint32_t offset = fault - owner->second.stub;
    const uint32_t pushFlags = owner->second.headerSize - 6u;
    uint32_t pushed = 0;
    if (offset == pushFlags) {
        pushed = 4;
    } else if (offset == pushFlags + 1) {
        pushed = 8;
    } else if (offset != 0) {
        return false;
    }
    ReadContext(session);
    session.context.Esp += pushed;
    session.context.Eip = owner->first;
    Unpatch(session, owner->first, owner->second, true);
    // The transfer runs itself from now on: its target may not be readable.
    owner->second.stub = 0;
    WriteContext(session);
    return true;
}

void UncheckAt(StepRecordState& session, uint32_t address, bool rearm) {
    auto& checked = session.blocks.checked;
    auto site = checked.upper_bound(address);
    if (site == checked.begin()) return;
    --site;
    if (address - site->first < PatchSize) Unpatch(session, site->first, site->second, rearm);
}

void UncheckAll(StepRecordState& session, bool rearm) {
    for (auto& [address, checked] : session.blocks.checked) {
        Unpatch(session, address, checked, rearm);
        // A stub's chain stays as it is (a thread may be in it); the transfer gets a new one.
        checked.stub = 0;
    }
    session.blocks.checked.clear();
}

void ShowOriginalCode(const StepRecordState& session, uint32_t start, uint8_t* bytes,
                      uint32_t size) {
    const auto& checked = session.blocks.checked;
    auto site = checked.upper_bound(start >= PatchSize ? start - PatchSize : 0);
    for (; site != checked.end() && site->first < start + size; ++site) {
        if (!site->second.patched) continue;
        for (uint32_t i = 0; i < PatchSize; ++i) {
            const uint32_t at = site->first + i;
            if (at - start < size) bytes[at - start] = site->second.original[i];
        }
    }
}

}  // namespace stepwise
