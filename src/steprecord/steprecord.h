// The step record: SR traces the debuggee instruction by instruction into a code-record file,
// naming calls into exported functions of DLLs and running over them; and the address
// expressions that turn a call's register operand into a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"

namespace stepwise {

// --- Step record ---

uint32_t StartStepRecord(Session& session, CommandRecord* record);  // SR
// Ends a step record under way (at a break-in, or when its thread ends): the file is closed with
// every line recorded so far, and the traced thread's pending step goes on without stopping.
void EndStepRecord(Session& session);
// SR without its questions and dialog: the record into the file, with the steps on the console
// when asked. 1 when recording has started and the debuggee is to run.
uint32_t StartStepRecordInto(Session& session, const char* name, bool showSteps);

// Records the instruction at the address (24 bytes read there) and arranges how the debuggee
// goes on: a single step, or a run to the return address over a named call.
void RecordStep(Session& session, uint32_t address, const uint8_t (&code)[StepCodeSize]);
// The entry that is the same instruction, with its count raised, or a new entry.
StepEntry& FindOrAddStepEntry(Session& session, uint32_t address,
                              const uint8_t (&code)[StepCodeSize]);
void ChooseContinuation(Session& session, StepEntry& entry);
// 1 with MODULE.function in the name (at most 99 characters), or 0.
uint32_t ResolveCallTarget(Session& session, std::string text, char (&name)[StepTextSize]);

// The line of an entry in the code-record file, CR LF included.
std::string CodeRecordLine(const StepEntry& entry);
// The console line of a recorded step, CR LF included.
std::string ConsoleStepLine(const StepEntry& entry);

// --- Block record ---

// How a basic block ends: at a direct jump, a conditional jump (or LOOP, JECXZ), a direct call,
// a return, a jump or call through a register or memory, an instruction that traps or leaves
// the program's flow (INT, INT3, far transfers, IRET, HLT, an undecodable one), or cut short
// by the bounds below before any of these.
enum class BlockEnd : uint8_t { None, Jump, Branch, Call, Return, IndirectJump, IndirectCall,
                                Trap, Cut };

// A block holds at most this many instructions and starts no instruction this many bytes or
// more after its start.
constexpr std::size_t MaxBlockInstructions = 128;
constexpr uint32_t MaxBlockBytes = 512;

struct BlockInstruction {
    uint32_t address;
    uint8_t code[StepCodeSize];  // the bytes at the address, as the single step reads them
    uint8_t length;
};

struct CodeBlock {
    uint32_t start = 0;
    std::vector<BlockInstruction> instructions;  // in order; the last one ends the block
    BlockEnd end = BlockEnd::None;
    uint32_t target = 0;  // of a direct jump, branch or call
    uint32_t next = 0;    // the address after the last instruction
};

// Decodes from the address to the end of its basic block, with the bytes under the debugger's
// own INT3s as they were. An instruction is taken only when the 24 bytes at it can be read;
// false when not even the first one can.
bool DecodeBlock(Session& session, uint32_t address, CodeBlock& block);
// The blocks the end leads to directly: a jump's target; a branch's target and fall-through; a
// call's target and return address when it is traced into, else its return address; the
// address after a block cut short. None for the ends that need a stop on the transfer.
int BlockSuccessors(const CodeBlock& block, bool callTracedInto, uint32_t (&successors)[2]);
// Returns, indirect jumps and calls and traps are stopped at, so that where they go is seen.
bool NeedsTransferStop(BlockEnd end);
// Where the transfer ending the block goes with the registers of the current stop: a return's
// address on the stack, or the operand of an indirect jump or call evaluated and read. 0 when
// it cannot be known (or the block ends otherwise).
uint32_t TransferTarget(Session& session, const CodeBlock& block);

// An instruction has been recorded at the address.
bool IsRecordedAddress(const Session& session, uint32_t address);
// An INT3 of the block record at the address, its byte saved (under a user's breakpoint, the byte
// that one saved); nothing more where the record has one already. False when the code cannot be
// read or written.
bool ArmBlockStop(Session& session, uint32_t address, BlockStopKind kind);
// A frontier stop on a block not recorded yet; nothing at an address already recorded.
bool ArmFrontier(Session& session, uint32_t address);
// Removes the block record's INT3 at the address; a user's breakpoint there keeps its own.
bool LiftBlockStop(Session& session, uint32_t address);
// Removes every frontier stop on the bytes of the block: they are recorded with it, and one
// inside an instruction would change what it does.
bool LiftFrontierInside(Session& session, const CodeBlock& block);
// The index of the first instruction of a decoded block whose bytes are no longer the same
// (code rewritten in place), the number of instructions when none changed.
std::size_t FirstRewrittenInstruction(Session& session, const CodeBlock& block);

// --- Address expressions ---

// Replaces a register-dependent last operand by its value ("[%p]" or "%p"): the text then holds
// only that address. False when the operand has a form that is not evaluated (a segment prefix,
// characters outside register names, numbers, '+', '-' and '*'): the text is left as it was.
bool RewriteRegisterOperand(Session& session, std::string& text);
// Registers, scaled registers and hexadecimal displacements joined by '+' and '-', with the
// registers of the context copy.
uint32_t EvaluateAddressExpression(Session& session, std::string_view text);
// One of EAX, EBX, ECX, EDX, ESI, EDI, ESP, EBP in any case; else "Register error!" and 0.
uint32_t RegisterValue(Session& session, std::string_view name);

}  // namespace stepwise
