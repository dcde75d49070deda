/*
 * Checks how the debugger reacts to INT3 hits, finished single steps and hardware breakpoints, and
 * what its step and run commands do, with a fake platform in place of a real debuggee. A stop is
 * staged by putting registers and bytes in place and delivering an exception to the handler. A
 * stop that prompts reads its answer during that call, so the command line has to be typed
 * beforehand. Results are read back from the fake memory, the thread's context and the printed
 * text. What one stop leaves for the next is kept in session.Step(): pending re-arms, re-enables
 * and user steps wait there until the following step ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "FakePlatform.h"
#include "exception_events.h"
#include "output_text.h"
#include "breakpoints/breakpoints.h"
#include "commands/handlers.h"
#include "session/session.h"
#include "execution/execution.h"
#include "target/target.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

constexpr uint32_t Tid = 0x20;
constexpr const char* HitLine = "Hit the breakpoint: \r\n";
constexpr const char* SetMessage = "***Set Ordinary breakpoint(INT3) success!***\r\n";

// 00401000 PUSH EBP / 00401001 MOV EBP,ESP / 00401003 CALL 00401010 / 00401008 NOP /
// 00401009 RETN / 00401010 XOR EAX,EAX / 00401012 RETN
const std::vector<uint8_t> Program = {0x55, 0x8B, 0xEC, 0xE8, 0x08, 0x00, 0x00, 0x00, 0x90, 0xC3,
                                      0,    0,    0,    0,    0,    0,    0x33, 0xC0, 0xC3};

using testing::Count;

// Members are constructed in the order they are declared, so platform has to stay above session,
// which is built from it.
struct ExecutionTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};

    ExecutionTest() {
        // Covers 00400000 to 00401FFF. The address 00402000 used by some tests lies just outside,
        // so a test that needs memory there adds its own region.
        platform.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        platform.Poke(0x401000, Program);
        session.threadHandle = platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, Tid);
        session.startAddress = 0x401000;
        // Puts the session past the entry stop. With this nonzero, an unknown INT3 at a high
        // address would be taken for the loader's and continued.
        session.awaitingEntry = 0;
        // The first breakpoint a test sets therefore gets ID 1, which the typed "bpc 1" further
        // down relies on.
        session.nextBreakpointId = 1;  // the entry breakpoint has drawn ID 0
    }

    ThreadContext& Thread() { return platform.Thread(Tid); }

    // The program without breakpoints, for the next case of a table.
    void Reset() {
        // Writing the program again also removes any 0xCC still in memory, which clearing the list
        // alone would not do. The step state, the thread's registers and the ID counter are not
        // reset, so a case has to leave them fit for the next one.
        platform.Poke(0x401000, Program);
        session.breakpointList.clear();
        platform.output.clear();
    }

    bool OutputStartsWith(const std::string& text) const {
        // Output shorter than the text compares unequal instead of failing, because compare cuts
        // the range at the end of the string.
        return platform.output.compare(0, text.size(), text) == 0;
    }

    // Goes through the real command handler, so the list entry, the saved byte and the 0xCC in
    // memory come about as they do for a typed command. The record starts zeroed, which is what
    // ends the four characters copied without a terminator. The success message is dropped so that
    // a test sees the output of the stop alone.
    void SetBreakpoint(uint32_t address, bool once) {
        CommandRecord record{};
        std::snprintf(record.slot[1], sizeof record.slot[1], "%X", address);
        if (once) std::memcpy(record.slot[2], "once", 4);
        SetInt3Breakpoint(session, &record);
        platform.output.clear();
    }

    // Reads what is really in memory: 0xCC while a breakpoint is armed, the program's own byte
    // while it is taken out.
    uint8_t ByteAt(uint32_t address) const { return platform.Peek(address, 1).at(0); }

    uint32_t Int3Hit(uint32_t address) { return testing::Int3Hit(session, Thread(), address); }

    uint32_t StepEnded(uint32_t address) { return testing::StepEnded(session, Thread(), address); }

    void Raise(uint32_t code, uint32_t address) { testing::RaiseException(session, code, address); }
};

// An INT3 that matches no breakpoint in the list is continued (1) only while the entry is awaited
// and its address is strictly above 0x10000000. Otherwise it goes back to the debuggee (0).
TEST_F(ExecutionTest, BreakpointsThatAreNotTheDebuggersAreLeftAlone) {
    struct Case {
        uint32_t awaitingEntry;
        uint32_t address;
        uint32_t result;
    };
    const Case cases[] = {
        {1, 0x7BC01000, 1},  // the loader's own breakpoint: continued silently
        {1, 0x10000001, 1},
        {1, 0x10000000, 0},  // not above the bound
        {1, 0x401008, 0},    // the debuggee's own INT3 before the entry
        {0, 0x7BC01000, 0},  // after the entry every unknown INT3 is the debuggee's
        {0, 0x401008, 0},
    };
    for (const Case& c : cases) {
        platform.output.clear();
        platform.calls.clear();
        session.awaitingEntry = c.awaitingEntry;
        Raise(EXCEPTION_BREAKPOINT, c.address);
        EXPECT_EQ(testing::Followed(session, HandleBreakpointException(session)), c.result)
            << std::hex << c.address;
        // The loader's breakpoint is not the entry, so continuing it must not end the wait for the
        // entry.
        EXPECT_EQ(session.awaitingEntry, c.awaitingEntry);
        EXPECT_EQ(platform.output, "");
        // The decision needs just the exception address and the session's own state, so the
        // debuggee must not be touched for it.
        EXPECT_TRUE(platform.calls.empty()) << "no context or memory access";
    }
}

TEST_F(ExecutionTest, TheEntryStopsWhereverTheProgramIsLoaded) {
    // The second start lies above the bound used for the loader's breakpoint. It shows that an
    // address in the breakpoint list is recognised as a stop before that rule can swallow it.
    for (const uint32_t start : {0x401000u, 0x10001000u}) {
        FakePlatform fresh;
        Session run(fresh);
        // Rounds down to the start of the page, since the region is one page long; both starts are
        // already aligned and stay as they are.
        fresh.AddRegion(start & ~0xFFFu, 0x1000, PAGE_EXECUTE_READ);
        fresh.Poke(start, {0x55, 0x8B, 0xEC});
        run.threadHandle = fresh.OpenThread(THREAD_ALL_ACCESS_MASK, false, Tid);
        run.startAddress = start;
        CommandRecord entry{};
        std::snprintf(entry.slot[1], sizeof entry.slot[1], "%08X", start);
        std::memcpy(entry.slot[2], "once", 4);
        SetInt3Breakpoint(run, &entry);
        ASSERT_EQ(fresh.Peek(start, 1).at(0), 0xCC);
        // The processor reports an INT3 with EIP already past the one-byte 0xCC, while the
        // exception address below is that of the INT3 itself. The handler has to set EIP back by
        // one or the first instruction would be skipped.
        fresh.Thread(Tid).Eip = start + 1;
        run.exceptionInfo.ExceptionRecord.ExceptionCode = EXCEPTION_BREAKPOINT;
        run.exceptionInfo.ExceptionRecord.ExceptionAddress = start;
        // The stop prompts inside the handler call below, so the answer has to be waiting before
        // the call.
        fresh.TypeLine("g");

        EXPECT_EQ(testing::Followed(run, HandleBreakpointException(run)), 1u);
        EXPECT_EQ(run.awaitingEntry, 0u);
        EXPECT_TRUE(run.breakpointList.empty()) << "the one-shot entry breakpoint is gone";
        EXPECT_EQ(fresh.Peek(start, 1).at(0), 0x55);
        EXPECT_EQ(fresh.Thread(Tid).Eip, start);
        // A one-shot breakpoint is not armed again, so no extra step is needed after it.
        EXPECT_EQ(fresh.Thread(Tid).EFlags & TrapFlag, 0u);
        EXPECT_EQ(run.lastInt3Address, start);
        EXPECT_EQ(run.listingAddress, start + 1) << "the stop listed one instruction";
        char line[64];
        std::snprintf(line, sizeof line, "%08X    55                        PUSH EBP\r\n", start);
        EXPECT_EQ(fresh.output.substr(0, std::strlen(line)), line);
        EXPECT_EQ(Count(fresh.output, HitLine), 0u) << "a one-shot breakpoint stops silently";
        EXPECT_EQ(Count(fresh.output, "EIP="), 1u);
        // The eight characters are the length of the prompt. Ending on it shows that G prints
        // nothing of its own.
        EXPECT_EQ(fresh.output.substr(fresh.output.size() - 8), "COMMAND:");
    }
}

// At a permanent breakpoint G runs on after one silent step that arms it again; T stops at the
// next instruction with the breakpoint armed as well.
TEST_F(ExecutionTest, APermanentBreakpointReportsAndIsArmedAgainAfterOneStep) {
    // Both commands leave the same state behind at the hit itself; they part ways when the
    // following step ends.
    for (const char* command : {"g", "t"}) {
        Reset();
        SetBreakpoint(0x401001, false);
        platform.TypeLine(command);
        EXPECT_EQ(Int3Hit(0x401001), 1u);
        EXPECT_NE(platform.output.find("Ordinary breakpoint(INT3) at 0x00401001.\r\n"),
                  std::string::npos);
        EXPECT_GT(platform.output.find("00401001    8BEC                      MOV EBP,ESP\r\n"),
                  platform.output.find(HitLine))
            << "the report, then the real instruction: " << platform.output;
        // The real first byte has to be back and EIP on it, or the resumed thread would run the
        // INT3 again or start in the middle of the instruction.
        EXPECT_EQ(ByteAt(0x401001), 0x8B);
        EXPECT_EQ(Thread().Eip, 0x401001u);
        // The trap flag is set for G too: the byte can be replaced by 0xCC only after the
        // instruction under it has run, and the step's end is the moment for that.
        EXPECT_EQ(Thread().EFlags & TrapFlag, TrapFlag);
        EXPECT_EQ(session.Step().int3RearmPending, 1u);
        EXPECT_EQ(session.lastInt3Address, 0x401001u);
        ASSERT_EQ(session.breakpointList.size(), 1u);

        platform.output.clear();
        const bool stepping = command[0] == 't';
        // Only T stops again and prompts. For G no line is typed, as the step has to end without a
        // prompt.
        if (stepping) platform.TypeLine("g");
        // MOV EBP,ESP is two bytes long, so the step from 00401001 ends at 00401003.
        EXPECT_EQ(StepEnded(0x401003), 1u);
        EXPECT_EQ(ByteAt(0x401001), 0xCC) << command;
        EXPECT_EQ(session.Step().int3RearmPending, 0u);
        EXPECT_EQ(session.Step().userStepPending, 0u);
        if (stepping) {
            EXPECT_TRUE(
                OutputStartsWith("00401003    E8 08000000               CALL 00401010\r\n"))
                << platform.output;
        } else {
            EXPECT_EQ(platform.output, "") << "the re-arming step is silent";
        }
    }
}

// Here EIP arrives at the 0xCC before it has run, so no INT3 exception occurs. The step handler
// has to find the breakpoint by address and take the byte out itself, or the listing would show an
// INT3 and the next resume would stop at the same place again.
TEST_F(ExecutionTest, AStepThatLandsOnABreakpointShowsTheRealInstructionWithoutAReport) {
    for (const bool once : {false, true}) {
        Reset();
        SetBreakpoint(0x401003, once);
        session.Step().userStepPending = 1;
        platform.TypeLine("g");
        EXPECT_EQ(StepEnded(0x401003), 1u);
        EXPECT_TRUE(OutputStartsWith("00401003    E8 08000000               CALL 00401010\r\n"))
            << platform.output;
        EXPECT_EQ(Count(platform.output, HitLine), 0u);
        EXPECT_EQ(ByteAt(0x401003), 0xE8);
        EXPECT_EQ(session.Step().userStepPending, 0u);
        // The listed CALL is five bytes long: 00401003 + 5 = 00401008.
        EXPECT_EQ(session.listingAddress, 0x401008u);
        // Landing on a one-shot breakpoint uses it up just as a hit does, so nothing is left to
        // arm again.
        if (once) {
            EXPECT_TRUE(session.breakpointList.empty());
            EXPECT_EQ(session.Step().int3RearmPending, 0u);
            EXPECT_EQ(Thread().EFlags & TrapFlag, 0u);
            continue;
        }
        EXPECT_EQ(session.breakpointList.size(), 1u);
        EXPECT_EQ(session.Step().int3RearmPending, 1u);
        EXPECT_EQ(Thread().EFlags & TrapFlag, TrapFlag);
        platform.output.clear();
        // The single step goes into the CALL and ends at its target. It serves only the re-arm, as
        // G was typed at the stop.
        EXPECT_EQ(StepEnded(0x401010), 1u);
        EXPECT_EQ(ByteAt(0x401003), 0xCC) << "armed again after the next step";
        EXPECT_EQ(platform.output, "");
    }
}

// An execution breakpoint in a debug register fires before its instruction runs. Left enabled, it
// would fire again at the same address on resume, so it is off for one step and then switched on
// again.
TEST_F(ExecutionTest, AnExecutionHardwareBreakpointStopsBeforeAndIsSwitchedOffForOneStep) {
    // The registers are set in the thread and in the session's own copy alike, so both describe
    // the same breakpoint when the handler starts.
    Thread().Dr0 = session.hardware.Dr0 = 0x401003;
    Thread().Dr7 = session.hardware.Dr7 = 0x1;  // slot 0, execute
    // Bit 0 of Dr6 says that slot 0 fired. Clearing it turns 0xFFFF0FF1 into 0xFFFF0FF0, with the
    // other bits kept.
    Thread().Dr6 = 0xFFFF0FF1;
    platform.TypeLine("g");
    // The processor reports a hardware breakpoint with the same exception as a finished single
    // step, so this helper stages both; Dr6 tells them apart.
    EXPECT_EQ(StepEnded(0x401003), 1u);
    const std::string& out = platform.output;
    EXPECT_EQ(Count(out, HitLine), 1u);
    EXPECT_NE(out.find("Hardware breakpoint at Dr0.\r\n"), std::string::npos);
    EXPECT_NE(out.find("00401003    E8 08000000"), std::string::npos);
    EXPECT_EQ(Thread().Dr7, 0u);
    EXPECT_EQ(Thread().EFlags & TrapFlag, TrapFlag);
    EXPECT_EQ(Thread().Dr6, 0xFFFF0FF0u) << "the hit bits are cleared once handled";
    EXPECT_EQ(session.Step().hardwareReenablePending, 1u);
    EXPECT_EQ(session.Step().hardwareReenableSlot, 0);

    platform.output.clear();
    EXPECT_EQ(StepEnded(0x401010), 1u);
    EXPECT_EQ(platform.output, "") << "switched on again silently";
    EXPECT_EQ(Thread().Dr7, 0x1u);
    EXPECT_EQ(session.Step().hardwareReenablePending, 0u);
}

// A data breakpoint fires after the writing instruction has completed, so resuming cannot trigger
// it again and the slot can stay enabled.
TEST_F(ExecutionTest, ADataBreakpointStopsAfterStaysOnAndIsNotReportedByTheNextStep) {
    // In the Dr7 value below, 0x4 enables slot 1, bits 20-21 hold its type (1 for write) and bits
    // 22-23 its length (3 for four bytes), which gives 0xD00004.
    Thread().Dr1 = session.hardware.Dr1 = 0x402000;
    // Slot 1, write, four bytes.
    Thread().Dr7 = session.hardware.Dr7 = 0x4 | (1u << 20) | (3u << 22);
    Thread().Dr6 = 0x2;
    platform.TypeLine("t");
    EXPECT_EQ(StepEnded(0x401008), 1u);
    EXPECT_NE(platform.output.find("Hardware breakpoint at Dr1.\r\n"), std::string::npos);
    EXPECT_NE(platform.output.find("00401008    90"), std::string::npos);
    EXPECT_EQ(Thread().Dr7, 0x4u | (1u << 20) | (3u << 22));
    // The processor does not clear these bits itself. A bit left over would make the end of the
    // next step look like another hit.
    EXPECT_EQ(Thread().Dr6 & 0xF, 0u);
    EXPECT_EQ(session.Step().hardwareReenablePending, 0u);
    EXPECT_EQ(session.Step().userStepPending, 1u) << "from the T typed at the stop";

    platform.TypeLine("g");
    EXPECT_EQ(StepEnded(0x401009), 1u);
    // The output was not cleared in between, so this one line is the first stop's and the step
    // added none.
    EXPECT_EQ(Count(platform.output, HitLine), 1u);
    EXPECT_NE(platform.output.find("00401009    C3"), std::string::npos);
}

TEST_F(ExecutionTest, SeveralSlotsFiringAtOnceHandleTheLowest) {
    Thread().Dr1 = session.hardware.Dr1 = 0x401003;
    Thread().Dr3 = session.hardware.Dr3 = 0x401003;
    Thread().Dr7 = session.hardware.Dr7 = 0x4 | 0x40;  // slots 1 and 3, execute
    // 0xA is bits 1 and 3, for slots 1 and 3.
    Thread().Dr6 = 0xA;
    platform.TypeLine("g");
    EXPECT_EQ(StepEnded(0x401003), 1u);
    EXPECT_EQ(Count(platform.output, HitLine), 1u);
    EXPECT_NE(platform.output.find("Hardware breakpoint at Dr1.\r\n"), std::string::npos);
    EXPECT_EQ(platform.output.find("Error!"), std::string::npos);
    // Only the reported slot is paused: 0x44 without slot 1's 0x4 leaves 0x40. The hit bits of
    // both slots are cleared all the same.
    EXPECT_EQ(Thread().Dr7, 0x40u);
    EXPECT_EQ(Thread().Dr6, 0u);
    EXPECT_EQ(session.Step().hardwareReenableSlot, 1);
}

// The command itself prints nothing; the listing belongs to the stop at the end of the step, which
// userStepPending asks for.
TEST_F(ExecutionTest, StepIntoSetsTheTrapFlagAndAsksForAStop) {
    Thread().Eip = 0x401000;
    EXPECT_EQ(testing::CarriedOut(session, StepInto(session, &session.commandRecord)), 1u);
    EXPECT_EQ(Thread().EFlags & TrapFlag, TrapFlag);
    EXPECT_EQ(session.Step().userStepPending, 1u);
    EXPECT_EQ(platform.output, "");
}

// At a CALL the trap flag stays clear and a one-shot breakpoint after it does the stopping, so the
// called code runs at full speed. If the instruction cannot be read, neither is set up and the
// result is 0.
TEST_F(ExecutionTest, StepOverRunsToTheReturnAddressOfACallAndStepsAnythingElse) {
    struct Case {
        uint32_t eip;
        uint32_t result;
        bool trap;
        const char* output;
    };
    const Case cases[] = {
        {0x401003, 1, false, SetMessage},
        {0x401001, 1, true, ""},
        {0x500000, 0, false, "ReadProcessMemory error!\r\n"},
    };
    for (const Case& c : cases) {
        platform.output.clear();
        session.breakpointList.clear();
        session.Step().userStepPending = 0;
        session.commandRecord = CommandRecord{};
        // The trap flag, 0x100, is clear in 0x202, so finding it set afterwards is the command's
        // doing.
        Thread().EFlags = 0x202;
        Thread().Eip = c.eip;
        session.context.Eip = c.eip;  // as the stop read it
        EXPECT_EQ(testing::CarriedOut(session, StepOver(session, &session.commandRecord)), c.result)
            << std::hex << c.eip;
        EXPECT_EQ(platform.output, c.output);
        EXPECT_EQ((Thread().EFlags & TrapFlag) != 0, c.trap);
        EXPECT_EQ(session.Step().userStepPending, c.trap ? 1u : 0u);
    }
    // The call: a one-shot breakpoint after it.
    Thread().Eip = session.context.Eip = 0x401003;
    session.breakpointList.clear();
    ASSERT_EQ(testing::CarriedOut(session, StepOver(session, &session.commandRecord)), 1u);
    ASSERT_EQ(session.breakpointList.size(), 1u);
    // The CALL at 00401003 takes five bytes, so its return address is 00401008.
    EXPECT_EQ(session.breakpointList.front().address, 0x401008u);
    EXPECT_EQ(session.breakpointList.front().once, 1);
    EXPECT_EQ(ByteAt(0x401008), 0xCC);
}

// The result is 1 in every case: a bad address is reported but does not keep the debuggee stopped.
// An empty address and 0 both mean no breakpoint and give no message.
TEST_F(ExecutionTest, RunAlwaysResumesAndSetsAOneShotBreakpointAtAValidAddress) {
    struct Case {
        const char* address;
        const char* output;
        bool set;
    };
    const Case cases[] = {
        {"", "", false},
        {"0", "", false},
        {"40100g", "Invoid hex value!\r\n", false},
        {"401008", SetMessage, true},
    };
    for (const Case& c : cases) {
        platform.output.clear();
        session.breakpointList.clear();
        CommandRecord record{};
        std::memcpy(record.slot[0], "g", 1);
        std::memcpy(record.slot[1], c.address, std::strlen(c.address));
        // The qualification is needed because testing::Test has a member named Run, which would
        // hide the function inside a test body.
        EXPECT_EQ(testing::CarriedOut(session, stepwise::Run(session, &record)), 1u) << c.address;
        EXPECT_EQ(platform.output, c.output) << c.address;
        EXPECT_EQ(session.breakpointList.size(), c.set ? 1u : 0u) << c.address;
        // Run writes "once" into the caller's own record, and does so only when it sets a
        // breakpoint.
        EXPECT_EQ(SlotText(record.slot[2]), c.set ? "once" : "") << c.address;
    }
    // The last case of the table is the one that sets a breakpoint, so the list still holds it
    // here.
    EXPECT_EQ(session.breakpointList.front().once, 1);
}

// The one-shot stop at 00401001 reads the typed line. Its history entry has to show the "once"
// that Run adds to the record, although the user typed only the address.
TEST_F(ExecutionTest, TheTypedGoesIntoTheHistoryWithOnce) {
    SetBreakpoint(0x401001, true);
    platform.TypeLine("g 401008");
    EXPECT_EQ(Int3Hit(0x401001), 1u);
    ASSERT_EQ(session.commandHistory.size(), 1u);
    EXPECT_EQ(SlotText(session.commandHistory.front().slot[2]), "once");
    EXPECT_EQ(ByteAt(0x401008), 0xCC);
}

TEST_F(ExecutionTest, AFailedBreakpointByteWritePassesTheExceptionBack) {
    SetBreakpoint(0x401001, false);
    // Switched on only after the breakpoint is set, since setting it writes to memory as well.
    platform.failWriteMemory = true;
    EXPECT_EQ(Int3Hit(0x401001), 0u);
    const std::string message = "WriteProcessMemory error!\r\n";
    // Also guards the subtraction below, which would wrap around for output shorter than the
    // message.
    ASSERT_GT(platform.output.size(), message.size());
    EXPECT_EQ(platform.output.substr(platform.output.size() - message.size()), message)
        << "after the report";
    EXPECT_EQ(platform.output.find("COMMAND:"), std::string::npos);

    platform.output.clear();
    // The re-arm is staged by hand: the flag says that one is due and the ID says for which
    // breakpoint.
    session.Step().int3RearmPending = 1;
    session.Step().rearmBreakpointId = session.breakpointList.front().id;
    platform.Poke(0x401001, {session.breakpointList.front().savedByte});  // as if taken out
    EXPECT_EQ(StepEnded(0x401003), 0u) << "the re-arming write fails";
    EXPECT_EQ(platform.output, "WriteProcessMemory error!\r\n");
    // The request is dropped even though the write failed, so later steps do not try it again.
    EXPECT_EQ(session.Step().int3RearmPending, 0u);
}

TEST_F(ExecutionTest, CodeTheProgramRewritesUnderABreakpointIsKept) {
    // The instruction at the breakpoint rewrites its own first byte while it runs its one step:
    // the re-arm saves the new byte under 0xCC, and the next hit puts that byte back.
    SetBreakpoint(0x401001, false);
    ASSERT_EQ(Int3Hit(0x401001), 1u);
    EXPECT_EQ(ByteAt(0x401001), 0x8B);
    // Written between the hit and the end of the step, while the program's own byte is in place,
    // as the running instruction would do it.
    platform.Poke(0x401001, {0xC3});
    ASSERT_EQ(StepEnded(0x401003), 1u);
    EXPECT_EQ(ByteAt(0x401001), 0xCC);
    EXPECT_EQ(session.breakpointList.back().savedByte, 0xC3);
    ASSERT_EQ(Int3Hit(0x401001), 1u);
    EXPECT_EQ(ByteAt(0x401001), 0xC3) << "the program's byte, not the one saved at BP";

    // A step that lands on a breakpoint whose 0xCC the program has overwritten keeps the
    // program's byte.
    Reset();
    SetBreakpoint(0x401003, false);
    // Replaces the 0xCC itself. Putting back the saved 0xE8 on landing would destroy the program's
    // new byte, so the handler has to look at memory first.
    platform.Poke(0x401003, {0x90});
    session.Step().userStepPending = 1;
    platform.TypeLine("g");
    ASSERT_EQ(StepEnded(0x401003), 1u);
    EXPECT_EQ(ByteAt(0x401003), 0x90);
    EXPECT_EQ(session.breakpointList.back().savedByte, 0x90);
}

TEST_F(ExecutionTest, ASingleStepNothingOfTheDebuggersExplainsIsTheProgramsOwn) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(Session&);
        bool ours;
    };
    // Each reason is tried alone. In Dr6, 0x4000 is the single-step bit, which the program's own
    // step sets too, so it proves nothing; 0x4002 adds the hit bit of slot 1 and does.
    const Case cases[] = {
        {"nothing pending: the program set the trap flag itself", [](Session&) {}, false},
        {"the program's step with Dr6 showing the single-step bit only",
         [](Session& s) { s.context.Dr6 = 0x4000; }, false},
        {"the trap flag set by the debugger", [](Session& s) { SetTrapFlag(s); }, true},
        {"a step of T", [](Session& s) { s.Step().userStepPending = 1; }, true},
        {"an INT3 to arm again", [](Session& s) { s.Step().int3RearmPending = 1; }, true},
        {"an execute breakpoint paused", [](Session& s) { s.Step().hardwareReenablePending = 1; }, true},
        {"a guarded page opened", [](Session& s) { s.Step().reprotectList.push_back({0x402000, 1}); },
         true},
        {"a hardware breakpoint fired", [](Session& s) { s.context.Dr6 = 0x4002; }, true},
    };
    for (const Case& c : cases) {
        // A new session for each case keeps a pending flag of one from explaining the step of the
        // next.
        Session fresh(platform);
        c.set(fresh);
        EXPECT_EQ(SingleStepIsTheDebuggers(fresh), c.ours) << c.what;
    }

    // The handler passes the program's step back untouched: nothing printed, no context written.
    Thread().EFlags = 0x202;
    platform.calls.clear();
    EXPECT_EQ(StepEnded(0x401003), 0u);
    EXPECT_EQ(platform.output, "");
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "SetThreadContext"), 0);
}

TEST_F(ExecutionTest, TheDebuggersStepStaysItsOwnWhenItsPurposeIsCleared) {
    // BPC at a hit drops the re-arm, but the trap flag was set for it: the step that follows is
    // still the debugger's, continued silently; the one after it is the program's.
    SetBreakpoint(0x401001, false);
    // Both lines are read at the one stop: BPC removes the breakpoint, which has ID 1, and G then
    // resumes.
    platform.TypeLine("bpc 1");
    platform.TypeLine("g");
    ASSERT_EQ(Int3Hit(0x401001), 1u);
    EXPECT_EQ(session.Step().int3RearmPending, 0u);
    platform.output.clear();
    EXPECT_EQ(StepEnded(0x401003), 1u);
    EXPECT_EQ(platform.output, "");
    EXPECT_EQ(StepEnded(0x401008), 0u);
}

TEST_F(ExecutionTest, TheSilentStepClosesThePagesOpenedForOneInstruction) {
    platform.AddRegion(0x402000, 0x1000, PAGE_READWRITE);
    // The entry in this list is the only thing that marks the coming step as the debugger's. When
    // the step ends, the page goes back to no access and the list is emptied.
    session.Step().reprotectList.push_back({0x402000, 1});
    EXPECT_EQ(StepEnded(0x401001), 1u);
    EXPECT_EQ(platform.output, "");
    EXPECT_TRUE(session.Step().reprotectList.empty());
    EXPECT_EQ(platform.ProtectionOf(0x402000), PAGE_NOACCESS);
}

}  // namespace
}  // namespace stepwise
