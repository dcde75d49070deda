// Break-in: Ctrl+C or Ctrl+Break while the debuggee runs stops it at the prompt. A press while
// the debuggee runs breaks into the process at once (the platform's console handler); one while
// the debugger handles an event is answered by a break into the process before the debuggee
// goes on. The breakpoint of the break, raised in a thread of its own, is the stop; a Ctrl+C
// that the console gave the debuggee as its own exception is the stop as well.
#include "execution/execution.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

void CollectInterrupts(Session& session) {
    uint32_t breaksIn = 0;
    session.interruptsPending += session.platform.TakeInterrupts(breaksIn);
    session.breakInsOutstanding += breaksIn;
}

void ArmBreakIn(Session& session) {
    session.platform.SetBreakInTarget(session.processHandle);
    CollectInterrupts(session);
    if (session.interruptsPending > 0 && session.breakInsOutstanding == 0 &&
        session.platform.BreakIntoProcess(session.processHandle)) {
        ++session.breakInsOutstanding;
    }
}

uint32_t StopForBreakIn(Session& session) {
    session.interruptsPending = 0;
    session.Print("The program was interrupted by Ctrl+C.\r\n");
    EndStepRecord(session);
    // The thread the session follows; the main thread, or the break's own, when it has ended.
    if (!SwitchToThread(session, session.followedThreadId)) {
        SwitchToThread(session, session.mainThreadId);
    }
    ReadContext(session);
    StopAtPrompt(session, session.context.Eip);
    return 1;
}

}  // namespace stepwise
