// The one record of the run that every handler receives: the debuggee's handles and ids, the
// copies of the latest debug event and thread context, the positions of the views, the
// execution flags, the registries and the command history.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.h"
#include "platform/platform.h"

namespace stepwise {

// A parsed command line: seven slots of 20 bytes, slot k at byte 20*k. A slot holds up to 20
// characters followed by zero bytes; a word of exactly 20 characters has no terminator.
constexpr int CommandSlotCount = 7;
constexpr int CommandSlotSize = 20;
struct CommandRecord {
    char slot[CommandSlotCount][CommandSlotSize];
};
static_assert(sizeof(CommandRecord) == 140, "a command record is 140 bytes");

// The text of a slot: at most 20 characters, up to the first zero.
inline std::string_view SlotText(const char (&slot)[CommandSlotSize]) {
    return {slot, strnlen(slot, CommandSlotSize)};
}

// A command of the history: its record and the line it was split from, as typed or as the
// script spells it (without the line end).
struct HistoryEntry : CommandRecord {
    HistoryEntry() = default;
    HistoryEntry(const CommandRecord& record, std::string_view text = {})
        : CommandRecord(record), line(text) {}
    std::string line;
    // The lines the command read after its own (the assembly lines of A), its empty last one
    // left out.
    std::list<std::string> inputLines;
};

// The lines of the script being run, taken from its front one at a time: a file read as a
// stream, or the commands of -c.
class ScriptLines {
  public:
    virtual ~ScriptLines() = default;
    // The next line, without its LF (a CR before it stays); false at the end of the script.
    virtual bool Next(std::string& line) = 0;
};

// What the debuggee does next, as a command or the step record asks for it. Execution carries
// the request out (the trap flag, a one-shot breakpoint, ...) before the event is continued.
enum class Resume : uint8_t {
    Stay,      // the debuggee stays stopped: the prompt goes on
    StepInto,  // one instruction (T)
    StepOver,  // one instruction, a call run through to its return address (P)
    Run,       // on as it stands (G)
    RunTo,     // on to the address, a one-shot breakpoint there (G address)
    StepOut,   // on to the return address of the function being run (GU)
    Detach,    // every breakpoint out of the process, then it is let go (DETACH)
    Quit,      // the process is ended (Q)
};

struct ResumeRequest {
    Resume kind = Resume::Stay;
    // RunTo: the address. StepOver: the return address of the call being stepped over, 0 when
    // the instruction is no call. StepOut: the return address.
    uint32_t address = 0;
    // StepInto, StepOver: the steps in a row (T n, P n), each stop shown.
    uint32_t count = 1;

    bool Resumes() const { return kind != Resume::Stay; }
    friend bool operator==(const ResumeRequest&, const ResumeRequest&) = default;
};

inline constexpr ResumeRequest Stay{};
inline constexpr ResumeRequest RunOn{Resume::Run};

// What a debug event was, as its handler decides: the debugger's, with a stop shown and the
// prompt; the debugger's, the debuggee going on; or the program's, passed back to it. A handler
// never prompts: the event loop shows the stop and runs the prompt.
enum class EventKind : uint8_t { Stop, GoOn, Program };

struct EventDecision {
    EventKind kind = EventKind::Program;
    // Stop: the address the stop is shown at.
    uint32_t stopAddress = 0;
    // Stop: the exception goes back to the program after the stop (a second chance: the program
    // has no handler for it and ends).
    bool passedBack = false;
    // GoOn: what the debuggee does, the step the step record asks for or on as it stands.
    ResumeRequest next = RunOn;

    // The exception is continued as the program's own.
    bool GoesToProgram() const { return kind == EventKind::Program || passedBack; }
    friend bool operator==(const EventDecision&, const EventDecision&) = default;
};

inline EventDecision StopAt(uint32_t address) { return {EventKind::Stop, address}; }
inline EventDecision GoOn(ResumeRequest next = RunOn) {
    return {EventKind::GoOn, 0, false, next};
}
inline constexpr EventDecision ProgramsOwn{};

// A command handler: what the debuggee does next, Stay to keep the prompt.
struct Session;
using CommandHandler = ResumeRequest (*)(Session& session, CommandRecord* record);

// --- Breakpoint records and registries ---

enum BreakpointKind : int32_t { Int3Breakpoint = 1, HardwareBreakpoint = 2, MemoryBreakpoint = 3 };

struct BreakpointRecord {
    int32_t kind;
    int32_t id;
    uint32_t address;
    int32_t access;
    uint32_t length;
    int32_t once;
    uint8_t savedByte;
    // A one-shot breakpoint of one thread's run to an address (P over a call, the step record
    // over a named call): only that thread stops there; 0 for a breakpoint of every thread.
    uint32_t ownerThread = 0;
};

struct GuardedPage {
    int32_t id;
    uint32_t page;
};

struct SavedProtection {
    uint32_t page;
    uint32_t protect;
};

struct ReprotectEntry {
    uint32_t page;
    int32_t id;
};

// Ordered registries in insertion order; a position stays valid while others are added.
using BreakpointListType = std::list<BreakpointRecord>;

// The debug registers that every thread of the debuggee carries: the hardware breakpoints.
struct DebugRegisters {
    uint32_t Dr0;
    uint32_t Dr1;
    uint32_t Dr2;
    uint32_t Dr3;
    uint32_t Dr7;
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

// --- Module list ---

struct ModuleRecord {
    uint32_t base;
    uint32_t size;
    char name[256];
    char path[260] = {};  // the file the module was mapped from, as the snapshot gives it
};

// --- Step record ---

constexpr int StepCodeSize = 24;
constexpr int StepTextSize = 100;

// One distinct instruction met in step-record mode.
struct StepEntry {
    int32_t id;
    uint32_t address;
    int32_t count;
    uint8_t code[StepCodeSize];
    uint8_t length;
    char text[StepTextSize];
    char callName[StepTextSize];
};

// The distinct instructions by address; several entries can share one (code rewritten in place).
using StepIndexType = std::multimap<uint32_t, StepEntry>;

// An INT3 that the block record writes and that never shows, with what it is there for (one
// or more of the roles): the first instruction of a block not recorded yet (gone at its hit),
// an indirect transfer or a named call whose every run is to be seen (kept), the return
// address of a named call being run over (gone at its hit), a place where the program may
// resume after an exception went back to it (gone at the resumption).
enum BlockStopRole : uint8_t {
    FrontierRole = 1,
    TransferRole = 2,
    CallReturnRole = 4,
    ResumeRole = 8,
};
struct BlockStop {
    uint8_t roles;
    uint8_t savedByte;
    bool lifted;  // the saved byte is in the code for one step of a thread
};
using BlockStopMap = std::map<uint32_t, BlockStop>;

struct BlockInstruction {
    uint32_t address;
    uint8_t code[StepCodeSize];  // the bytes at the address, as the single step reads them
    uint8_t length;
};

// How a basic block ends: at a direct jump, a conditional jump (or LOOP, JECXZ), a direct call,
// a return, a jump or call through a register or memory, an instruction that traps or leaves
// the program's flow (INT, INT3, far transfers, IRET, HLT, an undecodable one), or cut short
// by the bounds of a block before any of these.
enum class BlockEnd : uint8_t { None, Jump, Branch, Call, Return, IndirectJump, IndirectCall,
                                Trap, Cut };

struct CodeBlock {
    uint32_t start = 0;
    std::vector<BlockInstruction> instructions;  // in order; the last one ends the block
    BlockEnd end = BlockEnd::None;
    uint32_t target = 0;  // of a direct jump, branch or call
    uint32_t next = 0;    // the address after the last instruction
};

// The record by blocks (SR without the console echo).
struct BlockRecordState {
    BlockStopMap stops;
    // The block being run: its lines are written once it is known to have run that far.
    CodeBlock pending;
    bool pendingValid = false;
    char pendingCallName[StepTextSize] = {};  // the name of the call that ends it, if named
    uint32_t namedCallReturn = 0;  // a named call runs to this address; nothing is recorded
    // An exception went back to the program: its handler runs unrecorded, and the record goes
    // on after the instruction at which the program resumes (the faulting one or the next), as
    // the single steps do.
    bool resumingAfterException = false;
    uint32_t resumeStops[2] = {};
    // Code that changes: the pages holding recorded code, looked at once; those that were
    // writable are made read-only (with the program's protection kept), so that a write to
    // them stops. A write is let through for one step of its thread (the pending step's
    // writePage), then what it changed is recorded again at its next run.
    std::set<uint32_t> codePages;
    std::map<uint32_t, uint32_t> watchedPages;
};

// How the export lookup reads the tables of a module: each table at once (falling back to
// entry by entry when a whole-table read fails), or entry by entry from the start.
enum class ExportTableReads { WholeTables, EntryByEntry };

struct Session;
// The whole k-th word of a record: the slot's text or, for a full slot, the word of the line being
// executed that the slot begins (a word of more than 20 characters).
std::string_view ParameterWord(const Session& session, const CommandRecord& record, int k);
// The line being executed from its k-th word on, without the blanks and the CR at its end; the
// record's slots joined by blanks when no line is known for it.
std::string LineFromWord(const Session& session, const CommandRecord& record, int k);
// The same from a given line.
std::string LineFromWord(std::string_view line, const CommandRecord& record, int k);

struct Session {
    explicit Session(Platform& platform) : platform(platform) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Platform& platform;
    // What the command line asked for: the program or the process, the startup commands, the
    // end of the run, batch mode.
    cmdline::Options options;
    // The startup commands of the options have run (at the first stop); the record of --record
    // has started.
    bool startupCommandsRun = false;
    bool startupRecordStarted = false;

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

    // Positions of the views.
    uint32_t listingAddress = 0;
    uint32_t dumpAddress = 0;
    uint32_t lastInt3Address = 0;

    // Execution flags; the pending steps are the threads' own.
    uint32_t awaitingEntry = 1;
    uint32_t stepRecordMode = 0;
    // The thread that the step record traces: the current one when SR was given.
    uint32_t stepRecordThreadId = 0;
    // The thread the session follows: the one of the latest stop (or of ~). A break-in is shown
    // for it.
    uint32_t followedThreadId = 0;
    // Break-in: Ctrl+C presses that no stop has answered yet, and the breakpoints of breaks into
    // the process still to come (the first one that comes is the stop; after the stop they pass).
    uint32_t interruptsPending = 0;
    uint32_t breakInsOutstanding = 0;

    // The command line being executed and every executed one.
    CommandRecord commandRecord{};
    std::list<HistoryEntry> commandHistory;
    // The bytes the history holds; past its limit the commands run without being kept.
    std::size_t commandHistoryBytes = 0;
    bool commandHistoryFull = false;
    // The line of the command being executed: the whole words of parameters longer than a slot
    // and the text of commands that read their line as a whole.
    std::string commandLine;
    // The rest of the script being run: a command that reads lines of its own (A) takes them
    // from there. None outside a script.
    ScriptLines* scriptLines = nullptr;
    // Steps still to go of a T or P with a count, and which of the two takes them.
    uint32_t repeatSteps = 0;
    Resume repeatKind = Resume::StepInto;
    // Standard input has ended: from then on the prompt resumes the debuggee as G would.
    bool consoleInputEnded = false;

    // Breakpoint state.
    BreakpointListType breakpointList;
    std::list<GuardedPage> guardedPageList;
    std::list<SavedProtection> savedProtectionList;
    int32_t nextBreakpointId = 0;
    int32_t hardwareBreakpointCount = 0;
    DebugRegisters hardware{};
    // The breakpoint that the handler of the current event found.
    BreakpointListType::iterator lastHitBreakpoint{};
    bool lastHitValid = false;
    // The addresses where an INT3 of the debugger's was taken out (a breakpoint cleared or met
    // once, a stop of the block record): another thread may have run into it before it went,
    // its event still on its way.
    std::set<uint32_t> retiredInt3Addresses;

    // Modules of the debuggee.
    std::list<ModuleRecord> moduleList;
    ExportTableReads exportTableReads = ExportTableReads::WholeTables;

    // Step record.
    Handle stepRecordFile = 0;
    // A write of the step record or of the export failed (--exit-code tells it).
    bool fileWriteFailed = false;
    uint32_t showStepsOnConsole = 0;
    StepIndexType stepIndex;
    int32_t stepCounter = 0;
    BlockRecordState blocks;

    // Attached with -p: the attach break is still to come; the thread of the process-creation
    // event, whose stop the attach break shows. DETACH asks the event loop to let the process
    // go once the current event is continued.
    uint32_t awaitingAttachBreak = 0;
    uint32_t mainThreadId = 0;
    bool detachRequested = false;
    // Q has ended the program: what it still raises until its exit event is continued as the
    // debugger's, nothing of it passed on and nothing stopped at.
    bool terminating = false;

    // The exit code of the debuggee, from its exit event.
    uint32_t debuggeeExitCode = 0;

    // A Yes/No question; in batch mode no box is shown and the answer is No.
    bool AskYesNo(const char* text);
    // The open or save dialog; in batch mode none is shown: the command's failure message is
    // printed and there is no name.
    enum class FileDialog { Open, Save };
    bool ChooseFile(FileDialog dialog, const FileFilter& filter, char* name,
                    const char* batchFailure);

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

}  // namespace stepwise
