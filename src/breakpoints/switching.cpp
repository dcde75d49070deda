// Breakpoints disabled and enabled again: a disabled INT3 or memory breakpoint leaves the
// registries for the list of disabled ones (nothing of it stays in the debuggee), a disabled
// hardware breakpoint keeps its slot with the slot's enable bit off in every thread.
#include <algorithm>
#include <iterator>

#include "breakpoints/breakpoints.h"
#include "breakpoints/shared.h"
#include "target/target.h"

namespace stepwise {

namespace {

const char* KindName(int32_t kind) {
    return kind == Int3Breakpoint ? "Ordinary" : kind == MemoryBreakpoint ? "Memory" : "Hardware";
}

void PrintSwitched(BreakpointState& session, int32_t id, int32_t kind, bool enable) {
    session.Print("%s the %d %s breakpoint.\r\n", enable ? "Enable" : "Disable", id,
                  KindName(kind));
}

// The disabled list stays in ID order.
void KeepDisabled(BreakpointState& session, const BreakpointRecord& record) {
    auto& disabled = session.disabledBreakpoints;
    const auto after = std::find_if(disabled.begin(), disabled.end(),
                                    [&](const BreakpointRecord& other) { return other.id > record.id; });
    disabled.insert(after, record);
}

// The breakpoint's byte goes back (an INT3 of the step record at the address stays) and the
// record leaves the registry; false when the byte cannot be written.
bool DisableInt3(BreakpointState& session, BreakpointListType::iterator position) {
    if (!session.HasRecordStopAt(position->address) && !LiftInt3Byte(session, *position)) {
        session.Print("WriteProcessMemory error!\r\n");
        return false;
    }
    BreakpointRecord record = *position;
    RemoveBreakpoint(session, position);
    KeepDisabled(session, record);
    return true;
}

// The pages get their protections back, and a page opened for an instruction is not closed
// again on the breakpoint's behalf.
void DisableMemory(BreakpointState& session, BreakpointListType::iterator position) {
    const BreakpointRecord record = *position;
    RemoveMemoryBreakpoint(session, record.id, true);
    for (ThreadRecord& thread : session.threads) {
        thread.step.reprotectList.remove_if(
            [&](const ReprotectEntry& entry) { return entry.id == record.id; });
    }
    KeepDisabled(session, record);
}

// The registry stays in ID order, as the breakpoints were set.
void Reinsert(BreakpointState& session, const BreakpointRecord& record) {
    auto& list = session.breakpointList;
    const auto after = std::find_if(list.begin(), list.end(),
                                    [&](const BreakpointRecord& other) { return other.id > record.id; });
    list.insert(after, record);
}

// 0xCC goes in again over the byte the code holds now. A one-shot breakpoint of a run at the
// address (G, P) becomes this one: its 0xCC is there already.
bool EnableInt3(BreakpointState& session, const BreakpointRecord& record) {
    if (BreakpointRecord* existing = FindInt3At(session, record.address)) {
        for (ThreadRecord& thread : session.threads) {
            if (thread.step.int3RearmPending != 0 && thread.step.rearmBreakpointId == existing->id) {
                thread.step.rearmBreakpointId = record.id;
            }
        }
        existing->id = record.id;
        existing->once = 0;
        existing->ownerThread = 0;
        existing->clauses = record.clauses;
        return true;
    }
    BreakpointRecord armed = record;
    if (!PatchInt3(session, record.address, armed.savedByte)) return false;
    armed.savedByte = ShownCodeByte(session, record.address, armed.savedByte);
    Reinsert(session, armed);
    return true;
}

void EnableMemory(BreakpointState& session, const BreakpointRecord& record) {
    GuardRange(session, record.id, record.address, RangeEnd(record.address, record.length));
    Reinsert(session, record);
}

bool SwitchHardware(BreakpointState& session, int slot, bool enable) {
    if (session.hardwareDisabled[slot] != enable) return true;  // so already
    DebugRegisters registers = session.hardware;
    if (enable) {
        registers.Dr7 |= HardwareEnableBit(slot);
    } else {
        registers.Dr7 &= ~HardwareEnableBit(slot);
        // A slot switched off for one instruction is not switched on again after it.
        for (ThreadRecord& thread : session.threads) {
            if (thread.step.hardwareReenableSlot == slot) thread.step.hardwareReenablePending = 0;
        }
    }
    if (!WriteHardwareEverywhere(session, registers)) {
        if (enable) return false;
        session.hardware = registers;  // a thread that refused them has ended
    }
    session.hardwareDisabled[slot] = !enable;
    return true;
}

bool IsUsersBreakpoint(const BreakpointRecord& record) { return record.id != 0; }

}  // namespace

bool IsHardwareSlotHeld(const BreakpointState& session, int slot) {
    return IsHardwareSlotSet(session, slot) || session.hardwareDisabled[slot];
}

bool IsDisabled(const BreakpointState& session, const BreakpointRecord& record) {
    return std::any_of(session.disabledBreakpoints.begin(), session.disabledBreakpoints.end(),
                       [&](const BreakpointRecord& other) { return &other == &record; });
}

bool EraseDisabled(BreakpointState& session, int32_t id, int32_t kind) {
    auto& disabled = session.disabledBreakpoints;
    const auto position = std::find_if(disabled.begin(), disabled.end(), [&](const BreakpointRecord& record) {
        return record.id == id && record.kind == kind;
    });
    if (position == disabled.end()) return false;
    disabled.erase(position);
    return true;
}

std::vector<const BreakpointRecord*> ListedBreakpoints(const BreakpointState& session,
                                                       int32_t kind) {
    std::vector<const BreakpointRecord*> listed;
    for (const BreakpointListType* list : {&session.breakpointList, &session.disabledBreakpoints}) {
        for (const BreakpointRecord& record : *list) {
            if (record.kind == kind) listed.push_back(&record);
        }
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const BreakpointRecord* a, const BreakpointRecord* b) { return a->id < b->id; });
    return listed;
}

std::string ListMarks(bool disabled, const HitClauses& clauses) {
    std::string marks;
    if (disabled) marks += "  disabled";
    if (!clauses.condition.empty()) marks += "  IF " + clauses.condition;
    if (!clauses.log.empty()) marks += "  LOG \"" + clauses.log + "\"";
    return marks;
}

std::string NameMark(BreakpointState& session, uint32_t address) {
    const std::string name = session.ListingName(address);
    return name.empty() ? name : "  " + name;
}

bool SwitchBreakpointById(BreakpointState& session, int32_t id, bool enable) {
    if (enable) {
        auto& disabled = session.disabledBreakpoints;
        const auto position = std::find_if(disabled.begin(), disabled.end(),
                                           [id](const BreakpointRecord& record) { return record.id == id; });
        if (position == disabled.end()) {
            const auto active = FindById(session, id);
            if (active == session.breakpointList.end()) return false;
            PrintSwitched(session, id, active->kind, true);  // enabled already
            return true;
        }
        const BreakpointRecord record = *position;
        if (record.kind == Int3Breakpoint) {
            if (!EnableInt3(session, record)) return true;  // after the message; it stays off
        } else {
            EnableMemory(session, record);
        }
        disabled.erase(position);
        PrintSwitched(session, id, record.kind, true);
        return true;
    }
    const auto position = FindById(session, id);
    if (position == session.breakpointList.end()) {
        const bool known = std::any_of(session.disabledBreakpoints.begin(), session.disabledBreakpoints.end(),
                                       [id](const BreakpointRecord& record) { return record.id == id; });
        if (!known) return false;
        for (const BreakpointRecord& record : session.disabledBreakpoints) {
            if (record.id == id) PrintSwitched(session, id, record.kind, false);  // disabled already
        }
        return true;
    }
    const int32_t kind = position->kind;
    if (kind == Int3Breakpoint) {
        if (!DisableInt3(session, position)) return true;
    } else {
        DisableMemory(session, position);
    }
    PrintSwitched(session, id, kind, false);
    return true;
}

bool SwitchHardwareSlot(BreakpointState& session, uint32_t id, bool enable) {
    const int slot = static_cast<int>(id) - 1;
    if (slot < 0 || slot >= HardwareSlotCount || !IsHardwareSlotHeld(session, slot)) return false;
    if (SwitchHardware(session, slot, enable)) {
        PrintSwitched(session, static_cast<int32_t>(id), HardwareBreakpoint, enable);
    }
    return true;
}

bool SwitchEveryBreakpoint(BreakpointState& session, bool enable) {
    std::vector<int32_t> ids;
    for (const BreakpointListType* list : {&session.breakpointList, &session.disabledBreakpoints}) {
        for (const BreakpointRecord& record : *list) {
            if (IsUsersBreakpoint(record)) ids.push_back(record.id);
        }
    }
    std::sort(ids.begin(), ids.end());
    bool any = !ids.empty();
    for (const int32_t id : ids) SwitchBreakpointById(session, id, enable);
    for (int slot = 0; slot < HardwareSlotCount; ++slot) {
        if (!IsHardwareSlotHeld(session, slot)) continue;
        any = true;
        SwitchHardwareSlot(session, static_cast<uint32_t>(slot + 1), enable);
    }
    return any;
}

}  // namespace stepwise
