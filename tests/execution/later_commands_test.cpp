/*
 * Runs command lines through the same parsing and command table as typed input, then stages the
 * stops that follow and checks output, registers and memory. It covers repeated stepping, running
 * to a return address, ending the program, assembling into memory, and scripts. A count given to T
 * or P lives in the session and is used up by successive stops, so those tests deliver the
 * exceptions in program order. The assembler reads further lines while its command is running, so
 * they have to be queued before the command starts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "exception_events.h"
#include "output_text.h"
#include "breakpoints/breakpoints.h"
#include "commands/commands.h"
#include "commands/handlers.h"
#include "editing/editing.h"
#include "execution/execution.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::Count;
using testing::FakePlatform;

constexpr uint32_t Tid = 0x20;
constexpr const char* SetMessage = "***Set Ordinary breakpoint(INT3) success!***\r\n";

// 00401000 PUSH EBP / 00401001 MOV EBP,ESP / 00401003 CALL 00401010 / 00401008 NOP /
// 00401009 RETN / 00401010 XOR EAX,EAX / 00401012 RETN; a stack at 00500000.
const std::vector<uint8_t> Program = {0x55, 0x8B, 0xEC, 0xE8, 0x08, 0x00, 0x00, 0x00, 0x90, 0xC3,
                                      0,    0,    0,    0,    0,    0,    0x33, 0xC0, 0xC3};

// The session's context and the thread start out equal, as after a real stop. Tests that move EIP
// for a command which resumes the thread change both.
struct LaterCommandsTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};

    LaterCommandsTest() {
        platform.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
        platform.AddRegion(0x500000, 0x1000, PAGE_READWRITE);
        platform.Poke(0x401000, Program);
        session.processHandle = platform.NewHandle("process");
        session.threadHandle = platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, Tid);
        session.startAddress = 0x401000;
        session.awaitingEntry = 0;
        session.nextBreakpointId = 1;
        session.context.Eip = 0x401000;
        session.context.Esp = 0x500100;
        // EBP lies above ESP, as in a normal frame; GU accepts EBP as a frame only then.
        session.context.Ebp = 0x500200;
        Thread() = session.context;
    }

    ThreadContext& Thread() { return platform.Thread(Tid); }

    void Put32(uint32_t address, uint32_t value) {
        // Lowest byte first, as x86 stores it: 0x401111 becomes 11 11 40 00.
        platform.Poke(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                static_cast<uint8_t>(value >> 16),
                                static_cast<uint8_t>(value >> 24)});
    }

    // Runs a typed line through the command table; its result.
    uint32_t Run(const char* line) {
        CommandRecord record{};
        // A line that yields no command gives 0, the same result as a command that returns 0.
        if (TakeCommandLine(session, line, &record) == 0) return 0;
        return testing::CarriedOut(session, ExecuteCommand(session, record, line));
    }

    void Raise(uint32_t code, uint32_t address) { testing::RaiseException(session, code, address); }

    uint32_t StepEnded(uint32_t address) { return testing::StepEnded(session, Thread(), address); }

    uint32_t Int3Hit(uint32_t address) { return testing::Int3Hit(session, Thread(), address); }
};

// The first two stops list their instruction and go on without reading input; the count runs out
// at the third, which prompts.
TEST_F(LaterCommandsTest, TWithACountStepsThatOftenShowingEachStop) {
    EXPECT_EQ(Run("t 3"), 1u);
    EXPECT_EQ(StepEnded(0x401001), 1u);
    EXPECT_EQ(StepEnded(0x401003), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 0u) << "the steps go on by themselves";
    // The handler has set the trap flag again for the next step, since the processor clears it at
    // each single-step exception.
    EXPECT_NE(Thread().EFlags & TrapFlag, 0u);
    platform.TypeLine("r");
    EXPECT_EQ(StepEnded(0x401010), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 2u) << "the third stop prompts; r, then the end";
    EXPECT_EQ(Count(platform.output, "00401001    8BEC"), 1u);
    EXPECT_EQ(Count(platform.output, "00401003    E8 08000000"), 1u);
    EXPECT_EQ(Count(platform.output, "00401010    33C0"), 1u);
}

// The silent one-shot stop after the CALL counts as the first of the two steps, and the NOP from
// 00401008 to 00401009 as the second, so only the latter prompts.
TEST_F(LaterCommandsTest, PWithACountRunsOverCallsAndStepsTheRest) {
    session.context.Eip = Thread().Eip = 0x401003;
    EXPECT_EQ(Run("p 2"), 1u);
    EXPECT_EQ(platform.output, SetMessage) << "the one-shot breakpoint after the call";
    platform.output.clear();
    EXPECT_EQ(Int3Hit(0x401008), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 0u);
    EXPECT_NE(Thread().EFlags & TrapFlag, 0u) << "the NOP is stepped";
    EXPECT_EQ(StepEnded(0x401009), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 1u);
}

// One of five steps is done when the INT3 is hit. The hit has to drop the remaining ones, or
// stepping would carry on past the user's breakpoint.
TEST_F(LaterCommandsTest, ABreakpointOfTheUserEndsTheCount) {
    CommandRecord bp{};
    std::memcpy(bp.slot[1], "401010", 6);
    SetInt3Breakpoint(session, &bp);
    EXPECT_EQ(Run("t 5"), 1u);
    EXPECT_EQ(StepEnded(0x401001), 1u);
    EXPECT_EQ(Int3Hit(0x401010), 1u);
    EXPECT_EQ(Count(platform.output, "Hit the breakpoint: "), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 1u) << "the prompt after the hit";
    EXPECT_EQ(session.repeatSteps, 0u);
}

// Text that is not a number, 0 and 1 all come to a single step, with nothing left to repeat.
TEST_F(LaterCommandsTest, TWithoutANumberIsOneStep) {
    for (const char* line : {"t", "t zz", "t 1", "t 0"}) {
        session.repeatSteps = 0;
        EXPECT_EQ(Run(line), 1u) << line;
        EXPECT_EQ(session.repeatSteps, 0u) << line;
    }
}

TEST_F(LaterCommandsTest, GuRunsToTheReturnAddressOfTheFrame) {
    // Three different values, so the breakpoint's address shows which stack slot was read. They
    // all lie in the program's region, where the breakpoint byte can be written.
    Put32(0x500100, 0x401111);  // [ESP]
    Put32(0x500104, 0x401222);  // [ESP+4]
    Put32(0x500204, 0x401333);  // [EBP+4]
    struct Case {
        uint32_t eip;
        uint32_t ebp;
        uint32_t target;
    };
    // The instruction at EIP decides: before the frame is set up, and at RETN, the address is
    // found relative to ESP, and in between at EBP+4. The last row has EBP 0x400000 below ESP
    // 0x500100, so [ESP] is used instead.
    const Case cases[] = {
        {0x401000, 0x500200, 0x401111},  // PUSH EBP: no frame yet
        {0x401001, 0x500200, 0x401222},  // MOV EBP,ESP: the old EBP is on the stack
        {0x401008, 0x500200, 0x401333},  // in the body: the frame of EBP
        {0x401009, 0x500200, 0x401111},  // RETN: the address at ESP
        {0x401008, 0x400000, 0x401111},  // EBP below ESP is no frame
    };
    for (const Case& c : cases) {
        session.breakpointList.clear();
        platform.output.clear();
        session.context.Eip = c.eip;
        session.context.Ebp = c.ebp;
        EXPECT_EQ(Run("gu"), 1u) << std::hex << c.eip;
        EXPECT_EQ(platform.output, SetMessage);
        ASSERT_EQ(session.breakpointList.size(), 1u);
        EXPECT_EQ(session.breakpointList.front().address, c.target) << std::hex << c.eip;
        EXPECT_EQ(session.breakpointList.front().once, 1);
    }
    platform.output.clear();
    // No region holds this stack address, so there is nothing to read at [ESP]. The command then
    // reports it and returns 0.
    session.context.Esp = 0x600000;
    session.context.Eip = 0x401000;
    EXPECT_EQ(Run("gu"), 0u);
    EXPECT_EQ(platform.output, "Can not find the return address!\r\n");
}

TEST_F(LaterCommandsTest, QEndsTheProgram) {
    EXPECT_EQ(Run("q"), 1u);
    EXPECT_EQ(platform.output, "The program is terminated.\r\n");
    EXPECT_EQ(platform.calls.back(),
              "TerminateProcess " + std::string("00000") + "100 00000000");
    platform.output.clear();
    platform.failTerminate = true;
    // The capital letter also shows that command names are matched without regard to case.
    EXPECT_EQ(Run("Q"), 0u);
    EXPECT_EQ(platform.output, "TerminateProcess error!\r\n");
}

TEST_F(LaterCommandsTest, AAssemblesLinesUntilAnEmptyOne) {
    CommandRecord bp{};
    // The second byte of the instruction assembled at 00401010, so the new code is written across
    // an armed breakpoint.
    std::memcpy(bp.slot[1], "401011", 6);
    SetInt3Breakpoint(session, &bp);
    platform.output.clear();
    platform.TypeLine("mov eax,1");
    // The leading blanks count: with two of them "eax" starts at column 9, the one named in the
    // message. The prompt then repeats 00401015, as nothing was written.
    platform.TypeLine("  bogus eax");
    // Numbers are hexadecimal without a prefix. The instruction takes eleven bytes, three of
    // opcode and addressing and two fields of four, so the next prompt is 00401015 + 0xB =
    // 00401020.
    platform.TypeLine("MOV DWORD PTR [EAX+ECX*4+12345678],12345678 ; a line over forty");
    // The short form counts from the end of the jump: 00401010 - 00401022 is -0x12, stored as 0xEE
    // after 0xEB.
    platform.TypeLine("jmp 401010");
    platform.TypeLine("");
    EXPECT_EQ(Run("a 401010"), 0u);
    EXPECT_EQ(platform.output,
              "A 00401010>A 00401015>Unrecognized command (column 9)!\r\n"
              "A 00401015>A 00401020>A 00401022>");
    // MOV EAX,1 in its shortest form, over the breakpoint at 401011: its saved byte takes
    // the new byte.
    EXPECT_EQ(platform.Peek(0x401010, 5), (std::vector<uint8_t>{0xB8, 0xCC, 0, 0, 0}));
    EXPECT_EQ(session.breakpointList.front().savedByte, 0x01);
    EXPECT_EQ(platform.Peek(0x401015, 13),
              (std::vector<uint8_t>{0xC7, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34,
                                    0x12, 0xEB, 0xEE}));
    // The code page is not writable, yet the bytes arrived; its protection has to be the old one
    // afterwards.
    EXPECT_EQ(platform.ProtectionOf(0x401000), PAGE_EXECUTE_READ);

    platform.output.clear();
    platform.TypeLine("nop");
    EXPECT_EQ(Run("A"), 0u) << "at EIP, up to the end of the input";
    EXPECT_EQ(platform.output, "A 00401000>A 00401001>");
    EXPECT_EQ(platform.Peek(0x401000, 1), (std::vector<uint8_t>{0x90}));
    platform.output.clear();
    EXPECT_EQ(Run("A zz"), 0u);
    EXPECT_EQ(platform.output, "Invalid address zz (unknown name zz)!\r\n");
}

// A command is written whole or not at all: one that reaches a page that cannot be written
// leaves every byte as it was and names that page's first address, as E does; the prompt asks
// again for the same address. A number wider than its field is refused with its column.
TEST_F(LaterCommandsTest, AWritesACommandWholeOrNotAtAll) {
    platform.ReserveRegion(0x402000, 0x1000);
    platform.Poke(0x401FFE, {0x11, 0x22});
    // Five bytes from 00401FFE: two would fit on the first page and three fall on the reserved
    // one, so none may be written.
    platform.TypeLine("MOV EAX,12345678");
    // Nine hexadecimal digits do not fit in 32 bits. The number begins at column 9 of the line.
    platform.TypeLine("MOV EAX,123456789");
    platform.TypeLine("INC EAX");
    platform.TypeLine("");
    EXPECT_EQ(Run("a 401FFE"), 0u);
    EXPECT_EQ(platform.output,
              "A 00401FFE>WriteProcessMemory error at 00402000!\r\n"
              "A 00401FFE>Constant does not fit into operand (column 9)!\r\n"
              "A 00401FFE>A 00401FFF>");
    // INC EAX is the single byte 0x40. The 0x22 after it is still the old one, which shows that
    // the refused MOV left no part behind.
    EXPECT_EQ(platform.Peek(0x401FFE, 2), (std::vector<uint8_t>{0x40, 0x22}));
    EXPECT_EQ(platform.ProtectionOf(0x401000), PAGE_EXECUTE_READ);
}

}  // namespace
}  // namespace stepwise

namespace stepwise {
namespace {

TEST_F(LaterCommandsTest, AInAScriptTakesTheLinesAfterItAndTheExportWritesThem) {
    const std::string script = platform.TempPath("patch.scp");
    {
        // Binary mode keeps each \r\n exactly as written here.
        FILE* file = std::fopen(script.c_str(), "wb");
        // The empty line ends the assembler's input, so "bpl" is again read as a command.
        std::fputs("a 401010\r\nnop\r\nxor eax,eax\r\n\r\nbpl\r\n", file);
        std::fclose(file);
    }
    // Queued in advance as the answer to the file question that LS asks while it runs.
    platform.openAnswers.push_back(script);
    EXPECT_EQ(Run("ls"), 0u);
    EXPECT_EQ(platform.Peek(0x401010, 3), (std::vector<uint8_t>{0x90, 0x33, 0xC0}));
    EXPECT_EQ(Count(platform.output, "ID    Breakpoint type"), 1u) << "the line after A's ran";
    platform.saveAnswers.push_back(platform.TempPath("again.scp"));
    EXPECT_EQ(Run("es"), 0u);
    // Commands are written with three separating spaces even where their arguments are empty,
    // while the assembler's lines appear as typed, with the empty line that ends them. ES is
    // listed too, so it enters the history before the file is written.
    EXPECT_EQ(FakePlatform::ReadFileText(platform.TempPath("again.scp")),
              "ls   \r\na 401010  \r\nnop\r\nxor eax,eax\r\n\r\nbpl   \r\nes   \r\n");
}

}  // namespace
}  // namespace stepwise
