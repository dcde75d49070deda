/*
 * Runs the debugger from the choice of a program to its shut-down against a fake platform and
 * checks what the debuggee and the user would see of it. A test first queues debug events, dialog
 * answers and typed lines and sets up memory and thread contexts; all of this must precede
 * RunDebugger, which returns only when the run is over. Afterwards the printed output, the
 * recorded platform calls and the session's fields are compared. The main evidence is the sequence
 * of ContinueDebugEvent calls, whose status tells whether an exception was kept by the debugger or
 * passed to the program.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FakePlatform.h"
#include "driver/driver.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

constexpr uint32_t Pid = 0x10;
constexpr uint32_t Tid = 0x20;

struct DriverTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};

    // The image of the debuggee, where the entry breakpoint goes.
    DriverTest() { platform.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ); }

    // RunDebugger is given no command line, so it takes the program from the open dialog; a test
    // that is to get past that dialog needs this answer queued first.
    void ChooseProgram() { platform.openAnswers.push_back(std::string("C:\\sample.exe")); }

    // The calls keep the order in which they were made, so a test can compare the result with a
    // whole expected sequence and catch a missing, extra or swapped call.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : platform.calls) {
            if (call.rfind(prefix, 0) == 0) found.push_back(call);
        }
        return found;
    }

    // The text names the thread Tid, so it matches only events continued for that thread; one
    // continued for Tid + 4 would need a text of its own.
    static std::string Continue(uint32_t status) {
        char text[64];
        std::snprintf(text, sizeof text, "ContinueDebugEvent %08X %08X %08X", Pid, Tid, status);
        return text;
    }

    // Everything printed after the help screen.
    std::string AfterHelp() const {
        // The last row of 74 stars behind three blanks closes the help screen. The rows around an
        // exception report have 59 stars and no blanks in front, so they cannot be mistaken for
        // it. When there was no help screen, the whole output is returned.
        const std::string stars = "   " + std::string(74, '*') + "\r\n";
        const std::size_t last = platform.output.rfind(stars);
        return last == std::string::npos ? platform.output
                                         : platform.output.substr(last + stars.size());
    }
};

TEST_F(DriverTest, CancelledFileChoiceEndsAtOnceWithNothingPrinted) {
    platform.openAnswers.push_back(std::nullopt);
    EXPECT_EQ(RunDebugger(session), 0);
    EXPECT_EQ(platform.output, "");
    EXPECT_EQ(platform.calls, std::vector<std::string>{"ShowOpenDialog"});
    // The length must be given because the filter contains NULs, at the first of which a plain C
    // string would end. The 43 characters are 17 + 6 + 15 + 4 for the four parts with their NULs,
    // plus the NUL that closes the list.
    EXPECT_EQ(platform.dialogFilters.at(0),
              std::string("Exe Files(*.exe)\0*.exe\0All Files(*.*)\0*.*\0\0", 43));
}

TEST_F(DriverTest, FailedProcessCreationIsReportedWithExitCodeOne) {
    ChooseProgram();
    platform.failCreateProcess = true;
    EXPECT_EQ(RunDebugger(session), 1);
    EXPECT_EQ(platform.output, "Create debug process failed!\r\n");
    // A program that never started has no run to export, so the question about the script is
    // skipped.
    EXPECT_TRUE(platform.boxTexts.empty());
}

TEST_F(DriverTest, ARunToTheExitAsksTheQuestionThenPauses) {
    ChooseProgram();
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    platform.QueueLoadDll(Pid, Tid, 0x7B000000);
    platform.QueueExitProcess(Pid, Tid);
    platform.boxAnswers.push_back(false);
    EXPECT_EQ(RunDebugger(session), 0);
    EXPECT_EQ(session.processId, Pid);
    EXPECT_EQ(session.startAddress, 0x401000u);
    EXPECT_EQ(AfterHelp(), "");
    EXPECT_EQ(platform.boxTexts,
              std::vector<std::string>{"Need export all user input command to script file?"});
    // Each of the three queued events is continued exactly once, the exit included.
    EXPECT_EQ(CallsStartingWith("ContinueDebugEvent"),
              std::vector<std::string>(3, Continue(DBG_CONTINUE)));
    // Needed before the index below: with fewer than two calls, size() - 2 would wrap around to a
    // huge value.
    ASSERT_GE(platform.calls.size(), 2u);
    EXPECT_EQ(platform.calls[platform.calls.size() - 2], "AskYesNo");
    EXPECT_EQ(platform.calls.back(), "Pause");
    EXPECT_EQ(platform.OpenHandleCount(), 1u) << "only the process handle stays open";
}

TEST_F(DriverTest, AYesAnswerExportsTheHistoryBeforeThePause) {
    ChooseProgram();
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    platform.QueueExitProcess(Pid, Tid);
    platform.boxAnswers.push_back(true);
    const std::string script = platform.TempPath("typed");
    platform.saveAnswers.push_back(script);
    CommandRecord typed{};
    // Only the letters are copied; the zero-filled record ends them. Two of the slots are filled,
    // so the exported line has one blank between the words and two behind them, for the empty
    // slots.
    std::memcpy(typed.slot[0], "bp", 2);
    std::memcpy(typed.slot[1], "401000", 6);
    session.commandHistory.push_back(typed);
    EXPECT_EQ(RunDebugger(session), 0);
    // The lines are in the file although the history is empty after the run, so the export has to
    // come before the shut-down clears the list.
    EXPECT_EQ(FakePlatform::ReadFileText(script + ".scp"), "bp 401000  \r\n");
    EXPECT_TRUE(session.commandHistory.empty()) << "released at shut-down";
    EXPECT_EQ(platform.calls.back(), "Pause");
}

TEST_F(DriverTest, AYesAnswerWithTheSaveDialogCancelledWritesNoFile) {
    ChooseProgram();
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    platform.QueueExitProcess(Pid, Tid);
    platform.boxAnswers.push_back(true);
    platform.saveAnswers.push_back(std::nullopt);
    EXPECT_EQ(RunDebugger(session), 0);
    // Looks at the platform calls and not at a file, since after a cancelled dialog there is no
    // name to look for.
    EXPECT_TRUE(CallsStartingWith("OpenForAppending").empty());
    EXPECT_EQ(platform.calls.back(), "Pause");
}

TEST_F(DriverTest, LoopFailuresPrintWithoutLineEndAndSkipTheShutDown) {
    // Each row breaks the event loop at another call. The arrange functions capture nothing, which
    // is what lets the lambdas convert to plain function pointers.
    struct Case {
        const char* message;
        void (*arrange)(FakePlatform&);
    };
    const Case cases[] = {
        {"WaitForDebugEvent error!", [](FakePlatform&) {}},
        {"ContinueDebugEvent error!",
         [](FakePlatform& p) {
             p.QueueCreateProcess(Pid, Tid, 0x401000);
             p.failContinue = true;
         }},
        {"CloseHandle error!",
         [](FakePlatform& p) {
             // The handle to fail is only known once the event is queued, so it is read from the
             // event. The loop closes this thread handle itself, and that is the call that fails
             // here.
             const DebugEvent& event = p.QueueCreateProcess(Pid, Tid, 0x401000);
             p.failCloseHandles.insert(event.CreateProcessInfo.hThread);
         }},
    };
    for (const Case& c : cases) {
        FakePlatform fresh;
        Session run(fresh);
        fresh.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        fresh.openAnswers.push_back(std::string("C:\\sample.exe"));
        c.arrange(fresh);
        EXPECT_EQ(RunDebugger(run), 1) << c.message;
        const std::string stars = "   " + std::string(74, '*') + "\r\n";
        // The comparison runs to the end of the output, so it shows both that no line end follows
        // the message and that nothing is printed after it.
        EXPECT_EQ(fresh.output.substr(fresh.output.rfind(stars) + stars.size()), c.message);
        EXPECT_TRUE(fresh.boxTexts.empty()) << c.message;
        EXPECT_NE(fresh.calls.back(), "Pause") << c.message;
    }
}

TEST_F(DriverTest, ExceptionsWithoutAHandlerArePassedBackToTheDebuggee) {
    ChooseProgram();
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    platform.QueueException(Pid, Tid, 0xC0000094, 0x401010);  // integer divide by zero
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x7BC01000);  // the loader's
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401010);    // not the entry
    platform.QueueExitProcess(Pid, Tid);
    EXPECT_EQ(RunDebugger(session), 0);
    // In order: the process creation, the division, the INT3 at 7BC01000, the INT3 at 401010 and
    // the exit. Of the two breakpoints only the one at 401010 goes back to the program as
    // unhandled.
    const std::vector<std::string> expected = {
        Continue(DBG_CONTINUE), Continue(DBG_EXCEPTION_NOT_HANDLED), Continue(DBG_CONTINUE),
        Continue(DBG_EXCEPTION_NOT_HANDLED), Continue(DBG_CONTINUE)};
    EXPECT_EQ(CallsStartingWith("ContinueDebugEvent"), expected);
    // The session keeps the latest exception: the address is 401010 again and no longer the
    // 7BC01000 of the event before it.
    EXPECT_EQ(session.exceptionInfo.ExceptionRecord.ExceptionAddress, 0x401010u);
    // Neither INT3 was at 401000, so the debugger still waits for the entry and has not prompted.
    EXPECT_EQ(session.awaitingEntry, 1u);
    EXPECT_EQ(AfterHelp(), "");
}

// The second chance of an exception: the report, the stop at the faulting instruction, and the
// exception passed back so that the program ends; the first chance went to the program.
TEST_F(DriverTest, AnUnhandledExceptionStopsWithItsReportThenEndsTheProgram) {
    // information fills the exception's parameters. For an access violation the first is the kind
    // of access, 0 for read, 1 for write and 8 for execute, and the second is the address
    // accessed. A code without a known name, such as E0001234, is reported by its number alone.
    struct Case {
        uint32_t code;
        std::vector<uint32_t> information;
        const char* report;
    };
    const Case cases[] = {
        {EXCEPTION_ACCESS_VIOLATION, {1, 0},
         "Exception code: 0xC0000005 (EXCEPTION_ACCESS_VIOLATION) at 0x00401002.\r\n"
         "Access violation: write at 0x00000000.\r\n"},
        {EXCEPTION_ACCESS_VIOLATION, {0, 0x12345678},
         "Exception code: 0xC0000005 (EXCEPTION_ACCESS_VIOLATION) at 0x00401002.\r\n"
         "Access violation: read at 0x12345678.\r\n"},
        {EXCEPTION_ACCESS_VIOLATION, {8, 0x00401002},
         "Exception code: 0xC0000005 (EXCEPTION_ACCESS_VIOLATION) at 0x00401002.\r\n"
         "Access violation: execute at 0x00401002.\r\n"},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, {},
         "Exception code: 0xC0000094 (EXCEPTION_INT_DIVIDE_BY_ZERO) at 0x00401002.\r\n"},
        {EXCEPTION_STACK_OVERFLOW, {},
         "Exception code: 0xC00000FD (EXCEPTION_STACK_OVERFLOW) at 0x00401002.\r\n"},
        {0xE0001234, {}, "Exception code: 0xE0001234 at 0x00401002.\r\n"},
    };
    const std::string stars = std::string(59, '*') + "\r\n";
    for (const Case& c : cases) {
        FakePlatform fresh;
        Session run(fresh);
        fresh.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        fresh.Poke(0x401002, {0xF7, 0xF1});  // DIV ECX
        fresh.openAnswers.push_back(std::string("C:\\crash.exe"));
        fresh.QueueCreateProcess(Pid, Tid, 0x401000);
        // first is still used after second has been queued, so the fake's queue must not move its
        // events when it grows.
        DebugEvent& first = fresh.QueueException(Pid, Tid, c.code, 0x401002);
        DebugEvent& second = fresh.QueueException(Pid, Tid, c.code, 0x401002);
        for (DebugEvent* event : {&first, &second}) {
            ExceptionRecord& record = event->Exception.ExceptionRecord;
            // The parameter count has to agree with the values filled in; with a count of 0 the
            // record would claim to have no access kind and address.
            record.NumberParameters = static_cast<uint32_t>(c.information.size());
            for (std::size_t i = 0; i < c.information.size(); ++i) {
                record.ExceptionInformation[i] = c.information[i];
            }
        }
        // This flag alone tells the two events apart: the first is passed on without a stop, the
        // second gives the report and the prompt.
        second.Exception.dwFirstChance = 0;
        fresh.QueueExitProcess(Pid, Tid);
        // A fault leaves EIP at the faulting instruction, unlike an INT3, which leaves it one byte
        // further.
        fresh.Thread(Tid).Eip = 0x401002;
        fresh.TypeLine("g");
        EXPECT_EQ(RunDebugger(run), 0);
        // Both chances end as not handled. After the stop at the second one, g passes the
        // exception back, so the program ends by its own fault.
        const std::vector<std::string> continued = {
            Continue(DBG_CONTINUE), Continue(DBG_EXCEPTION_NOT_HANDLED),
            Continue(DBG_EXCEPTION_NOT_HANDLED), Continue(DBG_CONTINUE)};
        std::vector<std::string> calls;
        for (const std::string& call : fresh.calls) {
            if (call.rfind("ContinueDebugEvent", 0) == 0) calls.push_back(call);
        }
        EXPECT_EQ(calls, continued) << c.report;
        const std::size_t help = fresh.output.rfind(std::string(74, '*'));
        // 76 is the row of 74 stars and its CR LF, so the rest begins with the report. The search
        // cannot land on the report's own rows, which have only 59 stars.
        const std::string output = fresh.output.substr(help + 76);
        // The output is cut at the first dashes, which leaves the report and the line of the
        // faulting instruction to be compared exactly.
        EXPECT_EQ(output.substr(0, output.find("-----")),
                  stars + "The program did not handle this exception:\r\n" + c.report + stars +
                      "00401002    F7F1                      DIV ECX\r\n");
        EXPECT_EQ(output.substr(output.size() - 8), "COMMAND:");
    }
}

// Q at the stop of a second chance ends the program without passing the exception on: the
// system must not take it up (its own report of an unhandled fault, a debugger started). What
// the dying program still raises before its exit is neither shown nor passed on either.
TEST_F(DriverTest, QAtAnUnhandledExceptionEndsTheProgramWithoutPassingItOn) {
    ChooseProgram();
    platform.Poke(0x401002, {0xF7, 0xF1});  // DIV ECX
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    platform.QueueException(Pid, Tid, EXCEPTION_INT_DIVIDE_BY_ZERO, 0x401002);
    platform.QueueException(Pid, Tid, EXCEPTION_INT_DIVIDE_BY_ZERO, 0x401002)
        .Exception.dwFirstChance = 0;
    // The second chance is continued as handled after Q, so the processor would run the DIV again
    // and fault once more. This event and the INT3 behind it stand for such late exceptions.
    platform.QueueException(Pid, Tid, EXCEPTION_INT_DIVIDE_BY_ZERO, 0x401002);  // retried
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401002);
    platform.QueueExitProcess(Pid, Tid);
    platform.Thread(Tid).Eip = 0x401002;
    platform.TypeLine("q");
    EXPECT_EQ(RunDebugger(session), 0);
    // Only the first chance, which came before Q, is passed on. The second chance and the two late
    // exceptions are continued as handled, followed by the exit.
    const std::vector<std::string> expected = {
        Continue(DBG_CONTINUE), Continue(DBG_EXCEPTION_NOT_HANDLED), Continue(DBG_CONTINUE),
        Continue(DBG_CONTINUE), Continue(DBG_CONTINUE), Continue(DBG_CONTINUE)};
    EXPECT_EQ(CallsStartingWith("ContinueDebugEvent"), expected);
    const std::string end = "COMMAND:The program is terminated.\r\n";
    const std::string output = AfterHelp();
    // Guards the subtraction below: with a shorter output the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(output.size(), end.size());
    EXPECT_EQ(output.substr(output.size() - end.size()), end) << "no stop after Q";
    EXPECT_EQ(CallsStartingWith("TerminateProcess").size(), 1u);
}

// Q at the hit of a permanent breakpoint: the threads that end with the program write nothing
// back into it (their lifted breakpoint is not armed again) and no error is printed.
TEST_F(DriverTest, QAtABreakpointHitWritesNothingIntoTheEndingProgram) {
    ChooseProgram();
    platform.Poke(0x401000, {0x90, 0x90, 0x90, 0x90});
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401000);
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401002);
    // The thread ends while the breakpoint at 401002 is still lifted after its hit, which is the
    // moment when arming it again would write into the ending program.
    platform.QueueExitThread(Pid, Tid);
    platform.QueueExitProcess(Pid, Tid);
    platform.Thread(Tid).Eip = 0x401001;
    platform.TypeLine("bp 401002");
    platform.TypeLine("g");
    platform.TypeLine("q");
    EXPECT_EQ(RunDebugger(session), 0);
    const std::string end = "COMMAND:The program is terminated.\r\n";
    const std::string output = AfterHelp();
    ASSERT_GE(output.size(), end.size());
    // Comparing the very end of the output is what catches an error message: any text printed
    // after Q would push this line away from the end.
    EXPECT_EQ(output.substr(output.size() - end.size()), end);
}

TEST_F(DriverTest, TheFirstStopIsAtTheEntryPointWithTheEntryBreakpointGone) {
    ChooseProgram();
    platform.Poke(0x401000, {0x55});
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x7BC01000);
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401000);
    platform.QueueExitProcess(Pid, Tid);
    // The processor has already run the INT3 when the exception arrives. The debugger must set EIP
    // back by one and restore the 55; otherwise the program would go on in the middle of its first
    // instruction.
    platform.Thread(Tid).Eip = 0x401001;  // one past the INT3
    platform.TypeLine("g");
    EXPECT_EQ(RunDebugger(session), 0);
    // The four events are the creation, the INT3 at 7BC01000, the entry breakpoint and the exit.
    // The typed g is used at the entry, since the earlier INT3 does not prompt.
    EXPECT_EQ(CallsStartingWith("ContinueDebugEvent"),
              std::vector<std::string>(4, Continue(DBG_CONTINUE)));
    EXPECT_EQ(session.awaitingEntry, 0u);
    EXPECT_EQ(platform.Thread(Tid).Eip, 0x401000u);
    EXPECT_EQ(platform.Peek(0x401000, 1), std::vector<uint8_t>{0x55});
    // 48 is the length of this whole line with its CR LF: the address, the bytes padded to column
    // 38, and the instruction.
    EXPECT_EQ(AfterHelp().substr(0, 48), "00401000    55                        PUSH EBP\r\n");
    EXPECT_EQ(AfterHelp().substr(AfterHelp().size() - 8), "COMMAND:");
}

// Every thread is known from its creation event with a handle of the debugger's own, kept
// across its exception events (the creation event's handle is closed at once) and closed when
// the thread ends; the threads left are closed with the process.
TEST_F(DriverTest, EveryThreadIsKnownWithItsHandleUntilItEnds) {
    ChooseProgram();
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    // The handle value is copied here so that the test can ask after the run whether the debugger
    // closed it.
    const Handle created = platform.QueueCreateThread(Pid, Tid + 4, 0x401020).CreateThread.hThread;
    platform.QueueException(Pid, Tid, 0xC0000094, 0x401010);
    platform.QueueException(Pid, Tid + 4, 0xC0000094, 0x401010);
    platform.QueueException(Pid, Tid, 0xC0000094, 0x401010);
    platform.QueueExitThread(Pid, Tid + 4);
    // A new thread that is given the ended thread's id, met first at an exception.
    platform.QueueException(Pid, Tid + 4, 0xC0000094, 0x401010);
    platform.QueueExitProcess(Pid, Tid);
    EXPECT_EQ(RunDebugger(session), 0);
    // The three exceptions before the thread's end cause no further opening, as both handles are
    // kept. The third line belongs to the exception after it: had the ended thread stayed in the
    // list, its old handle would have been used for the new thread with the same id.
    const std::vector<std::string> opens = {"OpenThread 001F03FF 0 00000020",
                                            "OpenThread 001F03FF 0 00000024",
                                            "OpenThread 001F03FF 0 00000024"};
    EXPECT_EQ(CallsStartingWith("OpenThread"), opens);
    EXPECT_FALSE(platform.IsOpen(created));
    EXPECT_TRUE(session.threads.empty());
    EXPECT_EQ(platform.OpenHandleCount(), 1u) << "the process handle only";
}

TEST_F(DriverTest, AThreadThatCannotBeOpenedIsReportedAndContinuedAsHandled) {
    ChooseProgram();
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401000);
    platform.QueueExitProcess(Pid, Tid);
    platform.failOpenThread = true;
    EXPECT_EQ(RunDebugger(session), 0);
    // The exact comparison shows that the message is printed once, without a line end, and that no
    // prompt follows. That is why no line is typed for the entry breakpoint.
    EXPECT_EQ(AfterHelp(), "OpenThread failed!");
    EXPECT_EQ(CallsStartingWith("ContinueDebugEvent"),
              std::vector<std::string>(3, Continue(DBG_CONTINUE)));
}

// The lists are filled by hand and no process is created, so the record file and the thread hold
// the only two open handles, and a count of 0 afterwards proves that both were closed.
TEST_F(DriverTest, ReleaseAllEmptiesTheListsAndClosesTheRecordFile) {
    session.stepRecordFile = platform.NewHandle("record file");
    // The last value is the original byte that the INT3 replaced. Releasing the list drops it
    // without writing it back, as the check for WriteProcessMemory calls at the end shows.
    session.breakpointList.push_back({Int3Breakpoint, 0, 0x401000, 0, 0, 1, 0x55});
    session.guardedPageList.push_back({1, 0x402000});
    session.savedProtectionList.push_back({0x402000, PAGE_READWRITE});
    session.threads.push_back({0x20, platform.NewHandle("thread"), {}, false});
    session.moduleList.push_back({0x400000, 0x1000, "sample.exe"});
    session.commandHistory.emplace_back();
    ReleaseAll(session);
    EXPECT_EQ(session.stepRecordFile, 0u);
    EXPECT_EQ(platform.OpenHandleCount(), 0u);
    EXPECT_TRUE(session.breakpointList.empty());
    EXPECT_TRUE(session.guardedPageList.empty());
    EXPECT_TRUE(session.savedProtectionList.empty());
    EXPECT_TRUE(session.moduleList.empty());
    EXPECT_TRUE(session.commandHistory.empty());
    EXPECT_TRUE(session.threads.empty());
    EXPECT_TRUE(std::none_of(platform.calls.begin(), platform.calls.end(), [](auto& call) {
        return call.rfind("WriteProcessMemory", 0) == 0;
    }));
}

}  // namespace
}  // namespace stepwise

namespace stepwise {
namespace {

// The full wording is used for counting, so the two chances of the same exception can be told
// apart in the output.
constexpr const char* FirstChanceHeading =
    "First chance of this exception (the program's handlers get it when it runs on):\r\n";
constexpr const char* SecondChanceHeading = "The program did not handle this exception:\r\n";

std::size_t CountOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Going on one character behind each match also ends the loop: searching from the match itself
    // would find it again forever.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// An access violation's first and second chance under each filter: the first chance stops
// only under SXE, and goes to the program after the stop all the same; the second chance stops
// unless the code is ignored, and goes back to the program in every case.
TEST_F(DriverTest, TheFiltersDecideWhereAnExceptionOfTheProgramStops) {
    struct Case {
        std::vector<std::string> filters;
        std::size_t firstChanceStops;
        std::size_t secondChanceStops;
    };
    // A filter can be given by short name or by code, and both mean the same exception: sxd
    // c0000005 takes back sxe av. The latest filter for a code wins, and filters for dz and so
    // leave an access violation at its default of stopping at the second chance only.
    const Case cases[] = {
        {{}, 0, 1},
        {{"sxe av"}, 1, 1},
        {{"SXE C0000005"}, 1, 1},
        {{"sxe av", "sxd c0000005"}, 0, 1},
        {{"sxi av"}, 0, 0},
        {{"sxe av", "sxi av"}, 0, 0},
        {{"sxe dz", "sxi so"}, 0, 1},
    };
    for (const Case& c : cases) {
        FakePlatform fresh;
        Session run(fresh);
        fresh.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        fresh.Poke(0x401002, {0x89, 0x01});  // MOV [ECX],EAX
        fresh.openAnswers.push_back(std::string("C:\\faults.exe"));
        fresh.QueueCreateProcess(Pid, Tid, 0x401000);
        // The entry stop is needed here because the filters are typed at its prompt, before either
        // chance of the violation arrives.
        fresh.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401000);
        fresh.QueueException(Pid, Tid, EXCEPTION_ACCESS_VIOLATION, 0x401002);
        fresh.QueueException(Pid, Tid, EXCEPTION_ACCESS_VIOLATION, 0x401002)
            .Exception.dwFirstChance = 0;
        fresh.QueueExitProcess(Pid, Tid);
        for (const std::string& line : c.filters) fresh.TypeLine(line);
        // Three is the largest number of stops in the table: the entry and both chances. In rows
        // with fewer stops the lines left over are not read.
        for (int i = 0; i < 3; ++i) fresh.TypeLine("g");
        EXPECT_EQ(RunDebugger(run), 0);
        const std::string what = c.filters.empty() ? "no filter" : c.filters.back();
        EXPECT_EQ(CountOf(fresh.output, FirstChanceHeading), c.firstChanceStops) << what;
        EXPECT_EQ(CountOf(fresh.output, SecondChanceHeading), c.secondChanceStops) << what;
        // The entry always stops, hence the 1. For sxe av this gives 1 + 1 + 1 = 3 stops, of which
        // the two at 401002 show its instruction and the one at the entry does not.
        const std::size_t stops = 1 + c.firstChanceStops + c.secondChanceStops;
        EXPECT_EQ(CountOf(fresh.output, "00401002    8901"), stops - 1) << what;
        std::vector<std::string> continued;
        for (const std::string& call : fresh.calls) {
            if (call.rfind("ContinueDebugEvent", 0) == 0) continued.push_back(call);
        }
        // The same sequence is expected for every row: a filter changes where the debugger stops,
        // not what the program gets. Even with sxi both chances are passed on.
        const std::vector<std::string> expected = {
            Continue(DBG_CONTINUE), Continue(DBG_CONTINUE), Continue(DBG_EXCEPTION_NOT_HANDLED),
            Continue(DBG_EXCEPTION_NOT_HANDLED), Continue(DBG_CONTINUE)};
        EXPECT_EQ(continued, expected) << what;
    }
}

// SXE bp and SXE ss stop at the program's own INT3 and single step; the debugger's own
// breakpoints and steps are its own as before, with their reports.
TEST_F(DriverTest, AFilterTakesOnlyTheProgramsOwnExceptions) {
    ChooseProgram();
    // The CC at offset 5 is the program's own INT3 at 401005. The breakpoint at 401002 covers a
    // NOP, so only the debugger puts an INT3 there.
    platform.Poke(0x401000, {0x90, 0x90, 0x90, 0x90, 0x90, 0xCC, 0x90});
    platform.QueueCreateProcess(Pid, Tid, 0x401000);
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401000);  // the entry
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401002);  // BP 401002
    platform.QueueException(Pid, Tid, EXCEPTION_SINGLE_STEP, 0x401003);  // its re-arm
    platform.QueueException(Pid, Tid, EXCEPTION_BREAKPOINT, 0x401005);  // the program's own
    platform.QueueExitProcess(Pid, Tid);
    // The filters and the breakpoint are set at the entry. The three g leave the entry, the
    // breakpoint's hit and the program's INT3; the single step at 401003 takes no line, although
    // sxe ss is on.
    for (const char* line : {"sxe bp", "sxe ss", "bp 401002", "g", "g", "g"}) {
        platform.TypeLine(line);
    }
    platform.Thread(Tid).Eip = 0x401003;
    EXPECT_EQ(RunDebugger(session), 0);
    const std::string output = AfterHelp();
    EXPECT_EQ(CountOf(output, "Hit the breakpoint: \r\n"), 1u);
    // One heading for the whole run: neither the hit at 401002 nor the step that arms it again is
    // reported as an exception of the program.
    EXPECT_EQ(CountOf(output, FirstChanceHeading), 1u);
    EXPECT_NE(output.find(std::string(FirstChanceHeading) +
                          "Exception code: 0x80000003 (EXCEPTION_BREAKPOINT) at 0x00401005.\r\n"),
              std::string::npos);
    // The entry, the hit and the step are continued as handled, since the debugger caused them.
    // Only the INT3 at 401005 goes on to the program's handlers, after its stop.
    const std::vector<std::string> expected = {
        Continue(DBG_CONTINUE), Continue(DBG_CONTINUE), Continue(DBG_CONTINUE),
        Continue(DBG_CONTINUE), Continue(DBG_EXCEPTION_NOT_HANDLED), Continue(DBG_CONTINUE)};
    EXPECT_EQ(CallsStartingWith("ContinueDebugEvent"), expected);
}

}  // namespace
}  // namespace stepwise
