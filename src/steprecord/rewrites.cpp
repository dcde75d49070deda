// Code that changes, in the record by blocks: recorded code runs again without a stop, so a
// rewrite would go unseen. The pages of recorded code that the program can write are made
// read-only (its own protection kept); its write to one faults, is let through for one step,
// and the recorded instructions whose bytes it changed get a frontier stop again, so that they
// are recorded anew, in their order, when they next run.
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

namespace {

// The longest instruction: a change can reach an instruction that starts this far before it.
constexpr uint32_t LongestInstruction = 15;

// The protection without the right to write, or 0 when it has none.
uint32_t ReadOnlyOf(uint32_t protect) {
    switch (protect & 0xFF) {
        case PAGE_READWRITE:
        case PAGE_WRITECOPY: return PAGE_READONLY;
        case PAGE_EXECUTE_READWRITE:
        case PAGE_EXECUTE_WRITECOPY: return PAGE_EXECUTE_READ;
        default: return 0;
    }
}

// Makes a writable page read-only and watches it.
void WatchIfWritable(StepRecordState& session, uint32_t page) {
    BlockRecordState& blocks = session.blocks;
    if (blocks.watchedPages.count(page) != 0 || IsPageGuarded(session, page)) return;
    MemoryRegion region{};
    if (session.platform.VirtualQueryEx(session.processHandle, page, region) == 0) return;
    const uint32_t readOnly = ReadOnlyOf(region.Protect);
    if (readOnly == 0) return;
    const uint32_t previous = SetProtection(session, page, readOnly);
    if (previous != 0) blocks.watchedPages.emplace(page, previous);
}

// The recorded instructions that overlap the changed bytes get a frontier stop; a stop of the
// record whose INT3 the write replaced is armed again over the program's byte.
void MarkChanged(StepRecordState& session, uint32_t page, const std::vector<uint8_t>& before,
                 const std::vector<uint8_t>& after) {
    for (uint32_t offset = 0; offset < PageSize; ++offset) {
        if (before[offset] == after[offset]) continue;
        const uint32_t address = page + offset;
        if (auto stop = session.blocks.stops.find(address); stop != session.blocks.stops.end()) {
            RearmStopByte(session, address, stop->second);
        }
        const uint32_t from = address >= LongestInstruction ? address - LongestInstruction : 0;
        for (auto entry = session.stepIndex.lower_bound(from);
             entry != session.stepIndex.end() && entry->first <= address; ++entry) {
            if (address < entry->first + entry->second.length) {
                ArmBlockStop(session, entry->first, FrontierRole);
            }
        }
    }
}

// The bytes the program wrote over the jump to a stub are its own when the transfer gets its
// bytes back.
void KeepWrittenBytes(StepRecordState& session, uint32_t page, const std::vector<uint8_t>& before,
                      const std::vector<uint8_t>& after) {
    for (auto& [address, checked] : session.blocks.checked) {
        for (uint32_t i = 0; i < sizeof checked.original; ++i) {
            const uint32_t offset = address + i - page;
            if (offset < PageSize && before[offset] != after[offset]) {
                checked.original[i] = after[offset];
            }
        }
    }
}

}  // namespace

void WatchCodePage(StepRecordState& session, uint32_t address) {
    const uint32_t page = PageOf(address);
    if (!session.blocks.codePages.insert(page).second) return;
    WatchIfWritable(session, page);
}

void LookAtCodePagesAgain(StepRecordState& session) {
    BlockRecordState& blocks = session.blocks;
    uint32_t regionEnd = 0;
    for (const uint32_t page : blocks.codePages) {
        if (page < regionEnd) continue;
        MemoryRegion region{};
        if (session.platform.VirtualQueryEx(session.processHandle, page, region) == 0) continue;
        regionEnd = region.BaseAddress + region.RegionSize;
        if (ReadOnlyOf(region.Protect) == 0) continue;
        // Writable now (the program changed the protection): every recorded page of the region
        // is watched, with the protection the program gave it.
        for (auto other = blocks.codePages.find(page);
             other != blocks.codePages.end() && *other < regionEnd; ++other) {
            blocks.watchedPages.erase(*other);
            WatchIfWritable(session, *other);
        }
    }
}

void StopWatchingCodePages(StepRecordState& session) {
    BlockRecordState& blocks = session.blocks;
    for (const auto& [page, protect] : blocks.watchedPages) SetProtection(session, page, protect);
    blocks.watchedPages.clear();
    blocks.codePages.clear();
}

bool LetWatchedWriteThrough(StepRecordState& session) {
    const ExceptionRecord& record = session.exceptionInfo.ExceptionRecord;
    if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2 ||
        record.ExceptionInformation[0] != 1) {
        return false;
    }
    BlockRecordState& blocks = session.blocks;
    const uint32_t page = PageOf(record.ExceptionInformation[1]);
    const auto watched = blocks.watchedPages.find(page);
    if (watched == blocks.watchedPages.end()) return false;

    PendingStep& step = session.Step();
    step.writePageBefore.resize(PageSize);
    if (!ReadMemory(session, page, step.writePageBefore.data(), PageSize)) return false;
    SetProtection(session, page, watched->second);
    step.writePage = page;
    ReadContext(session);
    SetTrapFlag(session);
    WriteContext(session);
    return true;
}

void RecordWatchedWrite(StepRecordState& session) {
    PendingStep& step = session.Step();
    if (step.writePage == 0) return;
    std::vector<uint8_t> after(PageSize);
    if (ReadMemory(session, step.writePage, after.data(), PageSize) &&
        after != step.writePageBefore) {
        KeepWrittenBytes(session, step.writePage, step.writePageBefore, after);
        // A target of a checked transfer may be code that changed.
        UncheckAll(session, true);
        MarkChanged(session, step.writePage, step.writePageBefore, after);
    }
    CloseWatchedWrite(session, step);
}

void CloseWatchedWrite(StepRecordState& session, PendingStep& step) {
    if (step.writePage == 0) return;
    const auto watched = session.blocks.watchedPages.find(step.writePage);
    if (watched != session.blocks.watchedPages.end()) {
        if (const uint32_t readOnly = ReadOnlyOf(watched->second)) {
            SetProtection(session, step.writePage, readOnly);
        }
    }
    step.writePage = 0;
    step.writePageBefore.clear();
}

}  // namespace stepwise
