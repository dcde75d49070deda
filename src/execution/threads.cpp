// The threads of the debuggee: the ones held while another steps past a lifted breakpoint, the
// end of a thread, and command ~ (the thread list, and the switch of the current thread).
#include <cstdio>
#include <iterator>
#include <string>

#include "breakpoints/breakpoints.h"
#include "execution/execution.h"
#include "naming/naming.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr const char* ThreadListLine = "------------------------------------\r\n";

bool AnyThreadLiftsBreakpoint(const ExecutionState& session) {
    for (const ThreadRecord& thread : session.threads) {
        if (thread.step.LiftsBreakpoint()) return true;
    }
    return false;
}

uint32_t ThreadEip(ExecutionState& session, const ThreadRecord& thread) {
    if (thread.id == session.currentThreadId) return session.context.Eip;
    ThreadContext context{};
    return ReadContextOf(session, thread.handle, context) ? context.Eip : 0;
}

}  // namespace

void ListThreads(ExecutionState& session) {
    session.Print("%s", ThreadListLine);
    session.Print("Thread ID    EIP           Current\r\n");
    for (const ThreadRecord& thread : session.threads) {
        const uint32_t eip = ThreadEip(session, thread);
        const char* current = thread.id == session.currentThreadId ? "*" : "";
        // Where the program's own names know the code, its function and line after the columns.
        const std::string name = SymbolicName(session, eip, false);
        if (name.empty()) {
            session.Print("0x%08X   0x%08X    %s\r\n", thread.id, eip, current);
        } else {
            session.Print("0x%08X   0x%08X    %-7s  %s\r\n", thread.id, eip, current, name.c_str());
        }
    }
    session.Print("%s", ThreadListLine);
}

// A thread that has lifted a breakpoint or opened a page runs alone until its single step has
// closed it again: every other thread is suspended, so that none runs past it unseen. The
// suspensions are taken back as soon as nothing is lifted. A thread that cannot be suspended is
// ending: it runs past nothing, so the failure is not reported.
void HoldThreadsForLiftedBreakpoints(ExecutionState& session) {
    const bool lifted = AnyThreadLiftsBreakpoint(session);
    for (ThreadRecord& thread : session.threads) {
        const bool hold = lifted && !thread.step.LiftsBreakpoint();
        if (hold && !thread.held) {
            thread.held = session.platform.SuspendThread(thread.handle);
        } else if (!hold && thread.held) {
            session.platform.ResumeThread(thread.handle);
            thread.held = false;
        }
    }
}

// The thread's pending step goes with it: a breakpoint it lifted is armed again, the pages
// opened for it are closed, the one-shot breakpoints of its runs are taken out, and its handle
// is closed.
void ForgetThread(ExecutionState& session, uint32_t threadId) {
    ThreadRecord* thread = session.FindThread(threadId);
    if (thread == nullptr) return;
    PendingStep& step = thread->step;
    // After Q the program is ending: nothing is written into it any more.
    if (step.int3RearmPending != 0 && !session.terminating) {
        const auto position = FindById(session, step.rearmBreakpointId);
        if (position != session.breakpointList.end() && !RearmInt3Byte(session, *position)) {
            session.Print("WriteProcessMemory error!\r\n");
        }
    }
    ReprotectPendingPages(session, step);
    ForgetBlockRecordStep(session, step);
    RemoveRunBreakpointsOf(session, threadId);
    if (session.stepRecordThreadId == threadId) EndStepRecord(session);
    session.platform.CloseHandle(thread->handle);
    if (session.currentThreadId == threadId) {
        session.currentThreadId = 0;
        session.threadHandle = 0;
    }
    session.threads.remove_if([threadId](const ThreadRecord& t) { return t.id == threadId; });
}

void SelectAndShowThread(ExecutionState& session, uint32_t id) {
    ThreadRecord* thread = session.FindThread(id);
    if (thread == nullptr) {
        session.Print("Can not find the thread!\r\n");
        return;
    }
    session.SelectThread(*thread);
    ReadContext(session);
    ShowStop(session, session.context.Eip);
}

}  // namespace stepwise
