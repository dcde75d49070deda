/*
 * Plays the operating system and one 32-bit debuggee from maps and queues in memory, with real
 * files on disk behind the file calls. A test first lays out pages, thread contexts, events and
 * answers; the platform calls then consume or change that state. Handles join the parts: side maps
 * keyed by the handle give its thread, path, read offset or snapshot position, and CloseHandle
 * drops these entries together. The debugger's memory calls check page state or protection, while
 * the test's Poke and Peek go straight to the bytes. A method that logs does so before it can
 * fail, so refused calls show in the log too.
 */
#include "FakePlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace stepwise::testing {

namespace {

// The width is a minimum, padded with zeros: Hex(0x14, 2) gives "14" and Hex(0x1000, 2) gives
// "1000", so no digits are lost.
std::string Hex(uint32_t value, int width = 8) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", width, value);
    return text;
}

bool Readable(uint32_t protect) {
    if ((protect & PAGE_GUARD) != 0) return false;
    // Clearing the no-access and execute-only bits leaves a nonzero value just for protections
    // that allow reading. PAGE_EXECUTE (0x10) comes to 0 and is refused; PAGE_EXECUTE_READ (0x20)
    // stays. A protection of 0 is refused as well.
    return (protect & 0xFF & ~PAGE_NOACCESS & ~PAGE_EXECUTE) != 0;
}

bool Writable(uint32_t protect) {
    if ((protect & PAGE_GUARD) != 0) return false;
    return (protect & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                       PAGE_EXECUTE_WRITECOPY)) != 0;
}

// The debugging interface writes code pages itself: a page that may be executed takes the
// debugger's write as it stands; a read-only or inaccessible page refuses it.
bool WritableByDebugger(uint32_t protect) {
    // Needed although Writable tests the guard bit itself: a guarded PAGE_EXECUTE_READ page would
    // otherwise pass through the second half of the condition below.
    if ((protect & PAGE_GUARD) != 0) return false;
    return Writable(protect) || (protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ)) != 0;
}

}  // namespace

FakePlatform::FakePlatform() {
    // mkdtemp replaces the X's in place and returns a pointer to this array, so it must be
    // writable and its text is copied into folder_ before the constructor ends.
    char pattern[] = "/tmp/stepwise-fake-XXXXXX";
    const char* made = mkdtemp(pattern);
    folder_ = made != nullptr ? made : "/tmp";
}

FakePlatform::~FakePlatform() {
    std::error_code ignored;
    // When no folder could be made, folder_ is the shared /tmp, which must not be deleted. The
    // error_code overload reports a failure to remove without throwing out of the destructor.
    if (folder_ != "/tmp") std::filesystem::remove_all(folder_, ignored);
}

void FakePlatform::Log(const std::string& call) { calls.push_back(call); }

// Numbers start at 0x100, since 0 is what the opening calls return for failure, and a closed
// handle's number is not given out again, so a stale handle is still recognised as closed.
Handle FakePlatform::NewHandle(const std::string& what) {
    const Handle handle = nextHandle_;
    nextHandle_ += 4;
    handles_[handle] = what;
    return handle;
}

// --- The scene ---

void FakePlatform::AddRegion(uint32_t base, uint32_t size, uint32_t protect) {
    // The start is rounded down to its page and a partly covered last page counts whole. With 4 KB
    // pages, base 0x00401800 and size 0x1000 take the pages 0x00401000 and 0x00402000.
    for (uint32_t page = base & ~(PageSize - 1); page < base + size; page += PageSize) {
        // A page that already exists keeps its bytes and has just its attributes replaced; a new
        // one starts zero-filled.
        Page& entry = pages_[page];
        entry.allocationBase = base & ~(PageSize - 1);
        entry.allocationProtect = protect;
        entry.state = MEM_COMMIT;
        entry.protect = protect;
    }
}

void FakePlatform::ReserveRegion(uint32_t base, uint32_t size) {
    for (uint32_t page = base & ~(PageSize - 1); page < base + size; page += PageSize) {
        Page& entry = pages_[page];
        entry.allocationBase = base & ~(PageSize - 1);
        entry.allocationProtect = PAGE_READWRITE;
        entry.state = MEM_RESERVE;
        // A reserved page has no protection of its own yet. VirtualQueryEx reports this 0, and the
        // debugger's reads and writes are refused because of the state, not because of this value.
        entry.protect = 0;
    }
}

void FakePlatform::FreeRegion(uint32_t base, uint32_t size) {
    for (uint32_t page = base & ~(PageSize - 1); page < base + size; page += PageSize) {
        // Having no entry in the map is what makes memory free. The bytes go with the entry, so a
        // region added here later starts with zeros. Neighbouring pages of the same allocation
        // stay as they are.
        pages_.erase(page);
    }
}

// Null means free memory; a reserved page is found, so callers that need committed memory must
// test the state too.
const FakePlatform::Page* FakePlatform::FindPage(uint32_t address) const {
    auto found = pages_.find(address & ~(PageSize - 1));
    return found == pages_.end() ? nullptr : &found->second;
}

FakePlatform::Page* FakePlatform::FindPage(uint32_t address) {
    auto found = pages_.find(address & ~(PageSize - 1));
    return found == pages_.end() ? nullptr : &found->second;
}

// The page is looked up again for each byte, so a write may cross page borders. Bytes that fall on
// free memory are dropped without notice; reserved pages take them.
void FakePlatform::Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const uint32_t at = address + static_cast<uint32_t>(i);
        Page* page = FindPage(at);
        if (page != nullptr) page->bytes[at & (PageSize - 1)] = bytes[i];
    }
}

// The result has exactly size bytes, with 0 standing in for free memory. A caller that must tell
// free memory from real zeros has to check first, as ReadProcessMemory does with Accessible.
std::vector<uint8_t> FakePlatform::Peek(uint32_t address, uint32_t size) const {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < size; ++i) {
        const Page* page = FindPage(address + i);
        bytes.push_back(page != nullptr ? page->bytes[(address + i) & (PageSize - 1)] : 0);
    }
    return bytes;
}

// 0 does not tell free memory from reserved memory, as both give it.
uint32_t FakePlatform::ProtectionOf(uint32_t address) const {
    const Page* page = FindPage(address);
    return page != nullptr ? page->protect : 0;
}

// The answer covers the range as a whole: one unsuitable page refuses all of it, so reads and
// writes are never partial. An empty range is accepted at any address.
bool FakePlatform::Accessible(uint32_t address, uint32_t size, bool write) const {
    if (size == 0) return true;
    // Computed in 64 bits so that a range past the 4 GB limit is seen: 0xFFFFFFF0 with size 0x20
    // ends at 0x10000000F and is refused, where 32 bits would wrap to 0x0000000F. The loop counter
    // is 64 bits wide for the same reason.
    const uint64_t last = uint64_t{address} + size - 1;
    if (last > 0xFFFFFFFFull) return false;
    for (uint64_t at = address & ~(PageSize - 1); at <= last; at += PageSize) {
        const Page* page = FindPage(static_cast<uint32_t>(at));
        if (page == nullptr || page->state != MEM_COMMIT) return false;
        if (write ? !WritableByDebugger(page->protect) : !Readable(page->protect)) return false;
    }
    return true;
}

// The returned reference lets a test fill in further fields. Queueing more events leaves it valid,
// but it dies when WaitForDebugEvent takes the event off the queue.
DebugEvent& FakePlatform::QueueCreateProcess(uint32_t processId, uint32_t threadId,
                                             uint32_t startAddress) {
    DebugEvent event{};
    event.dwDebugEventCode = CREATE_PROCESS_DEBUG_EVENT;
    event.dwProcessId = processId;
    event.dwThreadId = threadId;
    event.CreateProcessInfo.hFile = NewHandle("file of the image");
    event.CreateProcessInfo.hProcess = NewHandle("process");
    // This handle is open but tied to no thread id, so the context and suspend calls refuse it;
    // OpenThread is what makes that tie.
    event.CreateProcessInfo.hThread = NewHandle("thread of the creation event");
    event.CreateProcessInfo.lpStartAddress = startAddress;
    events_.push_back(event);
    return events_.back();
}

DebugEvent& FakePlatform::QueueLoadDll(uint32_t processId, uint32_t threadId, uint32_t base) {
    DebugEvent event{};
    event.dwDebugEventCode = LOAD_DLL_DEBUG_EVENT;
    event.dwProcessId = processId;
    event.dwThreadId = threadId;
    // No path belongs to this handle until the test calls BindFile with it; before that FileSize
    // and ReadFileAt fail and FilePath gives an empty string.
    event.LoadDll.hFile = NewHandle("file of a library");
    event.LoadDll.lpBaseOfDll = base;
    events_.push_back(event);
    return events_.back();
}

DebugEvent& FakePlatform::QueueException(uint32_t processId, uint32_t threadId, uint32_t code,
                                         uint32_t address) {
    DebugEvent event{};
    event.dwDebugEventCode = EXCEPTION_DEBUG_EVENT;
    event.dwProcessId = processId;
    event.dwThreadId = threadId;
    event.Exception.ExceptionRecord.ExceptionCode = code;
    event.Exception.ExceptionRecord.ExceptionAddress = address;
    // First chance is the default; a test that wants a second-chance exception sets this to 0
    // through the returned reference.
    event.Exception.dwFirstChance = 1;
    events_.push_back(event);
    return events_.back();
}

DebugEvent& FakePlatform::QueueBareEvent(uint32_t code, uint32_t processId, uint32_t threadId) {
    DebugEvent event{};
    event.dwDebugEventCode = code;
    event.dwProcessId = processId;
    event.dwThreadId = threadId;
    events_.push_back(event);
    return events_.back();
}

DebugEvent& FakePlatform::QueueExitProcess(uint32_t processId, uint32_t threadId) {
    return QueueBareEvent(EXIT_PROCESS_DEBUG_EVENT, processId, threadId);
}

DebugEvent& FakePlatform::QueueCreateThread(uint32_t processId, uint32_t threadId,
                                            uint32_t startAddress) {
    DebugEvent event{};
    event.dwDebugEventCode = CREATE_THREAD_DEBUG_EVENT;
    event.dwProcessId = processId;
    event.dwThreadId = threadId;
    event.CreateThread.hThread = NewHandle("thread of the creation event");
    event.CreateThread.lpStartAddress = startAddress;
    events_.push_back(event);
    return events_.back();
}

DebugEvent& FakePlatform::QueueExitThread(uint32_t processId, uint32_t threadId) {
    return QueueBareEvent(EXIT_THREAD_DEBUG_EVENT, processId, threadId);
}

// A thread never suspended counts 0. The count may go negative, which shows that the debugger
// resumed a thread more often than it suspended it.
int FakePlatform::SuspendCount(uint32_t threadId) const {
    auto found = suspendCounts_.find(threadId);
    return found == suspendCounts_.end() ? 0 : found->second;
}

// A file that cannot be opened gives an empty string, just as an empty file does. Binary mode
// keeps line ends as they were written.
std::string FakePlatform::ReadFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// --- The debugging interface ---

bool FakePlatform::CreateDebugProcess(const char* path, const char* commandLine) {
    // A null command line is left out of the log, while an empty one appears as "[]", so a test
    // can tell the two apart. No events are queued here; the test does that itself.
    Log(std::string("CreateDebugProcess ") + path +
        (commandLine != nullptr ? std::string(" [") + commandLine + "]" : std::string()));
    return !failCreateProcess;
}

bool FakePlatform::AttachToProcess(uint32_t processId) {
    char text[40];
    std::snprintf(text, sizeof text, "AttachToProcess %08X", processId);
    Log(text);
    return !failAttach;
}

bool FakePlatform::DetachFromProcess(uint32_t processId) {
    char text[40];
    std::snprintf(text, sizeof text, "DetachFromProcess %08X", processId);
    Log(text);
    return !failDetach;
}

bool FakePlatform::WaitForDebugEvent(DebugEvent& event) {
    Log("WaitForDebugEvent");
    // An empty script fails at once instead of blocking, and leaves any waiting actions in place.
    if (events_.empty()) return false;
    // Actions are keyed by the number of events that precede theirs. With 2 delivered and 3
    // waiting, BeforeNextEvent stores key 5, and the action runs when queued_ has reached 5 and
    // the event queued after it is at the front.
    const auto [first, last] = actions_.equal_range(queued_);
    // Actions for one event run in the order they were added, and before the event is copied out,
    // so what they change is in place when the caller sees the event.
    for (auto action = first; action != last; ++action) action->second();
    actions_.erase(first, last);
    event = events_.front();
    events_.pop_front();
    ++queued_;
    return true;
}

bool FakePlatform::TerminateProcess(Handle process, uint32_t exitCode) {
    Log("TerminateProcess " + Hex(static_cast<uint32_t>(process)) + " " + Hex(exitCode));
    if (failTerminate) return false;
    // From here on WriteProcessMemory fails, while reads still succeed. An injected failure
    // returns earlier and leaves the process writable.
    terminated = true;
    return true;
}

bool FakePlatform::ContinueDebugEvent(uint32_t processId, uint32_t threadId, uint32_t status) {
    Log("ContinueDebugEvent " + Hex(processId) + " " + Hex(threadId) + " " + Hex(status));
    return !failContinue;
}

bool FakePlatform::CloseHandle(Handle handle) {
    Log("CloseHandle " + Hex(static_cast<uint32_t>(handle)));
    // A handle made to fail stays open and still counts in OpenHandleCount.
    if (failCloseHandles.count(handle) != 0) return false;
    // Nothing erased means the handle was unknown or already closed, so a second close fails.
    if (handles_.erase(handle) == 0) return false;
    threadOfHandle_.erase(handle);
    filePaths_.erase(handle);
    readOffsets_.erase(handle);
    snapshotPosition_.erase(handle);
    return true;
}

Handle FakePlatform::OpenThread(uint32_t access, bool inheritHandle, uint32_t threadId) {
    Log("OpenThread " + Hex(access) + " " + (inheritHandle ? "1 " : "0 ") + Hex(threadId));
    if (failOpenThread) return 0;
    const Handle handle = NewHandle("thread");
    // The thread id is not checked: a thread the test never set up gets a default context the
    // first time its registers are read or written.
    threadOfHandle_[handle] = threadId;
    return handle;
}

bool FakePlatform::GetThreadContext(Handle thread, ThreadContext& context) {
    Log("GetThreadContext " + Hex(context.ContextFlags));
    auto found = threadOfHandle_.find(thread);
    if (failGetContext || found == threadOfHandle_.end() || endedThreads.count(found->second) != 0)
        return false;
    // The flags are the caller's input and must outlast the copy. They do not limit it: the whole
    // stored context is handed over whichever parts were asked for.
    const uint32_t flags = context.ContextFlags;
    context = threads_[found->second];
    context.ContextFlags = flags;
    return true;
}

bool FakePlatform::SetThreadContext(Handle thread, const ThreadContext& context) {
    Log("SetThreadContext");
    auto found = threadOfHandle_.find(thread);
    if (failSetContext || found == threadOfHandle_.end()) return false;
    ThreadContext& stored = threads_[found->second];
    // Kept because the assignment below may overwrite everything, after which the floating-point
    // parts not asked for are put back from this copy.
    const ThreadContext before = stored;
    // As the system does, the floating-point parts are written only where their flags say so;
    // a write of those parts alone leaves the rest.
    const uint32_t parts = context.ContextFlags & 0xFF;
    // The mask drops the processor bit that the CONTEXT_ constants share, leaving the bits that
    // name register groups: 0x08 and 0x20, together 0x28.
    const uint32_t floatParts = (CONTEXT_FLOATING_POINT | CONTEXT_EXTENDED_REGISTERS) & 0xFF;
    // Flags of 0x10007 leave 0x07 outside the floating-point bits, so the context is copied;
    // 0x10008 leaves 0 and the general registers stay. Any other group, or no group at all, copies
    // the whole context and not just that group.
    if ((parts & ~floatParts) != 0 || parts == 0) stored = context;
    stored.FloatSave = (parts & CONTEXT_FLOATING_POINT & 0xFF) ? context.FloatSave : before.FloatSave;
    std::memcpy(stored.ExtendedRegisters,
                (parts & CONTEXT_EXTENDED_REGISTERS & 0xFF) ? context.ExtendedRegisters
                                                            : before.ExtendedRegisters,
                sizeof stored.ExtendedRegisters);
    return true;
}

AvxRead FakePlatform::ReadAvxUpperHalves(Handle thread, AvxUpperHalves& upper) {
    Log("ReadAvxUpperHalves");
    auto found = threadOfHandle_.find(thread);
    // Tested before the handle, so a system without AVX state answers NotGiven even for a handle
    // that is not a thread's.
    if (!avxGiven) return AvxRead::NotGiven;
    if (failGetContext || found == threadOfHandle_.end()) return AvxRead::Failed;
    upper = avxUpper[found->second];
    return AvxRead::Done;
}

bool FakePlatform::SuspendThread(Handle thread) {
    auto found = threadOfHandle_.find(thread);
    // Logs the thread id and not the handle, so a test can name the thread it expects; 0 stands
    // for a handle tied to no thread.
    Log("SuspendThread " + Hex(found != threadOfHandle_.end() ? found->second : 0));
    if (found == threadOfHandle_.end()) return false;
    ++suspendCounts_[found->second];
    return true;
}

bool FakePlatform::ResumeThread(Handle thread) {
    auto found = threadOfHandle_.find(thread);
    Log("ResumeThread " + Hex(found != threadOfHandle_.end() ? found->second : 0));
    if (found == threadOfHandle_.end()) return false;
    --suspendCounts_[found->second];
    return true;
}

void FakePlatform::PressCtrlC() {
    Log("Ctrl+C");
    ++interrupts_;
    // Whether a press breaks in is settled when it happens; setting a target afterwards does not
    // change earlier presses.
    if (breakInTarget != 0) ++breaksIn_;
}

// Reading the counts also clears them, so a press is reported once. Two presses, with a target set
// just before the second, return 2 with breaksIn 1; the next call gives 0 and 0.
uint32_t FakePlatform::TakeInterrupts(uint32_t& breaksIn) {
    breaksIn = breaksIn_;
    const uint32_t presses = interrupts_;
    interrupts_ = breaksIn_ = 0;
    return presses;
}

bool FakePlatform::BreakIntoProcess(Handle process) {
    Log("BreakIntoProcess " + Hex(static_cast<uint32_t>(process)));
    return true;
}

// --- Memory ---

bool FakePlatform::ReadProcessMemory(Handle, uint32_t address, void* buffer, uint32_t size) {
    Log("ReadProcessMemory " + Hex(address) + " " + Hex(size, 2));
    // Runs before the access check, so a hook that frees or protects the page affects this very
    // read.
    if (beforeRead) beforeRead(address);
    if (!Accessible(address, size, false)) return false;
    const std::vector<uint8_t> bytes = Peek(address, size);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (size > 0) std::memcpy(buffer, bytes.data(), size);
    return true;
}

bool FakePlatform::WriteProcessMemory(Handle, uint32_t address, const void* buffer,
                                      uint32_t size) {
    Log("WriteProcessMemory " + Hex(address) + " " + Hex(size, 2));
    // Checked in full before Poke, which ignores protection and would skip free pages silently.
    if (failWriteMemory || terminated || !Accessible(address, size, true)) return false;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Poke(address, std::vector<uint8_t>(bytes, bytes + size));
    return true;
}

bool FakePlatform::VirtualProtectEx(Handle, uint32_t address, uint32_t size, uint32_t newProtect,
                                    uint32_t& oldProtect) {
    Log("VirtualProtectEx " + Hex(address) + " " + Hex(newProtect, 2));
    oldProtect = 0;
    // A size of 0 is treated as one byte, so it still changes one page. Two bytes at 0x00401FFF
    // change both 4 KB pages they touch.
    const uint64_t last = uint64_t{address} + (size == 0 ? 1 : size) - 1;
    // This first pass changes nothing: if any page is not committed the call fails with every
    // protection as it was. It also ensures that the lookups below find their pages.
    for (uint64_t at = address & ~(PageSize - 1); at <= last; at += PageSize) {
        const Page* page = FindPage(static_cast<uint32_t>(at));
        if (page == nullptr || page->state != MEM_COMMIT) return false;
    }
    // The old protection is that of the first page alone, even when the range covers pages that
    // differ, so restoring a mixed range from it would make the pages alike.
    oldProtect = FindPage(address)->protect;
    for (uint64_t at = address & ~(PageSize - 1); at <= last; at += PageSize) {
        FindPage(static_cast<uint32_t>(at))->protect = newProtect;
    }
    return true;
}

uint32_t FakePlatform::AllocateCodeMemory(Handle process, uint32_t size) {
    (void)process;
    Log("AllocateCodeMemory " + Hex(size));
    if (codeMemory == 0) return 0;
    const uint32_t base = codeMemory;
    AddRegion(base, size, PAGE_EXECUTE_READWRITE);
    // Moves past the block just given, so successive calls hand out adjacent blocks.
    codeMemory += size;
    return base;
}

uint32_t FakePlatform::VirtualQueryEx(Handle, uint32_t address, MemoryRegion& region) {
    Log("VirtualQueryEx " + Hex(address));
    // Queries stop at 2 GB; the 0 returned here ends a caller's walk through the address space.
    if (address >= 0x80000000u) return 0;
    const uint32_t first = address & ~(PageSize - 1);
    region = MemoryRegion{};
    region.BaseAddress = first;
    const Page* page = FindPage(first);
    uint32_t end = first;
    if (page == nullptr) {
        // Free memory runs up to the next page of any allocation.
        auto next = pages_.upper_bound(first);
        // With 0x00401000 as the lowest page in use, a query at 0x00010000 gives a free region of
        // 0x3F1000 bytes.
        end = next == pages_.end() ? 0x80000000u : next->first;
        region.State = MEM_FREE;
        region.Protect = PAGE_NOACCESS;
    } else {
        region.AllocationBase = page->allocationBase;
        region.AllocationProtect = page->allocationProtect;
        region.State = page->state;
        region.Protect = page->protect;
        region.Type = 0x20000;
        // A region ends where the allocation, state or protection changes. In a three-page
        // allocation, reprotecting the middle page splits it into three regions of one page each.
        for (const Page* at = page; at != nullptr && at->allocationBase == page->allocationBase &&
                                    at->state == page->state && at->protect == page->protect;
             at = FindPage(end)) {
            end += PageSize;
            // The end has wrapped past the last page of the address space, and going on would
            // continue at page 0. The unsigned subtraction below still gives the right size: 0 -
            // 0x7FFF0000 is 0x80010000.
            if (end == 0) break;
        }
    }
    region.RegionSize = end - first;
    return MemoryRegionSize;
}

// --- The module snapshot ---

Handle FakePlatform::CreateModuleSnapshot(uint32_t processId) {
    Log("CreateModuleSnapshot " + Hex(processId));
    if (failSnapshot) return 0;
    const Handle handle = NewHandle("snapshot");
    // Just a position is stored, not a copy of the list, so changes a test makes to modules show
    // up in a snapshot already open.
    snapshotPosition_[handle] = 0;
    return handle;
}

bool FakePlatform::Module32First(Handle snapshot, ModuleEntry& entry) {
    // Tested first because the indexing below would create an entry for an unknown handle and so
    // make it a valid snapshot.
    if (snapshotPosition_.count(snapshot) == 0) return false;
    snapshotPosition_[snapshot] = 0;
    return Module32Next(snapshot, entry);
}

bool FakePlatform::Module32Next(Handle snapshot, ModuleEntry& entry) {
    auto position = snapshotPosition_.find(snapshot);
    if (position == snapshotPosition_.end() || position->second >= modules.size()) return false;
    entry = modules[position->second++];
    return true;
}

// --- Dialogs and boxes ---

bool FakePlatform::AnswerDialog(std::deque<std::optional<std::string>>& answers,
                                const FileFilter& filter, char* name) {
    // The length is passed on because a filter holds zero bytes between its parts; without it the
    // text would stop at the first one.
    dialogFilters.emplace_back(filter.pairs, filter.length);
    // Having no answer left counts as a cancel, the same as a queued nullopt, except that the
    // nullopt is used up. The name buffer is not touched in either case.
    if (answers.empty() || !answers.front().has_value()) {
        if (!answers.empty()) answers.pop_front();
        return false;
    }
    const std::string chosen = *answers.front();
    answers.pop_front();
    // The caller's buffer must hold FileNameSize bytes; a longer name is cut to fit and still ends
    // in a zero.
    std::snprintf(name, FileNameSize, "%s", chosen.c_str());
    return true;
}

bool FakePlatform::ShowOpenDialog(const FileFilter& filter, char* name) {
    Log("ShowOpenDialog");
    return AnswerDialog(openAnswers, filter, name);
}

bool FakePlatform::ShowSaveDialog(const FileFilter& filter, char* name) {
    Log("ShowSaveDialog");
    return AnswerDialog(saveAnswers, filter, name);
}

bool FakePlatform::AskYesNo(const char* text) {
    Log("AskYesNo");
    boxTexts.emplace_back(text);
    // Without a queued answer the box is answered No; its text has been recorded by then.
    if (boxAnswers.empty()) return false;
    const bool yes = boxAnswers.front();
    boxAnswers.pop_front();
    return yes;
}

// --- Files ---

Handle FakePlatform::OpenForReading(const char* path) {
    Log(std::string("OpenForReading ") + path);
    // Opened just to see that it can be read. No stream is kept: later reads open the path again,
    // so they see the file as it is at that moment.
    if (!std::ifstream(path, std::ios::binary)) return 0;
    const Handle handle = NewHandle("file");
    filePaths_[handle] = path;
    // This entry is what lets ReadFromFile accept the handle; handles for appending and those
    // given a path by BindFile have none and are refused there.
    readOffsets_[handle] = 0;
    return handle;
}

bool FakePlatform::ReadFromFile(Handle file, void* bytes, uint32_t size, uint32_t& done) {
    done = 0;
    auto offset = readOffsets_.find(file);
    if (offset == readOffsets_.end() || failFileReads) return false;
    std::ifstream in(filePaths_[file], std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset->second));
    in.read(static_cast<char*>(bytes), size);
    // The end of the file is a success with fewer bytes or none: a 10-byte file read 8 bytes at a
    // time gives 8, then 2, then 0.
    done = static_cast<uint32_t>(in.gcount());
    offset->second += done;
    return true;
}

Handle FakePlatform::OpenForAppending(const char* path) {
    Log(std::string("OpenForAppending ") + path);
    // Creates the file if it is missing and keeps what an existing one holds.
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) return 0;
    const Handle handle = NewHandle("file");
    filePaths_[handle] = path;
    return handle;
}

bool FakePlatform::AppendToFile(Handle file, const void* bytes, uint32_t size) {
    auto path = filePaths_.find(file);
    if (path == filePaths_.end()) return false;
    std::ofstream out(path->second, std::ios::binary | std::ios::app);
    out.write(static_cast<const char*>(bytes), size);
    out.flush();  // a full device fails here, as WriteFile does
    return static_cast<bool>(out);
}

// --- Module files and the symbol library ---

bool FakePlatform::FileSize(Handle file, uint64_t& size) {
    auto path = filePaths_.find(file);
    if (path == filePaths_.end()) return false;
    // Opening at the end makes the position the size in bytes.
    std::ifstream in(path->second, std::ios::binary | std::ios::ate);
    if (!in) return false;
    size = static_cast<uint64_t>(in.tellg());
    return true;
}

bool FakePlatform::ReadFileAt(Handle file, uint64_t offset, void* bytes, uint32_t size) {
    auto path = filePaths_.find(file);
    if (path == filePaths_.end() || failFileReads) return false;
    std::ifstream in(path->second, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(bytes), size);
    // Unlike ReadFromFile, a short read is a failure here, though the buffer may already hold the
    // bytes that were there. The offset is the caller's, so the handle's own read position does
    // not move.
    return in.gcount() == static_cast<std::streamsize>(size);
}

std::string FakePlatform::FilePath(Handle file) {
    auto path = filePaths_.find(file);
    return path == filePaths_.end() ? std::string() : path->second;
}

PdbLoad FakePlatform::ReadPdbSymbols(const PdbRequest& request, PdbContents& contents) {
    Log("ReadPdbSymbols " + Hex(request.base) + " " + request.imagePath);
    // Comes before the lookup, so a missing library hides PDBs the test has set up. The contents
    // are filled in for Loaded alone.
    if (noSymbolLibrary) return PdbLoad::NoLibrary;
    auto found = pdbs.find(request.base);
    if (found == pdbs.end()) return PdbLoad::NotFound;
    contents = found->second;
    return PdbLoad::Loaded;
}

// Leaves pdbs alone, so the same base can be loaded again afterwards.
void FakePlatform::DropPdbModule(Handle, uint32_t base) { Log("DropPdbModule " + Hex(base)); }

bool FakePlatform::WalkOneFrame(Handle, Handle, const WalkRegisters& frame,
                                WalkRegisters& caller) {
    Log("WalkOneFrame " + Hex(frame.eip) + " " + Hex(frame.esp));
    // Both registers must match a scripted frame exactly, so a test lists one entry for each step
    // of the walk it expects.
    auto found = walks.find({frame.eip, frame.esp});
    if (noSymbolLibrary || found == walks.end()) return false;
    caller = found->second;
    return true;
}

// --- The console ---

int FakePlatform::ReadConsoleChar() {
    if (inputPosition_ >= pendingInput_.size()) {
        // Nothing is left to type: -1 marks the end of input.
        if (typed_.empty()) return -1;
        pendingInput_ = typed_.front();
        typed_.pop_front();
        inputPosition_ = 0;
        // The marker is compared as a whole piece and then discarded, so its characters never
        // reach the reader.
        if (pendingInput_ == CtrlCPiece) {
            PressCtrlC();
            pendingInput_.clear();
        }
        // Skips a Ctrl+C or an empty piece and goes on to the next one. It ends because each
        // further call takes a piece off the queue.
        if (pendingInput_.empty()) return ReadConsoleChar();
    }
    // The cast keeps a byte such as 0xFF at 255; as a signed char it would become -1 and look like
    // the end of input.
    return static_cast<unsigned char>(pendingInput_[inputPosition_++]);
}

void FakePlatform::WriteOutput(const char* bytes, std::size_t size) { output.append(bytes, size); }

}  // namespace stepwise::testing
