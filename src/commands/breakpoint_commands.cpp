// The breakpoint commands: BP, BPL and BPC (INT3), BH, BHL and BHC (hardware), BM, BML and BMC
// (memory).
#include "breakpoints/breakpoints.h"
#include "commands/handlers.h"
#include "commands/words.h"

namespace stepwise {

namespace {

int32_t HardwareAccessOfWord(std::string_view word) {
    if (WordIs(word, "access")) return AccessAny;
    if (WordIs(word, "write")) return AccessWrite;
    if (WordIs(word, "execute")) return AccessExecute;
    return 0;
}

// The access kind of a memory breakpoint: 1 access, 2 write, 0 for any other word.
int32_t MemoryAccessOfWord(std::string_view word) {
    if (WordIs(word, "access")) return 1;
    if (WordIs(word, "write")) return 2;
    return 0;
}

}  // namespace

ResumeRequest SetInt3Breakpoint(CommandState& session, CommandRecord* record) {
    uint32_t address = 0;
    if (!RequiredAddress(session, *record, 1, MissingParameter, address)) return Stay;
    SetInt3At(session, address, WordIs(SlotText(record->slot[2]), "once"));
    return Stay;
}

ResumeRequest ListInt3Breakpoints(CommandState& session, CommandRecord*) {
    PrintInt3Breakpoints(session);
    return Stay;
}

ResumeRequest ClearInt3Breakpoint(CommandState& session, CommandRecord* record) {
    const auto id = static_cast<int32_t>(RequiredNumber(session, record->slot[1], MissingId));
    if (id == 0) return Stay;
    ClearInt3ById(session, id);
    return Stay;
}

ResumeRequest SetHardwareBreakpoint(CommandState& session, CommandRecord* record) {
    if (!ReadyForHardwareBreakpoint(session)) return Stay;
    uint32_t address = 0;
    if (!RequiredAddress(session, *record, 1, MissingParameter, address)) return Stay;
    const int32_t access = HardwareAccessOfWord(SlotText(record->slot[2]));
    if (access == 0) {
        session.Print("Void access!\r\n");
        return Stay;
    }
    const uint32_t length = ParseHex(session, SlotText(record->slot[3]), true);
    if ((length != 0 && access == AccessExecute) ||
        (length != 0 && length != 1 && length != 2 && length != 4)) {
        session.Print("Point length error!\r\n");
        return Stay;
    }
    SetHardwareAt(session, address, access, length);
    return Stay;
}

ResumeRequest ListHardwareBreakpoints(CommandState& session, CommandRecord*) {
    PrintHardwareBreakpoints(session);
    return Stay;
}

ResumeRequest ClearHardwareBreakpoint(CommandState& session, CommandRecord* record) {
    const uint32_t id = ParseHex(session, SlotText(record->slot[1]), true);
    if (id < 1 || id > HardwareSlotCount) {
        session.Print("%s", MissingId);
        return Stay;
    }
    ClearHardwareSlot(session, id);
    return Stay;
}

ResumeRequest SetMemoryBreakpoint(CommandState& session, CommandRecord* record) {
    uint32_t start = 0;
    if (!RequiredAddress(session, *record, 1, MissingParameter, start)) return Stay;
    const int32_t access = MemoryAccessOfWord(SlotText(record->slot[2]));
    if (access == 0) {
        session.Print("Void access!\r\n");
        return Stay;
    }
    const uint32_t length = ParseHex(session, SlotText(record->slot[3]), true);
    if (length == 0) {
        session.Print("Point length can not set Zero!\r\n");
        return Stay;
    }
    SetMemoryBreakpointAt(session, start, access, length);
    return Stay;
}

ResumeRequest ListMemoryBreakpoints(CommandState& session, CommandRecord*) {
    PrintMemoryBreakpoints(session);
    return Stay;
}

ResumeRequest ClearMemoryBreakpoint(CommandState& session, CommandRecord* record) {
    const auto id = static_cast<int32_t>(RequiredNumber(session, record->slot[1], MissingId));
    if (id == 0) return Stay;
    ClearMemoryById(session, id);
    return Stay;
}

}  // namespace stepwise
