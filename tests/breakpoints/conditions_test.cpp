// Breakpoints with a condition after IF: what BP, BH and BM take and refuse, and what a hit does
// with a condition that holds, one that is 0 and one that has no value.
#include "fixture.h"
#include "exception_events.h"
#include "output_text.h"

namespace stepwise {
namespace {

// Drives the breakpoint commands and the hits on their breakpoints against a fake platform, and
// checks printed text, session state and thread registers. A test types a command line, which
// leaves clauses in the session, then sets registers or memory, raises an INT3, single-step or
// access-violation event and looks at what was printed. A hit that stops opens the prompt, so the
// test queues a line for it beforehand. A hit that goes on still leaves work for the end of its
// step, and the tests run that step before they raise the next hit.
constexpr const char* HitLine = "Hit the breakpoint: \r\n";

// A region apart from the fixture's code and data, so that [ESP+4] in a condition reads memory
// which a test can set on its own.
constexpr uint32_t StackBase = 0x600000;

// Adds a stack and the entry breakpoint to the fixture. Its Type hides the one of the base class,
// which calls a handler with the record alone; clauses after IF or LOG need the line as well.
struct ConditionTest : BreakpointTest {
    ConditionTest() {
        platform.AddRegion(StackBase, 0x1000, PAGE_READWRITE);
        // The entry breakpoint takes ID 0, so the first breakpoint a test types is number 1, as
        // the message about a condition without a value expects. It lies at 0x401100, away from
        // the addresses the tests use.
        ArmEntry(CodeBase + 0x100);
        // ESP is 0x600100, so [ESP+4] is the dword at 0x600104, the one the tests poke as
        // StackBase + 0x104.
        Thread().Esp = StackBase + 0x100;
    }

    // A line as the prompt runs it: the handler reads the clause from the line.
    std::string Type(const char* line) {
        CommandRecord record{};
        EXPECT_EQ(TakeCommandLine(session, line, &record), 1u) << line;
        // What taking the line printed is dropped here, so the result holds the command's own
        // output only.
        platform.output.clear();
        EXPECT_EQ(ExecuteCommand(session, record, line), Stay) << line;
        std::string printed = platform.output;
        platform.output.clear();
        return printed;
    }

    uint32_t Int3Hit(uint32_t address) {
        platform.output.clear();
        return testing::Int3Hit(session, Thread(), address);
    }

    // The debuggee's instruction at 0x401234 writes the address.
    uint32_t WriteFault(uint32_t address) {
        ForgetEventKnowledge(session);  // a new event: the thread has run since the last one
        ExceptionRecord& exception = session.exceptionInfo.ExceptionRecord;
        exception = ExceptionRecord{};
        exception.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        exception.ExceptionAddress = 0x401234;
        exception.NumberParameters = 2;
        // For an access violation the first parameter is the kind of access, 1 for a write, and
        // the second is the address of the data, which differs from ExceptionAddress, the
        // instruction's own.
        exception.ExceptionInformation[0] = 1;
        exception.ExceptionInformation[1] = address;
        platform.output.clear();
        return testing::Followed(session, HandleAccessViolation(session));
    }

    // The prompt's text shows that a hit waited for a command. This is meaningful only for the
    // latest hit, because the hit helpers clear the output first.
    bool Stopped() const { return platform.output.find("COMMAND:") != std::string::npos; }
};

TEST_F(ConditionTest, TheCommandsTakeTheRestOfTheLineAfterIfAndRefuseWhatIsNoCondition) {
    struct Case {
        CommandHandler handler;
        const char* line;
        const char* printed;
        const char* condition;  // of the breakpoint set; none when nothing is set
    };
    // The rows run in order in one session, so each accepted one has an address of its own. The
    // refused ones share 401003, which stays free as nothing is set there.
    const Case cases[] = {
        {SetInt3Breakpoint, "BP 401000 IF EAX==1", "***Set Ordinary breakpoint(INT3) success!***\r\n",
         "EAX==1"},
        {SetInt3Breakpoint, "BP 401001 once if [ESP+4] == 32 && ecx",
         "***Set Ordinary breakpoint(INT3) success!***\r\n", "[ESP+4] == 32 && ecx"},
        {SetInt3Breakpoint, "BP 401002 IF KERNEL32.GetTickCount==EAX",
         "***Set Ordinary breakpoint(INT3) success!***\r\n", "KERNEL32.GetTickCount==EAX"},
        {SetInt3Breakpoint, "BP 401003 IF", "Need a condition after IF!\r\n", nullptr},
        {SetInt3Breakpoint, "BP 401003 IF EAX==", "Invalid condition EAX== (missing term at the end)!\r\n",
         nullptr},
        {SetInt3Breakpoint, "BP 401003 IF EAX=1", "Invalid condition EAX=1 (unexpected =)!\r\n",
         nullptr},
        {SetHardwareBreakpoint, "BH 403000 write 4 IF [403000]>5",
         "***Set Hard breakpoint success!***\r\n", "[403000]>5"},
        {SetHardwareBreakpoint, "BH 401000 execute IF EAX", "***Set Hard breakpoint success!***\r\n",
         "EAX"},
        {SetMemoryBreakpoint, "BM 403010 write 4 IF EAX!=0",
         "***Set Memory breakpoint success!***\r\n", "EAX!=0"},
    };
    for (const Case& c : cases) {
        const std::size_t before = session.breakpointList.size();
        // The count before the command is also the index of the slot a new hardware breakpoint
        // takes, which is where its clauses are looked up below.
        const int32_t hardwareBefore = session.hardwareBreakpointCount;
        EXPECT_EQ(Type(c.line), c.printed) << c.line;
        if (c.condition == nullptr) {
            EXPECT_EQ(session.breakpointList.size(), before) << c.line;
            continue;
        }
        if (c.handler == SetHardwareBreakpoint) {
            ASSERT_EQ(session.hardwareBreakpointCount, hardwareBefore + 1) << c.line;
            EXPECT_EQ(session.hardwareClauses[hardwareBefore].condition, c.condition) << c.line;
        } else {
            EXPECT_EQ(session.breakpointList.back().clauses.condition, c.condition) << c.line;
        }
    }
    // The last row is the BM command, so the back of the list is its record: write is kept as
    // access 2, and the length 4 is not swallowed by the clause.
    EXPECT_EQ(session.breakpointList.back().access, 2) << "BM's own words before IF";
    EXPECT_EQ(session.breakpointList.back().length, 4u);
}

// The condition reads the registers of the hit, EIP at the breakpoint: 0 goes on without a word
// and arms the breakpoint again after one step; not 0 stops with the report.
TEST_F(ConditionTest, AnInt3HitStopsOnlyWhereItsConditionHolds) {
    // Numbers in a condition are hexadecimal: with 0x1F on the stack [ESP+4]==20 gives 0, with
    // 0x20 it holds.
    Type("BP 401010 IF EIP==401010 && [ESP+4]==20");
    platform.Poke(StackBase + 0x104, std::vector<uint8_t>{0x1F, 0, 0, 0});
    // A count of steps under way. The hit that goes on must keep it at 3, while the hit that stops
    // further down sets it to 0.
    session.repeatSteps = 3;
    EXPECT_EQ(Int3Hit(0x401010), 1u);
    EXPECT_EQ(platform.output, "");
    EXPECT_EQ(session.repeatSteps, 3u) << "a hit that goes on leaves the steps of a count";
    EXPECT_EQ(Thread().Eip, 0x401010u);
    EXPECT_EQ(Thread().EFlags & TrapFlag, TrapFlag);
    EXPECT_EQ(session.Step().int3RearmPending, 1u);
    EXPECT_EQ(platform.Peek(0x401010, 1).at(0), 0x00) << "lifted for its step";
    // The end of the single step is what writes the INT3 back. Without it the second hit below
    // would come from a breakpoint that is still lifted.
    EXPECT_EQ(testing::StepEnded(session, Thread(), 0x401011), 1u);
    EXPECT_EQ(platform.Peek(0x401010, 1).at(0), Int3Opcode) << "armed again";

    platform.Poke(StackBase + 0x104, std::vector<uint8_t>{0x20, 0, 0, 0});
    platform.TypeLine("g");
    EXPECT_EQ(Int3Hit(0x401010), 1u);
    EXPECT_EQ(testing::Count(platform.output, HitLine), 1u);
    EXPECT_TRUE(Stopped()) << platform.output;
    EXPECT_EQ(session.repeatSteps, 0u);
}

// No value is not the same as 0: a condition that can't be worked out stops the program, with the
// reason printed ahead of the usual report, so a mistyped address doesn't silently hide hits.
TEST_F(ConditionTest, AConditionWithoutAValueStopsAndSaysWhy) {
    Type("BP 401010 IF [EAX]==1");
    // No region of the fake platform covers address 0x10, so reading [EAX] fails.
    Thread().Eax = 0x10;
    platform.TypeLine("g");
    EXPECT_EQ(Int3Hit(0x401010), 1u);
    EXPECT_TRUE(platform.output.starts_with(
        "The condition of breakpoint 1 has no value here (unreadable memory at 00000010): it "
        "stops.\r\n***"))
        << platform.output;
    EXPECT_EQ(testing::Count(platform.output, HitLine), 1u);
    EXPECT_TRUE(Stopped());
}

TEST_F(ConditionTest, AHardwareHitWhoseConditionIsZeroIsSwitchedOffForItsStepAndGoesOn) {
    Type("BH 401010 execute IF EAX==7");
    for (const uint32_t eax : {6u, 7u}) {
        Thread().Eax = eax;
        // Bit 0 of DR6 says that the breakpoint in DR0 fired, which is how a single-step event is
        // told to be a hardware hit.
        Thread().Dr6 = 0x1;
        platform.output.clear();
        if (eax == 7) platform.TypeLine("g");
        EXPECT_EQ(testing::StepEnded(session, Thread(), 0x401010), 1u);
        EXPECT_EQ(testing::Count(platform.output, HitLine), eax == 7 ? 1u : 0u) << eax;
        EXPECT_EQ(Stopped(), eax == 7) << platform.output;
        // An execute breakpoint fires before its instruction runs, so it would fire again at once
        // if it stayed enabled. Bit 0 of DR7 enables DR0; it is cleared for the step whether the
        // hit stopped or not.
        EXPECT_EQ(Thread().Dr7 & 1u, 0u) << "off for one instruction";
        EXPECT_EQ(Thread().EFlags & TrapFlag, TrapFlag);
        EXPECT_EQ(testing::StepEnded(session, Thread(), 0x401012), 1u);
        EXPECT_EQ(Thread().Dr7 & 1u, 1u) << "on again after it";
    }
}

TEST_F(ConditionTest, AMemoryHitWhoseConditionIsZeroOpensThePageForItsInstructionOnly) {
    Type("BM 403010 write 4 IF EAX");
    for (const uint32_t eax : {0u, 1u}) {
        Thread().Eax = eax;
        if (eax == 1) platform.TypeLine("g");
        EXPECT_EQ(WriteFault(0x403010), 1u);
        // EAX serves as the expected count too: 0 gives no report and 1 gives one.
        EXPECT_EQ(testing::Count(platform.output, HitLine), eax);
        EXPECT_EQ(Stopped(), eax == 1) << platform.output;
        EXPECT_EQ(session.Step().reprotectList.size(), 1u);
        // Stands in for the end of the step: it closes the page again, so the second round starts
        // with the breakpoint guarding it and nothing pending.
        ReprotectPendingPages(session);
    }
}

TEST_F(ConditionTest, LogTextsAreSplitIntoTextAndExpressions) {
    struct Case {
        const char* text;
        std::vector<LogPiece> pieces;  // none when refused
        const char* error;
    };
    // Each piece is literal text followed by at most one expression. In the second row the doubled
    // braces become single ones, giving "{x} " before EAX; ECX follows directly and so has no
    // text, and its U is lowered to u; the final dot is a piece without an expression, with the
    // default format x.
    const Case cases[] = {
        {"n={[ESP+4]}", {{"n=", "[ESP+4]", 'x'}, {"", "", 'x'}}, ""},
        {"{{x}} {EAX:s}{ECX:U}.", {{"{x} ", "EAX", 's'}, {"", "ECX", 'u'}, {".", "", 'x'}}, ""},
        {"plain", {{"plain", "", 'x'}}, ""},
        {"a}b", {}, "a } without its {"},
        {"{EAX", {}, "a { without its }"},
        {"{}", {}, "an empty {}"},
        {"{ :s}", {}, "an empty {}"},
    };
    for (const Case& c : cases) {
        std::vector<LogPiece> pieces;
        std::string error;
        EXPECT_EQ(SplitLogText(c.text, pieces, error), !c.pieces.empty()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        if (c.pieces.empty()) continue;
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.text;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].text, c.pieces[i].text) << c.text;
            EXPECT_EQ(pieces[i].expression, c.pieces[i].expression) << c.text;
            EXPECT_EQ(pieces[i].format, c.pieces[i].format) << c.text;
        }
    }
}

TEST_F(ConditionTest, TheCommandsTakeALogTextWithOrWithoutACondition) {
    struct Case {
        const char* line;
        const char* printed;
        const char* condition;
        const char* log;  // none when nothing is set
    };
    // The clauses may come in either order, and the log is kept without its quotes. A condition
    // runs on until LOG, so a second IF becomes part of it and fails at its I, whereas a second
    // LOG is refused as a repeat. Expressions inside the braces are checked when the breakpoint is
    // set, not at the first hit.
    const Case cases[] = {
        {"BP 401000 LOG \"n={[ESP+4]}\"", "***Set Ordinary breakpoint(INT3) success!***\r\n", "",
         "n={[ESP+4]}"},
        {"BP 401001 IF EAX>1 LOG \"a b\"", "***Set Ordinary breakpoint(INT3) success!***\r\n",
         "EAX>1", "a b"},
        {"BP 401002 log \"x {EAX:s}\" if EAX", "***Set Ordinary breakpoint(INT3) success!***\r\n",
         "EAX", "x {EAX:s}"},
        {"BP 401003 LOG", "Need a text in quotes after LOG!\r\n", nullptr, nullptr},
        {"BP 401003 LOG x", "Need a text in quotes after LOG!\r\n", nullptr, nullptr},
        {"BP 401003 LOG \"x", "Need a text in quotes after LOG!\r\n", nullptr, nullptr},
        {"BP 401003 LOG \"{EAX\"", "Invalid log text {EAX (a { without its })!\r\n", nullptr, nullptr},
        {"BP 401003 LOG \"{EAX==}\"", "Invalid log text {EAX==} (missing term at the end)!\r\n",
         nullptr, nullptr},
        {"BP 401003 LOG \"a\" LOG \"b\"", "IF and LOG are given once each!\r\n", nullptr, nullptr},
        {"BP 401003 IF 1 IF 2", "Invalid condition 1 IF 2 (unexpected I)!\r\n", nullptr, nullptr},
        {"BP 401003 LOG \"a\" b", "Need IF or LOG: b!\r\n", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const std::size_t before = session.breakpointList.size();
        EXPECT_EQ(Type(c.line), c.printed) << c.line;
        if (c.log == nullptr) {
            EXPECT_EQ(session.breakpointList.size(), before) << c.line;
            continue;
        }
        EXPECT_EQ(session.breakpointList.back().clauses.condition, c.condition) << c.line;
        EXPECT_EQ(session.breakpointList.back().clauses.log, c.log) << c.line;
    }
    EXPECT_NE(Type("BPL").find("002   INT3 breakpoint    0x00401001  IF EAX>1  LOG \"a b\"\r\n"),
              std::string::npos);
}

// At the prompt, which reads 40 characters of a line, a breakpoint command with a condition or
// a log text is taken whole; any other long line is still cut at 40.
TEST_F(ConditionTest, ThePromptTakesAWholeBreakpointLineWithAClause) {
    // The word once starts after 50 characters, beyond the 40 that are read, so it shows whether
    // the line was cut. The line with clauses has 52, and a cut at 40 would end it at the opening
    // quote of its text.
    const std::string cut = "BP 401020 " + std::string(40, ' ') + "once";
    platform.TypeLine("BP 401010 IF [ESP+4]==32 && EAX!=0 LOG \"n={[ESP+4]}\"");
    platform.TypeLine(cut);
    platform.TypeLine("BPL");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(PromptAndExecute(session), Stay);
    const BreakpointRecord* logging = nullptr;
    const BreakpointRecord* plain = nullptr;
    // Found by address, since the list also holds the entry breakpoint.
    for (const BreakpointRecord& record : session.breakpointList) {
        if (record.address == 0x401010) logging = &record;
        if (record.address == 0x401020) plain = &record;
    }
    ASSERT_TRUE(logging != nullptr && plain != nullptr);
    EXPECT_EQ(logging->clauses.condition, "[ESP+4]==32 && EAX!=0");
    EXPECT_EQ(logging->clauses.log, "n={[ESP+4]}");
    EXPECT_EQ(plain->once, 0) << "the words past 40 characters are dropped";
    EXPECT_EQ(session.commandHistory.front().line,
              "BP 401010 IF [ESP+4]==32 && EAX!=0 LOG \"n={[ESP+4]}\"");
}

// A hit that logs prints its line and goes on, without its report; where its condition is 0 it
// prints nothing.
TEST_F(ConditionTest, ALoggingHitPrintsItsLineAndGoesOn) {
    Type("BP 401010 IF EAX LOG \"n={[ESP+4]} {ECX:s}|{EDX:u}|{[EBX]}\"");
    platform.Poke(StackBase + 0x104, std::vector<uint8_t>{0x20, 0, 0, 0});
    // The byte 1 is not printable and comes out as a dot, so the text reads "open."; the 0 ends
    // it.
    platform.Poke(DataBase + 0x10, std::vector<uint8_t>{'o', 'p', 'e', 'n', 1, 0});
    platform.Poke(DataBase + 0x1FFA, std::vector<uint8_t>{'a', 0, 'b', 0, 'c', 0});
    Thread().Ecx = DataBase + 0x10;
    Thread().Edx = DataBase + 0x20;  // an empty string
    // An expression in a log that can't be read prints its reason in place and the hit still goes
    // on, unlike a condition, which stops.
    Thread().Ebx = 0x10;
    Thread().Eax = 1;
    EXPECT_EQ(Int3Hit(0x401010), 1u);
    EXPECT_EQ(platform.output, "n=00000020 open.||<unreadable memory at 00000010>\r\n");
    EXPECT_EQ(session.Step().int3RearmPending, 1u) << "it goes on";
    testing::StepEnded(session, Thread(), 0x401011);

    // Data ends at 0x405000, and the three characters fill the last six bytes, from 0x404FFA on,
    // with no terminator. The text read so far is printed, then the address where reading failed.
    Thread().Edx = DataBase + 0x1FFA;  // UTF-16 "abc" up to the end of the memory
    Thread().Ebx = StackBase + 0x104;
    EXPECT_EQ(Int3Hit(0x401010), 1u);
    EXPECT_EQ(platform.output,
              "n=00000020 open.|abc<unreadable memory at 00405000>|00000020\r\n");
    testing::StepEnded(session, Thread(), 0x401011);

    Thread().Eax = 0;
    EXPECT_EQ(Int3Hit(0x401010), 1u);
    EXPECT_EQ(platform.output, "");
}

}  // namespace
}  // namespace stepwise
