// Exception handling and execution control: the breakpoint and single-step handlers and the
// commands T, P and G.
#pragma once

#include <cstdint>

#include "session/session.h"

namespace stepwise {

// Exception handlers: 1 when the exception was the debugger's, 0 to pass it back.
uint32_t HandleBreakpointException(Session& session);
uint32_t HandleSingleStepException(Session& session);
// Whether a single step, with the context copy read at its event, is one the debugger asked for:
// it set the trap flag itself (a step of T, P or the step record, the step after an INT3 was
// lifted or an execution hardware breakpoint paused, the step of a guarded page opened for one
// instruction), or a hardware breakpoint fired. Any other single step is the program's own (it
// set the trap flag itself) and goes back to it.
bool SingleStepIsTheDebuggers(Session& session);
// An exception that reached the debugger a second time, the program having no handler for it:
// the report, the stop at the faulting instruction, and 0, so that the program ends; 1 when Q
// ended the program at the stop, so that the exception is not passed on.
uint32_t HandleUnhandledException(Session& session);
void ReportUnhandledException(Session& session);
// The name of a common exception code ("EXCEPTION_ACCESS_VIOLATION"); none for another code.
const char* ExceptionCodeName(uint32_t code);

// The stop: the listing moves to the address, the instruction there and the registers are
// shown (ShowStop), and commands are read until one resumes the debuggee.
void ShowStop(Session& session, uint32_t address);
void StopAtPrompt(Session& session, uint32_t address);

// --- Break-in ---
// The stop after a Ctrl+C: its message, the end of a step record, and the stop shown for the
// thread the session follows. 1: the event is the debugger's.
uint32_t StopForBreakIn(Session& session);
// The console gives the program its own Ctrl+C exception beside the press the debugger counts:
// while a press waits for its stop, this is the stop; otherwise its press has had its stop (or
// was made at the prompt) and the exception is continued as the debugger's without one, so that
// the program's own handlers, whose default ends it, never see it. 1: the event is the
// debugger's.
uint32_t HandleConsoleControlC(Session& session);
// A T or P with a count at one of its stops: a press waiting for its stop ends the count there
// with the message. True when it did.
bool EndRepeatAtPress(Session& session);
// The prompt answers every press made before it: none is left to stop the program later.
void SettleInterruptsAtPrompt(Session& session);
// Counts the presses of Ctrl+C since the last look, and the breaks into the process they made.
void CollectInterrupts(Session& session);
// Before the debuggee runs again: a press that no break into the process answers yet gets one.
void ArmBreakIn(Session& session);

// --- Threads ---
// Suspends every other thread while a thread has a breakpoint lifted or a page opened for its
// step, and resumes them once none has: called before every event is continued.
void HoldThreadsForLiftedBreakpoints(Session& session);
// A thread has ended: what it had pending is dropped (its lifted breakpoint armed again, its
// opened pages closed) and its handle closed.
void ForgetThread(Session& session, uint32_t threadId);
// ~ lists the threads (id, EIP, the current one); ~ ID makes that thread current and shows it.
uint32_t ThreadCommand(Session& session, CommandRecord* record);

uint32_t StepInto(Session& session, CommandRecord* record);  // T
uint32_t StepOver(Session& session, CommandRecord* record);  // P
uint32_t Run(Session& session, CommandRecord* record);       // G
// G with the address in the command record being executed, the one-shot breakpoint there the
// current thread's own: P over a call, GU and the step record over a named call.
void RunThreadTo(Session& session, uint32_t address);
// DETACH: every breakpoint taken out, then the process runs on without the debugger.
uint32_t Detach(Session& session, CommandRecord* record);
uint32_t StepOut(Session& session, CommandRecord* record);   // GU
uint32_t QuitProgram(Session& session, CommandRecord* record);  // Q

// A T or P with a count goes on at its stop: true when the next step was taken (the debuggee
// resumes), false when the prompt follows.
bool TakeRepeatedStep(Session& session);

}  // namespace stepwise
