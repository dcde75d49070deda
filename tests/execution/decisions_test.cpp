// The handlers decide what an event was and never prompt; the requests of the commands are
// carried out by execution.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "FakePlatform.h"
#include "exception_events.h"
#include "output_text.h"
#include "breakpoints/breakpoints.h"
#include "commands/commands.h"
#include "commands/handlers.h"
#include "execution/execution.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

constexpr uint32_t Tid = 0x20;
// Directly above the code region, which ends at 401FFF, so a memory breakpoint here guards no page
// of the code.
constexpr uint32_t DataPage = 0x402000;

// 00401000 PUSH EBP / 00401001 MOV EBP,ESP / 00401003 CALL 00401010 / 00401008 NOP /
// 00401009 RETN / 00401010 XOR EAX,EAX / 00401012 RETN
const std::vector<uint8_t> Program = {0x55, 0x8B, 0xEC, 0xE8, 0x08, 0x00, 0x00, 0x00, 0x90, 0xC3,
                                      0,    0,    0,    0,    0,    0,    0x33, 0xC0, 0xC3};

// A debuggee stopped at 00401000 with a stack and a data page.
struct Stopped {
    // Must stay declared before session: members are built in the order of declaration, and
    // session is given the platform when it is built.
    FakePlatform platform;
    Session session{platform};

    Stopped() {
        platform.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        platform.AddRegion(DataPage, 0x1000, PAGE_READWRITE);
        platform.AddRegion(0x500000, 0x1000, PAGE_READWRITE);
        platform.Poke(0x401000, Program);
        session.processHandle = platform.NewHandle("process");
        session.threadHandle = platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, Tid);
        session.currentThreadId = Tid;
        session.startAddress = 0x401000;
        // The entry counts as reached, so an INT3 is not taken for the loader's; the case that
        // needs the loader's sets this back to 1.
        session.awaitingEntry = 0;
        session.nextBreakpointId = 1;
        session.context.Eip = 0x401000;
        session.context.Esp = 0x500100;
        // Comes after Eip and Esp are set, so that the thread and the session's copy of its
        // context agree at the start.
        Thread() = session.context;
    }

    ThreadContext& Thread() { return platform.Thread(Tid); }

    // Calls the given handler itself instead of looking it up in the command table, so the caller
    // must pair handler and line. It suits only commands that leave the debuggee stopped, as it
    // expects Stay. A failed ASSERT leaves this function but not the test that called it.
    void Type(CommandHandler handler, const char* line) {
        CommandRecord record{};
        ASSERT_EQ(TakeCommandLine(session, line, &record), 1u) << line;
        EXPECT_EQ(handler(session, &record), Stay) << line;
    }

    // Puts an exception event into the session. A case that needs parameters, such as the address
    // of an access violation, adds them afterwards.
    void Raise(uint32_t code, uint32_t address, bool firstChance = true) {
        testing::RaiseException(session, code, address);
        session.exceptionInfo.dwFirstChance = firstChance ? 1 : 0;
    }
};

// Each event of the table is decided without a prompt: a line typed ahead is still unread.
TEST(DecisionsTest, EveryHandlerDecidesWithoutPrompting) {
    struct Case {
        const char* what;
        std::function<EventDecision(Session&)> handle;
        uint32_t code;
        uint32_t address;
        // Runs after Raise, so it can change the event as well as the thread and the breakpoints.
        // Being a plain function pointer, it takes only lambdas without captures.
        void (*arrange)(Stopped&);
        EventDecision expected;
    };
    // The decision for a second-chance exception: stop for the user, then hand the exception back
    // to the program.
    const auto passedBack = [](uint32_t address) {
        EventDecision decision = StopAt(address);
        decision.passedBack = true;
        return decision;
    };
    const Case cases[] = {
        {"the loader's INT3 before the entry", HandleBreakpointException, EXCEPTION_BREAKPOINT,
         0x7BC01000, [](Stopped& t) { t.session.awaitingEntry = 1; }, GoOn()},
        {"the program's own INT3", HandleBreakpointException, EXCEPTION_BREAKPOINT, 0x401008,
         [](Stopped&) {}, ProgramsOwn},
        {"a breakpoint of the user's", HandleBreakpointException, EXCEPTION_BREAKPOINT, 0x401001,
         [](Stopped& t) {
             // After an INT3 has run, Eip is one past it. The breakpoint at 401001 therefore
             // reports with Eip 401002, while the stop is expected at 401001 itself.
             t.Type(SetInt3Breakpoint, "bp 401001");
             t.Thread().Eip = 0x401002;
         },
         StopAt(0x401001)},
        {"the step of T", HandleSingleStepException, EXCEPTION_SINGLE_STEP, 0x401001,
         [](Stopped& t) {
             // Asks for the step as T does, then leaves the thread as a finished step would: at
             // the next instruction, with the trap flag cleared. The case after this one raises
             // the same event without a request, and there the step is the program's own.
             ASSERT_TRUE(CarryOut(t.session, {Resume::StepInto}));
             t.Thread().Eip = 0x401001;
             t.Thread().EFlags &= ~TrapFlag;
         },
         StopAt(0x401001)},
        {"a single step of the program's own", HandleSingleStepException, EXCEPTION_SINGLE_STEP,
         0x401001, [](Stopped&) {}, ProgramsOwn},
        {"a write to a page of a memory breakpoint", HandleAccessViolation,
         EXCEPTION_ACCESS_VIOLATION, 0x401000,
         [](Stopped& t) {
             // For an access violation, parameter 0 tells the kind of access, 1 for a write, and
             // parameter 1 the address touched. Both match the breakpoint, and the stop is at the
             // instruction, 401000, not at the data.
             t.Type(SetMemoryBreakpoint, "bm 402010 write 4");
             t.session.exceptionInfo.ExceptionRecord.NumberParameters = 2;
             t.session.exceptionInfo.ExceptionRecord.ExceptionInformation[0] = 1;
             t.session.exceptionInfo.ExceptionRecord.ExceptionInformation[1] = 0x402010;
         },
         StopAt(0x401000)},
        {"a read beside the range on the guarded page", HandleAccessViolation,
         EXCEPTION_ACCESS_VIOLATION, 0x401000,
         [](Stopped& t) {
             // 402800 shares its page with the breakpoint at 402010 but lies outside the four
             // bytes, and the access is a read. The fault comes from the guard on the page alone,
             // so the program goes on without a stop.
             t.Type(SetMemoryBreakpoint, "bm 402010 write 4");
             t.session.exceptionInfo.ExceptionRecord.NumberParameters = 2;
             t.session.exceptionInfo.ExceptionRecord.ExceptionInformation[0] = 0;
             t.session.exceptionInfo.ExceptionRecord.ExceptionInformation[1] = 0x402800;
         },
         GoOn()},
        {"a fault the program has no handler for", HandleUnhandledException,
         EXCEPTION_ACCESS_VIOLATION, 0x401003, [](Stopped& t) {
             t.session.exceptionInfo.dwFirstChance = 0;
         },
         passedBack(0x401003)},
        {"Ctrl+C", StopForBreakIn, DBG_CONTROL_C, 0x7BC02000,
         [](Stopped& t) {
             // The event's address, 7BC02000, is not where the user should land: the stop is
             // expected at the Eip of the followed thread, 401009.
             t.session.followedThreadId = Tid;
             t.Thread().Eip = 0x401009;
         },
         StopAt(0x401009)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stopped t;
        t.Raise(c.code, c.address);
        c.arrange(t);
        t.platform.output.clear();
        // Bait for a handler that prompts: it would use up this line, and the read at the end of
        // the loop would no longer find the g.
        t.platform.TypeLine("g");
        EXPECT_EQ(c.handle(t.session), c.expected);
        EXPECT_EQ(t.platform.output.find("COMMAND:"), std::string::npos);
        EXPECT_EQ(t.platform.ReadConsoleChar(), 'g') << "nothing was read at a prompt";
    }
}

// What each request leaves behind for the continue; Stay and an end that fails leave the
// debuggee where it stands.
TEST(DecisionsTest, EveryRequestIsCarriedOutBeforeTheContinue) {
    struct Case {
        const char* what;
        ResumeRequest request;
        bool resumes;
        bool trapFlag;
        uint32_t breakpointAt;  // a one-shot breakpoint there, 0 for none
        uint32_t owner;         // the thread it is kept for, 0 for every thread
        // What is left after the step just started: T 3 starts one and leaves 2.
        uint32_t stepsToGo;
        const char* output;
    };
    // P has two forms. Without an address it steps by the trap flag like T; with one it plants a
    // one-shot breakpoint after the call, here at 401003 + 5 = 401008. That breakpoint and the one
    // of GU belong to the stopped thread, so that another thread passing there does not end the
    // command; the one of G 401009 holds for all threads. Q counts as resuming, as the loop has to
    // go on.
    const Case cases[] = {
        {"stay", Stay, false, false, 0, 0, 0, ""},
        {"T", {Resume::StepInto}, true, true, 0, 0, 0, ""},
        {"T 3", {Resume::StepInto, 0, 3}, true, true, 0, 0, 2, ""},
        {"P over no call", {Resume::StepOver, 0, 2}, true, true, 0, 0, 1, ""},
        {"P over a call", {Resume::StepOver, 0x401008}, true, false, 0x401008, Tid, 0,
         "***Set Ordinary breakpoint(INT3) success!***\r\n"},
        {"G", RunOn, true, false, 0, 0, 0, ""},
        {"G 401009", {Resume::RunTo, 0x401009}, true, false, 0x401009, 0, 0,
         "***Set Ordinary breakpoint(INT3) success!***\r\n"},
        {"GU", {Resume::StepOut, 0x401012}, true, false, 0x401012, Tid, 0,
         "***Set Ordinary breakpoint(INT3) success!***\r\n"},
        {"Q", {Resume::Quit}, true, false, 0, 0, 0, "The program is terminated.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stopped t;
        EXPECT_EQ(CarryOut(t.session, c.request), c.resumes);
        EXPECT_EQ((t.Thread().EFlags & TrapFlag) != 0, c.trapFlag);
        // Flag and mark go together: without the mark, the single step that follows would be taken
        // for one of the program's own.
        EXPECT_EQ(t.session.Step().userStepPending, c.trapFlag ? 1u : 0u);
        if (c.breakpointAt != 0) {
            // Has to be an ASSERT: front() of an empty list would be undefined behaviour.
            ASSERT_EQ(t.session.breakpointList.size(), 1u);
            EXPECT_EQ(t.session.breakpointList.front().address, c.breakpointAt);
            EXPECT_EQ(t.session.breakpointList.front().once, 1);
            EXPECT_EQ(t.session.breakpointList.front().ownerThread, c.owner);
            EXPECT_EQ(t.platform.Peek(c.breakpointAt, 1).at(0), Int3Opcode);
        } else {
            EXPECT_TRUE(t.session.breakpointList.empty());
        }
        EXPECT_EQ(t.session.repeatSteps, c.stepsToGo);
        EXPECT_EQ(t.platform.output, c.output);
        EXPECT_FALSE(t.session.detachRequested);
    }

    // DETACH takes every breakpoint out and asks the loop to let the process go.
    Stopped t;
    FakePlatform& platform = t.platform;
    Session& session = t.session;
    t.Type(SetInt3Breakpoint, "bp 401008");
    EXPECT_TRUE(CarryOut(session, {Resume::Detach}));
    EXPECT_TRUE(session.detachRequested);
    EXPECT_TRUE(session.breakpointList.empty());
    // The NOP is back at 401008. An INT3 left in the code would hit the program with no debugger
    // there to handle it.
    EXPECT_EQ(platform.Peek(0x401008, 1).at(0), 0x90);

    // Q when the program cannot be ended: the message, and the debuggee stays.
    platform.failTerminate = true;
    platform.output.clear();
    // False keeps the prompt open, so a failed Q does not let the debuggee run.
    EXPECT_FALSE(CarryOut(session, {Resume::Quit}));
    EXPECT_EQ(platform.output, "TerminateProcess error!\r\n");
}

// The stop of a decision: shown, then the prompt until a command's request is carried out; the
// steps of T n follow without a prompt between them.
TEST(DecisionsTest, TheLoopShowsTheStopAndPromptsUntilARequestIsCarriedOut) {
    Stopped t;
    FakePlatform& platform = t.platform;
    Session& session = t.session;
    platform.TypeLine("bpl");
    platform.TypeLine("t 2");
    // BPL does not resume, so a second prompt follows and reads "t 2": two prompts, but the
    // registers are shown once. The result 1 continues with the exception handled. Of the two
    // steps one is started here and one stays in repeatSteps.
    EXPECT_EQ(FollowDecision(session, StopAt(0x401000)), 1u);
    EXPECT_EQ(testing::Count(platform.output, "COMMAND:"), 2u);
    EXPECT_EQ(testing::Count(platform.output, "EIP=00401000"), 1u);
    EXPECT_NE(t.Thread().EFlags & TrapFlag, 0u);
    EXPECT_EQ(session.repeatSteps, 1u);

    platform.output.clear();
    // No line is typed ahead for this event. The end of the first step starts the second by itself
    // and brings repeatSteps to 0.
    EXPECT_EQ(testing::StepEnded(session, t.Thread(), 0x401001), 1u);
    EXPECT_EQ(platform.output.find("COMMAND:"), std::string::npos) << "the second step of T 2";
    EXPECT_NE(t.Thread().EFlags & TrapFlag, 0u);
    EXPECT_EQ(session.repeatSteps, 0u);

    // A second chance: the stop, and the exception goes back to the program.
    platform.output.clear();
    platform.TypeLine("g");
    EventDecision last = StopAt(0x401003);
    last.passedBack = true;
    // The result 0 tells the caller to continue with the exception not handled, even though the
    // user typed a plain g.
    EXPECT_EQ(FollowDecision(session, last), 0u);
    EXPECT_EQ(testing::Count(platform.output, "COMMAND:"), 1u);
}

}  // namespace
}  // namespace stepwise
