// Memory breakpoints: setting, listing and clearing them, the guarded pages behind them, and
// the access-violation handler that tells a hit from a touch of a guarded page elsewhere.
#include <algorithm>
#include <vector>

#include "breakpoints/breakpoints.h"
#include "breakpoints/shared.h"
#include "target/target.h"

namespace stepwise {

uint64_t RangeEnd(uint32_t start, uint32_t length) {
    const uint64_t end = uint64_t{start} + length;
    return end < AddressSpaceEnd ? end : AddressSpaceEnd;
}

void GuardRange(BreakpointState& session, int32_t id, uint32_t start, uint64_t end) {
    uint64_t query = PageOf(start);
    for (;;) {
        MemoryRegion region{};
        if (session.platform.VirtualQueryEx(session.processHandle, static_cast<uint32_t>(query),
                                            region) != MemoryRegionSize) {
            return;
        }
        if (region.BaseAddress >= end) return;
        const uint64_t regionEnd = uint64_t{region.BaseAddress} + region.RegionSize;
        if (region.State == MEM_COMMIT) {
            RecordRegionProtection(session, region.BaseAddress, region.RegionSize,
                                   region.AllocationProtect);
            for (uint64_t page = region.BaseAddress; page < end && page < regionEnd;
                 page += PageSize) {
                session.guardedPageList.push_back({id, static_cast<uint32_t>(page)});
                SetProtection(session, static_cast<uint32_t>(page), PAGE_NOACCESS);
            }
        }
        // A region that does not lead past the query would be met again and again.
        if (regionEnd <= query) return;
        query = regionEnd;
        if (query >= end) return;
    }
}

namespace {

constexpr uint32_t WriteAccessType = 1;  // first exception-information word of a write

// Whether the page is committed memory of the debuggee.
bool IsCommitted(BreakpointState& session, uint32_t page) {
    MemoryRegion region{};
    return session.platform.VirtualQueryEx(session.processHandle, page, region) ==
               MemoryRegionSize &&
           region.State == MEM_COMMIT;
}

// The page is open for an instruction of some thread (the protection is the whole process's).
bool IsPageOpen(const BreakpointState& session, uint32_t page) {
    for (const ThreadRecord& thread : session.threads) {
        for (const ReprotectEntry& entry : thread.step.reprotectList) {
            if (entry.page == page) return true;
        }
    }
    return false;
}

// Whose the fault on a guarded page is, from the page's state now and its saved protection.
GuardedFault ClassifyGuardedFault(BreakpointState& session, uint32_t page, uint32_t accessType) {
    const SavedProtection* saved = FindSavedProtection(session, page);
    return DecideGuardedFault(IsCommitted(session, page), IsPageOpen(session, page),
                              saved != nullptr ? saved->protect : 0, accessType);
}

// The allocation that holds the current thread's stack: its base, 0 when it cannot be queried.
uint32_t StackAllocation(BreakpointState& session) {
    MemoryRegion region{};
    if (session.platform.VirtualQueryEx(session.processHandle, session.context.Esp, region) !=
        MemoryRegionSize) {
        return 0;
    }
    return region.AllocationBase;
}

// Whether [start, end) meets the allocation of the stack. Its pages are touched by every call
// and by the system's own exception dispatch on the thread, which a guard would fault forever.
bool RangeMeetsStack(BreakpointState& session, uint32_t start, uint64_t end) {
    const uint32_t stack = StackAllocation(session);
    if (stack == 0) return false;
    for (uint64_t query = PageOf(start); query < end;) {
        MemoryRegion region{};
        if (session.platform.VirtualQueryEx(session.processHandle, static_cast<uint32_t>(query),
                                            region) != MemoryRegionSize) {
            return false;
        }
        if (region.State != MEM_FREE && region.AllocationBase == stack) return true;
        const uint64_t regionEnd = uint64_t{region.BaseAddress} + region.RegionSize;
        if (regionEnd <= query) return false;
        query = regionEnd;
    }
    return false;
}

bool IsHit(const BreakpointRecord& record, uint32_t address, uint32_t accessType) {
    if (address < record.address || address >= RangeEnd(record.address, record.length)) {
        return false;
    }
    return record.access == 1 || (record.access == 2 && accessType == WriteAccessType);
}

}  // namespace

void RecordRegionProtection(BreakpointState& session, uint32_t base, uint32_t size, uint32_t protect) {
    for (uint32_t i = 0; i < size / PageSize; ++i) {
        const uint32_t page = base + i * PageSize;
        if (FindSavedProtection(session, page) == nullptr) {
            session.savedProtectionList.push_back({page, protect});
        }
    }
}

void RestoreSavedProtection(BreakpointState& session, uint32_t page) {
    if (const SavedProtection* saved = FindSavedProtection(session, page)) {
        SetProtection(session, page, saved->protect);
    }
}

void ReleaseGuardedPages(BreakpointState& session, int32_t id, bool restore) {
    for (auto guarded = session.guardedPageList.begin();
         guarded != session.guardedPageList.end();) {
        if (guarded->id != id) {
            ++guarded;
            continue;
        }
        if (restore && !PageGuardedByOther(session, *guarded)) {
            RestoreSavedProtection(session, guarded->page);
        }
        guarded = session.guardedPageList.erase(guarded);
    }
}

uint32_t RemoveMemoryBreakpoint(BreakpointState& session, int32_t id, bool restore) {
    const auto position = FindById(session, id);
    if (position == session.breakpointList.end()) return 0;
    if (position->kind != MemoryBreakpoint) {
        session.Print("Only allow memony breakpoint reach here!\r\n");
        return 0;
    }
    RemoveBreakpoint(session, position);
    ReleaseGuardedPages(session, id, restore);
    return 1;
}

bool ProtectionAllows(uint32_t protect, uint32_t accessType) {
    constexpr uint32_t Writable =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const uint32_t base = protect & 0xFF;  // PAGE_GUARD and the caching modifiers aside
    if (base == 0 || base == PAGE_NOACCESS) return false;
    return accessType != WriteAccessType || (base & Writable) != 0;
}

GuardedFault DecideGuardedFault(bool committed, bool pageOpen, uint32_t savedProtect,
                                uint32_t accessType) {
    if (!committed) return GuardedFault::FreedPage;
    if (pageOpen || !ProtectionAllows(savedProtect, accessType)) return GuardedFault::Program;
    return GuardedFault::Debugger;
}

void DropFreedPage(BreakpointState& session, uint32_t page) {
    std::vector<int32_t> ids;
    session.guardedPageList.remove_if([&](const GuardedPage& guarded) {
        if (guarded.page != page) return false;
        ids.push_back(guarded.id);
        return true;
    });
    for (ThreadRecord& thread : session.threads) {
        thread.step.reprotectList.remove_if(
            [page](const ReprotectEntry& entry) { return entry.page == page; });
    }
    // Memory allocated there later has a protection of its own.
    session.savedProtectionList.remove_if([page](const SavedProtection& saved) {
        return saved.page == page;
    });
    for (const int32_t id : ids) {
        const bool guardsAPage = std::any_of(
            session.guardedPageList.begin(), session.guardedPageList.end(),
            [id](const GuardedPage& guarded) { return guarded.id == id; });
        const auto position = FindById(session, id);
        if (!guardsAPage && position != session.breakpointList.end()) {
            RemoveBreakpoint(session, position);
        }
    }
}

void DropFreedPages(BreakpointState& session) {
    std::vector<uint32_t> freed;
    for (const GuardedPage& guarded : session.guardedPageList) {
        if (std::find(freed.begin(), freed.end(), guarded.page) == freed.end() &&
            !IsCommitted(session, guarded.page)) {
            freed.push_back(guarded.page);
        }
    }
    for (const uint32_t page : freed) DropFreedPage(session, page);
}

void ReprotectPendingPages(BreakpointState& session, PendingStep& step) {
    std::vector<uint32_t> closed;
    while (!step.reprotectList.empty()) {
        const uint32_t page = step.reprotectList.front().page;
        // A page that two breakpoints guard is closed once.
        if (std::find(closed.begin(), closed.end(), page) == closed.end()) {
            SetProtection(session, page, PAGE_NOACCESS);
            closed.push_back(page);
        }
        step.reprotectList.pop_front();
    }
}

void ReprotectPendingPages(BreakpointState& session) { ReprotectPendingPages(session, session.Step()); }

EventDecision HandleAccessViolation(BreakpointState& session) {
    const ExceptionRecord& exception = session.exceptionInfo.ExceptionRecord;
    const uint32_t accessType = exception.ExceptionInformation[0];
    const uint32_t address = exception.ExceptionInformation[1];
    const uint32_t faultPage = PageOf(address);
    if (!IsPageGuarded(session, faultPage)) return ProgramsOwn;
    switch (ClassifyGuardedFault(session, faultPage, accessType)) {
        case GuardedFault::FreedPage:
            DropFreedPage(session, faultPage);
            return ProgramsOwn;
        case GuardedFault::Program:
            return ProgramsOwn;  // the page keeps its guard; the program's handlers see its fault
        case GuardedFault::Debugger:
            break;
    }

    bool handled = false;
    bool trapFlagWritten = false;
    const BreakpointRecord* hit = nullptr;
    for (const GuardedPage& guarded : session.guardedPageList) {
        if (guarded.page != faultPage) continue;
        session.Step().reprotectList.push_back({guarded.page, guarded.id});
        // The page is opened for the faulting instruction and closed at the single step, once
        // for all the breakpoints that guard it.
        if (!handled) RestoreSavedProtection(session, guarded.page);
        handled = true;
        if (!trapFlagWritten) {
            ReadContext(session);
            SetTrapFlag(session);
            trapFlagWritten = WriteContext(session);
        }
        if (hit != nullptr) continue;
        const auto record = FindById(session, guarded.id);
        // A breakpoint whose condition is 0 here lets the access go on as an unwatched one.
        if (record != session.breakpointList.end() && IsHit(*record, address, accessType) &&
            HitStops(session, record->id, record->clauses)) {
            hit = &*record;
        }
    }
    if (!handled) return ProgramsOwn;
    if (hit == nullptr) return GoOn();

    ReportBreakpointHit(session, *hit);
    // A hit of the user's breakpoint ends a T or P with a count, as an INT3 or hardware hit does.
    session.EndRepeatAtHit();
    return StopAt(exception.ExceptionAddress);
}

void SetMemoryBreakpointAt(BreakpointState& session, uint32_t start, int32_t access,
                           uint32_t length, const HitClauses& clauses) {
    if (RangeMeetsStack(session, start, RangeEnd(start, length))) {
        session.Print("Memory breakpoint can not be set on the stack!\r\n");
        return;
    }

    // The number is used up from here on, whether the breakpoint is set or refused.
    const int32_t id = DrawBreakpointId(session);

    BreakpointRecord key{};
    key.kind = MemoryBreakpoint;
    key.address = start;
    key.access = access;
    if (const BreakpointRecord* existing = FindBreakpoint(session, key, false)) {
        if (existing->length >= length) {
            session.Print("The Memory breakpoint is already exist!\r\n");
            return;
        }
        // The longer range guards the same pages again at once, so they stay closed.
        RemoveMemoryBreakpoint(session, existing->id, false);
    }

    GuardRange(session, id, start, RangeEnd(start, length));

    BreakpointRecord created{};
    created.kind = MemoryBreakpoint;
    created.id = id;
    created.address = start;
    created.access = access;
    created.length = length;
    created.clauses = clauses;
    session.breakpointList.push_back(created);
    session.Print("***Set Memory breakpoint success!***\r\n");
}

void PrintMemoryBreakpoints(BreakpointState& session) {
    DropFreedPages(session);
    session.Print("%s%s", WideListLine, WideListTitle);
    for (const BreakpointRecord* breakpoint : ListedBreakpoints(session, MemoryBreakpoint)) {
        session.Print("%03d   Memory breakpoint     0x%08X%s        0x%x%s%s\r\n", breakpoint->id,
                      breakpoint->address, breakpoint->access == 2 ? "  WRITE " : "  ACCESS",
                      breakpoint->length, NameMark(session, breakpoint->address).c_str(),
                      ListMarks(IsDisabled(session, *breakpoint), breakpoint->clauses).c_str());
    }
    session.Print("%s", WideListLine);
}

void ClearMemoryById(BreakpointState& session, int32_t id) {
    if (RemoveMemoryBreakpoint(session, id, true) == 0) {
        // A disabled one has nothing in the debuggee.
        if (EraseDisabled(session, id, MemoryBreakpoint)) {
            session.Print("Clear the %d Memory breakpoint.\r\n", id);
            return;
        }
        session.Print("Can not find the Memory breakpoint!\r\n");
        return;
    }
    // A page opened for the current instruction is not closed again on this breakpoint's
    // behalf; an instruction that touched two of its pages left an entry for each.
    for (ThreadRecord& thread : session.threads) {
        thread.step.reprotectList.remove_if(
            [id](const ReprotectEntry& entry) { return entry.id == id; });
    }
    session.Print("Clear the %d Memory breakpoint.\r\n", id);
}

}  // namespace stepwise
