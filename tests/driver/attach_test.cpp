// Attaching to a running process with -p, the attach break shown for the main thread, and
// DETACH (and the end of the input) letting the process go with every breakpoint taken out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.h"
#include "driver/driver.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

// The tests pass this ID as decimal 16 or as 0x10, and the recorded calls show it as eight hex
// digits, 00000010.
constexpr uint32_t Pid = 0x10;
constexpr uint32_t MainTid = 0x20;
// A different ID from MainTid, so that a test can tell the thread that raised the break from the
// thread that is shown.
constexpr uint32_t BreakTid = 0x24;

struct AttachTest : ::testing::Test {
    FakePlatform platform;
    // Members are built in the order they are declared, so the platform must stay above the
    // session that takes a reference to it.
    Session session{platform};

    // A process with its main thread at 401002 and the attach break in a thread of its own.
    AttachTest() {
        platform.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        // A writable page of its own, apart from the code, for the memory breakpoint whose
        // protection change must be undone.
        platform.AddRegion(0x402000, 0x1000, PAGE_READWRITE);
        platform.Poke(0x401000, {0x90, 0x90, 0x90, 0x90, 0x90});
        platform.QueueCreateProcess(Pid, MainTid, 0x401000);
        // The events are taken in the order queued, so process creation comes before the break.
        // The break's address is outside both regions added above.
        platform.QueueException(Pid, BreakTid, EXCEPTION_BREAKPOINT, 0x7BC01000);
        platform.Thread(MainTid).Eip = 0x401002;
        // INT3 is one byte long, so after the break EIP stands one past the exception address:
        // 7BC01000 + 1.
        platform.Thread(BreakTid).Eip = 0x7BC01001;
    }

    // Handles may be closed after the process is let go, so the tests drop those calls before they
    // look at the last ones. The order of the rest is kept.
    static std::vector<std::string> CallsBesidesClosing(const FakePlatform& from) {
        std::vector<std::string> found;
        for (const std::string& call : from.calls) {
            if (call.rfind("CloseHandle", 0) != 0) found.push_back(call);
        }
        return found;
    }

    // The size is compared first because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    static bool EndsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // Searches the fixture's own platform only; tests that build another platform have to go
    // through its calls themselves.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : platform.calls) {
            if (call.rfind(prefix, 0) == 0) found.push_back(call);
        }
        return found;
    }
};

TEST_F(AttachTest, TheFirstStopIsTheAttachBreakShownForTheMainThread) {
    // One breakpoint of each kind, so that the detach has a code byte, a page protection and a
    // debug register to restore.
    for (const char* line : {"bp 401003", "bm 402000 write 4", "bh 401004 execute", "detach"}) {
        platform.TypeLine(line);
    }
    EXPECT_EQ(RunFromCommandLine(session, {"--no-export", "--no-pause", "-p", "16"}), 0);
    EXPECT_EQ(platform.calls.at(0), "AttachToProcess 00000010");
    const std::string& out = platform.output;
    // 401002 is where the main thread stands; the thread that raised the break is at 7BC01001.
    EXPECT_NE(out.find("00401002    90                        NOP\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("EIP=00401002"), std::string::npos);
    EXPECT_NE(out.find("COMMAND:***Set Ordinary breakpoint(INT3) success!***\r\n"),
              std::string::npos)
        << "no entry breakpoint drew ID 0: the user's first is reported";
    EXPECT_TRUE(EndsWith(out, "COMMAND:Detached from process 16.\r\n")) << out;

    // The break's event is continued first; then the process is let go (and the handles of its
    // threads closed).
    const std::vector<std::string> calls = CallsBesidesClosing(platform);
    const std::size_t last = calls.size();
    // Without this check a list of fewer than two calls would make last - 2 wrap and index far
    // outside it.
    ASSERT_GE(last, 2u);
    // The event belongs to the break's thread, 24, so that ID is continued even though the main
    // thread is on show. Only the start of the call is compared, which leaves the continue status
    // open.
    EXPECT_EQ(calls[last - 2].rfind("ContinueDebugEvent 00000010 00000024", 0), 0u);
    EXPECT_EQ(calls[last - 1], "DetachFromProcess 00000010");

    // Every breakpoint is out of the process: the byte, the page's protection, the debug
    // registers and the trap flag of the main thread.
    EXPECT_EQ(platform.Peek(0x401003, 1), std::vector<uint8_t>{0x90});
    EXPECT_EQ(platform.ProtectionOf(0x402000), PAGE_READWRITE);
    // The low byte of DR7 holds the local and global enable bits of all four debug registers, so
    // zero means none is armed.
    EXPECT_EQ(platform.Thread(MainTid).Dr7 & 0xFFu, 0u);
    EXPECT_EQ(platform.Thread(MainTid).EFlags & TrapFlag, 0u);
    EXPECT_TRUE(session.breakpointList.empty());
}

TEST_F(AttachTest, AThreadThatHasEndedBeforeItsExitEventIsPassedOverQuietly) {
    // The attach break's thread is gone by the time of DETACH; its exit event is still queued.
    platform.TypeLine("detach");
    platform.endedThreads.insert(BreakTid);
    EXPECT_EQ(RunFromCommandLine(session, {"--no-export", "--no-pause", "-p", "16"}), 0);
    const std::string& out = platform.output;
    EXPECT_EQ(out.find("GetThreadContext error!"), std::string::npos) << out;
    EXPECT_EQ(out.find("Some breakpoints could not be taken out"), std::string::npos) << out;
    EXPECT_TRUE(EndsWith(out, "COMMAND:Detached from process 16.\r\n")) << out;
}

TEST_F(AttachTest, AtTheEndOfTheInputTheProcessIsLetGoNotRunOn) {
    // The only command comes from -c and no line is typed, so the input ends right after the
    // breakpoint is set.
    EXPECT_EQ(RunFromCommandLine(session, {"--batch", "-p", "0x10", "-c", "bp 401003"}), 0);
    EXPECT_EQ(CallsStartingWith("DetachFromProcess"),
              std::vector<std::string>{"DetachFromProcess 00000010"});
    EXPECT_EQ(platform.Peek(0x401003, 1), std::vector<uint8_t>{0x90});
    // The two waits fetch the process creation and the break; a third would mean that the process
    // had been run on.
    EXPECT_EQ(CallsStartingWith("WaitForDebugEvent").size(), 2u) << "no event awaited after it";
}

TEST_F(AttachTest, ALaunchedProgramCanBeLetGoToo) {
    // This test needs a launch instead of an attach, so it leaves the fixture's platform and
    // session alone and queues its own events. Here the main thread itself raises the break, at
    // 401000.
    FakePlatform launched;
    Session run(launched);
    launched.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
    launched.Poke(0x401000, {0x90, 0x90});
    launched.QueueCreateProcess(Pid, MainTid, 0x401000);
    launched.QueueException(Pid, MainTid, EXCEPTION_BREAKPOINT, 0x401000);
    launched.Thread(MainTid).Eip = 0x401001;
    launched.TypeLine("detach");
    EXPECT_EQ(RunFromCommandLine(run, {"--batch", "a.exe"}), 0);
    EXPECT_EQ(CallsBesidesClosing(launched).back(), "DetachFromProcess 00000010");
    EXPECT_EQ(launched.Peek(0x401000, 1), std::vector<uint8_t>{0x90});
}

TEST_F(AttachTest, QEndsAnAttachedProgramOnlyWhenTheUserSaysSo) {
    platform.TypeLine("q");
    // False stands for No, which keeps the program alive and detaches. Comparing the whole list of
    // box texts also proves that the question is put just once.
    platform.boxAnswers.push_back(false);
    EXPECT_EQ(RunFromCommandLine(session, {"--no-export", "--no-pause", "-p", "16"}), 0);
    EXPECT_EQ(platform.boxTexts, std::vector<std::string>{
                                     "End the attached program? No detaches from it and lets it "
                                     "run on."});
    EXPECT_TRUE(CallsStartingWith("TerminateProcess").empty());
    EXPECT_EQ(CallsBesidesClosing(platform).back(), "DetachFromProcess 00000010");

    FakePlatform other;
    Session second(other);
    other.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
    other.QueueCreateProcess(Pid, MainTid, 0x401000);
    other.QueueException(Pid, BreakTid, EXCEPTION_BREAKPOINT, 0x7BC01000);
    // After a Yes the program ends instead of being detached, so its exit event has to be waiting
    // behind the break.
    other.QueueExitProcess(Pid, MainTid);
    other.TypeLine("q");
    other.boxAnswers.push_back(true);
    EXPECT_EQ(RunFromCommandLine(second, {"--no-export", "--no-pause", "-p", "16"}), 0);
    EXPECT_NE(other.output.find("The program is terminated.\r\n"), std::string::npos);
    bool detached = false;
    // Looks through every call, not just the last, since a detach at any point would be wrong
    // after a Yes.
    for (const std::string& call : other.calls) detached |= call.rfind("DetachFrom", 0) == 0;
    EXPECT_FALSE(detached);
}

TEST_F(AttachTest, FailuresOfTheAttachAndTheDetachAreReported) {
    platform.failAttach = true;
    EXPECT_EQ(RunFromCommandLine(session, {"--batch", "-p", "16"}), 1);
    // The whole output is compared, so a failed attach must print nothing else, although the
    // fixture has events queued.
    EXPECT_EQ(platform.output, "Attach to process failed!\r\n");

    FakePlatform other;
    Session second(other);
    other.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
    other.QueueCreateProcess(Pid, MainTid, 0x401000);
    other.QueueException(Pid, BreakTid, EXCEPTION_BREAKPOINT, 0x7BC01000);
    // The attach succeeds here and no command is given, so the detach at the end of the input is
    // the one that fails and turns the exit code into 1.
    other.failDetach = true;
    EXPECT_EQ(RunFromCommandLine(second, {"--batch", "-p", "16"}), 1);
    EXPECT_TRUE(EndsWith(other.output, "COMMAND:DebugActiveProcessStop error!")) << other.output;
}

}  // namespace
}  // namespace stepwise
