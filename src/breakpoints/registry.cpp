/*
 * Looks up, draws IDs for and removes the records of the session's breakpoint list, and answers
 * which pages are guarded and which breakpoints are lifted for a step. Lookups are linear scans
 * that hand back a pointer or iterator into the session's own lists, so a result must not be used
 * once its entry is erased. RemoveBreakpoint first drops what the last hit and the pending steps
 * hold on a record, then erases it. The INT3 addresses it retires are what TakeLateInt3Hit checks
 * later.
 */
#include <iterator>

#include "breakpoints/breakpoints.h"
#include "breakpoints/shared.h"
#include "target/target.h"

namespace stepwise {

// A record matches on address, kind and access together; its length is not compared. A miss leaves
// the remembered last hit as it was.
BreakpointRecord* FindBreakpoint(BreakpointState& session, const BreakpointRecord& key, bool remember) {
    for (auto position = session.breakpointList.begin(); position != session.breakpointList.end();
         ++position) {
        if (position->address != key.address || position->kind != key.kind ||
            position->access != key.access) {
            continue;
        }
        if (remember) {
            session.lastHitBreakpoint = position;
            session.lastHitValid = true;
        }
        return &*position;
    }
    return nullptr;
}

// The key's access stays 0, so an INT3 record is found only while its own access is 0.
BreakpointRecord* FindInt3At(BreakpointState& session, uint32_t address, bool remember) {
    BreakpointRecord key{};
    key.kind = Int3Breakpoint;
    key.address = address;
    return FindBreakpoint(session, key, remember);
}

// Gives end() for an unknown ID, which callers must test before dereferencing.
BreakpointListType::iterator FindById(BreakpointState& session, int32_t id) {
    auto position = session.breakpointList.begin();
    while (position != session.breakpointList.end() && position->id != id) ++position;
    return position;
}

uint8_t ShownCodeByte(BreakpointState& session, uint32_t address, uint8_t byte) {
    if (byte != Int3Opcode) return byte;
    if (const BreakpointRecord* breakpoint = FindInt3At(session, address)) {
        return breakpoint->savedByte;
    }
    return session.ByteUnderRecordStop(address, byte);
}

void RemoveLastHitBreakpoint(BreakpointState& session) {
    if (!session.lastHitValid) return;
    RemoveBreakpoint(session, session.lastHitBreakpoint);
}

void RemoveBreakpoint(BreakpointState& session, BreakpointListType::iterator position) {
    // Compared before the erase, which invalidates the iterator.
    if (session.lastHitValid && session.lastHitBreakpoint == position) session.lastHitValid = false;
    for (ThreadRecord& thread : session.threads) {
        PendingStep& step = thread.step;
        if (step.int3RearmPending != 0 && step.rearmBreakpointId == position->id) {
            step.int3RearmPending = 0;
        }
    }
    if (position->kind == Int3Breakpoint) session.retiredInt3Addresses.insert(position->address);
    session.breakpointList.erase(position);
}

// Handles an INT3 hit that arrives after its breakpoint is gone. If the code byte is back, Eip is
// set to the address so that the real instruction runs; a 0xCC still there is not taken as a late
// hit.
bool TakeLateInt3Hit(BreakpointState& session, uint32_t address) {
    if (session.retiredInt3Addresses.count(address) == 0) return false;
    uint8_t byte = 0;
    if (!ReadMemory(session, address, &byte, 1) || byte == Int3Opcode) return false;
    ReadContext(session);
    session.context.Eip = address;
    WriteContext(session);
    return true;
}

void RemoveRunBreakpointsOf(BreakpointState& session, uint32_t threadId) {
    for (auto position = session.breakpointList.begin();
         position != session.breakpointList.end();) {
        // Taken first, since the removal below invalidates position.
        const auto next = std::next(position);
        if (position->kind == Int3Breakpoint && position->once != 0 &&
            position->ownerThread == threadId) {
            // The byte goes back while the record that holds it still exists.
            LiftInt3Byte(session, *position);
            RemoveBreakpoint(session, position);
        }
        position = next;
    }
}

bool IsLiftedForStep(const BreakpointState& session, const BreakpointRecord& breakpoint) {
    for (const ThreadRecord& thread : session.threads) {
        if (thread.step.int3RearmPending != 0 && thread.step.rearmBreakpointId == breakpoint.id) {
            return true;
        }
    }
    return false;
}

int32_t DrawBreakpointId(BreakpointState& session) { return session.nextBreakpointId++; }

bool IsPageGuarded(const BreakpointState& session, uint32_t page) {
    for (const GuardedPage& guarded : session.guardedPageList) {
        if (guarded.page == page) return true;
    }
    return false;
}

// The qualified name is needed: inside the member, the plain name would find the member itself.
bool BreakpointState::IsPageGuarded(uint32_t page) const {
    return stepwise::IsPageGuarded(*this, page);
}

SavedProtection* FindSavedProtection(BreakpointState& session, uint32_t page) {
    for (SavedProtection& saved : session.savedProtectionList) {
        if (saved.page == page) return &saved;
    }
    return nullptr;
}

// With page P guarded for IDs 3 and 5, the entry of 3 gives true; a second entry of ID 3 alone
// would not.
bool PageGuardedByOther(const BreakpointState& session, const GuardedPage& guarded) {
    for (const GuardedPage& other : session.guardedPageList) {
        if (other.page == guarded.page && other.id != guarded.id) return true;
    }
    return false;
}

}  // namespace stepwise
