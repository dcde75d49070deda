// Two threads whose events interleave, run through the event loop: each thread's step, lifted
// breakpoint and hardware pause stay its own, the other threads are held while a breakpoint is
// lifted, and a thread that ends takes its pending step with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "output_text.h"
#include "driver/driver.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::Count;
using testing::FakePlatform;

constexpr uint32_t Pid = 0x10;
constexpr uint32_t A = 0x20;  // the main thread
constexpr uint32_t B = 0x24;  // a worker
constexpr const char* HitLine = "Hit the breakpoint: \r\n";

// 00401000 PUSH EBP / 00401001 MOV EBP,ESP / 00401003 CALL 00401010 / 00401008 NOP /
// 00401009 RETN / 00401010 XOR EAX,EAX / 00401012 RETN
const std::vector<uint8_t> Program = {0x55, 0x8B, 0xEC, 0xE8, 0x08, 0x00, 0x00, 0x00, 0x90, 0xC3,
                                      0,    0,    0,    0,    0,    0,    0x33, 0xC0, 0xC3};

struct ThreadsTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};

    ThreadsTest() {
        platform.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        platform.AddRegion(0x403000, 0x1000, PAGE_READWRITE);
        platform.Poke(0x401000, Program);
        platform.openAnswers.push_back(std::string("C:\\threads.exe"));
        platform.boxAnswers.push_back(false);
        platform.QueueCreateProcess(Pid, A, 0x401000);
        platform.QueueCreateThread(Pid, B, 0x401010);
        Int3(A, 0x401000);  // the entry
    }

    // The thread executed the INT3 at the address: Eip is one past it.
    void Int3(uint32_t thread, uint32_t address) {
        platform.BeforeNextEvent(
            [this, thread, address] { platform.Thread(thread).Eip = address + 1; });
        platform.QueueException(Pid, thread, EXCEPTION_BREAKPOINT, address);
    }

    // The thread's single step ended at the address (the processor cleared the trap flag), with
    // the hit bits of Dr6 given.
    void StepEnded(uint32_t thread, uint32_t address, uint32_t dr6 = 0) {
        platform.BeforeNextEvent([this, thread, address, dr6] {
            ThreadContext& context = platform.Thread(thread);
            context.Eip = address;
            context.EFlags &= ~TrapFlag;
            context.Dr6 = dr6;
        });
        platform.QueueException(Pid, thread, EXCEPTION_SINGLE_STEP, address);
    }

    void Type(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) platform.TypeLine(line);
    }

    std::vector<std::string> HoldCalls() const {
        std::vector<std::string> found;
        for (const std::string& call : platform.calls) {
            if (call.rfind("SuspendThread", 0) == 0 || call.rfind("ResumeThread", 0) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }

    void Run() {
        platform.QueueExitProcess(Pid, A);
        EXPECT_EQ(RunDebugger(session), 0);
    }

    uint8_t ByteAt(uint32_t address) const { return platform.Peek(address, 1).at(0); }
    std::size_t Find(const std::string& text) const { return platform.output.find(text); }
};

// A lifts the breakpoint at 401003 for its step; before that step ends, B hits the one at
// 401010. B's hit is B's own stop; A's step, when it ends, arms 401003 again, and B's arms
// 401010. While either is lifted the other thread is held.
TEST_F(ThreadsTest, EachThreadArmsAgainTheBreakpointItLifted) {
    Type({"bp 401003", "bp 401010", "g", "g", "g"});
    Int3(A, 0x401003);
    Int3(B, 0x401010);  // raised before A was held
    StepEnded(A, 0x401010);
    StepEnded(B, 0x401012);
    Run();
    EXPECT_EQ(Count(platform.output, HitLine), 2u);
    EXPECT_NE(Find("Ordinary breakpoint(INT3) at 0x00401003.\r\n"), std::string::npos);
    const std::size_t second = Find("Ordinary breakpoint(INT3) at 0x00401010.\r\n");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(platform.output.find("00401010    33C0                      XOR EAX,EAX\r\n", second),
              std::string::npos)
        << "B's stop at its own breakpoint";
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 5u) << "the re-arming steps are silent";
    EXPECT_EQ(ByteAt(0x401003), 0xCC);
    EXPECT_EQ(ByteAt(0x401010), 0xCC);
    const std::vector<std::string> holds = {"SuspendThread 00000024", "ResumeThread 00000024",
                                            "SuspendThread 00000020", "ResumeThread 00000020"};
    EXPECT_EQ(HoldCalls(), holds);
    EXPECT_EQ(platform.SuspendCount(A), 0);
    EXPECT_EQ(platform.SuspendCount(B), 0);
}

// T in A; before A's step ends, B meets an execution hardware breakpoint, which BH wrote into
// both threads. B's hit stops for B without taking A's step; A's step then stops where it
// should; B's breakpoint is switched on again after B's next instruction only.
TEST_F(ThreadsTest, AStepOfOneThreadOutlastsAHardwareHitOfAnother) {
    Type({"bh 401010 execute", "t", "g", "g"});
    StepEnded(B, 0x401010, 0x1);
    StepEnded(A, 0x401001);
    StepEnded(B, 0x401012);
    Run();
    EXPECT_EQ(Count(platform.output, HitLine), 1u);
    const std::size_t hit = Find("Hardware breakpoint at Dr0.\r\n");
    const std::size_t bStop = Find("00401010    33C0                      XOR EAX,EAX\r\n");
    const std::size_t aStop = Find("00401001    8BEC                      MOV EBP,ESP\r\n");
    ASSERT_NE(hit, std::string::npos);
    EXPECT_LT(hit, bStop);
    ASSERT_NE(aStop, std::string::npos) << "A's step stops";
    EXPECT_LT(bStop, aStop);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 4u) << "one prompt for each typed line";
    for (const uint32_t thread : {A, B}) {
        EXPECT_EQ(platform.Thread(thread).Dr0, 0x401010u) << thread;
        EXPECT_EQ(platform.Thread(thread).Dr7 & 1, 1u) << "on again in " << thread;
    }
    EXPECT_TRUE(HoldCalls().empty()) << "a hardware pause lifts nothing of the others'";
}

// BH goes into every thread, a thread created later included; BHC clears it from all of them.
TEST_F(ThreadsTest, HardwareBreakpointsAreInEveryThreadAndClearedFromAll) {
    constexpr uint32_t C = 0x28;
    Type({"bh 403000 write 4", "g", "bhc 1", "g"});
    platform.QueueCreateThread(Pid, C, 0x401010);
    StepEnded(C, 0x401012, 0x1);  // C wrote the word
    Run();
    EXPECT_NE(Find("Breakpoint address: 00403000.   Hardware breakpoint at Dr0.\r\n"),
              std::string::npos);
    EXPECT_NE(Find("00401012    C3                        RETN\r\n"), std::string::npos);
    for (const uint32_t thread : {A, B, C}) {
        EXPECT_EQ(platform.Thread(thread).Dr0, 0x403000u) << thread;
        EXPECT_EQ(platform.Thread(thread).Dr7, 0xD0000u) << "cleared, its fields kept: " << thread;
    }
}

// With two threads every report of a stop names the thread that stopped, inside its frame: an
// INT3 hit, a hardware hit and the crash report.
TEST_F(ThreadsTest, EachReportNamesTheThreadThatStopped) {
    const std::string stars(59, '*');
    Type({"bp 401010", "bh 401001 execute", "g", "g", "g", "g"});
    Int3(B, 0x401010);
    StepEnded(A, 0x401001, 0x1);
    platform.QueueException(Pid, B, EXCEPTION_ACCESS_VIOLATION, 0x401012).Exception.dwFirstChance =
        0;
    Run();
    const std::string lineOfB = "Thread ID: 0x00000024.\r\n" + stars + "\r\n";
    const std::size_t int3 = Find("Ordinary breakpoint(INT3) at 0x00401010.\r\n" + lineOfB);
    const std::size_t hardware =
        Find("Breakpoint length is 1.\r\nThread ID: 0x00000020.\r\n" + stars + "\r\n");
    const std::size_t crash = Find("0x00401012.\r\n" + lineOfB);
    EXPECT_NE(int3, std::string::npos) << platform.output;
    EXPECT_NE(hardware, std::string::npos);
    EXPECT_NE(crash, std::string::npos);
    EXPECT_EQ(Count(platform.output, "Thread ID: "), 3u) << "the entry stop has no report";
}

// B lifted the breakpoint for T and ends before its step does: the breakpoint is armed again,
// A is no longer held, and a new thread that is given B's id has no step pending. Its one-shot
// breakpoint of P over a call goes with it as well.
TEST_F(ThreadsTest, AThreadThatEndsTakesItsPendingStepWithIt) {
    Type({"bp 401009", "bp 401003", "g", "t", "p"});
    Int3(B, 0x401009);
    platform.QueueExitThread(Pid, B);
    platform.QueueCreateThread(Pid, B, 0x401010);
    StepEnded(B, 0x401012);  // an unexplained step of the new thread
    Int3(B, 0x401003);
    platform.QueueExitThread(Pid, B);
    Run();
    EXPECT_EQ(Count(platform.output, HitLine), 2u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 5u) << "no stop for the new thread's step";
    EXPECT_EQ(ByteAt(0x401009), 0xCC) << "armed again when its thread ended";
    EXPECT_EQ(ByteAt(0x401003), 0xCC);
    EXPECT_EQ(ByteAt(0x401008), 0x90) << "the one-shot of P is gone with its thread";
    ASSERT_EQ(session.breakpointList.size(), 0u) << "released at the end";
    EXPECT_EQ(platform.SuspendCount(A), 0);
}

// P over the call in A sets a one-shot breakpoint after it that is A's: B comes there first and
// runs past it silently (it is armed again after B's instruction); A then stops there.
TEST_F(ThreadsTest, TheBreakpointOfOneThreadsStepOverLetsOtherThreadsPass) {
    Type({"bp 401003", "g", "p", "bpl", "g"});
    Int3(A, 0x401003);
    StepEnded(A, 0x401010);  // A's re-arming step into the call
    Int3(B, 0x401008);
    StepEnded(B, 0x401009);
    Int3(A, 0x401008);
    Run();
    EXPECT_EQ(Count(platform.output, HitLine), 1u) << "the hit at 401003 only";
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 5u) << "B did not stop";
    const std::size_t aStop = Find("00401008    90                        NOP\r\n");
    ASSERT_NE(aStop, std::string::npos);
    EXPECT_NE(platform.output.find("0x00401003\r\n", aStop), std::string::npos)
        << "BPL at A's stop: the permanent breakpoint, the one-shot gone";
    EXPECT_EQ(ByteAt(0x401008), 0x90);
    EXPECT_EQ(platform.SuspendCount(A), 0);
}

// B ran into a breakpoint of the debugger's at the same moment as A, and its event comes after
// A's stop has taken the breakpoint out: the one-shot of G with an address, of P over a call,
// or a breakpoint of the user's cleared at A's stop. The INT3 was the debugger's: B goes back
// to the instruction and runs on, without a stop, and nothing goes back to the program.
struct LateHit {
    const char* name;
    std::vector<std::string> lines;
    bool stepIntoCall;  // A meets the breakpoint at 401003 and steps into the call from there
    friend void PrintTo(const LateHit& late, std::ostream* out) { *out << late.name; }
};

struct LateHitTest : ThreadsTest, ::testing::WithParamInterface<LateHit> {};

TEST_P(LateHitTest, IsTheDebuggers) {
    const LateHit& late = GetParam();
    Type(late.lines);
    if (late.stepIntoCall) {
        Int3(A, 0x401003);
        StepEnded(A, 0x401010);
    }
    Int3(A, 0x401008);
    Int3(B, 0x401008);  // raised before A's stop took the breakpoint out
    Run();
    EXPECT_EQ(platform.Thread(B).Eip, 0x401008u) << "B runs the real instruction";
    EXPECT_EQ(Find("did not handle"), std::string::npos) << platform.output;
    EXPECT_EQ(Count(platform.output, "COMMAND:"), late.lines.size()) << "B does not stop";
    EXPECT_EQ(ByteAt(0x401008), 0x90);
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(),
                         "ContinueDebugEvent 00000010 00000024 80010001"),
              0)
        << "B's INT3 passed back to the program";
}

INSTANTIATE_TEST_SUITE_P(
    Threads, LateHitTest,
    ::testing::Values(LateHit{"G", {"g 401008", "g"}, false},
                      LateHit{"P", {"bp 401003", "g", "p", "bpc 1", "g"}, true},
                      LateHit{"BPC", {"bp 401008", "g", "bpc 1", "g"}, false}),
    [](const ::testing::TestParamInfo<LateHit>& info) { return std::string(info.param.name); });

// The program's own INT3 at an address where a breakpoint of the debugger's was is the
// program's: it goes back to it.
TEST_F(ThreadsTest, AnInt3OfTheProgramWhereABreakpointWasIsTheProgramsOwn) {
    Type({"bp 401008", "g", "bpc 1", "e 401008 cc", "g"});
    Int3(A, 0x401008);
    Int3(B, 0x401008);
    Run();
    EXPECT_NE(std::find(platform.calls.begin(), platform.calls.end(),
                        "ContinueDebugEvent 00000010 00000024 80010001"),
              platform.calls.end());
}

// ~ lists the threads with their EIP and the current one; ~ ID makes another thread current:
// its stop is shown, and T steps it.
TEST_F(ThreadsTest, TheThreadListAndTheSwitch) {
    platform.Thread(B).Eip = 0x401010;
    Type({"~", "~ 24", "t", "~ 30", "~ x", "g"});
    StepEnded(B, 0x401012);
    Run();
    EXPECT_NE(Find("------------------------------------\r\n"
                   "Thread ID    EIP           Current\r\n"
                   "0x00000020   0x00401000    *\r\n"
                   "0x00000024   0x00401010    \r\n"
                   "------------------------------------\r\n"),
              std::string::npos)
        << platform.output;
    const std::size_t shown = Find("COMMAND:00401010    33C0                      XOR EAX,EAX\r\n");
    ASSERT_NE(shown, std::string::npos) << "the switch shows B's instruction";
    EXPECT_NE(platform.output.find("EIP=00401010", shown), std::string::npos);
    const std::size_t stepped = Find("00401012    C3                        RETN\r\n");
    EXPECT_NE(stepped, std::string::npos) << "T stepped B";
    EXPECT_NE(platform.output.find("Can not find the thread!\r\n", stepped), std::string::npos);
    EXPECT_NE(platform.output.find("Invoid hex value!\r\nNeed valid ID!\r\n", stepped),
              std::string::npos);
}

// The step record traces the thread it started on. Another thread's hit of a breakpoint of the
// user is reported and that thread runs on: nothing of it is recorded.
TEST_F(ThreadsTest, TheStepRecordTracesItsThreadAndReportsTheOthersHits) {
    const std::string record = platform.TempPath("record.txt");
    platform.boxAnswers = {true, false, false};  // go on, no console echo, no export
    platform.saveAnswers.push_back(record);
    Type({"bp 401010", "sr"});
    Int3(B, 0x401010);
    StepEnded(B, 0x401012);
    StepEnded(A, 0x401001);
    Run();
    EXPECT_NE(Find("The step record follows thread 0x00000020.\r\n"), std::string::npos);
    EXPECT_EQ(Count(platform.output, HitLine), 1u);
    EXPECT_NE(Find("Ordinary breakpoint(INT3) at 0x00401010.\r\n"), std::string::npos);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 2u) << "B's hit does not stop";
    EXPECT_EQ(FakePlatform::ReadFileText(record),
              "000001 00401000    55                        PUSH EBP\r\n"
              "000002 00401001    8BEC                      MOV EBP,ESP\r\n");
    EXPECT_EQ(ByteAt(0x401010), 0xCC) << "armed again after B's instruction";
}

// --- Break-in ---

constexpr uint32_t C = 0x30;  // the thread of a break into the process
constexpr const char* Interrupted = "The program was interrupted by Ctrl+C.\r\n";
// With more than one thread the stop names its thread.
constexpr const char* InterruptedInA =
    "The program was interrupted by Ctrl+C.\r\nThread ID: 0x00000020.\r\n";

// Ctrl+C while the program runs breaks into it; the break's breakpoint, in a thread of its own,
// is the stop, shown for the thread the session follows. G then goes on.
TEST_F(ThreadsTest, CtrlCWhileTheProgramRunsStopsItForTheFollowedThread) {
    Type({"g", "r", "g"});
    platform.BeforeNextEvent([this] {
        platform.Thread(A).Eip = 0x401003;  // where the loop is
        platform.PressCtrlC();
    });
    platform.QueueCreateThread(Pid, C, 0x7BC01000);
    Int3(C, 0x7BC01010);
    platform.QueueExitThread(Pid, C);
    Run();
    const std::size_t message = Find(InterruptedInA);
    ASSERT_NE(message, std::string::npos) << platform.output;
    EXPECT_EQ(platform.output.find("00401003    E8 08000000               CALL 00401010\r\n",
                                   message),
              message + std::strlen(InterruptedInA));
    EXPECT_NE(platform.output.find("EIP=00401003", message), std::string::npos);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 3u);
    EXPECT_EQ(Count(platform.output, Interrupted), 1u);
    for (const std::string& call : platform.calls) {
        EXPECT_NE(call.rfind("BreakIntoProcess", 0), 0u) << "the press broke in by itself";
    }
}

// A press while the debugger handles an event (no break into the process made by it) gets its
// break before the program goes on.
TEST_F(ThreadsTest, CtrlCWhileAnEventIsHandledBreaksInBeforeTheProgramGoesOn) {
    Type({"g", "g"});
    platform.BeforeNextEvent([this] {
        platform.breakInTarget = 0;
        platform.PressCtrlC();
    });
    platform.QueueLoadDll(Pid, A, 0x7B000000);
    platform.QueueCreateThread(Pid, C, 0x7BC01000);
    Int3(C, 0x7BC01010);
    Run();
    EXPECT_EQ(Count(platform.output, Interrupted), 1u);
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "BreakIntoProcess 00000104"),
              1);
}

// The console's Ctrl+C given to the program as its own exception is the break-in, continued as
// the debugger's; the break the press made as well passes without a second stop.
TEST_F(ThreadsTest, TheConsolesControlCExceptionIsTheBreakIn) {
    Type({"g", "g"});
    platform.BeforeNextEvent([this] { platform.PressCtrlC(); });
    platform.QueueException(Pid, A, DBG_CONTROL_C, 0x7BC02000);
    platform.QueueCreateThread(Pid, C, 0x7BC01000);
    Int3(C, 0x7BC01010);
    Run();
    EXPECT_EQ(Count(platform.output, Interrupted), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 2u);
    std::vector<std::string> continued;
    for (const std::string& call : platform.calls) {
        if (call.rfind("ContinueDebugEvent", 0) == 0) continued.push_back(call.substr(call.size() - 8));
    }
    EXPECT_EQ(std::count(continued.begin(), continued.end(), "00010002"),
              static_cast<long>(continued.size()))
        << "nothing passed back to the program";
}

// The break the press made, then the console's own exception for the same press: one stop.
TEST_F(ThreadsTest, ThePressStopsOnceWhenTheConsolesExceptionComesAfterTheBreak) {
    Type({"g", "g"});
    platform.BeforeNextEvent([this] { platform.PressCtrlC(); });
    platform.QueueCreateThread(Pid, C, 0x7BC01000);
    Int3(C, 0x7BC01010);
    platform.QueueException(Pid, A, DBG_CONTROL_C, 0x7BC02000);
    Run();
    EXPECT_EQ(Count(platform.output, Interrupted), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 2u);
}

// The thread the system makes for the break is not the program's: a program left with one
// thread gets no thread line.
TEST_F(ThreadsTest, TheBreaksOwnThreadIsNotCountedAsTheProgramsThread) {
    Type({"g", "g"});
    platform.QueueExitThread(Pid, B);
    platform.BeforeNextEvent([this] { platform.PressCtrlC(); });
    platform.QueueCreateThread(Pid, C, 0x7BC01000);
    Int3(C, 0x7BC01010);
    platform.QueueExitThread(Pid, C);
    Run();
    EXPECT_NE(Find(std::string(Interrupted) + "0040"), std::string::npos) << platform.output;
    EXPECT_EQ(Find("Thread ID"), std::string::npos);
}

// A T with a count ends at the stop of the step during which Ctrl+C was pressed, with the
// message; what the press brings after that (the break's breakpoint, the console's exception)
// passes without a stop, and G runs on.
TEST_F(ThreadsTest, CtrlCEndsATWithACountAtItsNextStop) {
    Type({"t 5", "g"});
    StepEnded(A, 0x401001);
    platform.BeforeNextEvent([this] { platform.PressCtrlC(); });
    StepEnded(A, 0x401003);
    platform.QueueCreateThread(Pid, C, 0x7BC01000);
    Int3(C, 0x7BC01010);
    platform.QueueException(Pid, A, DBG_CONTROL_C, 0x7BC02000);
    Run();
    EXPECT_NE(Find("EIP=00401003"), std::string::npos) << platform.output;
    EXPECT_EQ(Find("EIP=00401008"), std::string::npos) << "no step after the press";
    EXPECT_NE(Find(std::string("-\r\n") + InterruptedInA + "COMMAND:"), std::string::npos)
        << "the message after the step's stop, then the prompt";
    EXPECT_EQ(Count(platform.output, Interrupted), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 2u);
}

// The break comes while the thread has not finished its step of T (it waits in a call into the
// system): the break is the stop, and the step ends silently under the G that follows.
TEST_F(ThreadsTest, ABreakDuringAnUnfinishedStepIsItsStop) {
    Type({"t", "g"});
    platform.BeforeNextEvent([this] { platform.PressCtrlC(); });
    platform.QueueCreateThread(Pid, C, 0x7BC01000);
    Int3(C, 0x7BC01010);
    StepEnded(A, 0x401001);
    Run();
    EXPECT_EQ(Count(platform.output, Interrupted), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 2u) << platform.output;
    EXPECT_EQ(Find("EIP=00401001"), std::string::npos) << "the step's end is no stop";
}

// A break-in while P runs over a call ends the P: its one-shot breakpoint after the call goes,
// so that the next G runs on instead of stopping there.
TEST_F(ThreadsTest, ABreakDuringPOverACallTakesItsBreakpointOut) {
    Type({"t", "t", "p", "g"});
    StepEnded(A, 0x401001);
    StepEnded(A, 0x401003);
    platform.BeforeNextEvent([this] { platform.PressCtrlC(); });
    platform.QueueCreateThread(Pid, C, 0x7BC01000);
    Int3(C, 0x7BC01010);
    Run();
    EXPECT_EQ(Count(platform.output, Interrupted), 1u);
    EXPECT_EQ(ByteAt(0x401008), 0x90) << "the NOP after the call is as it was";
}

// A Ctrl+C at a prompt with nothing typed leaves nothing pending: the console's exception that
// the program gets for it, once G lets it run, passes without a stop.
TEST_F(ThreadsTest, CtrlCAtAnIdlePromptLeavesNothingPending) {
    platform.TypeCtrlC();
    Type({"g"});
    platform.QueueException(Pid, A, DBG_CONTROL_C, 0x7BC02000);
    Run();
    EXPECT_EQ(Find(Interrupted), std::string::npos) << platform.output;
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 2u) << "the prompt again after the press";
}

// Ctrl+C during the step record closes the record with what it holds; G then goes on without a
// stop at the record's next step.
TEST_F(ThreadsTest, CtrlCDuringTheStepRecordEndsItCleanly) {
    const std::string record = platform.TempPath("record.txt");
    platform.boxAnswers = {true, false, false};
    platform.saveAnswers.push_back(record);
    Type({"sr", "g"});
    StepEnded(A, 0x401001);
    platform.BeforeNextEvent([this] { platform.PressCtrlC(); });
    platform.QueueCreateThread(Pid, C, 0x7BC01000);
    Int3(C, 0x7BC01010);
    StepEnded(A, 0x401003);
    Run();
    EXPECT_NE(Find(std::string(Interrupted) +
                   "The step record is closed: the file holds every step recorded so far.\r\n"),
              std::string::npos)
        << platform.output;
    EXPECT_EQ(FakePlatform::ReadFileText(record),
              "000001 00401000    55                        PUSH EBP\r\n"
              "000002 00401001    8BEC                      MOV EBP,ESP\r\n");
    EXPECT_EQ(session.stepRecordFile, 0u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 2u) << "the record's last step does not stop";
}

// A press during a step of the record ends it at the next step, before that instruction runs.
TEST_F(ThreadsTest, CtrlCEndsTheSteppingRecordAtItsNextStep) {
    const std::string record = platform.TempPath("record.txt");
    platform.boxAnswers = {true, true, false};  // with the console echo: single steps
    platform.saveAnswers.push_back(record);
    Type({"sr", "g"});
    StepEnded(A, 0x401001);
    platform.BeforeNextEvent([this] { platform.PressCtrlC(); });
    StepEnded(A, 0x401003);
    platform.QueueCreateThread(Pid, C, 0x7BC01000);
    Int3(C, 0x7BC01010);
    Run();
    EXPECT_EQ(Count(platform.output, Interrupted), 1u) << platform.output;
    EXPECT_EQ(FakePlatform::ReadFileText(record),
              "000001 00401000    55                        PUSH EBP\r\n"
              "000002 00401001    8BEC                      MOV EBP,ESP\r\n");
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 2u);
}

// Ctrl+C at the prompt drops the line being typed and prompts again.
TEST_F(ThreadsTest, CtrlCAtThePromptDropsTheLineBeingTyped) {
    platform.TypeRaw("bp 40100");
    platform.TypeCtrlC();
    Type({"g"});
    Run();
    EXPECT_NE(Find("COMMAND:\r\nCOMMAND:"), std::string::npos) << platform.output;
    EXPECT_EQ(Find("Set Ordinary"), std::string::npos);
    EXPECT_EQ(Find("Error input!"), std::string::npos);
    EXPECT_EQ(Find(Interrupted), std::string::npos);
}

}  // namespace
}  // namespace stepwise
