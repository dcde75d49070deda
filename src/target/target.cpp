/*
 * Gives the debugger its hold on the stopped debuggee: console output, the thread table, thread
 * contexts and memory. Contexts and code are cached in session.known for one debug event: reads
 * fill it, WriteMemory patches it after each successful write, and ForgetEventKnowledge must empty
 * it before the thread can run on. Context calls act on threadHandle, so a thread is selected
 * first, then its context is read, changed and written back. Code writes try WriteMemory on the
 * page as it stands, then again under a changed protection.
 */
#include "target/target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace stepwise {

void TargetState::PrintV(const char* format, va_list arguments) {
    char buffer[1024];
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and the original is left
    // for the second pass.
    va_copy(copy, arguments);
    int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (length < 0) return;
    // The length excludes the terminator: 1023 characters fit the buffer, while 1024 would be cut
    // short and take the path below.
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        Write(buffer, static_cast<std::size_t>(length));
        return;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, arguments);
    Write(large.data(), static_cast<std::size_t>(length));
}

void TargetState::Print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    PrintV(format, arguments);
    va_end(arguments);
}

ThreadRecord* TargetState::FindThread(uint32_t id) {
    // The list keeps its records in place, so the pointer stays good while other threads are added
    // or removed.
    for (ThreadRecord& thread : threads) {
        if (thread.id == id) return &thread;
    }
    return nullptr;
}

ThreadRecord& TargetState::AddThread(uint32_t id, Handle handle) {
    // For a known id the handle passed in is neither stored nor closed here.
    if (ThreadRecord* known = FindThread(id)) return *known;
    ThreadRecord& added = threads.emplace_back();
    added.id = id;
    added.handle = handle;
    return added;
}

// session.context is not reloaded here. known.contextThread still names the earlier thread, so the
// next ReadContext sees the difference and reads anew; a WriteContext before that would put the
// earlier thread's registers into this one.
void TargetState::SelectThread(ThreadRecord& thread) {
    currentThreadId = thread.id;
    threadHandle = thread.handle;
}

void PrintStopThread(TargetState& session, uint32_t notCounted) {
    // With notCounted 0 every thread counts. With two threads, one of them notCounted, the count
    // is 1 and no line is printed.
    const auto counted = std::count_if(
        session.threads.begin(), session.threads.end(),
        [&](const ThreadRecord& thread) { return notCounted == 0 || thread.id != notCounted; });
    if (counted > 1) session.Print("Thread ID: 0x%08X.\r\n", session.currentThreadId);
}

ThreadRecord& TargetState::CurrentThread() {
    if (ThreadRecord* current = FindThread(currentThreadId)) return *current;
    return AddThread(currentThreadId, threadHandle);
}

ThreadRecord* OpenKnownThread(TargetState& session, uint32_t threadId) {
    if (ThreadRecord* known = session.FindThread(threadId)) return known;
    const Handle handle = session.platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, threadId);
    if (handle == 0) return nullptr;
    return &session.AddThread(threadId, handle);
}

bool SwitchToThread(TargetState& session, uint32_t threadId) {
    ThreadRecord* thread = OpenKnownThread(session, threadId);
    if (thread == nullptr) return false;
    session.SelectThread(*thread);
    return true;
}

bool ReadContextOf(TargetState& session, Handle thread, ThreadContext& context) {
    // Read into a copy, so that a failed call leaves the caller's context as it was.
    ThreadContext fresh = context;
    fresh.ContextFlags = CONTEXT_FULL_DEBUG;
    if (!session.platform.GetThreadContext(thread, fresh)) {
        session.Print("GetThreadContext error!\r\n");
        return false;
    }
    context = fresh;
    return true;
}

bool WriteContextOf(TargetState& session, Handle thread, const ThreadContext& context) {
    // A copy other than the session's makes the session's copy of that thread old.
    if (thread == session.known.contextThread && &context != &session.context) {
        // Cleared before the write is tried, so that even after a failure the next ReadContext
        // asks the system again.
        session.known.contextThread = 0;
    }
    if (!session.platform.SetThreadContext(thread, context)) {
        session.Print("SetThreadContext error!\r\n");
        return false;
    }
    return true;
}

bool ReadContext(TargetState& session) {
    // The test against 0 is needed on its own: with no thread selected both handles are 0 and
    // would compare equal.
    if (session.known.contextThread != 0 && session.known.contextThread == session.threadHandle) {
        return true;
    }
    session.context.ContextFlags = CONTEXT_FULL_DEBUG;
    const bool read = ReadContextOf(session, session.threadHandle, session.context);
    session.known.contextThread = read ? session.threadHandle : 0;
    return read;
}

bool WriteContext(TargetState& session) {
    // Passing session.context itself keeps WriteContextOf from clearing the mark; the result alone
    // decides it below.
    const bool written = WriteContextOf(session, session.threadHandle, session.context);
    // The thread has the copy now; one it refused is no thread's.
    session.known.contextThread = written ? session.threadHandle : 0;
    return written;
}

void ForgetEventKnowledge(TargetState& session) { session.known = EventKnowledge{}; }

// Nothing is read here, so session.context must already be the current thread's: ReadContext comes
// first, WriteContext after.
void SetTrapFlag(TargetState& session) {
    session.context.EFlags |= TrapFlag;
    session.Step().trapFlagSet = 1;
}

bool ReadMemory(TargetState& session, uint32_t address, void* buffer, uint32_t size) {
    return session.platform.ReadProcessMemory(session.processHandle, address, buffer, size);
}

namespace {

// The part of a write that falls in [heldAddress, heldAddress + heldSize) goes into held.
void CopyWritten(uint8_t* held, uint32_t heldAddress, uint32_t heldSize, uint32_t address,
                 const void* buffer, uint32_t size) {
    // The sums are made in 64 bits so that a range ending at the top of the address space does not
    // wrap. Example: 4 bytes written at 0x400FFE against code held from 0x401000 give start
    // 0x401000 and end 0x401002, so the last 2 bytes of the buffer go to the start of held.
    const uint64_t start = std::max<uint64_t>(address, heldAddress);
    const uint64_t end =
        std::min<uint64_t>(uint64_t{address} + size, uint64_t{heldAddress} + heldSize);
    // Also taken when heldSize is 0, so NoteWrite need not ask whether any code is held.
    if (start >= end) return;
    std::memcpy(held + (start - heldAddress),
                static_cast<const uint8_t*>(buffer) + (start - address), end - start);
}

// A write of the debugger's own goes into the code held for the stop and the pages held.
void NoteWrite(EventKnowledge& known, uint32_t address, const void* buffer, uint32_t size) {
    CopyWritten(known.code, known.codeAddress, known.codeSize, address, buffer, size);
    for (std::size_t i = 0; i < known.heldPages; ++i) {
        CopyWritten(known.pages[i].bytes, known.pages[i].address, PageSize, address, buffer,
                    size);
    }
}

// The held page at the address (a page's start), read now when it is not held yet; null when it
// cannot be read whole or a memory breakpoint guards it.
const HeldPage* HoldPage(TargetState& session, uint32_t page) {
    EventKnowledge& known = session.known;
    for (std::size_t i = 0; i < known.heldPages; ++i) {
        if (known.pages[i].address == page) return &known.pages[i];
    }
    if (session.IsPageGuarded(page)) return nullptr;
    HeldPage& slot = known.pages[known.nextPage];
    if (!ReadMemory(session, page, slot.bytes, PageSize)) return nullptr;
    slot.address = page;
    // The slots are used in a ring: after four pages the fifth takes slot 0, the oldest, and
    // heldPages stays at 4. A returned page is therefore good only until later calls reuse its
    // slot.
    known.nextPage = (known.nextPage + 1) % HeldPageCount;
    known.heldPages = std::min(known.heldPages + 1, HeldPageCount);
    return &slot;
}

bool HeldCode(const EventKnowledge& known, uint32_t address, void* buffer, uint32_t size) {
    // Only a range held whole is answered. With 0x60 bytes held from 0x401000, 20 bytes at
    // 0x40104C end just at the limit and are copied; at 0x40104D they are not.
    if (known.codeSize == 0 || address < known.codeAddress ||
        uint64_t{address} + size > uint64_t{known.codeAddress} + known.codeSize) {
        return false;
    }
    std::memcpy(buffer, known.code + (address - known.codeAddress), size);
    return true;
}

// Writes under a temporary read-write protection; the old protection goes back only where the
// change was made.
bool WriteUnprotected(TargetState& session, uint32_t address, const void* buffer, uint32_t size) {
    const uint32_t previous = SetProtection(session, address, PAGE_READWRITE);
    // Tried even when the protection could not be changed; the write alone decides the result.
    const bool written = WriteMemory(session, address, buffer, size);
    if (previous != 0) SetProtection(session, address, previous);
    return written;
}

// Within one page: as it stands first, the protection changed only when that fails.
bool WriteCode(TargetState& session, uint32_t address, const void* buffer, uint32_t size) {
    return WriteMemory(session, address, buffer, size) ||
           WriteUnprotected(session, address, buffer, size);
}

}  // namespace

bool WriteMemory(TargetState& session, uint32_t address, const void* buffer, uint32_t size) {
    if (!session.platform.WriteProcessMemory(session.processHandle, address, buffer, size)) {
        return false;
    }
    // Without this, later reads at the same event would still get the bytes from before the write,
    // such as the one under a breakpoint just set.
    NoteWrite(session.known, address, buffer, size);
    return true;
}

uint32_t SetProtection(TargetState& session, uint32_t address, uint32_t protection) {
    uint32_t previous = 0;
    // One byte is enough, since protection changes by whole pages. A previous left at 0 is what
    // callers take as a change not made.
    session.platform.VirtualProtectEx(session.processHandle, address, 1, protection, previous);
    return previous;
}

bool GuardedRead(TargetState& session, uint32_t address, void* buffer, uint32_t size) {
    if (HeldCode(session.known, address, buffer, size)) return true;
    const uint32_t firstPage = PageOf(address);
    const uint32_t pastPage = PageOf(address + size);
    const bool firstGuarded = session.IsPageGuarded(firstPage);
    const bool pastGuarded = session.IsPageGuarded(pastPage);
    uint32_t firstProtection = 0;
    uint32_t pastProtection = 0;
    if (firstGuarded) firstProtection = SetProtection(session, address, PAGE_READONLY);
    if (pastGuarded) pastProtection = SetProtection(session, address + size, PAGE_READONLY);
    const bool read = ReadMemory(session, address, buffer, size);
    // The reverse order matters when both addresses lie in one guarded page: the second change got
    // PAGE_READONLY as its previous protection, and only the first holds the guarded one, which
    // must go back last.
    if (pastGuarded) SetProtection(session, address + size, pastProtection);
    if (firstGuarded) SetProtection(session, address, firstProtection);
    return read;
}

bool ReadStopCode(TargetState& session, uint32_t address, uint8_t (&code)[StopCodeSize]) {
    EventKnowledge& known = session.known;
    if (HeldCode(known, address, code, StopCodeSize)) return true;
    // The reads below go into known.code itself, so HeldCode must not answer from it meanwhile. If
    // both reads fail, the size stays 0 and nothing counts as held.
    known.codeSize = 0;
    // The window stays in the page of the address, but for the listing's own bytes; where it
    // cannot be read, the listing's bytes alone are.
    const uint64_t at = address;
    const uint64_t page = PageOf(address);
    // For 0x401010 the window is 0x401000 to 0x401070, cut at the page's start. For 0x401FF8 it is
    // 0x401FD8 to 0x40200C: the page ends at 0x402000, but the 20 listed bytes go on past it.
    const uint64_t start = std::max(page, at - std::min<uint64_t>(at, StopCodeBefore));
    const uint64_t end = std::min<uint64_t>(
        std::max(std::min(at + StopCodeAfter, page + PageSize), at + StopCodeSize), 1ull << 32);
    uint32_t from = static_cast<uint32_t>(start);
    auto size = static_cast<uint32_t>(end - start);
    if (!GuardedRead(session, from, known.code, size)) {
        from = address;
        size = StopCodeSize;
        if (!GuardedRead(session, from, known.code, size)) return false;
    }
    known.codeAddress = from;
    known.codeSize = size;
    std::memcpy(code, known.code + (address - from), StopCodeSize);
    return true;
}

bool ReadHeldCode(TargetState& session, uint32_t address, void* buffer, uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < size) {
        const uint32_t at = address + done;
        const HeldPage* page = HoldPage(session, PageOf(at));
        // One page that cannot be held sends all the rest of the range to a direct read, later
        // pages included.
        if (page == nullptr) return ReadMemory(session, at, bytes + done, size - done);
        const uint32_t offset = at - page->address;
        // 0x20 bytes at 0x401FF0 are taken as 0x10 from offset 0xFF0 of one page and 0x10 from
        // offset 0 of the next.
        const uint32_t piece = std::min(size - done, PageSize - offset);
        std::memcpy(bytes + done, page->bytes + offset, piece);
        done += piece;
    }
    return true;
}

bool WriteCodeByte(TargetState& session, uint32_t address, uint8_t value) {
    return WriteCode(session, address, &value, 1);
}

namespace {

constexpr uint32_t WritableProtections =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Whether a write under the temporary read-write protection reaches the page.
bool PageCanBeWritten(TargetState& session, uint32_t address) {
    const uint32_t previous = SetProtection(session, address, PAGE_READWRITE);
    if (previous != 0) {
        SetProtection(session, address, previous);
        return true;
    }
    MemoryRegion region{};
    // PAGE_GUARD is a bit added to a base protection, so a guarded read-write page passes the mask
    // test and has to be ruled out separately.
    return session.platform.VirtualQueryEx(session.processHandle, address, region) ==
               MemoryRegionSize &&
           region.State == MEM_COMMIT && (region.Protect & WritableProtections) != 0 &&
           (region.Protect & PAGE_GUARD) == 0;
}

}  // namespace

uint32_t WritableLength(TargetState& session, uint32_t address, uint32_t size) {
    uint32_t checked = 0;
    while (checked < size) {
        const uint32_t at = address + checked;
        if (!PageCanBeWritten(session, at)) return checked;
        // Steps to the next page boundary: for 0x30 bytes at 0x401FF0 the first step is 0x10,
        // which is also the result if the page at 0x402000 refuses.
        checked += std::min(size - checked, PageSize - (at & (PageSize - 1)));
    }
    return size;
}

uint32_t WriteCodeBytes(TargetState& session, uint32_t address, const uint8_t* bytes, uint32_t size) {
    uint32_t written = 0;
    while (written < size) {
        const uint32_t at = address + written;
        // Each run ends at a page boundary because WriteUnprotected changes the protection of a
        // single page.
        const uint32_t run = std::min(size - written, PageSize - (at & (PageSize - 1)));
        // Runs already written stay written, so on a short count the caller has a partly changed
        // range.
        if (!WriteCode(session, at, bytes + written, run)) break;
        written += run;
    }
    return written;
}

}  // namespace stepwise
