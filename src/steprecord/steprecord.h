// The step record: SR traces the debuggee instruction by instruction into a code-record file,
// naming calls into exported functions of DLLs and running over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disasm/disasm.h"
#include "session/session.h"

namespace stepwise {

// --- Step record ---

ResumeRequest StartStepRecord(Session& session, CommandRecord* record);  // SR
// Ends a step record under way (at a break-in, or when its thread ends): the file is closed with
// every line recorded so far, and the traced thread's pending step goes on without stopping.
void EndStepRecord(Session& session);
// SR without its questions and dialog: the record into the file, with the steps on the console
// when asked. The record's first request when recording has started, else Stay.
ResumeRequest StartStepRecordInto(Session& session, const char* name, bool showSteps);

// Records the instruction at the address (24 bytes read there) and asks for how the debuggee
// goes on: a single step, a run over a named call to its return address, or on as it stands
// to the next stop of the record by blocks.
ResumeRequest RecordStep(Session& session, uint32_t address, const uint8_t (&code)[StepCodeSize]);
// The entry that is the same instruction, with its count raised, or a new entry.
StepEntry& FindOrAddStepEntry(Session& session, uint32_t address,
                              const uint8_t (&code)[StepCodeSize]);
ResumeRequest ChooseContinuation(Session& session, StepEntry& entry);
// 1 with MODULE.function in the name (at most 99 characters), or 0: what the last operand of
// the decoded call reaches with the registers of the context copy.
uint32_t ResolveCallTarget(Session& session, const disasm::DisasmResult& decoded,
                           char (&name)[StepTextSize]);

// Appends the file line of the entry to the open record file. The first write that fails is
// reported and closes the file.
void WriteCodeRecordLine(Session& session, const StepEntry& entry);
// A record whose file could not be written ends at the stop where that is seen: the program runs
// on without it, as when the recorded thread ends. True when it ended here: the step the record
// asked for is not taken.
bool EndRecordAfterFailedWrite(Session& session);

// --- Record by blocks (SR without the console echo) ---

// A stop of the recorded thread at the address: the pending block's lines as far as it ran,
// the block there decoded and pending, and the stops for where it leads; the thread goes on,
// by a single step where the block's transfer is to be seen.
ResumeRequest RecordBlockStop(Session& session, uint32_t address);
// The INT3 of a block stop has been executed: a stop of the record, or a thread passing
// through (other threads, the recorded one inside a named call or a handler of the program).
EventDecision HandleBlockStopHit(Session& session, uint32_t address);
// A single step of a thread that had a block stop lifted: the INT3 goes back. True when the
// step served only that.
bool RearmBlockStopAfterStep(Session& session);
// A thread that ends: the stop it had lifted is armed again, the page opened for it closed.
void ForgetBlockRecordStep(Session& session, PendingStep& step);
// An exception of the recorded thread, after its handler (handled 1: the debugger's own, 0:
// it goes back to the program): the pending block has run up to the faulting instruction.
// Returns the handler's result, 1 for a write let through to a watched code page.
uint32_t NoteRecordedThreadException(Session& session, uint32_t handled);
// Code pages: the page of a recorded instruction is looked at once, and made read-only if it
// was writable. LookAtCodePagesAgain looks at the others again (a named call may have changed
// their protection).
void WatchCodePage(Session& session, uint32_t address);
void LookAtCodePagesAgain(Session& session);
// The watched pages get the program's protection back: the end of a record.
void StopWatchingCodePages(Session& session);
// A write fault on a watched page: let through for one step of the thread; true when it was
// one. After the step, the recorded instructions it changed get frontier stops again.
bool LetWatchedWriteThrough(Session& session);
void RecordWatchedWrite(Session& session);
// The watched page opened for the thread's write is closed again.
void CloseWatchedWrite(Session& session, PendingStep& step);
// The pending lines written and every block stop taken out: the end of a record.
void FinishBlockRecord(Session& session);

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
bool DecodeBlock(Session& session, uint32_t address, CodeBlock& block);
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
uint32_t TransferTarget(Session& session, const CodeBlock& block);

// The return addresses in the stack of the thread at the start of a record, of frames older
// than it: each value on the stack, up to the end of its region, that lies in executable
// memory right after a call instruction gets a frontier stop.
void ArmOlderReturnAddresses(Session& session);
// An instruction has been recorded at the address.
bool IsRecordedAddress(const Session& session, uint32_t address);
// An INT3 of the block record at the address, its byte saved (under a user's breakpoint, the byte
// that one saved); nothing more where the record has one already. False when the code cannot be
// read or written.
bool ArmBlockStop(Session& session, uint32_t address, BlockStopRole role);
// The byte of a block stop back in the code, or the INT3 in again, as a user's breakpoint's
// goes: a byte the program has written there since is kept and becomes the saved byte.
bool LiftStopByte(Session& session, uint32_t address, BlockStop& stop);
bool RearmStopByte(Session& session, uint32_t address, BlockStop& stop);
// A frontier stop on a block not recorded yet; nothing at an address already recorded or in
// the block being run.
bool ArmFrontier(Session& session, uint32_t address);
// Takes roles from the stop at the address; the INT3 goes when it has none left (a user's
// breakpoint there keeps its own).
bool LiftBlockStop(Session& session, uint32_t address, uint8_t roles);
// Removes every frontier stop on the bytes of the block: they are recorded with it, and one
// inside an instruction would change what it does.
bool LiftFrontierInside(Session& session, const CodeBlock& block);

}  // namespace stepwise
