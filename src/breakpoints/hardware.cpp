// Hardware breakpoints: BH, BHL and BHC over the debug registers of the thread-context copy.
// Slot n has its address in Drn, its local-enable bit at bit 2n of Dr7, its R/W field at bit
// 16 + 4n and its LEN field at bit 18 + 4n; no other bit of Dr7 is touched.
#include "breakpoints/breakpoints.h"
#include "breakpoints/shared.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr int SlotCount = 4;

// The values of the two-bit fields.
constexpr uint32_t RwExecute = 0;
constexpr uint32_t RwWrite = 1;
constexpr uint32_t RwAccess = 3;
constexpr uint32_t LenTwo = 1;
constexpr uint32_t LenFour = 3;
constexpr uint32_t LenUnused = 2;

enum HardwareAccess : int32_t { AccessAny = 1, AccessWrite = 2, AccessExecute = 3 };

int RwShift(int slot) { return 16 + 4 * slot; }
int LenShift(int slot) { return 18 + 4 * slot; }
uint32_t RwField(uint32_t dr7, int slot) { return (dr7 >> RwShift(slot)) & 3; }
uint32_t LenField(uint32_t dr7, int slot) { return (dr7 >> LenShift(slot)) & 3; }

uint32_t* SlotAddressRegister(ThreadContext& context, int slot) {
    uint32_t* registers[SlotCount] = {&context.Dr0, &context.Dr1, &context.Dr2, &context.Dr3};
    return registers[slot];
}

uint32_t RwOfAccess(int32_t access) {
    switch (access) {
        case AccessAny: return RwAccess;
        case AccessWrite: return RwWrite;
        default: return RwExecute;
    }
}

int32_t HardwareAccessOfWord(std::string_view word) {
    if (WordIs(word, "access")) return AccessAny;
    if (WordIs(word, "write")) return AccessWrite;
    if (WordIs(word, "execute")) return AccessExecute;
    return 0;
}

// Drn = address, the enable bit on, R/W and LEN written afresh.
void ProgramSlot(ThreadContext& context, int slot, uint32_t address, int32_t access,
                 uint32_t length) {
    *SlotAddressRegister(context, slot) = address;
    context.Dr7 |= HardwareEnableBit(slot);
    context.Dr7 &= ~((0xFu) << RwShift(slot));
    if (length == 2) context.Dr7 |= LenTwo << LenShift(slot);
    if (length == 4) context.Dr7 |= LenFour << LenShift(slot);
    context.Dr7 |= RwOfAccess(access) << RwShift(slot);
}

int FirstFreeSlot(const Session& session) {
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!IsHardwareSlotSet(session, slot)) return slot;
    }
    return -1;
}

void PrintFull(Session& session) {
    session.Print("Warning:Current Hardware breakpoint is full!\r\n");
    session.Print("        You can delete some Hardware breakpoint!\r\n");
}

}  // namespace

uint32_t HardwareSlotAddress(const ThreadContext& context, int slot) {
    const uint32_t registers[SlotCount] = {context.Dr0, context.Dr1, context.Dr2, context.Dr3};
    return registers[slot];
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
    const char* texts[4] = {"1", "2", "", "4"};
    return texts[LenField(dr7, slot)];
}

int LowestHardwareSlot(uint32_t bits) {
    for (int slot = 0; slot < SlotCount; ++slot) {
        if ((bits & (1u << slot)) != 0) return slot;
    }
    return 0;
}

bool IsHardwareExecuteSlot(uint32_t dr7, int slot) { return RwField(dr7, slot) == RwExecute; }

bool IsHardwareSlotSet(const Session& session, int slot) {
    if ((session.context.Dr7 & HardwareEnableBit(slot)) != 0) return true;
    return session.hardwareReenablePending != 0 && session.hardwareReenableSlot == slot;
}

bool FindHardwareSlot(Session& session, uint32_t address, int32_t access, int& slot,
                      uint32_t& length) {
    for (int n = 0; n < SlotCount; ++n) {
        if (!IsHardwareSlotSet(session, n) ||
            HardwareSlotAddress(session.context, n) != address ||
            RwField(session.context.Dr7, n) != RwOfAccess(access)) {
            continue;
        }
        slot = n;
        const uint32_t field = LenField(session.context.Dr7, n);
        if (field == LenUnused) session.Print("error!\r\n");
        const uint32_t lengths[4] = {1, 2, 2, 4};
        length = lengths[field];
        return true;
    }
    return false;
}

uint32_t SetHardwareBreakpoint(Session& session, CommandRecord* record) {
    if (!ReadContext(session)) return 0;
    if (session.hardwareBreakpointCount >= SlotCount) {
        PrintFull(session);
        return 0;
    }
    const uint32_t address = RequiredAddress(session, *record, 1, MissingParameter);
    if (address == 0) return 0;
    const int32_t access = HardwareAccessOfWord(SlotText(record->slot[2]));
    if (access == 0) {
        session.Print("Void access!\r\n");
        return 0;
    }
    const uint32_t length = ParseHex(session, SlotText(record->slot[3]), true);
    if ((length != 0 && access == AccessExecute) ||
        (length != 0 && length != 1 && length != 2 && length != 4)) {
        session.Print("Point length error!\r\n");
        return 0;
    }
    // The processor ignores the low bits of such an address, and a system may refuse the whole
    // set of debug registers for it.
    if (length > 1 && address % length != 0) {
        session.Print("The address must be a multiple of the length!\r\n");
        return 0;
    }

    int slot = -1;
    uint32_t existingLength = 0;
    bool reprogram = false;
    if (session.hardwareBreakpointCount > 0 &&
        FindHardwareSlot(session, address, access, slot, existingLength)) {
        if (existingLength >= length) {
            session.Print("The Hardware breakpoint is exist!\r\n");
            return 0;
        }
        reprogram = true;  // the slot takes the longer length
    } else {
        slot = FirstFreeSlot(session);
        if (slot < 0) {
            PrintFull(session);
            return 0;
        }
    }

    const ThreadContext before = session.context;
    ProgramSlot(session.context, slot, address, access, length);
    if (!WriteContext(session)) {
        // The thread keeps its old registers, and so does the copy.
        session.context = before;
        return 0;
    }
    if (!reprogram) ++session.hardwareBreakpointCount;
    session.Print("***Set Hard breakpoint success!***\r\n");
    return 0;
}

uint32_t ListHardwareBreakpoints(Session& session, CommandRecord*) {
    session.Print("%s%s", WideListLine, WideListTitle);
    if (session.hardwareBreakpointCount == 0) return 0;
    const ThreadContext& context = session.context;
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!IsHardwareSlotSet(session, slot)) continue;
        session.Print("%d     Hardware breakpoint   0x%08X%s       %s\r\n", slot + 1,
                      HardwareSlotAddress(context, slot),
                      HardwareAccessText(context.Dr7, slot, "  EXECUTE", "  WRITE  ", "  ACCESS "),
                      HardwareLengthText(context.Dr7, slot));
    }
    session.Print("%s", WideListLine);
    return 0;
}

uint32_t ClearHardwareBreakpoint(Session& session, CommandRecord* record) {
    const uint32_t id = ParseHex(session, SlotText(record->slot[1]), true);
    if (id < 1 || id > SlotCount) {
        session.Print("%s", MissingId);
        return 0;
    }
    const int slot = static_cast<int>(id) - 1;
    if (!IsHardwareSlotSet(session, slot)) {
        session.Print("Can not find the Hardware breakpoint!\r\n");
        return 0;
    }
    session.context.Dr7 &= ~HardwareEnableBit(slot);
    // A slot switched off for one instruction is not switched on again once it is cleared.
    if (slot == session.hardwareReenableSlot) session.hardwareReenablePending = 0;
    WriteContext(session);
    --session.hardwareBreakpointCount;
    session.Print("Clear the %d Hardware breakpoint.\r\n", static_cast<int>(id));
    return 0;
}

}  // namespace stepwise
