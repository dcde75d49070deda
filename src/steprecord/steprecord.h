// The step record: SR traces the debuggee instruction by instruction into a code-record file,
// naming calls into exported functions of DLLs and running over them; and the address
// expressions that turn a call's register operand into a number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/session.h"

namespace stepwise {

// --- Step record ---

uint32_t StartStepRecord(Session& session, CommandRecord* record);  // SR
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
