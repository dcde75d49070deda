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
//
// A named call is run over: at every run the record stopped at the call (to know that the
// stops its thread meets until the return address are to pass unrecorded) and at its return
// address (to go on recording). Once it has been run over and returned, its call (CALL rel32,
// or CALL [address]) gets a jump to a stub of NamedStubSize bytes that makes the call without a
// stop. For the recorded thread, when no named call is under way in it, the stub marks the
// call under way (the return address in the record's mark) and calls with the return address
// of its return stub, which clears the mark and jumps to the real return address; the record
// reads the mark at a stop of the thread to know whether the stop passes. Other threads, and
// the recorded one inside another named call, get the plain call. A call under way whose mark
// is its own is marked again: the thread that runs over a named call is back at its return
// address when the call returns to it, also when an exception took it past the return stub
// before (the mark stays until then) or a callback made the same call again. Layout:
//   PUSH target  PUSHFD  CMP FS:[24h],thread  JNE plain  CMP [mark],0  JE marked
//   CMP [mark],return  JNE plain
//   marked: MOV [mark],return  POPFD  PUSH [ESP]  MOV [ESP+4],back  RETN
//   plain: POPFD  PUSH [ESP]  MOV [ESP+4],return  RETN
//   back:  MOV [mark],0  JMP return
// The callee sees the return stub as its return address: a call into a module other than the
// caller's gets a stub only while no module of a runtime that unwinds frames by their return
// addresses (libgcc's, for C++ exceptions) is loaded; the others keep their stops. So do the
// functions that change the protection of memory: the record looks at its code pages again
// after each of them, which a stop at the return address gives.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <strings.h>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "naming/naming.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t StubSize = 2048;
constexpr uint32_t NamedStubSize = 96;
constexpr uint32_t MarkSize = 16;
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

uint32_t TakeStub(StepRecordState& session, uint32_t size = StubSize) {
    BlockRecordState& blocks = session.blocks;
    if (blocks.stubMemoryLeft < size) {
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
    blocks.stubMemory += size;
    blocks.stubMemoryLeft -= size;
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
    if (!checked.named && !SetMissTrap(session, checked, true)) return false;
    uint8_t jump[PatchSize] = {0xE9};
    PutDword(jump + 1, Rel32(address + PatchSize, checked.stub));
    if (!WriteProgramCode(session, address, jump, PatchSize)) return false;
    if (!checked.named) {
        session.blocks.stops[checked.stub + MissTrapOffset] =
            BlockStop{CheckMissRole, Int3Opcode, false};
    }
    checked.patched = true;
    return true;
}

void Unpatch(StepRecordState& session, uint32_t address, CheckedTransfer& checked, bool rearm) {
    if (!checked.patched) return;
    checked.patched = false;
    WriteProgramCode(session, address, checked.original, PatchSize);
    if (!checked.named) {
        SetMissTrap(session, checked, false);
        session.blocks.stops.erase(checked.stub + MissTrapOffset);
    }
    if (rearm) ArmBlockStop(session, address, TransferRole);
}

uint32_t SizeOf(const CheckedTransfer& checked) {
    return checked.named ? NamedStubSize : StubSize;
}

// The checked transfer whose stub holds the address.
std::map<uint32_t, CheckedTransfer>::iterator StubOwner(StepRecordState& session,
                                                        uint32_t address) {
    auto& checked = session.blocks.checked;
    for (auto it = checked.begin(); it != checked.end(); ++it) {
        if (address - it->second.stub < SizeOf(it->second)) return it;
    }
    return checked.end();
}

// Only the transfer's own stop may stand at it, and nothing of the user's over its bytes.
bool CanPatch(StepRecordState& session, uint32_t address) {
    const BlockStopMap& stops = session.blocks.stops;
    const auto stop = stops.find(address);
    if (stop != stops.end() && stop->second.roles != TransferRole) return false;
    for (uint32_t i = 0; i < PatchSize; ++i) {
        if (FindInt3At(session, address + i) != nullptr) return false;
        if (i != 0 && stops.count(address + i) != 0) return false;
    }
    return true;
}

// The INT3 of the transfer's stop goes (unless a thread stands at it), the jump to the stub
// comes.
bool ReplaceStopByJump(StepRecordState& session, uint32_t address, CheckedTransfer& checked) {
    const auto stop = session.blocks.stops.find(address);
    if (stop != session.blocks.stops.end()) {
        if (stop->second.lifted) return false;
        if (!LiftBlockStop(session, address, TransferRole)) return false;
    }
    return Patch(session, address, checked);
}

// --- Named calls ---

// The call's target as the stub pushes it: PUSH imm32 for CALL rel32, PUSH [address] for
// CALL [address]; its length, 0 for any other encoding.
uint32_t PushTarget(const BlockInstruction& call, uint8_t (&push)[6]) {
    if (call.length == 5 && call.code[0] == 0xE8) {
        uint32_t relative = 0;
        std::memcpy(&relative, call.code + 1, 4);
        push[0] = 0x68;
        PutDword(push + 1, call.address + 5 + relative);
        return 5;
    }
    if (call.length == 6 && call.code[0] == 0xFF && call.code[1] == 0x15) {
        std::memcpy(push, call.code, 6);
        push[1] = 0x35;
        return 6;
    }
    return 0;
}

// The bytes of the stub of the named call at the address (see the layout above).
std::vector<uint8_t> NamedStubCode(const uint8_t* push, uint32_t pushSize, uint32_t stub,
                                   uint32_t returnAddress, uint32_t thread, uint32_t mark) {
    std::vector<uint8_t> code(push, push + pushSize);
    auto bytes = [&code](std::initializer_list<uint8_t> list) {
        code.insert(code.end(), list);
    };
    auto dword = [&code](uint32_t value) {
        for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // The return to the caller by the target on the stack: PUSH [ESP], MOV [ESP+4],at, RETN.
    auto callWith = [&](uint32_t at) {
        bytes({0xFF, 0x34, 0x24, 0xC7, 0x44, 0x24, 0x04});
        dword(at);
        bytes({0xC3});
    };
    constexpr uint32_t MarkedSize = 10 + 1 + 12;  // MOV [mark],return  POPFD  the call
    constexpr uint32_t OwnMarkSize = 10 + 2;      // CMP [mark],return  JNE plain
    bytes({0x9C, 0x64, 0x81, 0x3D, 0x24, 0x00, 0x00, 0x00});
    dword(thread);
    bytes({0x75, static_cast<uint8_t>(9 + OwnMarkSize + MarkedSize)});
    bytes({0x83, 0x3D});
    dword(mark);
    bytes({0x00, 0x74, static_cast<uint8_t>(OwnMarkSize)});
    bytes({0x81, 0x3D});
    dword(mark);
    dword(returnAddress);
    bytes({0x75, static_cast<uint8_t>(MarkedSize)});
    bytes({0xC7, 0x05});
    dword(mark);
    dword(returnAddress);
    bytes({0x9D});
    const std::size_t back = code.size() + 12 + 1 + 12;
    callWith(stub + static_cast<uint32_t>(back));
    bytes({0x9D});
    callWith(returnAddress);
    bytes({0xC7, 0x05});
    dword(mark);
    dword(0);
    bytes({0xE9});
    dword(Rel32(stub + static_cast<uint32_t>(code.size()) + 4, returnAddress));
    return code;
}

// Where a call ends up through the jumps of thunks.
uint32_t ThroughThunks(StepRecordState& session, uint32_t target) {
    for (int i = 0; i < 8; ++i) {
        const uint32_t next = JumpedTo(session, target);
        if (next == 0) break;
        target = next;
    }
    return target;
}

bool IsLibgccRuntime(std::string_view name) {
    constexpr std::string_view Runtime = "libgcc_s";
    return name.size() >= Runtime.size() &&
           strncasecmp(name.data(), Runtime.data(), Runtime.size()) == 0;
}

// The C++ exceptions of libgcc's shared runtime unwind from one module through the frames of
// another by their return addresses.
bool UnwindsByReturnAddresses(const StepRecordState& session) {
    for (const LoadedSymbols& module : session.loadedSymbols) {
        if (IsLibgccRuntime(module.moduleName)) return true;
    }
    for (const ModuleRecord& module : session.moduleList) {
        if (IsLibgccRuntime(module.name)) return true;
    }
    return false;
}

// A callee may unwind through its caller's frame by the return address: a call gets the
// return stub only into another module, while no module does that.
bool ReturnStubAllowed(StepRecordState& session, uint32_t site, uint32_t target) {
    const ModuleRecord* caller = FindModule(session, site);
    const ModuleRecord* callee = FindModule(session, ThroughThunks(session, target));
    if (caller == nullptr || callee == nullptr || caller->base == callee->base) return false;
    return !UnwindsByReturnAddresses(session);
}

// The record's mark, carved from its stub memory (fresh memory reads 0).
uint32_t NamedCallMark(StepRecordState& session) {
    BlockRecordState& blocks = session.blocks;
    if (blocks.namedCallMark == 0) blocks.namedCallMark = TakeStub(session, MarkSize);
    return blocks.namedCallMark;
}

// The name of the entry recorded for the call with these bytes, or null.
const char* RecordedName(const StepRecordState& session, const BlockInstruction& call) {
    auto [first, last] = session.stepIndex.equal_range(call.address);
    for (auto it = first; it != last; ++it) {
        if (it->second.callName[0] != '\0' && it->second.length == call.length &&
            std::memcmp(it->second.code, call.code, call.length) == 0) {
            return it->second.callName;
        }
    }
    return nullptr;
}

// Functions whose work is to change the protection of memory the program has: after one of
// them the record looks at its code pages again, at the stop at its return address.
constexpr std::string_view ProtectionChanges[] = {
    "VirtualProtect",         "VirtualProtectEx",        "NtProtectVirtualMemory",
    "ZwProtectVirtualMemory", "VirtualAlloc",            "VirtualAllocEx",
    "VirtualAllocExNuma",     "VirtualAlloc2",           "NtAllocateVirtualMemory",
    "ZwAllocateVirtualMemory", "MapViewOfFile",          "MapViewOfFileEx",
    "MapViewOfFile3",         "MapViewOfFileExNuma",     "NtMapViewOfSection",
    "ZwMapViewOfSection",
};

bool ChangesProtection(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view function = dot == std::string_view::npos ? name : name.substr(dot + 1);
    return std::find(std::begin(ProtectionChanges), std::end(ProtectionChanges), function) !=
           std::end(ProtectionChanges);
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
    if (!CanPatch(session, address)) return false;
    auto [site, added] = blocks.checked.try_emplace(address);
    CheckedTransfer& checked = site->second;
    if (added && !BuildStub(session, block, checked)) {
        checked.stub = 0;
    }
    if (checked.stub == 0 || checked.named) return false;
    if (!AddTarget(session, checked, target)) return false;
    if (checked.patched) return true;
    return ReplaceStopByJump(session, address, checked);
}

namespace {

// name: the call's name, or null to take it from the call's entry.
bool MakeNamedCallStub(StepRecordState& session, uint32_t site, const char* name) {
    BlockRecordState& blocks = session.blocks;
    if (site == 0 || !CanPatch(session, site)) return false;
    CodeBlock block;
    if (!DecodeBlock(session, site, block)) return false;
    const BlockInstruction& call = block.instructions.front();
    if (const auto known = blocks.checked.find(site); known != blocks.checked.end()) {
        // Unpatched since (a stop of the record came at the call): patched again while the
        // call is the one its stub makes.
        CheckedTransfer& checked = known->second;
        if (!checked.named || checked.patched || checked.stub == 0 ||
            std::memcmp(checked.original, call.code, PatchSize) != 0) {
            return false;
        }
        return ReplaceStopByJump(session, site, checked);
    }
    uint8_t push[6] = {};
    const uint32_t pushSize = PushTarget(call, push);
    if (name == nullptr) name = RecordedName(session, call);
    if (pushSize == 0 || name == nullptr || ChangesProtection(name)) return false;
    uint32_t target = 0;
    if (pushSize == 5) {
        std::memcpy(&target, push + 1, 4);
    } else {
        uint32_t slot = 0;
        std::memcpy(&slot, push + 2, 4);
        if (!ReadMemory(session, slot, &target, sizeof target)) return false;
    }
    if (!ReturnStubAllowed(session, site, target)) return false;
    const uint32_t mark = NamedCallMark(session);
    const uint32_t stub = mark == 0 ? 0 : TakeStub(session, NamedStubSize);
    if (stub == 0) return false;
    const std::vector<uint8_t> code = NamedStubCode(push, pushSize, stub, site + call.length,
                                                    session.stepRecordThreadId, mark);
    if (code.size() > NamedStubSize ||
        !WriteMemory(session, stub, code.data(), static_cast<uint32_t>(code.size()))) {
        return false;
    }
    CheckedTransfer checked;
    checked.stub = stub;
    checked.named = true;
    std::memcpy(checked.original, call.code, PatchSize);
    CheckedTransfer& added = blocks.checked.emplace(site, checked).first->second;
    if (ReplaceStopByJump(session, site, added)) return true;
    blocks.checked.erase(site);
    return false;
}

}  // namespace

bool CheckNamedCall(StepRecordState& session, uint32_t site) {
    return MakeNamedCallStub(session, site, nullptr);
}

bool StubNamedCall(StepRecordState& session, uint32_t site, const char* name) {
    return MakeNamedCallStub(session, site, name);
}

bool StubbedNamedCallUnderWay(StepRecordState& session) {
    const uint32_t mark = session.blocks.namedCallMark;
    uint32_t returnAddress = 0;
    return mark != 0 && ReadMemory(session, mark, &returnAddress, sizeof returnAddress) &&
           returnAddress != 0;
}

void NoteModuleLoaded(StepRecordState& session) {
    if (!UnwindsByReturnAddresses(session)) return;
    for (auto& [address, checked] : session.blocks.checked) {
        if (!checked.named) continue;
        Unpatch(session, address, checked, true);
        checked.stub = 0;
    }
}

bool IsStubbedNamedCall(const StepRecordState& session, uint32_t address) {
    const auto site = session.blocks.checked.find(address);
    return site != session.blocks.checked.end() && site->second.named && site->second.patched;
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
    // Only the header touches the program's memory: the target's read, then two pushes (a
    // named call's stub: the target's read).
    const uint32_t offset = fault - owner->second.stub;
    const uint32_t pushFlags = owner->second.headerSize - 6u;
    uint32_t pushed = 0;
    if (owner->second.named) {
        if (offset != 0) return false;
    } else if (offset == pushFlags) {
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
