// INT3 breakpoints: setting, listing and clearing them, and the byte under each.
#include "breakpoints/breakpoints.h"
#include "breakpoints/shared.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr const char* Int3ListLine = "------------------------------------\r\n";

// An existing breakpoint at the address: a one-shot request changes nothing, a permanent one
// makes a one-shot breakpoint permanent, and a permanent breakpoint is already there.
void MergeWithExisting(BreakpointState& session, BreakpointRecord& existing, int32_t once,
                       const HitClauses& clauses) {
    if (once != 0) return;
    if (existing.once != 0) {
        existing.once = 0;
        existing.clauses = clauses;
        return;
    }
    session.Print("This Ordinary BreakPoint is already exist!\r\n");
}

// The decision on the byte under the breakpoint carried out: the byte kept, and the one written.
bool ApplyInt3Decision(BreakpointState& session, BreakpointRecord& breakpoint,
                       const Int3ByteWrite& decision) {
    breakpoint.savedByte = decision.savedByte;
    return !decision.write || WriteCodeByte(session, breakpoint.address, decision.value);
}

// Reads the byte at the breakpoint, decides, and writes. A byte that cannot be read as its page
// stands (a page a memory breakpoint guards) is read and written under one read-write bracket.
bool UpdateInt3Byte(BreakpointState& session, BreakpointRecord& breakpoint,
                    Int3ByteWrite (*decide)(uint8_t, uint8_t)) {
    uint8_t current = 0;
    if (ReadMemory(session, breakpoint.address, &current, 1)) {
        return ApplyInt3Decision(session, breakpoint, decide(current, breakpoint.savedByte));
    }
    const uint32_t previous = SetProtection(session, breakpoint.address, PAGE_READWRITE);
    bool done = ReadMemory(session, breakpoint.address, &current, 1);
    if (done) {
        const Int3ByteWrite decision = decide(current, breakpoint.savedByte);
        breakpoint.savedByte = decision.savedByte;
        if (decision.write) done = WriteMemory(session, breakpoint.address, &decision.value, 1);
    }
    // The old protection goes back only where the change was made.
    if (previous != 0) SetProtection(session, breakpoint.address, previous);
    return done;
}

// The byte at the address read and 0xCC written under one read-write bracket.
bool PatchInt3Unprotected(BreakpointState& session, uint32_t address, uint8_t& savedByte) {
    const uint32_t oldProtection = SetProtection(session, address, PAGE_READWRITE);
    const bool protectionChanged = oldProtection != 0;
    bool patched = false;
    if (!ReadMemory(session, address, &savedByte, 1)) {
        session.Print("ReadProcessMemory error! may be is not a valid memory address!\r\n");
    } else if (!WriteMemory(session, address, &Int3Opcode, 1)) {
        session.Print("WriteProcessMemory error!\r\n");
    } else {
        patched = true;
    }
    if (protectionChanged) SetProtection(session, address, oldProtection);
    return patched;
}

}  // namespace

bool PatchInt3(BreakpointState& session, uint32_t address, uint8_t& savedByte) {
    if (!ReadMemory(session, address, &savedByte, 1)) {
        return PatchInt3Unprotected(session, address, savedByte);
    }
    if (WriteCodeByte(session, address, Int3Opcode)) return true;
    session.Print("WriteProcessMemory error!\r\n");
    return false;
}

Int3ByteWrite DecideInt3Lift(uint8_t current, uint8_t savedByte) {
    if (current == Int3Opcode) return {true, savedByte, savedByte};
    return {false, current, current};
}

Int3ByteWrite DecideInt3Rearm(uint8_t current, uint8_t savedByte) {
    if (current == Int3Opcode) return {false, Int3Opcode, savedByte};
    return {true, Int3Opcode, current};
}

bool LiftInt3Byte(BreakpointState& session, BreakpointRecord& breakpoint) {
    return UpdateInt3Byte(session, breakpoint, DecideInt3Lift);
}

bool RearmInt3Byte(BreakpointState& session, BreakpointRecord& breakpoint) {
    return UpdateInt3Byte(session, breakpoint, DecideInt3Rearm);
}

bool LiftHitInt3Byte(BreakpointState& session, BreakpointRecord& breakpoint) {
    uint8_t code[StopCodeSize] = {};
    if (!ReadStopCode(session, breakpoint.address, code)) return LiftInt3Byte(session, breakpoint);
    return ApplyInt3Decision(session, breakpoint, DecideInt3Lift(code[0], breakpoint.savedByte));
}

BreakpointRecord* SetInt3At(BreakpointState& session, uint32_t address, bool once,
                            const HitClauses& clauses) {
    if (BreakpointRecord* existing = FindInt3At(session, address)) {
        MergeWithExisting(session, *existing, once ? 1 : 0, clauses);
        return existing;
    }

    // A disabled breakpoint of the user's at the address is there already, as BPL lists it; a
    // one-shot of a run is set beside it.
    if (!once) {
        for (const BreakpointRecord& disabled : session.disabledBreakpoints) {
            if (disabled.kind != Int3Breakpoint || disabled.address != address) continue;
            session.Print("This Ordinary BreakPoint is already exist!\r\n");
            return nullptr;
        }
    }

    uint8_t savedByte = 0;
    if (!PatchInt3(session, address, savedByte)) return nullptr;
    // Where the step record has an INT3 of its own, the byte is the one it saved.
    savedByte = ShownCodeByte(session, address, savedByte);

    BreakpointRecord created{};
    created.kind = Int3Breakpoint;
    created.id = DrawBreakpointId(session);
    created.address = address;
    created.once = once ? 1 : 0;
    created.savedByte = savedByte;
    created.clauses = clauses;
    BreakpointRecord& set = session.breakpointList.emplace_back(created);

    // The entry breakpoint (ID 0) and the breakpoints of the step record are set silently.
    if (!session.RecordingSteps() && created.id != 0) {
        session.Print("***Set Ordinary breakpoint(INT3) success!***\r\n");
    }
    return &set;
}

void PrintInt3Breakpoints(BreakpointState& session) {
    session.Print("%s", Int3ListLine);
    session.Print("ID    Breakpoint type    Address\r\n");
    for (const BreakpointRecord* breakpoint : ListedBreakpoints(session, Int3Breakpoint)) {
        session.Print("%03d   INT3 breakpoint    0x%08X%s%s\r\n", breakpoint->id,
                      breakpoint->address, NameMark(session, breakpoint->address).c_str(),
                      ListMarks(IsDisabled(session, *breakpoint), breakpoint->clauses).c_str());
    }
    session.Print("%s", Int3ListLine);
}

void ClearInt3ById(BreakpointState& session, int32_t id) {
    // IDs are unique, so the first record with the ID is the only one; memory breakpoints are
    // never cleared here.
    const auto position = FindById(session, id);
    if (position == session.breakpointList.end() || position->kind != Int3Breakpoint) {
        // A disabled one has nothing in the debuggee.
        if (EraseDisabled(session, id, Int3Breakpoint)) {
            session.Print("Clear the %d Ordinary breakpoint.\r\n", id);
            return;
        }
        session.Print("Can not find the Ordinary breakpoint!\r\n");
        return;
    }

    // An INT3 of the step record at the address stays.
    const bool recordStop = session.HasRecordStopAt(position->address);
    if (!recordStop && !LiftInt3Byte(session, *position)) {
        session.Print("WriteProcessMemory error!\r\n");
        return;
    }

    // A breakpoint lifted for one step is not written back once it is gone.
    RemoveBreakpoint(session, position);
    session.Print("Clear the %d Ordinary breakpoint.\r\n", id);
}

}  // namespace stepwise
