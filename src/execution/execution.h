// Exception handling and execution control: the breakpoint and single-step handlers, which
// decide what an event was, the steps that the commands ask for, and the carrying out of those
// requests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "steprecord/steprecord.h"

namespace stepwise {

// What the debugger does with an exception that is the program's own: it stops at its second
// chance only (the program's handlers first), at its first chance (before them; they run when
// the program goes on), or never (it goes to the program also at its second chance).
enum class ExceptionFilter : uint8_t { SecondChance, FirstChance, Ignored };

struct ExceptionFilterSetting {
    uint32_t code = 0;
    ExceptionFilter filter = ExceptionFilter::SecondChance;
};

// The execution layer of the session: the flags of the run, the break-ins and the steps of a
// count; the pending steps are the threads' own.
struct ExecutionState : StepRecordState {
    using StepRecordState::StepRecordState;

    uint32_t awaitingEntry = 1;
    // The thread the session follows: the one of the latest stop (or of ~). A break-in is shown
    // for it.
    uint32_t followedThreadId = 0;
    // Break-in: Ctrl+C presses that no stop has answered yet, and the breakpoints of breaks into
    // the process still to come (the first one that comes is the stop; after the stop they pass).
    uint32_t interruptsPending = 0;
    uint32_t breakInsOutstanding = 0;
    // Steps still to go of a T or P with a count, and which of the two takes them.
    uint32_t repeatSteps = 0;
    Resume repeatKind = Resume::StepInto;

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

    // The exception codes whose filter is not the second chance, in the order they were set.
    std::vector<ExceptionFilterSetting> exceptionFilters;

    void EndRepeatAtHit() override { repeatSteps = 0; }
    // A breakpoint's condition is an address expression over the stopped debuggee.
    bool EvaluateCondition(std::string_view text, uint32_t& value, std::string& error) override;
};

// Exception handlers: what the event was. None of them prompts.
EventDecision HandleBreakpointException(ExecutionState& session);
EventDecision HandleSingleStepException(ExecutionState& session);
// Whether a single step, with the context copy read at its event, is one the debugger asked for:
// it set the trap flag itself (a step of T, P or the step record, the step after an INT3 was
// lifted or an execution hardware breakpoint paused, the step of a guarded page opened for one
// instruction), or a hardware breakpoint fired. Any other single step is the program's own (it
// set the trap flag itself) and goes back to it.
bool SingleStepIsTheDebuggers(ExecutionState& session);
// Whether the thread's pending step names a purpose of the debugger's for a single step (all
// of SingleStepIsTheDebuggers but the hit bits).
bool HasStepPurpose(const PendingStep& step);
// Whether a hardware breakpoint can have fired at this event: one is armed, or the current
// thread has one paused for its step.
bool HardwareMayHaveFired(ExecutionState& session);
// An exception that reached the debugger a second time, the program having no handler for it:
// the report, and the stop at the faulting instruction, after which the exception goes back to
// the program, so that it ends (unless Q ended it at the stop).
EventDecision HandleUnhandledException(ExecutionState& session);
void ReportUnhandledException(ExecutionState& session);
// The report with its own first line: the code, its name, the access of an access violation.
void ReportException(ExecutionState& session, const char* heading);
// The name of a common exception code ("EXCEPTION_ACCESS_VIOLATION"); none for another code.
const char* ExceptionCodeName(uint32_t code);

// --- Exception filters ---
// The filter of an exception code: the second chance for a code never set.
ExceptionFilter FilterOfException(const ExecutionState& session, uint32_t code);
void SetExceptionFilter(ExecutionState& session, uint32_t code, ExceptionFilter filter);
// The code of a short name ("av", "dz", ...) in any case; false for another word.
bool ExceptionCodeOfName(std::string_view name, uint32_t& code);
// The short name of a code; none for a code without one.
const char* ExceptionShortName(uint32_t code);
// The filter of every named code, then of each other code set, with its name and filter.
void PrintExceptionFilters(ExecutionState& session);
// The first chance of an exception that goes to the program: with its code's filter at the
// first chance (and no step record running), the report and the stop, after which it still
// goes to the program and its handlers; else the decision as it was.
EventDecision FilterFirstChance(ExecutionState& session, const EventDecision& decision);
// The second chance: the report and the stop (HandleUnhandledException), or, for a code that is
// ignored, straight back to the program, which ends.
EventDecision FilterSecondChance(ExecutionState& session);

// The stop: the listing moves to the address, the instruction there and the registers are
// shown.
void ShowStop(ExecutionState& session, uint32_t address);

// Carries out what a command or the step record asks for, before the event is continued: the
// trap flag of a step, the one-shot breakpoint of a run to an address (the current thread's own
// for P over a call, GU and the step record), the steps still to go of T n and P n, the end of
// the program, the detach. False for Stay, and when the request cannot be carried out (its
// message printed): the debuggee stays stopped.
bool CarryOut(ExecutionState& session, const ResumeRequest& request);
// The next step of a T or P with a count, at its stop: Stay when none is left, or when it
// cannot be taken (which ends the count).
ResumeRequest NextRepeatedStep(ExecutionState& session);
// P at the current instruction: over a call to its return address, else one instruction. Stay
// when the code cannot be read ("ReadProcessMemory error!").
ResumeRequest StepOverHere(ExecutionState& session, uint32_t count);

// --- Break-in ---
// The stop after a Ctrl+C: its message, the end of a step record, and the stop for the thread
// the session follows.
EventDecision StopForBreakIn(ExecutionState& session);
// The console gives the program its own Ctrl+C exception beside the press the debugger counts:
// while a press waits for its stop, this is the stop; otherwise its press has had its stop (or
// was made at the prompt) and the exception is continued as the debugger's without one, so that
// the program's own handlers, whose default ends it, never see it.
EventDecision HandleConsoleControlC(ExecutionState& session);
// A T or P with a count at one of its stops: a press waiting for its stop ends the count there
// with the message. True when it did.
bool EndRepeatAtPress(ExecutionState& session);
// The prompt answers every press made before it: none is left to stop the program later.
void SettleInterruptsAtPrompt(ExecutionState& session);
// Counts the presses of Ctrl+C since the last look, and the breaks into the process they made.
void CollectInterrupts(ExecutionState& session);
// Before the debuggee runs again: a press that no break into the process answers yet gets one.
void ArmBreakIn(ExecutionState& session);

// --- Threads ---
// Suspends every other thread while a thread has a breakpoint lifted or a page opened for its
// step, and resumes them once none has: called before every event is continued.
void HoldThreadsForLiftedBreakpoints(ExecutionState& session);
// A thread has ended: what it had pending is dropped (its lifted breakpoint armed again, its
// opened pages closed) and its handle closed.
void ForgetThread(ExecutionState& session, uint32_t threadId);
// The threads: ID, EIP and the current one.
void ListThreads(ExecutionState& session);
// Makes the thread current and shows its stop; "Can not find the thread!" for an unknown ID.
void SelectAndShowThread(ExecutionState& session, uint32_t id);

}  // namespace stepwise
