// Break-in: Ctrl+C or Ctrl+Break while the debuggee runs stops it at the prompt. A press while
// the debuggee runs breaks into the process at once (the platform's console handler); one while
// the debugger handles an event is answered by a break into the process before the debuggee
// goes on. The breakpoint of the break, raised in a thread of its own, is the stop; so is the
// Ctrl+C that the console gives the debuggee as its own exception, when it comes first. Each
// press stops the program once: whatever comes for it after its stop passes without one.
#include "breakpoints/breakpoints.h"
#include "execution/execution.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

void CollectInterrupts(ExecutionState& session) {
    uint32_t breaksIn = 0;
    session.interruptsPending += session.platform.TakeInterrupts(breaksIn);
    session.breakInsOutstanding += breaksIn;
}

void ArmBreakIn(ExecutionState& session) {
    session.platform.SetBreakInTarget(session.processHandle);
    CollectInterrupts(session);
    if (session.interruptsPending > 0 && session.breakInsOutstanding == 0 &&
        session.platform.BreakIntoProcess(session.processHandle)) {
        ++session.breakInsOutstanding;
    }
}

EventDecision StopForBreakIn(ExecutionState& session) {
    session.interruptsPending = 0;
    // A T or P with a count ends here.
    session.repeatSteps = 0;
    session.Print("The program was interrupted by Ctrl+C.\r\n");
    EndStepRecord(session);
    // A run of P or GU to an address ends here too: its one-shot breakpoint goes, so that the
    // next G does not stop there.
    for (const ThreadRecord& thread : session.threads) RemoveRunBreakpointsOf(session, thread.id);
    // The thread the session follows; the main thread, or the break's own, when it has ended.
    const uint32_t breakThread = session.currentThreadId;
    if (!SwitchToThread(session, session.followedThreadId)) {
        SwitchToThread(session, session.mainThreadId);
    }
    // The break's own thread is the system's, not the program's.
    PrintStopThread(session, breakThread != session.currentThreadId ? breakThread : 0);
    // A step of T or P that the thread has not finished yet (a call into the system that waits)
    // ends silently: this is its stop.
    session.Step().userStepPending = 0;
    ReadContext(session);
    return StopAt(session.context.Eip);
}

EventDecision HandleConsoleControlC(ExecutionState& session) {
    return session.interruptsPending > 0 ? StopForBreakIn(session) : GoOn();
}

bool EndRepeatAtPress(ExecutionState& session) {
    if (session.interruptsPending == 0) return false;
    session.interruptsPending = 0;
    session.repeatSteps = 0;
    session.Print("The program was interrupted by Ctrl+C.\r\n");
    PrintStopThread(session);
    return true;
}

void SettleInterruptsAtPrompt(ExecutionState& session) {
    CollectInterrupts(session);
    session.interruptsPending = 0;
}

}  // namespace stepwise
