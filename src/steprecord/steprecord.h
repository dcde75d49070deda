// The step record: SR traces the debuggee instruction by instruction into a code-record file,
// naming calls into exported functions of DLLs and running over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "disasm/disasm.h"
#include "views/views.h"

namespace stepwise {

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
    CheckMissRole = 16,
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

// An indirect jump or call through memory that runs without a stop: its first five bytes are a
// jump to a stub of the debugger's in the program's memory, which reads the target as the
// transfer would, compares it with the targets met here that were known to the record, makes
// the transfer itself on a match and traps (CheckMissRole) on any other target.
//
// A named call (direct, or through an absolute slot) that has been run over once gets a stub
// too, with no chain: it makes the call without a stop, for the recorded thread with the
// return address of a return stub of its own that marks the call under way until it returns.
struct CheckedTransfer {
    uint32_t stub = 0;
    bool named = false;
    uint8_t original[5] = {};  // the bytes the jump to the stub replaced
    uint8_t headerSize = 0;    // the stub's code before its chain of known targets
    uint32_t chainEnd = 0;     // where the chain ends
    bool patched = false;
    std::vector<uint32_t> targets;
};

// The record by blocks (SR without the console echo).
struct BlockRecordState {
    BlockStopMap stops;
    // The block being run: its lines are written once it is known to have run that far. It
    // goes on into the blocks that surely run after it (see ExtendPending), so its
    // instructions need not lie in one piece.
    CodeBlock pending;
    bool pendingValid = false;
    char pendingCallName[StepTextSize] = {};  // the name of the call that ends it, if named
    uint32_t namedCallReturn = 0;  // a named call runs to this address; nothing is recorded
    uint32_t namedCallSite = 0;    // the call of it
    // Where the stubs of named calls mark one under way in the program's memory (its return
    // address while it runs, else 0); 0 before the record's first such stub.
    uint32_t namedCallMark = 0;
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
    // The checked transfers by address; the stubs are carved from memory given to the record,
    // never reused (a thread may stand in one when its record ends).
    std::map<uint32_t, CheckedTransfer> checked;
    uint32_t stubMemory = 0;
    uint32_t stubMemoryLeft = 0;
    bool stubMemoryRefused = false;
    // The context copy has changes the thread does not have yet.
    bool contextChanged = false;
    // The name of the call at this address, looked up at the stop under way (0: none yet).
    uint32_t namedAtThisStop = 0;
    bool namedCallAtThisStop = false;
    char nameAtThisStop[StepTextSize] = {};
};

// The step record's layer of the session: whether it runs, the thread it traces, its file, its
// entries and the record by blocks.
struct StepRecordState : ViewState {
    using ViewState::ViewState;

    uint32_t stepRecordMode = 0;
    // The thread that the step record traces: the current one when SR was given.
    uint32_t stepRecordThreadId = 0;
    Handle stepRecordFile = 0;
    // A write of the step record or of the export failed (--exit-code tells it).
    bool fileWriteFailed = false;
    uint32_t showStepsOnConsole = 0;
    StepIndexType stepIndex;
    int32_t stepCounter = 0;
    BlockRecordState blocks;

    bool RecordingSteps() const override { return stepRecordMode == 1; }
    uint8_t ByteUnderRecordStop(uint32_t address, uint8_t byte) const override;
    bool HasRecordStopAt(uint32_t address) const override;
};

// SR: opens the code-record file (a record already open is closed first, so that the same file
// can be chosen again) and turns the mode on; false after the message when the file cannot be
// created. Then the first step: the instruction at Eip recorded and how the debuggee goes on;
// Stay when it cannot be read (the mode stays on, so the next stop is recorded).
bool OpenRecordFile(StepRecordState& session, const char* name);
ResumeRequest RecordFirstStep(StepRecordState& session);
// Ends a step record under way (at a break-in, or when its thread ends): the file is closed with
// every line recorded so far, and the traced thread's pending step goes on without stopping.
void EndStepRecord(StepRecordState& session);
// SR without its questions and dialog: the record into the file, with the steps on the console
// when asked. The record's first request when recording has started, else Stay.
ResumeRequest StartStepRecordInto(StepRecordState& session, const char* name, bool showSteps);

// Records the instruction at the address (24 bytes read there) and asks for how the debuggee
// goes on: a single step, a run over a named call to its return address, or on as it stands
// to the next stop of the record by blocks.
ResumeRequest RecordStep(StepRecordState& session, uint32_t address, const uint8_t (&code)[StepCodeSize]);
// The entry that is the same instruction, with its count raised, or a new entry.
StepEntry& FindOrAddStepEntry(StepRecordState& session, uint32_t address,
                              const uint8_t (&code)[StepCodeSize]);
ResumeRequest ChooseContinuation(StepRecordState& session, StepEntry& entry);
// 1 with MODULE.function in the name (at most 99 characters), or 0: what the last operand of
// the decoded call reaches with the registers of the context copy.
uint32_t ResolveCallTarget(StepRecordState& session, const disasm::DisasmResult& decoded,
                           char (&name)[StepTextSize]);

// Appends the file line of the entry to the open record file. The first write that fails is
// reported and closes the file.
void WriteCodeRecordLine(StepRecordState& session, const StepEntry& entry);
// A record whose file could not be written ends at the stop where that is seen: the program runs
// on without it, as when the recorded thread ends. True when it ended here: the step the record
// asked for is not taken.
bool EndRecordAfterFailedWrite(StepRecordState& session);

// --- Record by blocks (SR without the console echo) ---

// A stop of the recorded thread at the address: the pending block's lines as far as it ran,
// the block there decoded and pending, and the stops for where it leads; the thread goes on,
// by a single step where the block's transfer is to be seen.
ResumeRequest RecordBlockStop(StepRecordState& session, uint32_t address);
// The INT3 of a block stop has been executed: a stop of the record, or a thread passing
// through (other threads, the recorded one inside a named call or a handler of the program).
EventDecision HandleBlockStopHit(StepRecordState& session, uint32_t address);
// A single step of a thread that had a block stop lifted: the INT3 goes back. True when the
// step served only that.
bool RearmBlockStopAfterStep(StepRecordState& session);
// A thread that ends: the stop it had lifted is armed again, the page opened for it closed.
void ForgetBlockRecordStep(StepRecordState& session, PendingStep& step);
// An exception of the recorded thread, after its handler (handled 1: the debugger's own, 0:
// it goes back to the program): the pending block has run up to the faulting instruction.
// Returns the handler's result, 1 for a write let through to a watched code page.
uint32_t NoteRecordedThreadException(StepRecordState& session, uint32_t handled);
// Code pages: the page of a recorded instruction is looked at once, and made read-only if it
// was writable. LookAtCodePagesAgain looks at the others again (a named call may have changed
// their protection).
void WatchCodePage(StepRecordState& session, uint32_t address);
void LookAtCodePagesAgain(StepRecordState& session);
// The watched pages get the program's protection back: the end of a record.
void StopWatchingCodePages(StepRecordState& session);
// A write fault on a watched page: let through for one step of the thread; true when it was
// one. After the step, the recorded instructions it changed get frontier stops again.
bool LetWatchedWriteThrough(StepRecordState& session);
void RecordWatchedWrite(StepRecordState& session);
// The watched page opened for the thread's write is closed again.
void CloseWatchedWrite(StepRecordState& session, PendingStep& step);
// The pending lines written and every block stop taken out: the end of a record.
void FinishBlockRecord(StepRecordState& session);

// Checked transfers (checks.cpp). After a stop at an indirect jump or call that the record made
// itself to a known target: the transfer gets (or its stub adds) the target, true when it runs
// without a stop from now on.
bool CheckTransfer(StepRecordState& session, const CodeBlock& block, uint32_t target);
// A named call run over from its stop has returned: from now on its stub makes it without a
// stop (true), where its encoding and what it reaches allow.
bool CheckNamedCall(StepRecordState& session, uint32_t site);
// The same for a named call that has not run yet, at the end of the block the thread starts:
// its first run goes through the stub too.
bool StubNamedCall(StepRecordState& session, uint32_t site, const char* name);
// Whether a named call made by a stub is under way in the recorded thread (its stops pass).
bool StubbedNamedCallUnderWay(StepRecordState& session);
// A module has been loaded: the stubs of named calls are taken out when it unwinds frames by
// their return addresses.
void NoteModuleLoaded(StepRecordState& session);
// Whether the call at the address is made by the stub of a named call.
bool IsStubbedNamedCall(const StepRecordState& session, uint32_t address);
// The trap of a stub at the address: the transfer gets its stop back and the thread stands at
// it, where the stop is taken as at any transfer stop.
EventDecision HandleCheckMiss(StepRecordState& session, uint32_t address);
// An exception inside a stub (the target's read faulted): the thread goes back to the transfer,
// which runs itself from now on; true when it was one.
bool LeaveStubAfterException(StepRecordState& session);
// The transfer at or over the address runs with its own bytes again (with its stop when
// rearm); UncheckAll does so for every one and forgets their targets.
void UncheckAt(StepRecordState& session, uint32_t address, bool rearm);
void UncheckAll(StepRecordState& session, bool rearm);
// The program's own bytes in place of the jumps to the stubs in the copy of its code.
void ShowOriginalCode(const StepRecordState& session, uint32_t start, uint8_t* bytes,
                      uint32_t size);
// A write of code: at once, under a read-write protection only when that fails.
bool WriteProgramCode(StepRecordState& session, uint32_t address, const void* bytes,
                      uint32_t size);

// The line of an entry in the code-record file, CR LF included.
std::string CodeRecordLine(const StepEntry& entry);
// The console line of a recorded step, CR LF included.
std::string ConsoleStepLine(const StepEntry& entry);

// --- Block record ---

// A block holds at most this many instructions and starts no instruction this many bytes or
// more after its start.
constexpr std::size_t MaxBlockInstructions = 128;
constexpr uint32_t MaxBlockBytes = 512;

// Decodes from the address to the end of its basic block, with the bytes under the debugger's
// own INT3s as they were. An instruction is taken only when the 24 bytes at it can be read;
// false when not even the first one can.
bool DecodeBlock(StepRecordState& session, uint32_t address, CodeBlock& block);
// The blocks the end leads to directly: a jump's target; a branch's target and fall-through; a
// call's target and return address when it is traced into, else its return address; the
// address after a block cut short. None for the ends that need a stop on the transfer.
int BlockSuccessors(const CodeBlock& block, bool callTracedInto, uint32_t (&successors)[2]);
// Indirect jumps and calls and traps are stopped at, so that where they go is seen. A return
// is not: it goes back after a call the record has seen, whose return address is recorded or
// has a stop of its own, or into a frame older than the record, whose return address gets a
// stop when the record starts.
bool NeedsTransferStop(BlockEnd end);
// Where the transfer ending the block goes with the registers of the current stop: a return's
// address on the stack, or the operand of an indirect jump or call evaluated and read. 0 when
// it cannot be known (or the block ends otherwise).
uint32_t TransferTarget(StepRecordState& session, const CodeBlock& block);

// The return addresses in the stack of the thread at the start of a record, of frames older
// than it: each value on the stack, up to the end of its region, that lies in executable
// memory right after a call instruction gets a frontier stop.
void ArmOlderReturnAddresses(StepRecordState& session);
// An instruction has been recorded at the address.
bool IsRecordedAddress(const StepRecordState& session, uint32_t address);
// An INT3 of the block record at the address, its byte saved (under a user's breakpoint, the byte
// that one saved); nothing more where the record has one already. False when the code cannot be
// read or written.
bool ArmBlockStop(StepRecordState& session, uint32_t address, BlockStopRole role);
// The byte of a block stop back in the code, or the INT3 in again, as a user's breakpoint's
// goes: a byte the program has written there since is kept and becomes the saved byte.
bool LiftStopByte(StepRecordState& session, uint32_t address, BlockStop& stop);
bool RearmStopByte(StepRecordState& session, uint32_t address, BlockStop& stop);
// Whether the address lies in an instruction of the block being run.
bool InPendingBlock(const StepRecordState& session, uint32_t address);
// A frontier stop on a block not recorded yet; nothing at an address already recorded or in
// the block being run.
bool ArmFrontier(StepRecordState& session, uint32_t address);
// Takes roles from the stop at the address; the INT3 goes when it has none left (a user's
// breakpoint there keeps its own).
bool LiftBlockStop(StepRecordState& session, uint32_t address, uint8_t roles);
// Removes every frontier stop on the bytes of the block: they are recorded with it, and one
// inside an instruction would change what it does.
bool LiftFrontierInside(StepRecordState& session, const CodeBlock& block);

}  // namespace stepwise
