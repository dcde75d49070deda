// Hardware breakpoints: set, listed and cleared over the debug registers that every thread of
// the debuggee carries (session.hardware, written into each thread). Slot n has its address in Drn,
// its local-enable bit at bit 2n of Dr7, its R/W field at bit 16 + 4n and its LEN field at bit
// 18 + 4n; no other bit of Dr7 is touched.
#include "breakpoints/breakpoints.h"
#include "breakpoints/shared.h"
#include "target/target.h"

namespace stepwise {

namespace {

// The address tables below hold four initialisers each: a smaller count would not compile, and a
// larger one would leave null or zero entries.
constexpr int SlotCount = HardwareSlotCount;

// The values of the two-bit fields.
constexpr uint32_t RwExecute = 0;
constexpr uint32_t RwWrite = 1;
constexpr uint32_t RwAccess = 3;
constexpr uint32_t LenTwo = 1;
constexpr uint32_t LenFour = 3;
// ProgramSlot never writes this encoding, so finding it in an enabled slot makes FindHardwareSlot
// print an error.
constexpr uint32_t LenUnused = 2;

// Slot 2, for example, has its R/W field at bit 24 and its LEN field at bit 26.
int RwShift(int slot) { return 16 + 4 * slot; }
int LenShift(int slot) { return 18 + 4 * slot; }
uint32_t RwField(uint32_t dr7, int slot) { return (dr7 >> RwShift(slot)) & 3; }
uint32_t LenField(uint32_t dr7, int slot) { return (dr7 >> LenShift(slot)) & 3; }

// The pointer leads into the caller's own structure, so writing through it changes that copy only.
// The slot must be 0 to 3, as nothing checks it here.
uint32_t* SlotAddressRegister(DebugRegisters& registers, int slot) {
    uint32_t* addresses[SlotCount] = {&registers.Dr0, &registers.Dr1, &registers.Dr2,
                                      &registers.Dr3};
    return addresses[slot];
}

// Any value other than the two named ones counts as execute. FindHardwareSlot maps its access
// through here too, so looking up and programming agree.
uint32_t RwOfAccess(int32_t access) {
    switch (access) {
        case AccessAny: return RwAccess;
        case AccessWrite: return RwWrite;
        default: return RwExecute;
    }
}

// Drn = address, the enable bit on, R/W and LEN written afresh.
void ProgramSlot(DebugRegisters& context, int slot, uint32_t address, int32_t access,
                 uint32_t length) {
    *SlotAddressRegister(context, slot) = address;
    context.Dr7 |= HardwareEnableBit(slot);
    // Clearing a slot drops only its enable bit, so the old fields are still here when it is
    // reused. Without this mask, an old access value of 3 OR-ed with a new write value of 1 would
    // stay 3.
    context.Dr7 &= ~((0xFu) << RwShift(slot));
    // Any length other than 2 or 4 leaves the field at 0, which means one byte. From an empty Dr7,
    // slot 1 with write access and length 4 ends as 0x00D00004: enable bit 2, R/W 1 at bit 20, LEN
    // 3 at bit 22.
    if (length == 2) context.Dr7 |= LenTwo << LenShift(slot);
    if (length == 4) context.Dr7 |= LenFour << LenShift(slot);
    context.Dr7 |= RwOfAccess(access) << RwShift(slot);
}

// Uses the same test as listing and clearing, so a slot they treat as taken is not handed out
// again.
int FirstFreeSlot(const BreakpointState& session) {
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!IsHardwareSlotHeld(session, slot)) return slot;
    }
    return -1;
}

void PrintFull(BreakpointState& session) {
    session.Print("Warning:Current Hardware breakpoint is full!\r\n");
    session.Print("        You can delete some Hardware breakpoint!\r\n");
}

}  // namespace

uint32_t HardwareSlotAddress(const DebugRegisters& registers, int slot) {
    const uint32_t addresses[SlotCount] = {registers.Dr0, registers.Dr1, registers.Dr2,
                                           registers.Dr3};
    return addresses[slot];
}

// Only these five registers are replaced, and the rest of the context stays as the caller read it.
// An offSlot of -1 switches nothing off; otherwise the slot is off in this context alone, while
// the shared set keeps it on.
void CopyDebugRegisters(const DebugRegisters& registers, int offSlot, ThreadContext& context) {
    context.Dr0 = registers.Dr0;
    context.Dr1 = registers.Dr1;
    context.Dr2 = registers.Dr2;
    context.Dr3 = registers.Dr3;
    context.Dr7 = registers.Dr7;
    if (offSlot >= 0) context.Dr7 &= ~HardwareEnableBit(offSlot);
}

bool WriteHardwareInto(BreakpointState& session, ThreadRecord& thread, const DebugRegisters& registers) {
    const PendingStep& step = thread.step;
    // A thread that still waits to have a slot re-enabled gets the new set with that slot left
    // off, so an unrelated change does not switch it on early.
    const int offSlot = step.hardwareReenablePending != 0 ? step.hardwareReenableSlot : -1;
    if (thread.id == session.currentThreadId) {
        // The current thread's context is cached in the session, so a refused write has to be
        // undone there or a later write would carry the rejected registers.
        const ThreadContext before = session.context;
        CopyDebugRegisters(registers, offSlot, session.context);
        if (WriteContext(session)) return true;
        session.context = before;
        return false;
    }
    ThreadContext context{};
    // The full context is read first because it is written back whole.
    if (!ReadContextOf(session, thread.handle, context)) return false;
    CopyDebugRegisters(registers, offSlot, context);
    return WriteContextOf(session, thread.handle, context);
}

// The registers go into the current thread first: when it refuses them, nothing changes.
// Another thread that refuses them has its failure reported and keeps its old ones.
bool WriteHardwareEverywhere(BreakpointState& session, const DebugRegisters& registers) {
    if (!WriteHardwareInto(session, session.CurrentThread(), registers)) return false;
    for (ThreadRecord& thread : session.threads) {
        if (thread.id != session.currentThreadId) WriteHardwareInto(session, thread, registers);
    }
    // Stored only after the current thread has accepted the set; threads that appear later are
    // given this copy.
    session.hardware = registers;
    return true;
}

void WriteHardwareIntoNewThread(BreakpointState& session, ThreadRecord& thread) {
    // Dr7 may be nonzero with no slot enabled, since clearing keeps the R/W and LEN bits; the
    // write then just carries disabled slots.
    if (session.hardware.Dr7 == 0) return;
    WriteHardwareInto(session, thread, session.hardware);
}

const char* HardwareAccessText(uint32_t dr7, int slot, const char* execute, const char* write,
                               const char* access) {
    switch (RwField(dr7, slot)) {
        case RwExecute: return execute;
        case RwWrite: return write;
        case RwAccess: return access;
        default: return "";
    }
}

const char* HardwareLengthText(uint32_t dr7, int slot) {
    // Indexed by the encoded field and not by the byte count: field 3 stands for four bytes.
    const char* texts[4] = {"1", "2", "", "4"};
    return texts[LenField(dr7, slot)];
}

// Bits 0 to 3 stand for the slots, so 0b0110 gives 1. The result is also 0 when none of them is
// set, so the caller has to rule that out.
int LowestHardwareSlot(uint32_t bits) {
    for (int slot = 0; slot < SlotCount; ++slot) {
        if ((bits & (1u << slot)) != 0) return slot;
    }
    return 0;
}

// Execute is encoded as 0, so an unused slot passes this test as well; it says nothing about
// whether the slot is enabled.
bool IsHardwareExecuteSlot(uint32_t dr7, int slot) { return RwField(dr7, slot) == RwExecute; }

bool IsHardwareSlotSet(const BreakpointState& session, int slot) {
    return (session.hardware.Dr7 & HardwareEnableBit(slot)) != 0;
}

// Length is not part of the match, which lets SetHardwareAt find a shorter breakpoint and widen
// it. The two outputs are written only when the result is true.
bool FindHardwareSlot(BreakpointState& session, uint32_t address, int32_t access, int& slot,
                      uint32_t& length) {
    for (int n = 0; n < SlotCount; ++n) {
        if (!IsHardwareSlotSet(session, n) ||
            HardwareSlotAddress(session.hardware, n) != address ||
            RwField(session.hardware.Dr7, n) != RwOfAccess(access)) {
            continue;
        }
        slot = n;
        const uint32_t field = LenField(session.hardware.Dr7, n);
        if (field == LenUnused) session.Print("error!\r\n");
        const uint32_t lengths[4] = {1, 2, 2, 4};
        length = lengths[field];
        return true;
    }
    return false;
}

bool ReadyForHardwareBreakpoint(BreakpointState& session) {
    // WriteHardwareInto later writes the cached context back for the current thread, so it must be
    // fresh before any slot is programmed.
    if (!ReadContext(session)) return false;
    if (session.hardwareBreakpointCount >= SlotCount) {
        PrintFull(session);
        return false;
    }
    return true;
}

void SetHardwareAt(BreakpointState& session, uint32_t address, int32_t access, uint32_t length,
                   const HitClauses& clauses) {
    // The processor ignores the low bits of such an address, and a system may refuse the whole
    // set of debug registers for it.
    if (length > 1 && address % length != 0) {
        // Length 4 at 0x00401002 leaves remainder 2 and is refused, while 0x00401004 passes.
        session.Print("The address must be a multiple of the length!\r\n");
        return;
    }

    int slot = -1;
    uint32_t existingLength = 0;
    bool reprogram = false;
    if (session.hardwareBreakpointCount > 0 &&
        FindHardwareSlot(session, address, access, slot, existingLength)) {
        // A breakpoint at least as long already covers the request, and its clauses stay as they
        // were.
        if (existingLength >= length) {
            session.Print("The Hardware breakpoint is exist!\r\n");
            return;
        }
        reprogram = true;  // the slot takes the longer length
    } else {
        slot = FirstFreeSlot(session);
        if (slot < 0) {
            PrintFull(session);
            return;
        }
    }

    DebugRegisters registers = session.hardware;
    ProgramSlot(registers, slot, address, access, length);
    // A thread that refuses them keeps its old registers, and so does the copy.
    if (!WriteHardwareEverywhere(session, registers)) return;
    // Widening reuses a slot that is already counted; the clauses are replaced in both cases.
    if (!reprogram) ++session.hardwareBreakpointCount;
    session.hardwareClauses[slot] = clauses;
    session.Print("***Set Hard breakpoint success!***\r\n");
}

void PrintHardwareBreakpoints(BreakpointState& session) {
    session.Print("%s%s", WideListLine, WideListTitle);
    if (session.hardwareBreakpointCount == 0) return;
    const DebugRegisters& context = session.hardware;
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!IsHardwareSlotHeld(session, slot)) continue;
        // The number shown is the slot plus one, which is the id that ClearHardwareSlot takes.
        session.Print("%d     Hardware breakpoint   0x%08X%s       %s%s%s\r\n", slot + 1,
                      HardwareSlotAddress(context, slot),
                      HardwareAccessText(context.Dr7, slot, "  EXECUTE", "  WRITE  ", "  ACCESS "),
                      HardwareLengthText(context.Dr7, slot),
                      NameMark(session, HardwareSlotAddress(context, slot)).c_str(),
                      ListMarks(session.hardwareDisabled[slot], session.hardwareClauses[slot])
                          .c_str());
    }
    session.Print("%s", WideListLine);
}

void ClearHardwareSlot(BreakpointState& session, uint32_t id) {
    const int slot = static_cast<int>(id) - 1;
    if (!IsHardwareSlotHeld(session, slot)) {
        session.Print("Can not find the Hardware breakpoint!\r\n");
        return;
    }
    DebugRegisters registers = session.hardware;
    // The address and type fields stay behind until ProgramSlot overwrites them.
    registers.Dr7 &= ~HardwareEnableBit(slot);
    // A slot switched off for one instruction is not switched on again once it is cleared.
    for (ThreadRecord& thread : session.threads) {
        if (thread.step.hardwareReenableSlot == slot) thread.step.hardwareReenablePending = 0;
    }
    // Unlike setting, clearing goes ahead even when the current thread refuses the registers: the
    // shared copy drops the slot, and the next successful write to the threads carries the change.
    if (!WriteHardwareEverywhere(session, registers)) session.hardware = registers;
    --session.hardwareBreakpointCount;
    session.hardwareClauses[slot] = HitClauses{};
    // SetHardwareAt does not reset this flag, so a breakpoint set here later would otherwise be
    // listed as disabled.
    session.hardwareDisabled[slot] = false;
    session.Print("Clear the %d Hardware breakpoint.\r\n", static_cast<int>(id));
}

}  // namespace stepwise
