/*
 * Runs the commands k, lm, mm and h as typed lines and compares the text they print. The StackTest
 * constructor sets up the memory, modules and registers that the tests share; a test then changes
 * frames, registers or regions and calls Run, which parses and executes one line and returns its
 * output.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "commands/commands.h"
#include "output_text.h"

namespace stepwise {
namespace {

using testing::Lines;

// The rules that k and lm print above and below their tables.
const std::string Line60(60, '-');
const std::string Line77(77, '-');

// A program at 400000 (code at 401000: PUSH EBP, MOV EBP,ESP, then NOPs) and KERNEL32.dll at
// 7B000000 exporting GetTickCount at +2000 and ExitProcess at +3000; a stack at 60E000..610000
// whose frames the tests lay out.
struct StackTest : NamingTest {
    StackTest() {
        ExportImage kernel;
        kernel.functions = {0x2000, 0x3000};
        // Export names are sorted, so the indices run against the function table: ExitProcess
        // takes index 1 (3000) and GetTickCount index 0 (2000).
        kernel.names = {{"ExitProcess", 1}, {"GetTickCount", 0}};
        LayOut(0x7B000000, kernel);
        // The program gets no headers or exports, so its addresses come out as frames+offset.
        platform.AddRegion(0x400000, 0x1000, PAGE_READONLY);
        platform.AddRegion(0x401000, 0x1000, PAGE_EXECUTE_READ);
        platform.Poke(0x401000, {0x55, 0x8B, 0xEC, 0x90, 0x90, 0xC3});
        platform.AddRegion(0x60E000, 0x2000, PAGE_READWRITE);
        AddModule(0x400000, 0x2000, "frames.exe");
        AddModule(0x7B000000, 0x10000, "KERNEL32.dll");
        // Only frames.exe gets a path; the one of KERNEL32.dll stays empty, which lm shows as a
        // blank column.
        std::snprintf(platform.modules[0].szExePath, 260, "Z:\\work\\frames.exe");
        // Past PUSH EBP (1 byte) and MOV EBP,ESP (2 bytes), so the frame at EBP is already set up.
        session.context.Eip = 0x401003;
        session.context.Esp = 0x60FF00;
        session.context.Ebp = 0x60FF10;
    }

    // Output from before is dropped first. A line that ParseCommandLine does not accept is not
    // executed, so the result is then only what parsing printed.
    std::string Run(const char* line) {
        CommandRecord record{};
        platform.output.clear();
        if (ParseCommandLine(session, line, &record) == 1) ExecuteCommand(session, record, line);
        return TakeOutput();
    }

    // A frame at ebp: the caller's EBP and the return address above it.
    void Frame(uint32_t ebp, uint32_t savedEbp, uint32_t returnAddress) {
        Put32(ebp, savedEbp);
        Put32(ebp + 4, returnAddress);
    }
};

TEST_F(StackTest, KFollowsTheEbpChainAndNamesEachReturnAddress) {
    // Each saved EBP is the address of the next frame, and a saved EBP of 0 ends the chain without
    // a message. The slot shown is EBP + 4, here 60FF14.
    Frame(0x60FF10, 0x60FF40, 0x401010);
    Frame(0x60FF40, 0x60FF80, 0x7B002010);
    Frame(0x60FF80, 0, 0x7B003000);
    EXPECT_EQ(Run("k"), Line60 + "\r\n"
                        "Slot     Address  Name\r\n"
                        "EIP      00401003 frames+1003\r\n"
                        "0060FF14 00401010 frames+1010\r\n"
                        "0060FF44 7B002010 KERNEL32.GetTickCount+10\r\n"
                        "0060FF84 7B003000 KERNEL32.ExitProcess\r\n" +
                        Line60 + "\r\n");
    EXPECT_EQ(Lines(Run("k 2")).size(), 6u) << "two frames, the title, EIP and two lines";
    EXPECT_EQ(Run("k x"), "Need valid count!\r\n");
}

TEST_F(StackTest, AFrameNotYetSetUpTakesTheAddressAtEsp) {
    session.context.Eip = 0x401000;  // PUSH EBP
    // PUSH EBP has not run yet, so ESP still points at the return address and EBP still belongs to
    // the caller.
    Put32(0x60FF00, 0x401020);
    Frame(0x60FF10, 0, 0x401030);
    const std::vector<std::string> lines = Lines(Run("k"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "0060FF00 00401020 frames+1020");
    EXPECT_EQ(lines[4], "0060FF14 00401030 frames+1030") << "then the caller's frame";
}

TEST_F(StackTest, ABrokenChainEndsWithALineThatSaysSo) {
    // The return address of this frame is still listed; the break takes the line after it.
    Frame(0x60FF10, 0x60FF08, 0x401010);  // the saved EBP lies below the frame
    std::vector<std::string> lines = Lines(Run("k"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "The chain of frames breaks at 0060FF14: EBP=0060FF08 is not a frame above it.");
    // The saved EBP at 60FFFC can be read, but its return address would be at 60FFFC + 4 = 610000,
    // where the stack region ends.
    Frame(0x60FF10, 0x60FFFC, 0x401010);  // the next frame's return address lies past the stack
    lines = Lines(Run("k"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "The chain of frames breaks at 00610000: it cannot be read.");
}

TEST_F(StackTest, LmListsTheModulesInAddressOrder) {
    // With KERNEL32.dll first in the snapshot, the expected order can only come from sorting by
    // base.
    std::swap(platform.modules[0], platform.modules[1]);
    EXPECT_EQ(Run("lm"), Line77 + "\r\n"
                         "Base     End      Name                 Path\r\n"
                         "00400000 00402000 frames.exe           Z:\\work\\frames.exe\r\n"
                         "7B000000 7B010000 KERNEL32.dll         \r\n" +
                         Line77 + "\r\n");
}

TEST_F(StackTest, MmShowsTheRegionsWithTheirOwners) {
    const std::vector<std::string> lines = Lines(Run("mm"));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[1], "Base     Size     State   Protect          Type    Owner");
    EXPECT_EQ(lines[2], "00400000 00001000 commit  R                private frames.exe");
    EXPECT_EQ(lines[3], "00401000 00001000 commit  RX               private frames.exe");
    // No module covers this region; it is the one that holds ESP, 60FF00.
    EXPECT_EQ(lines[4], "0060E000 00002000 commit  RW               private stack");
    EXPECT_EQ(lines[5], "7B000000 00010000 commit  R                private KERNEL32.dll");
    platform.AddRegion(0x700000, 0x1000, PAGE_EXECUTE_READWRITE | PAGE_GUARD);
    // An address inside a region shows the whole region from its base; no module covers this one,
    // so the owner stays blank.
    EXPECT_EQ(Lines(Run("mm 700010"))[2], "00700000 00001000 commit  RWX GUARD        private ");
    // A free range starts at the page of the address and runs up to the next region: 400000 -
    // 12000 = 3EE000.
    EXPECT_EQ(Lines(Run("mm 12345"))[2], "00012000 003EE000 free                             ");
    EXPECT_EQ(Run("mm zz"), "Invalid address zz (unknown name zz)!\r\n");
}

TEST_F(StackTest, HWithACommandPrintsItsReference) {
    const std::string one = Run("h gu");
    EXPECT_EQ(one, "GU\r\n    Step out: run until the function being run returns to its caller.\r\n");
    const std::string all = Run("H ALL");
    std::string each;
    for (int i = 0; i < CommandCount; ++i) {
        const std::string word = CommandTable[i].word;
        const std::string help = Run(("h " + word).c_str());
        EXPECT_EQ(help.rfind(word, 0), 0u) << "the usage begins with the word: " << word;
        each += help;
    }
    // Only the beginning is compared, so H ALL may print more after the last command.
    EXPECT_EQ(all.rfind(each, 0), 0u) << "H ALL: every command in the order of the table";
    EXPECT_EQ(Run("h nothing"), "No help for nothing!\r\n");
    EXPECT_EQ(Lines(Run("h")).size(), 28u) << "H alone: the help screen";
}

}  // namespace
}  // namespace stepwise
