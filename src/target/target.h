// Access to the suspended debuggee: its thread context, its memory and the protection of its
// pages. The target's state is the lowest layer of the session: the debuggee's ids and handles,
// its threads, the latest event and the console.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "target/resume.h"

namespace stepwise {

// A page of a memory breakpoint opened for one instruction of a thread.
struct ReprotectEntry {
    uint32_t page;
    int32_t id;
};

// What one thread's next single step is to do, and what the thread holds lifted until then.
// It belongs to the thread that took the step or the hit: an event of another thread neither
// consumes nor changes it, and it is dropped when the thread ends.
struct PendingStep {
    // The debugger has set this thread's trap flag: its next single step is the debugger's own,
    // not the program's.
    uint32_t trapFlagSet = 0;
    // The next single step stops and prompts (T, a hardware-breakpoint hit).
    uint32_t userStepPending = 0;
    // The INT3 breakpoint this thread lifted to run the instruction under it: written back at
    // its next single step. While it is lifted, the other threads are held (see threads.cpp).
    uint32_t int3RearmPending = 0;
    int32_t rearmBreakpointId = -1;
    // The execution hardware breakpoint switched off in this thread's Dr7 for one instruction.
    uint32_t hardwareReenablePending = 0;
    int32_t hardwareReenableSlot = -1;
    // Pages of memory breakpoints opened for this thread's faulting instruction, closed again at
    // its next single step; the other threads are held while they are open.
    std::list<ReprotectEntry> reprotectList;

    // A stop of the block record lifted for this thread's next instruction (0: none), written
    // back at its next single step, which served only that when blockRearmOnly is set.
    uint32_t blockRearmAddress = 0;
    bool blockRearmOnly = false;
    // A watched code page opened for this thread's write (0: none), with its bytes before it.
    uint32_t writePage = 0;
    std::vector<uint8_t> writePageBefore;

    // A breakpoint or a page is open for this thread alone.
    bool LiftsBreakpoint() const {
        return int3RearmPending != 0 || !reprotectList.empty() || blockRearmAddress != 0 ||
               writePage != 0;
    }
};

// A thread of the debuggee: its id, the debugger's own handle to it (closed when the thread
// ends), its pending step, and whether the debugger has suspended it.
struct ThreadRecord {
    uint32_t id = 0;
    Handle handle = 0;
    PendingStep step;
    bool held = false;
};

// The bytes of code a stop lists, from the address on.
constexpr uint32_t StopCodeSize = 20;
// The code around a stop read at once, within the stop's page where it can be (the listing's
// bytes may go on into the next one): what its listing and the instructions it names need.
constexpr uint32_t StopCodeBefore = 32;
constexpr uint32_t StopCodeAfter = 96;

// What the debugger knows of the stopped debuggee during one debug event, so that nothing is
// asked of the system twice: whose context the copy in TargetState::context is (read or written
// last at this event), and the code read at the stop's address. Nothing of it survives the
// continue of the event; a write of the debugger's own goes into the code bytes.
// The record by blocks also keeps whole pages of the code it decodes and writes its stops into.
constexpr std::size_t HeldPageCount = 4;
struct HeldPage {
    uint32_t address = 0;
    uint8_t bytes[PageSize];
};
struct EventKnowledge {
    Handle contextThread = 0;  // 0: the copy is not known to be any thread's
    uint32_t codeAddress = 0;
    uint32_t codeSize = 0;  // 0: no code held
    uint8_t code[StopCodeBefore + StopCodeAfter] = {};
    std::size_t heldPages = 0;  // of pages
    std::size_t nextPage = 0;   // the slot the next page read goes into
    HeldPage pages[HeldPageCount];
};

// The debuggee as the target sees it: the platform, the process and its threads, the copies of
// the latest debug event and of the current thread's context, and the console.
struct TargetState {
    explicit TargetState(Platform& platform) : platform(platform) {}
    TargetState(const TargetState&) = delete;
    TargetState& operator=(const TargetState&) = delete;
    virtual ~TargetState() = default;

    Platform& platform;

    // The debuggee and the latest event.
    uint32_t processId = 0;
    Handle processHandle = 0;
    // Every thread of the debuggee, in the order they were met.
    std::list<ThreadRecord> threads;
    // The current thread: the one of the latest stop, or the one chosen with ~. The views, the
    // context copy and the steps use it; threadHandle is its handle.
    uint32_t currentThreadId = 0;
    Handle threadHandle = 0;
    uint32_t startAddress = 0;
    DebugEvent lastEvent{};
    ExceptionDebugInfo exceptionInfo{};
    ThreadContext context{};
    EventKnowledge known;

    // Whether a memory breakpoint guards the page (an address with its low 12 bits cleared):
    // a read of the target lifts such a guard around it. The breakpoints answer it; below them
    // no page is guarded.
    virtual bool IsPageGuarded(uint32_t) const { return false; }

    // --- Threads ---
    ThreadRecord* FindThread(uint32_t id);
    // Adds a thread with the debugger's handle to it (a known id keeps its record).
    ThreadRecord& AddThread(uint32_t id, Handle handle);
    // Makes the thread current: its handle is the one of every context access from now on.
    void SelectThread(ThreadRecord& thread);
    // The current thread's record (made, with threadHandle, for a thread not met before).
    ThreadRecord& CurrentThread();
    PendingStep& Step() { return CurrentThread().step; }

    // Formatted console output; "%p" is never used: addresses are written with "%08X".
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintV(const char* format, va_list arguments);
    void Write(const char* bytes, std::size_t size) { platform.WriteOutput(bytes, size); }
};

// The record of a thread, made with a handle of the debugger's own (kept until the thread ends)
// when the thread is met for the first time; none when it cannot be opened.
ThreadRecord* OpenKnownThread(TargetState& session, uint32_t threadId);
// Makes the thread the current one. False, and the current thread unchanged, when it cannot be
// opened.
bool SwitchToThread(TargetState& session, uint32_t threadId);

// Reads the context of the current thread into session.context (flags 0x00010017), once per
// debug event: while the copy is the thread's own (read or written at this event), nothing is
// asked of the system.
bool ReadContext(TargetState& session);
// Writes session.context back to the current thread.
bool WriteContext(TargetState& session);
// The debug event is over (continued) or a new one has come: the thread may run, so no copy of
// its context or code is known any more.
void ForgetEventKnowledge(TargetState& session);
// The same for the context of any thread of the debuggee, into and from a copy of the caller.
bool ReadContextOf(TargetState& session, Handle thread, ThreadContext& context);
bool WriteContextOf(TargetState& session, Handle thread, const ThreadContext& context);
// The x87 and SSE state of the current thread into a copy of the caller (FloatSave and
// ExtendedRegisters, flags 0x00010028), read only when asked for: the context of a stop does
// not carry it. False after "GetThreadContext error!".
bool ReadFloatingState(TargetState& session, ThreadContext& state);
// Writes the FXSAVE image of such a copy (ExtendedRegisters alone, flags 0x00010020) back to the
// current thread. False after "SetThreadContext error!".
bool WriteExtendedRegisters(TargetState& session, ThreadContext& state);
// The upper halves of the current thread's YMM registers, where the system gives the AVX state;
// Failed after "GetThreadContext error!".
AvxRead ReadAvxState(TargetState& session, AvxUpperHalves& upper);
// Sets the trap flag in session.context (written back by the caller) for a single step of the
// debugger's own, and records that the next single step is the debugger's.
void SetTrapFlag(TargetState& session);

// The line that names the current thread in the report of a stop, "Thread ID: 0x0000015C.",
// when the debuggee has more than one thread; nothing for a single thread. A thread that is not
// the program's (the one the system makes for a break into the process) is not counted.
void PrintStopThread(TargetState& session, uint32_t notCounted = 0);

bool ReadMemory(TargetState& session, uint32_t address, void* buffer, uint32_t size);
bool WriteMemory(TargetState& session, uint32_t address, const void* buffer, uint32_t size);
// Changes the protection of the page holding the address; returns the previous protection.
uint32_t SetProtection(TargetState& session, uint32_t address, uint32_t protection);
// Reads with the guards of memory breakpoints lifted from the first page and the page just past
// the range, restored afterwards (the second page first). Bytes of the code read for the stop
// are taken from that read.
bool GuardedRead(TargetState& session, uint32_t address, void* buffer, uint32_t size);
// Reads the StopCodeSize bytes at the address as GuardedRead does, with the code around them in
// the same read, and keeps them for the rest of the event: the listing of the stop and what it
// names take them from here.
bool ReadStopCode(TargetState& session, uint32_t address, uint8_t (&code)[StopCodeSize]);
// A read of code through the pages held at this event: each page it touches is read whole once
// (the last few kept), so that the reads of one stop in the same code cost one call; a page that
// cannot be read whole, or that a memory breakpoint guards, is read as asked.
bool ReadHeldCode(TargetState& session, uint32_t address, void* buffer, uint32_t size);
// Writes one byte of code: as the page stands (the debugging interface writes code pages itself),
// and only when that fails under a temporary read-write protection.
bool WriteCodeByte(TargetState& session, uint32_t address, uint8_t value);
// Writes bytes page by page, each page as WriteCodeByte writes; the number of bytes written
// before a page failed, or the size.
uint32_t WriteCodeBytes(TargetState& session, uint32_t address, const uint8_t* bytes, uint32_t size);
// How many bytes from the address WriteCodeBytes can write, found without writing any: every
// page is tried with the temporary read-write protection and given its own back; a page that
// takes none (memory not committed, a view that cannot be made writable) counts only when its
// own protection lets it be written. The size when every page can be written.
uint32_t WritableLength(TargetState& session, uint32_t address, uint32_t size);

constexpr uint32_t PageOf(uint32_t address) { return address & ~0xFFFu; }

}  // namespace stepwise
