#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../naming/fixture.h"
#include "exception_events.h"
#include "output_text.h"
#include "breakpoints/breakpoints.h"
#include "commands/handlers.h"
#include "execution/execution.h"
#include "steprecord/steprecord.h"

namespace stepwise {
namespace {

constexpr uint32_t Tid = 0x20;
constexpr uint32_t ExeBase = 0x400000;
constexpr uint32_t KernelBase = 0x7B800000;
constexpr uint32_t ExitProcessAddress = KernelBase + 0x2000;
constexpr uint32_t LongNameAddress = KernelBase + 0x2100;
constexpr uint32_t ImportSlot = 0x402000;
constexpr uint32_t LongSlot = 0x402004;

constexpr const char* Warning =
    "You should clear all Memory breakpoint, otherwise may be bring access mistake!\r\n\r\n"
    "                                  Do you want to continue?";
constexpr const char* Waiting = "please wait for a moment......\r\n";
constexpr const char* SetMessage = "***Set Ordinary breakpoint(INT3) success!***\r\n";

// 00401000 INC ECX / 00401001 CMP ECX,5 / 00401004 JB SHORT 00401000 /
// 00401006 CALL [402000] (KERNEL32.ExitProcess) / 0040100C CALL 00401030 (own code) /
// 00401011 CALL 00401020 (an import thunk) / 00401016 NOP / 00401020 JMP [402000] /
// 00401030 RETN / 00401040 JMP SHORT 00401040 / 00401042 CALL [EAX+8] / 00401045 CALL FS:[0] /
// 0040104C CALL [402004] (a name of 150 characters)
const std::vector<uint8_t> Program = {
    0x41, 0x83, 0xF9, 0x05, 0x72, 0xFA, 0xFF, 0x15, 0x00, 0x20, 0x40, 0x00, 0xE8, 0x1F, 0x00,
    0x00, 0x00, 0xE8, 0x0A, 0x00, 0x00, 0x00, 0x90};
const std::vector<uint8_t> Thunk = {0xFF, 0x25, 0x00, 0x20, 0x40, 0x00};
const std::vector<uint8_t> Tail = {0xEB, 0xFE, 0xFF, 0x50, 0x08, 0x64, 0xFF, 0x15, 0x00,
                                   0x00, 0x00, 0x00, 0xFF, 0x15, 0x04, 0x20, 0x40, 0x00};

using testing::Count;
using testing::Lines;

const std::string LongName(150, 'L');

struct StepRecordTest : NamingTest {
    StepRecordTest() {
        ExportImage exe;
        exe.directoryRva = 0;
        exe.protect = PAGE_EXECUTE_READ;
        LayOut(ExeBase, exe);
        platform.Poke(0x401000, Program);
        platform.Poke(0x401020, Thunk);
        platform.Poke(0x401030, {0xC3});
        platform.Poke(0x401040, Tail);
        Put32(ImportSlot, ExitProcessAddress);
        Put32(LongSlot, LongNameAddress);
        ExportImage kernel;
        kernel.functions = {0x2000, 0x2100};
        kernel.names = {{"ExitProcess", 0}, {LongName, 1}};
        LayOut(KernelBase, kernel);
        AddModule(ExeBase, 0x10000, "steps.exe");
        AddModule(KernelBase, 0x10000, "kernel32.dll");
        BuildModuleList(session);

        session.threadHandle = platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, Tid);
        session.awaitingEntry = 0;
        session.nextBreakpointId = 1;
        Thread().Eip = 0x401000;
        session.context = Thread();
    }

    ThreadContext& Thread() { return platform.Thread(Tid); }
    std::string RecordPath() const { return platform.TempPath("record.txt"); }
    std::string Record() const { return testing::FakePlatform::ReadFileText(RecordPath()); }

    // SR with Yes, the record file and the answer to the console question.
    uint32_t StartRecord(bool console, const std::string& path = "") {
        platform.boxAnswers = {true, console};
        platform.saveAnswers = {path.empty() ? RecordPath() : path};
        CommandRecord record{};
        return testing::CarriedOut(session, StartStepRecord(session, &record));
    }

    uint32_t StepEnded(uint32_t address) { return testing::StepEnded(session, Thread(), address); }

    uint32_t Int3Hit(uint32_t address) { return testing::Int3Hit(session, Thread(), address); }

    void Raise(uint32_t code, uint32_t address) { testing::RaiseException(session, code, address); }

    bool Stepping() { return (Thread().EFlags & TrapFlag) != 0; }

    // The one-shot breakpoint G set at the address, if any.
    const BreakpointRecord* OneShotAt(uint32_t address) {
        const BreakpointRecord* found = FindInt3At(session, address);
        return found != nullptr && found->once != 0 ? found : nullptr;
    }

    void Poke24(uint32_t address, uint8_t (&code)[StepCodeSize]) {
        const std::vector<uint8_t> bytes = platform.Peek(address, StepCodeSize);
        std::memcpy(code, bytes.data(), StepCodeSize);
    }
};

TEST(StepRecordLines, FileAndConsoleLinesAreAligned) {
    struct Case {
        int32_t id;
        int32_t count;
        uint32_t address;
        int length;
        const char* text;
        const char* callName;
        const char* fileLine;
        const char* consoleLine;
    };
    const Case cases[] = {
        {1, 1, 0x401000, 2, "JB SHORT 00401000", "",
         "000001 00401000    72FA                      JB SHORT 00401000\r\n",
         "000001 000001 00401000    72FA                      JB SHORT 00401000\r\n"},
        {42, 1000, 0x401006, 6, "CALL [402000]", "KERNEL32.ExitProcess",
         "000042 00401006    FF1500204000              CALL [402000](KERNEL32.ExitProcess)\r\n",
         "000042 001000 00401006    FF1500204000              CALL "
         "[402000](KERNEL32.ExitProcess)\r\n"},
        {7, 1, 0x401100, 13, "T13", "",
         "000007 00401100    000102030405060708090A0B0CT13\r\n",
         "000007 000001 00401100    000102030405060708090A0B0CT13\r\n"},
        {1234567, 2, 0x7B800000, 15, "T15", "",
         "1234567 7B800000    000102030405060708090A0B0C0D0ET15\r\n",
         "1234567 000002 7B800000    000102030405060708090A0B0C0D0ET15\r\n"},
    };
    for (const Case& c : cases) {
        StepEntry entry{};
        entry.id = c.id;
        entry.count = c.count;
        entry.address = c.address;
        entry.length = static_cast<uint8_t>(c.length);
        if (c.length == 2) {
            entry.code[0] = 0x72;
            entry.code[1] = 0xFA;
        } else if (c.length == 6) {
            const uint8_t call[] = {0xFF, 0x15, 0x00, 0x20, 0x40, 0x00};
            std::memcpy(entry.code, call, sizeof call);
        } else {
            for (int i = 0; i < StepCodeSize; ++i) entry.code[i] = static_cast<uint8_t>(i);
        }
        std::snprintf(entry.text, sizeof entry.text, "%s", c.text);
        std::snprintf(entry.callName, sizeof entry.callName, "%s", c.callName);
        EXPECT_EQ(CodeRecordLine(entry), c.fileLine) << c.text;
        EXPECT_EQ(ConsoleStepLine(entry), c.consoleLine) << c.text;
    }
}

TEST_F(StepRecordTest, DecliningOrFailingLeavesTheModeOff) {
    CommandRecord record{};
    // No at the first box: nothing else happens.
    platform.boxAnswers = {false};
    EXPECT_EQ(StartStepRecord(session, &record), Stay);
    EXPECT_EQ(platform.boxTexts, std::vector<std::string>{Warning});
    EXPECT_EQ(platform.output, "");
    EXPECT_TRUE(platform.dialogFilters.empty());

    // The dialog is cancelled.
    platform.boxAnswers = {true};
    platform.saveAnswers = {std::nullopt};
    EXPECT_EQ(StartStepRecord(session, &record), Stay);
    EXPECT_EQ(TakeOutput(), Waiting);
    ASSERT_EQ(platform.dialogFilters.size(), 1u);
    EXPECT_EQ(platform.dialogFilters[0], std::string("code record files(*.txt)\0*.txt\0", 32));

    // The file cannot be created.
    platform.boxAnswers = {true, true};
    platform.saveAnswers = {platform.TempPath("missing/record.txt")};
    EXPECT_EQ(StartStepRecord(session, &record), Stay);
    EXPECT_EQ(TakeOutput(), std::string(Waiting) + "Could not create file.\r\n");

    EXPECT_EQ(session.stepRecordMode, 0u);
    EXPECT_EQ(session.stepRecordFile, 0u);
    EXPECT_EQ(platform.boxTexts.size(), 3u) << "the console question was never asked";
    EXPECT_TRUE(session.stepIndex.empty());
    EXPECT_FALSE(Stepping());
}

// A record file on a full device: the first line that cannot be written is reported once, and
// the record ends there; the program runs on without it.
TEST_F(StepRecordTest, AFailedWriteEndsTheRecordWithOneMessage) {
    const std::string failed = "Could not write file: the step record ends here.\r\n";
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console ? "single steps" : "by blocks");
        Thread().Ecx = 0;
        Thread().Eip = 0x401000;
        session.context = Thread();
        session.fileWriteFailed = false;
        ASSERT_EQ(StartRecord(console, "/dev/full"), 1u);
        if (console) {
            EXPECT_EQ(TakeOutput(), std::string(Waiting) +
                                        "000001 000001 00401000    41                        INC "
                                        "ECX\r\n" + failed);
            // The record asks for no step: the program runs on without it.
            EXPECT_FALSE(Stepping());
            EXPECT_EQ(session.Step().userStepPending, 0u);
        } else {
            EXPECT_EQ(TakeOutput(), Waiting);
            // The loop's lines are written at its exit, and cannot be.
            ASSERT_EQ(Int3Hit(0x401006), 1u);
            EXPECT_EQ(TakeOutput(), failed);
            EXPECT_NE(platform.Peek(0x401006, 1).at(0), Int3Opcode) << "the stops are out";
        }
        EXPECT_EQ(TakeOutput(), "");
        EXPECT_EQ(session.stepRecordMode, 0u);
        EXPECT_EQ(session.stepRecordFile, 0u);
        EXPECT_TRUE(session.fileWriteFailed);
    }
}

TEST_F(StepRecordTest, ALoopIsRecordedOnceAndCountedOnTheConsole) {
    Thread().Ecx = 0;
    ASSERT_EQ(StartRecord(true), 1u);
    EXPECT_EQ(session.stepRecordMode, 1u);
    EXPECT_EQ(session.showStepsOnConsole, 1u);
    EXPECT_EQ(platform.boxTexts.at(1), "Need show code on user interface?");
    EXPECT_TRUE(Stepping());
    constexpr int Passes = 1000;
    // The first pass was started by SR at 00401000.
    for (int pass = 0; pass < Passes; ++pass) {
        if (pass > 0) {
            ASSERT_EQ(StepEnded(0x401000), 1u);
        }
        ASSERT_EQ(StepEnded(0x401001), 1u);
        ASSERT_EQ(StepEnded(0x401004), 1u);
        ASSERT_TRUE(Stepping());
    }
    EXPECT_EQ(Record(),
              "000001 00401000    41                        INC ECX\r\n"
              "000002 00401001    83F905                    CMP ECX,5\r\n"
              "000003 00401004    72FA                      JB SHORT 00401000\r\n");
    const std::vector<std::string> lines = Lines(platform.output);
    ASSERT_EQ(lines.size(), 1u + 3 * Passes) << "the waiting line, then one line per step";
    EXPECT_EQ(lines[0] + "\r\n", Waiting);
    EXPECT_EQ(lines[1], "000001 000001 00401000    41                        INC ECX");
    EXPECT_EQ(lines[3], "000003 000001 00401004    72FA                      JB SHORT 00401000");
    EXPECT_EQ(lines[4], "000001 000002 00401000    41                        INC ECX");
    EXPECT_EQ(lines[3 * Passes],
              "000003 001000 00401004    72FA                      JB SHORT 00401000");
    EXPECT_EQ(Count(platform.output, "EIP="), 0u) << "no registers in this mode";
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 0u);
    EXPECT_EQ(session.stepCounter, 3);
    EXPECT_EQ(session.stepIndex.size(), 3u);
}

// With SYMBOLS ON the record file puts the name of a function of the program's own on a line
// before its first instruction (off, the tests above show the record as it was).
TEST_F(StepRecordTest, SymbolsOnLabelTheProgramsFunctionsInTheRecord) {
    LoadedSymbols& own = AddLoadedSymbols(ExeBase, 0x10000, "steps");
    own.symbols.AddSymbol({0x1000, 6, symbols::SymbolKind::Function, "Loop"});
    own.symbols.Finish();
    session.symbolsInListings = true;
    ASSERT_EQ(StartRecord(true), 1u);
    ASSERT_EQ(StepEnded(0x401001), 1u);
    EXPECT_EQ(Record(),
              "steps!Loop:\r\n"
              "000001 00401000    41                        INC ECX\r\n"
              "000002 00401001    83F905                    CMP ECX,5\r\n");
}

TEST_F(StepRecordTest, NamedCallsRunToTheirReturnAddress) {
    Thread().Eip = 0x401006;
    session.context = Thread();
    ASSERT_EQ(StartRecord(true), 1u);
    EXPECT_EQ(Count(platform.output, SetMessage), 0u) << "no breakpoint message";
    EXPECT_FALSE(Stepping());
    ASSERT_NE(OneShotAt(0x40100C), nullptr) << "G set a one-shot breakpoint after the call";
    EXPECT_EQ(platform.Peek(0x40100C, 1).at(0), 0xCC);

    // The breakpoint after the call is hit: the next instruction, an unnamed call, is recorded
    // and single-stepped into its function.
    ASSERT_EQ(Int3Hit(0x40100C), 1u);
    EXPECT_EQ(OneShotAt(0x40100C), nullptr);
    EXPECT_EQ(platform.Peek(0x40100C, 1).at(0), 0xE8);
    EXPECT_TRUE(Stepping());
    EXPECT_EQ(session.repeatSteps, 0u) << "the record's step is one step: no count is left for "
                                          "the next stop to take without a prompt";
    ASSERT_EQ(StepEnded(0x401030), 1u);
    // The RETN goes back; the call through the thunk is named after the jump it reaches.
    ASSERT_EQ(StepEnded(0x401011), 1u);
    ASSERT_NE(OneShotAt(0x401016), nullptr);
    EXPECT_FALSE(Stepping());
    ASSERT_EQ(Int3Hit(0x401016), 1u);

    EXPECT_EQ(Record(),
              "000001 00401006    FF1500204000              CALL [402000](KERNEL32.ExitProcess)\r\n"
              "000002 0040100C    E81F000000                CALL 00401030\r\n"
              "000003 00401030    C3                        RETN\r\n"
              "000004 00401011    E80A000000                CALL 00401020(KERNEL32.ExitProcess)\r\n"
              "000005 00401016    90                        NOP\r\n");
    EXPECT_EQ(Count(platform.output, SetMessage), 0u);
}

TEST_F(StepRecordTest, AUsersBreakpointIsReportedRecordedAndArmedAgain) {
    // A permanent breakpoint at the return address of a named call.
    CommandRecord bp{};
    std::snprintf(bp.slot[1], sizeof bp.slot[1], "%08X", 0x40100C);
    SetInt3Breakpoint(session, &bp);
    Thread().Eip = 0x401006;
    session.context = Thread();
    ASSERT_EQ(StartRecord(true), 1u);
    EXPECT_EQ(session.breakpointList.size(), 1u) << "G's one-shot request keeps it permanent";
    platform.output.clear();

    // The debuggee runs into it.
    ASSERT_EQ(Int3Hit(0x40100C), 1u);
    EXPECT_EQ(Count(platform.output, "Hit the breakpoint: \r\n"), 1u);
    EXPECT_EQ(Count(platform.output, "COMMAND:"), 0u);
    EXPECT_EQ(Thread().Eip, 0x40100Cu);
    EXPECT_TRUE(Stepping());
    EXPECT_EQ(platform.Peek(0x40100C, 1).at(0), 0xE8) << "the real instruction runs";
    ASSERT_EQ(StepEnded(0x401030), 1u);
    EXPECT_EQ(platform.Peek(0x40100C, 1).at(0), 0xCC) << "armed again after one step";
    EXPECT_TRUE(Stepping());
    EXPECT_EQ(Record(),
              "000001 00401006    FF1500204000              CALL [402000](KERNEL32.ExitProcess)\r\n"
              "000002 0040100C    E81F000000                CALL 00401030\r\n"
              "000003 00401030    C3                        RETN\r\n");
}

TEST_F(StepRecordTest, SRAtABreakpointRecordsTheRealInstruction) {
    CommandRecord bp{};
    std::snprintf(bp.slot[1], sizeof bp.slot[1], "%08X", 0x401001);
    SetInt3Breakpoint(session, &bp);
    Thread().Eip = 0x401001;
    session.context = Thread();
    ASSERT_EQ(StartRecord(true), 1u);
    EXPECT_EQ(Record(), "000001 00401001    83F905                    CMP ECX,5\r\n");
}

TEST_F(StepRecordTest, LaterRunsOfACallAreNotResolvedAgain) {
    ASSERT_EQ(StartRecord(true), 1u);
    platform.calls.clear();
    // An unnamed call: its target is looked at the first time only.
    ASSERT_EQ(StepEnded(0x40100C), 1u);
    EXPECT_EQ(CountCalls("ReadProcessMemory 00401030 18"), 1u);
    EXPECT_EQ(CountCalls("ReadProcessMemory 00400000"), 1u) << "the executable's exports";
    ASSERT_EQ(StepEnded(0x401030), 1u);
    platform.calls.clear();
    ASSERT_EQ(StepEnded(0x40100C), 1u);
    EXPECT_EQ(CountCalls("ReadProcessMemory 00401030"), 0u) << "single-stepped at once";
    EXPECT_EQ(CountCalls("ReadProcessMemory 00400000"), 0u);
    EXPECT_TRUE(Stepping());
    EXPECT_EQ(session.stepIndex.find(0x40100C)->second.count, 2);

    // A named call keeps its name and runs to its return address again without a new lookup.
    ASSERT_EQ(StepEnded(0x401006), 1u);
    ASSERT_EQ(Int3Hit(0x40100C), 1u);
    const std::size_t snapshots = CountCalls("CreateModuleSnapshot");
    const std::size_t exportReads = CountCalls("ReadProcessMemory 7B8");
    Thread().Eip = 0x401006;
    ASSERT_EQ(StepEnded(0x401006), 1u);
    EXPECT_NE(OneShotAt(0x40100C), nullptr);
    EXPECT_EQ(CountCalls("CreateModuleSnapshot"), snapshots);
    EXPECT_EQ(CountCalls("ReadProcessMemory 7B8"), exportReads);
    EXPECT_EQ(Count(Record(), "(KERNEL32.ExitProcess)"), 1u);
}

TEST_F(StepRecordTest, CodeRewrittenInPlaceIsANewEntry) {
    uint8_t code[StepCodeSize];
    Poke24(0x401000, code);
    StepEntry& first = FindOrAddStepEntry(session, 0x401000, code);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.length, 1);
    EXPECT_STREQ(first.text, "INC ECX");

    // Bytes after the instruction do not matter.
    code[1] = 0x90;
    EXPECT_EQ(FindOrAddStepEntry(session, 0x401000, code).id, 1);

    code[0] = 0x42;  // INC EDX
    StepEntry& rewritten = FindOrAddStepEntry(session, 0x401000, code);
    EXPECT_EQ(rewritten.id, 2);
    EXPECT_EQ(rewritten.count, 1);
    EXPECT_STREQ(rewritten.text, "INC EDX");

    code[0] = 0x41;
    StepEntry& again = FindOrAddStepEntry(session, 0x401000, code);
    EXPECT_EQ(again.id, 1);
    EXPECT_EQ(again.count, 3);
    EXPECT_EQ(session.stepIndex.count(0x401000), 2u);
    EXPECT_EQ(session.stepCounter, 2);
}

TEST_F(StepRecordTest, RecordsAppendAndASecondRecordClosesTheFirst) {
    {
        std::FILE* old = std::fopen(RecordPath().c_str(), "wb");
        ASSERT_NE(old, nullptr);
        std::fputs("old line\r\n", old);
        std::fclose(old);
    }
    ASSERT_EQ(StartRecord(true), 1u);
    const Handle first = session.stepRecordFile;
    ASSERT_EQ(StepEnded(0x401001), 1u);
    EXPECT_EQ(Record(),
              "old line\r\n"
              "000001 00401000    41                        INC ECX\r\n"
              "000002 00401001    83F905                    CMP ECX,5\r\n");

    // SR again (at a memory-breakpoint stop): the first file is closed, ids and counts go on.
    const std::string second = platform.TempPath("second.txt");
    ASSERT_EQ(StartRecord(true, second), 1u);
    EXPECT_FALSE(platform.IsOpen(first));
    ASSERT_EQ(StepEnded(0x401004), 1u);
    ASSERT_EQ(StepEnded(0x401000), 1u);
    EXPECT_EQ(testing::FakePlatform::ReadFileText(second),
              "000003 00401004    72FA                      JB SHORT 00401000\r\n");
    EXPECT_EQ(Count(Record(), "\r\n"), 3u) << "nothing more in the first file";

    // The same file chosen again can be opened once the old handle is closed.
    ASSERT_EQ(StartRecord(true, second), 1u);
    EXPECT_EQ(platform.OpenHandleCount(), 3u) << "process, thread and one record file";
}

TEST_F(StepRecordTest, FailedReadsOfTheHandOverStopTheTrace) {
    constexpr uint32_t NearEnd = ExeBase + 0x10000 - 8;  // 24 bytes cross the image's end
    platform.Poke(NearEnd, {0x90});
    session.context.Eip = NearEnd;
    ASSERT_EQ(StartRecord(false), 0u);
    EXPECT_EQ(TakeOutput(), std::string(Waiting) + "ReadProcessMemory error!");
    EXPECT_EQ(session.stepRecordMode, 1u) << "the next stop is recorded";
    EXPECT_TRUE(session.stepIndex.empty());

    // A single step there.
    session.Step().userStepPending = 1;
    EXPECT_EQ(StepEnded(NearEnd), 0u);
    EXPECT_EQ(TakeOutput(), "ReadProcessMemory error!\r\n");

    // A breakpoint there.
    CommandRecord bp{};
    std::snprintf(bp.slot[1], sizeof bp.slot[1], "%08X", NearEnd);
    SetInt3Breakpoint(session, &bp);
    TakeOutput();
    EXPECT_EQ(Int3Hit(NearEnd), 0u);
    const std::string printed = TakeOutput();
    const std::string failure = "\r\nReadProcessMemory error!";
    ASSERT_GE(printed.size(), failure.size());
    EXPECT_EQ(printed.substr(printed.size() - failure.size()), failure)
        << "after the hit report, with no line end";
    EXPECT_EQ(Count(printed, "Hit the breakpoint"), 1u);
    EXPECT_TRUE(session.stepIndex.empty());
    EXPECT_EQ(session.Step().userStepPending, 0u) << "no further step arranged";
}

// The call the bytes make at 00401000, as the record decodes it.
disasm::DisasmResult DecodedCall(const std::vector<uint8_t>& bytes) {
    uint8_t code[StepCodeSize] = {};
    std::memcpy(code, bytes.data(), bytes.size());
    disasm::DisasmResult decoded{};
    disasm::Disassemble(code, StepCodeSize, 0, &decoded, disasm::NamedText, 0x401000);
    return decoded;
}

// CALL from 00401000 to the address.
std::vector<uint8_t> CallTo(uint32_t to) {
    const uint32_t offset = to - 0x401005;
    return {0xE8, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 24)};
}

TEST_F(StepRecordTest, TheNamingWalkEndsAndReportsItsReads) {
    char name[StepTextSize] = {};
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
        uint32_t eax;
        uint32_t esi;
        uint32_t result;
        const char* name;
        const char* printed;
    };
    const Case cases[] = {
        {"CALL [402000]", {0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}, 0, 0, 1, "KERNEL32.ExitProcess", ""},
        {"CALL 00401020", CallTo(0x401020), 0, 0, 1, "KERNEL32.ExitProcess", ""},
        // The register operand is evaluated with the current registers.
        {"CALL [EAX+8]", {0xFF, 0x50, 0x08}, ImportSlot - 8, 0, 1, "KERNEL32.ExitProcess", ""},
        {"CALL [ESI+EAX*4+8]", {0xFF, 0x54, 0x86, 0x08}, 2, ImportSlot - 8 - 8, 1,
         "KERNEL32.ExitProcess", ""},
        {"CALL EAX", {0xFF, 0xD0}, ExitProcessAddress, 0, 1, "KERNEL32.ExitProcess", ""},
        {"CALL EAX", {0xFF, 0xD0}, 0x401020, 0, 1, "KERNEL32.ExitProcess", ""},
        // 16-bit addressing: BX+SI wraps at 64 KB (ESI's high half is no part of it).
        {"CALL [BX+SI]", {0x67, 0xFF, 0x10}, 0, 0x00011000, 0, "", "ReadProcessMemory error"},
        // A name longer than the field is cut to 99 characters.
        {"CALL [402004]", {0xFF, 0x15, 0x04, 0x20, 0x40, 0x00}, 0, 0, 1, nullptr, ""},
        // A jump to itself ends the walk.
        {"CALL 00401040", CallTo(0x401040), 0, 0, 0, "", ""},
        {"CALL 00401030", CallTo(0x401030), 0, 0, 0, "", ""},
        // A segment the text writes is not followed; a DS prefix the text does not write is.
        {"CALL FS:[0]", {0x64, 0xFF, 0x15, 0x00, 0x00, 0x00, 0x00}, 0, 0, 0, "", ""},
        {"CALL CS:[402000]", {0x2E, 0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}, 0, 0, 0, "", ""},
        {"CALL [402000]", {0x3E, 0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}, 0, 0, 1,
         "KERNEL32.ExitProcess", ""},
        {"CALL [500000]", {0xFF, 0x15, 0x00, 0x00, 0x50, 0x00}, 0, 0, 0, "",
         "ReadProcessMemory error"},
        {"CALL [EAX]", {0xFF, 0x10}, 0x500000, 0, 0, "", "ReadProcessMemory error"},
        // Address 0 is no slot.
        {"CALL [0]", {0xFF, 0x15, 0x00, 0x00, 0x00, 0x00}, 0, 0, 0, "", ""},
        {"CALL 7B80F000", CallTo(0x7B80F000), 0, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const disasm::DisasmResult decoded = DecodedCall(c.bytes);
        ASSERT_STREQ(decoded.text, c.text);
        std::memset(name, 0, sizeof name);
        platform.output.clear();
        session.context.Eax = c.eax;
        session.context.Esi = c.esi;
        EXPECT_EQ(ResolveCallTarget(session, decoded, name), c.result);
        if (c.name != nullptr) {
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(std::string(name), "KERNEL32." + LongName.substr(0, 90));
        }
        EXPECT_EQ(platform.output, c.printed);
    }
}

TEST_F(StepRecordTest, TheNamingWalkGivesNoNameForAnExportTableThatLies) {
    // KERNEL32's directory claims 0x7FFFFFFF functions: the call is not named, at once, and is
    // traced as an unnamed call.
    Put32(KernelBase + 0x1000 + 20, 0x7FFFFFFF);
    platform.calls.clear();
    char name[StepTextSize] = {};
    EXPECT_EQ(ResolveCallTarget(session, DecodedCall({0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}), name), 0u);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(platform.output, "");
    EXPECT_LE(CountCalls("ReadProcessMemory"), 8u);
}

TEST_F(StepRecordTest, AThunkUnderABreakpointIsStillFollowed) {
    CommandRecord bp{};
    std::snprintf(bp.slot[1], sizeof bp.slot[1], "%08X", 0x401020);
    SetInt3Breakpoint(session, &bp);
    ASSERT_EQ(platform.Peek(0x401020, 1).at(0), 0xCC);
    char name[StepTextSize] = {};
    EXPECT_EQ(ResolveCallTarget(session, DecodedCall(CallTo(0x401020)), name), 1u);
    EXPECT_STREQ(name, "KERNEL32.ExitProcess");
}

// --- The record by blocks (no console echo) ---

namespace blocks {

constexpr uint32_t OtherTid = 0x30;

// The lines of the single-stepping record of the run from 00401006 (see
// NamedCallsRunToTheirReturnAddress).
constexpr const char* CallLines =
    "000001 00401006    FF1500204000              CALL [402000](KERNEL32.ExitProcess)\r\n"
    "000002 0040100C    E81F000000                CALL 00401030\r\n"
    "000003 00401030    C3                        RETN\r\n"
    "000004 00401011    E80A000000                CALL 00401020(KERNEL32.ExitProcess)\r\n";

}  // namespace blocks

TEST_F(StepRecordTest, ByBlocksTheLoopRunsAndItsLinesComeAtTheNextStop) {
    Thread().Ecx = 0;
    ASSERT_EQ(StartRecord(false), 1u);
    // The loop is pending: nothing written yet, no step; its exit is a frontier stop that never
    // shows.
    EXPECT_EQ(Record(), "");
    EXPECT_FALSE(Stepping());
    EXPECT_EQ(platform.Peek(0x401006, 1).at(0), Int3Opcode);
    EXPECT_EQ(platform.Peek(0x401000, 1).at(0), 0x41) << "no stop inside the pending block";
    EXPECT_EQ(FindInt3At(session, 0x401006), nullptr);
    EXPECT_EQ(ShownCodeByte(session, 0x401006, Int3Opcode), 0xFF);

    // The loop ran five times at its own speed and leaves through the frontier stop.
    ASSERT_EQ(Int3Hit(0x401006), 1u);
    EXPECT_EQ(Thread().Eip, 0x401006u);
    EXPECT_EQ(Record(),
              "000001 00401000    41                        INC ECX\r\n"
              "000002 00401001    83F905                    CMP ECX,5\r\n"
              "000003 00401004    72FA                      JB SHORT 00401000\r\n");
    EXPECT_EQ(Count(platform.output, SetMessage), 0u);
    EXPECT_EQ(session.nextBreakpointId, 1) << "no ID drawn";
}

TEST_F(StepRecordTest, ByBlocksTheFileEqualsTheSingleSteppedOne) {
    Thread().Eip = 0x401006;
    session.context = Thread();
    ASSERT_EQ(StartRecord(false), 1u);
    // The named call runs to its return address; its own INT3 goes back after one step.
    EXPECT_TRUE(Stepping());
    EXPECT_EQ(platform.Peek(0x40100C, 1).at(0), Int3Opcode);
    ASSERT_EQ(StepEnded(ExitProcessAddress), 1u);
    EXPECT_EQ(platform.Peek(0x401006, 1).at(0), Int3Opcode) << "stopped at at every run";
    EXPECT_FALSE(Stepping());

    // Back after the call: the unnamed call is traced into, its target and return address are
    // frontier stops; the RETN is single-stepped.
    ASSERT_EQ(Int3Hit(0x40100C), 1u);
    EXPECT_FALSE(Stepping());
    ASSERT_EQ(Int3Hit(0x401030), 1u);
    EXPECT_TRUE(Stepping());
    ASSERT_EQ(StepEnded(0x401011), 1u);
    // The call through the thunk is named; its line comes when it has returned.
    ASSERT_EQ(StepEnded(ExitProcessAddress), 1u);
    const std::string lines(blocks::CallLines);
    EXPECT_EQ(Record(), lines.substr(0, lines.find("000004")));
    ASSERT_EQ(Int3Hit(0x401016), 1u);
    EXPECT_EQ(Record(), blocks::CallLines);

    // The end of the record takes every stop out.
    FinishBlockRecord(session);
    EXPECT_TRUE(session.blocks.stops.empty());
    for (const uint32_t address : {0x401006u, 0x401011u, 0x401016u, 0x401030u}) {
        EXPECT_NE(platform.Peek(address, 1).at(0), Int3Opcode) << std::hex << address;
    }
}

TEST_F(StepRecordTest, ByBlocksCallsToKnownTargetsAreMadeByTheDebugger) {
    constexpr uint32_t Stack = 0x300000;
    platform.AddRegion(Stack, 0x1000, PAGE_READWRITE);
    Thread().Esp = Stack + 0x800;
    Thread().Eip = 0x401006;
    session.context = Thread();
    // The named call: the return address pushed, Eip at the function, no step; its stop stays.
    ASSERT_EQ(StartRecord(false), 1u);
    EXPECT_FALSE(Stepping());
    EXPECT_EQ(Thread().Eip, ExitProcessAddress);
    EXPECT_EQ(Thread().Esp, Stack + 0x7FC);
    EXPECT_EQ(platform.Peek(Stack + 0x7FC, 4), (std::vector<uint8_t>{0x0C, 0x10, 0x40, 0x00}));
    EXPECT_EQ(platform.Peek(0x401006, 1).at(0), Int3Opcode);

    // CALL [EAX+8] to a recorded target: made by the debugger as well.
    Thread().Esp = Stack + 0x800;
    ASSERT_EQ(Int3Hit(0x40100C), 1u);
    Put32(Stack + 0x800, 0x401011);
    ASSERT_EQ(Int3Hit(0x401030), 1u);  // the RETN to a known place runs on
    EXPECT_FALSE(Stepping());
    platform.Poke(0x401042, {0xFF, 0x50, 0x08});
    Put32(0x402100 + 8, 0x401030);
    Thread().Eax = 0x402100;
    ASSERT_EQ(Int3Hit(0x401011), 1u);  // the named call through the thunk, and its return
    ASSERT_EQ(Int3Hit(0x401016), 1u);
    ASSERT_TRUE(ArmBlockStop(session, 0x401042, TransferRole));
    ASSERT_EQ(Int3Hit(0x401042), 1u);
    EXPECT_FALSE(Stepping());
    EXPECT_EQ(Thread().Eip, 0x401030u);
    EXPECT_EQ(platform.Peek(Thread().Esp, 4), (std::vector<uint8_t>{0x45, 0x10, 0x40, 0x00}));
}

TEST_F(StepRecordTest, ByBlocksOtherThreadsAndNamedCallsPassThroughUnrecorded) {
    Thread().Eip = 0x401006;
    session.context = Thread();
    ASSERT_EQ(StartRecord(false), 1u);
    ASSERT_EQ(StepEnded(ExitProcessAddress), 1u);

    // Inside the named call, the recorded thread meets the stop of its own call site: it runs
    // through it, unrecorded, and the INT3 is back after its step.
    ASSERT_EQ(Int3Hit(0x401006), 1u);
    EXPECT_TRUE(Stepping());
    EXPECT_EQ(platform.Peek(0x401006, 1).at(0), 0xFF);
    ASSERT_EQ(StepEnded(0x40100C), 1u) << "not the call's return: a step of the pass";
    EXPECT_EQ(platform.Peek(0x401006, 1).at(0), Int3Opcode);
    EXPECT_EQ(Record(), "");

    // Another thread at the return stop passes through too.
    const uint32_t recorded = session.currentThreadId;
    session.lastEvent.dwThreadId = blocks::OtherTid;
    session.SelectThread(session.AddThread(
        blocks::OtherTid, platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, blocks::OtherTid)));
    platform.Thread(blocks::OtherTid).Eip = 0x40100D;
    Raise(EXCEPTION_BREAKPOINT, 0x40100C);
    ASSERT_EQ(testing::Followed(session, HandleBreakpointException(session)), 1u);
    EXPECT_EQ(platform.Thread(blocks::OtherTid).Eip, 0x40100Cu);
    EXPECT_NE(platform.Thread(blocks::OtherTid).EFlags & TrapFlag, 0u);
    Raise(EXCEPTION_SINGLE_STEP, 0x401030);
    ASSERT_EQ(testing::Followed(session, HandleSingleStepException(session)), 1u);
    EXPECT_EQ(platform.Peek(0x40100C, 1).at(0), Int3Opcode);
    EXPECT_EQ(Record(), "");

    // The recorded thread returns from the named call: recorded from there.
    session.lastEvent.dwThreadId = recorded;
    session.SelectThread(*session.FindThread(recorded));
    ASSERT_EQ(Int3Hit(0x40100C), 1u);
    EXPECT_EQ(Record(), std::string(blocks::CallLines).substr(0, 82));

    // The other thread had hit that stop too, before it was taken out: it runs the
    // instruction again, and the exception is not the program's.
    session.lastEvent.dwThreadId = blocks::OtherTid;
    session.SelectThread(*session.FindThread(blocks::OtherTid));
    platform.Thread(blocks::OtherTid).Eip = 0x40100D;
    Raise(EXCEPTION_BREAKPOINT, 0x40100C);
    EXPECT_EQ(testing::Followed(session, HandleBreakpointException(session)), 1u);
    EXPECT_EQ(platform.Thread(blocks::OtherTid).Eip, 0x40100Cu);
}

// A named call that has returned once runs through a stub of the record from then on: its
// bytes become a jump to the stub (what the record decodes is still the call), the recorded
// thread's stops pass while the stub's mark says a named call is under way in it, and the call
// has its stop back once a runtime that unwinds by return addresses is loaded.
TEST_F(StepRecordTest, ByBlocksANamedCallThatReturnedRunsThroughItsStub) {
    platform.codeMemory = 0x7FF00000;
    Thread().Eip = 0x401006;
    session.context = Thread();
    ASSERT_EQ(StartRecord(false), 1u);
    ASSERT_EQ(StepEnded(ExitProcessAddress), 1u);
    ASSERT_EQ(Int3Hit(0x40100C), 1u);

    const std::vector<uint8_t> jump = platform.Peek(0x401006, 6);
    ASSERT_EQ(jump[0], 0xE9);
    uint32_t relative = 0;
    std::memcpy(&relative, &jump[1], 4);
    const uint32_t stub = 0x40100B + relative;
    EXPECT_GE(stub, 0x7FF00000u);
    EXPECT_EQ(platform.Peek(stub, 6), (std::vector<uint8_t>{0xFF, 0x35, 0x00, 0x20, 0x40, 0x00}))
        << "the stub pushes the target as the call reads it";
    CodeBlock call;
    ASSERT_TRUE(DecodeBlock(session, 0x401006, call));
    EXPECT_EQ(call.instructions[0].code[0], 0xFF);
    EXPECT_EQ(call.instructions[0].length, 6u);

    // At 0040100C the unnamed call is traced into: 00401030 has a frontier stop. Met while the
    // mark is set, it passes unrecorded.
    const std::string recorded = Record();
    const uint32_t mark = session.blocks.namedCallMark;
    ASSERT_NE(mark, 0u);
    Put32(mark, 0x40100C);
    ASSERT_EQ(Int3Hit(0x401030), 1u);
    EXPECT_TRUE(Stepping());
    ASSERT_EQ(StepEnded(0x401011), 1u);
    EXPECT_EQ(Record(), recorded);
    Put32(mark, 0);
    ASSERT_EQ(Int3Hit(0x401030), 1u);
    EXPECT_NE(Record(), recorded);

    // libgcc's shared runtime comes: the call's bytes are its own again, with the stop.
    AddModule(0x6E000000, 0x10000, "libgcc_s_dw2-1.dll");
    ClearModuleList(session);
    BuildModuleList(session);
    NoteModuleLoaded(session);
    EXPECT_EQ(platform.Peek(0x401006, 6),
              (std::vector<uint8_t>{Int3Opcode, 0x15, 0x00, 0x20, 0x40, 0x00}));
}

TEST_F(StepRecordTest, ByBlocksAUsersBreakpointIsReportedAtEveryHit) {
    CommandRecord bp{};
    std::snprintf(bp.slot[1], sizeof bp.slot[1], "401001");
    SetInt3Breakpoint(session, &bp);
    platform.output.clear();
    Thread().Ecx = 0;
    ASSERT_EQ(StartRecord(false), 1u);
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_EQ(Int3Hit(0x401001), 1u);
        ASSERT_EQ(StepEnded(0x401004), 1u);
        EXPECT_EQ(platform.Peek(0x401001, 1).at(0), Int3Opcode);
    }
    EXPECT_EQ(Count(platform.output, "Ordinary breakpoint"), 3u);
    ASSERT_EQ(Int3Hit(0x401006), 1u);
    EXPECT_EQ(Record(),
              "000001 00401000    41                        INC ECX\r\n"
              "000002 00401001    83F905                    CMP ECX,5\r\n"
              "000003 00401004    72FA                      JB SHORT 00401000\r\n");
}

TEST_F(StepRecordTest, ByBlocksAHandledExceptionEndsTheLinesAtTheFault) {
    // 00401050 MOV EAX,[ECX] faults; the program's handler resumes at the next instruction,
    // which runs unrecorded (as under single steps), and the record goes on after it.
    // 00401052 INC EAX / INC EAX / JMP EAX.
    platform.Poke(0x401050, {0x8B, 0x01, 0x40, 0x40, 0xFF, 0xE0});
    Thread().Eip = 0x401050;
    session.context = Thread();
    ASSERT_EQ(StartRecord(false), 1u);
    Raise(EXCEPTION_ACCESS_VIOLATION, 0x401050);
    EXPECT_EQ(NoteRecordedThreadException(session, 0), 0u) << "the program's exception";
    const std::string fault = "000001 00401050    8B01                      MOV EAX,[ECX]\r\n";
    EXPECT_EQ(Record(), fault);

    // The handler meets a stop of the record on its way: it passes.
    ASSERT_EQ(Int3Hit(0x401054), 1u);
    ASSERT_EQ(StepEnded(0x7B801000), 1u);
    // The program resumes at 00401052.
    ASSERT_EQ(Int3Hit(0x401052), 1u);
    EXPECT_TRUE(Stepping());
    ASSERT_EQ(StepEnded(0x401053), 1u);
    EXPECT_EQ(Record(), fault);
    ASSERT_EQ(Int3Hit(0x401054), 1u);
    ASSERT_EQ(StepEnded(0x401234), 1u);  // JMP EAX, single-stepped: EAX was not known
    EXPECT_EQ(Record(), fault +
                            "000002 00401053    40                        INC EAX\r\n"
                            "000003 00401054    FFE0                      JMP EAX\r\n");
}

TEST_F(StepRecordTest, ByBlocksCodeRewrittenInAWatchedPageIsRecordedAgain) {
    // 00500000 MOV EAX,1 / CALL [402000] (named) / JMP SHORT 00500000, in writable code.
    platform.AddRegion(0x500000, 0x1000, PAGE_EXECUTE_READWRITE);
    platform.Poke(0x500000, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x15, 0x00, 0x20, 0x40, 0x00,
                             0xEB, 0xF3});
    Thread().Eip = 0x500000;
    session.context = Thread();
    ASSERT_EQ(StartRecord(false), 1u);
    ASSERT_EQ(Int3Hit(0x500005), 1u);
    EXPECT_EQ(platform.ProtectionOf(0x500000), static_cast<uint32_t>(PAGE_EXECUTE_READ))
        << "recorded code is watched";
    ASSERT_EQ(StepEnded(ExitProcessAddress), 1u);
    ASSERT_EQ(Int3Hit(0x50000B), 1u);

    // The program writes the immediate: the write is let through for one step, and the
    // rewritten instruction gets a stop again.
    Raise(EXCEPTION_ACCESS_VIOLATION, 0x401000);
    session.exceptionInfo.ExceptionRecord.NumberParameters = 2;
    session.exceptionInfo.ExceptionRecord.ExceptionInformation[0] = 1;
    session.exceptionInfo.ExceptionRecord.ExceptionInformation[1] = 0x500001;
    EXPECT_EQ(NoteRecordedThreadException(session, 0), 1u);
    EXPECT_EQ(platform.ProtectionOf(0x500000), static_cast<uint32_t>(PAGE_EXECUTE_READWRITE));
    EXPECT_TRUE(Stepping());
    platform.Poke(0x500001, {0x02});
    ASSERT_EQ(StepEnded(0x401006), 1u);
    EXPECT_EQ(platform.ProtectionOf(0x500000), static_cast<uint32_t>(PAGE_EXECUTE_READ));
    EXPECT_EQ(platform.Peek(0x500000, 1).at(0), Int3Opcode);

    // Its next run records it anew.
    ASSERT_EQ(Int3Hit(0x500000), 1u);
    ASSERT_EQ(Int3Hit(0x500005), 1u);
    EXPECT_EQ(Record(),
              "000001 00500000    B801000000                MOV EAX,1\r\n"
              "000002 00500005    FF1500204000              CALL [402000](KERNEL32.ExitProcess)\r\n"
              "000003 0050000B    EBF3                      JMP SHORT 00500000\r\n"
              "000004 00500000    B802000000                MOV EAX,2\r\n");
    // The end of the record gives the page its protection back.
    FinishBlockRecord(session);
    EXPECT_EQ(platform.ProtectionOf(0x500000), static_cast<uint32_t>(PAGE_EXECUTE_READWRITE));
}

// SR with a file name starts the record at once: no box, no dialog, no waiting line.
struct RecordWithoutDialogsTest : StepRecordTest {
    uint32_t Type(const std::string& line) {
        CommandRecord record{};
        if (TakeCommandLine(session, line.c_str(), &record) == 0) return 0;
        return testing::CarriedOut(session, ExecuteCommand(session, record, line));
    }


    // SR FILE [ECHO] from the entry: the record of the loop's first lines, in the file and, with
    // ECHO, on the console.
    void RecordsAtOnce(bool echo) {
        const std::string path = platform.TempPath("record.txt");
        ASSERT_GT(path.size(), CommandSlotSize) << "a long name is a file name, not an address";
        ASSERT_EQ(Type("sr " + path + (echo ? " Echo" : "")), 1u);
        EXPECT_TRUE(platform.boxTexts.empty());
        EXPECT_TRUE(platform.dialogFilters.empty());
        EXPECT_EQ(session.stepRecordMode, 1u);
        EXPECT_EQ(session.showStepsOnConsole, echo ? 1u : 0u);
        if (echo) {
            ASSERT_EQ(StepEnded(0x401001), 1u);
            EXPECT_EQ(TakeOutput(),
                      "000001 000001 00401000    41                        INC ECX\r\n"
                      "000002 000001 00401001    83F905                    CMP ECX,5\r\n");
        } else {
            ASSERT_EQ(Int3Hit(0x401006), 1u);
            EXPECT_EQ(TakeOutput(), "");
        }
        EXPECT_EQ(Record().substr(0, 54), "000001 00401000    41                        INC ECX\r\n");
    }
};

TEST_F(RecordWithoutDialogsTest, TheFileIsRecordedByBlocksAsThroughTheDialogs) {
    RecordsAtOnce(false);
}

TEST_F(RecordWithoutDialogsTest, WithEchoEachStepIsShown) { RecordsAtOnce(true); }

// A dialog may have moved the current directory: a name without a folder is taken in the
// one the debugger started in.
TEST_F(RecordWithoutDialogsTest, ANameWithoutAFolderIsInTheStartDirectory) {
    platform.startDirectory = platform.TempPath("");
    ASSERT_EQ(Type("sr here.txt echo"), 1u);
    ASSERT_EQ(StepEnded(0x401001), 1u);
    EXPECT_EQ(testing::FakePlatform::ReadFileText(platform.TempPath("here.txt")).substr(0, 6),
              "000001");
}

TEST_F(RecordWithoutDialogsTest, MemoryBreakpointsGiveAWarningInPlaceOfTheQuestion) {
    session.breakpointList.push_back({MemoryBreakpoint, 1, 0x402000, 4, 2, 0, 0});
    ASSERT_EQ(Type("sr " + platform.TempPath("warned.txt") + " echo"), 1u);
    EXPECT_EQ(Lines(TakeOutput()).at(0),
              "Warning: memory breakpoints are set; they may bring access mistakes into the "
              "record.");
    EXPECT_TRUE(platform.boxTexts.empty());
    EXPECT_EQ(session.showStepsOnConsole, 1u);
    EXPECT_TRUE(platform.IsOpen(session.stepRecordFile));
}

TEST_F(RecordWithoutDialogsTest, WrongWordsStartNothingAndTheExportWritesTheLineAsTyped) {
    const struct {
        std::string line;
        const char* message;
    } cases[] = {
        {"sr a.txt now", "Unexpected word now (usage: SR [FILE [ECHO]])!\r\n"},
        {"sr a.txt echo x", "Unexpected word x (usage: SR [FILE [ECHO]])!\r\n"},
        {"sr " + platform.TempPath("missing/r.txt"), "Could not create file.\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Type(c.line), 0u) << c.line;
        EXPECT_EQ(TakeOutput(), c.message) << c.line;
    }
    EXPECT_EQ(session.stepRecordMode, 0u);
    EXPECT_TRUE(platform.boxTexts.empty());

    platform.boxAnswers = {false};
    EXPECT_EQ(Type("sr"), 0u) << "SR alone asks as before";
    EXPECT_EQ(platform.boxTexts, std::vector<std::string>{Warning});
    const std::string script = platform.TempPath("export.scp");
    ExportScriptTo(session, script);
    EXPECT_EQ(testing::FakePlatform::ReadFileText(script),
              "sr " + platform.TempPath("missing/r.txt") + "\r\nsr   \r\n")
        << "refused lines are not kept; one with a file name is written as typed";
}

}  // namespace
}  // namespace stepwise
