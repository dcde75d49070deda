// BD and BE: breakpoints of every kind disabled (nothing of them left in the debuggee, still
// listed, marked) and enabled again.
#include "fixture.h"
#include "exception_events.h"

namespace stepwise {
namespace {

constexpr const char* NotFound = "Can not find the breakpoint!\r\n";

// Gives the tests a stack region of its own, apart from the code and data they set breakpoints on,
// and known code bytes at CodeBase. The entry breakpoint goes to 0x401100, so 0x401001 holds the
// program's 0x8B until a test patches it.
struct SwitchingTest : BreakpointTest {
    SwitchingTest() {
        platform.AddRegion(0x600000, 0x1000, PAGE_READWRITE);  // the stack
        Thread().Esp = 0x600100;
        platform.Poke(CodeBase, std::vector<uint8_t>{0x55, 0x8B, 0xEC, 0x90});
        ArmEntry(CodeBase + 0x100);
    }

    uint8_t ByteAt(uint32_t address) const { return platform.Peek(address, 1).at(0); }
    std::string ListLine(CommandHandler list, std::size_t line) {
        std::string text = Type(list, "L");
        for (std::size_t n = 0; n < line; ++n) text = text.substr(text.find("\r\n") + 2);
        return text.substr(0, text.find("\r\n"));
    }
};

TEST_F(SwitchingTest, AnInt3IsTakenOutListedAsDisabledAndArmedAgain) {
    Type(SetInt3Breakpoint, "BP 401001");
    EXPECT_EQ(Type(DisableBreakpoint, "BD 1"), "Disable the 1 Ordinary breakpoint.\r\n");
    EXPECT_EQ(ByteAt(0x401001), 0x8B);
    EXPECT_EQ(FindInt3At(session, 0x401001), nullptr) << "no event finds it";
    EXPECT_EQ(ListLine(ListInt3Breakpoints, 3), "001   INT3 breakpoint    0x00401001  disabled");
    // A disabled breakpoint still holds its address, so a new request there is refused and does
    // not switch it on. Disabling it a second time is harmless and prints the same line.
    EXPECT_EQ(Type(SetInt3Breakpoint, "BP 401001"), "This Ordinary BreakPoint is already exist!\r\n");
    EXPECT_EQ(Type(DisableBreakpoint, "BD 1"), "Disable the 1 Ordinary breakpoint.\r\n");

    platform.Poke(0x401001, std::vector<uint8_t>{0x89});  // the program rewrites its code
    EXPECT_EQ(Type(EnableBreakpoint, "BE 1"), "Enable the 1 Ordinary breakpoint.\r\n");
    EXPECT_EQ(ByteAt(0x401001), Int3Opcode);
    ASSERT_NE(FindInt3At(session, 0x401001), nullptr);
    // Enabling reads the byte afresh. Had the old 0x8B been kept, a later lift would undo the
    // program's change.
    EXPECT_EQ(FindInt3At(session, 0x401001)->savedByte, 0x89);
    EXPECT_EQ(ListLine(ListInt3Breakpoints, 3), "001   INT3 breakpoint    0x00401001");

    Type(DisableBreakpoint, "BD 1");
    // A disabled breakpoint can be cleared, and the clear writes nothing: the byte stays 0x89.
    EXPECT_EQ(Type(ClearInt3Breakpoint, "BPC 1"), "Clear the 1 Ordinary breakpoint.\r\n");
    EXPECT_EQ(Type(EnableBreakpoint, "BE 1"), NotFound);
    EXPECT_EQ(ByteAt(0x401001), 0x89);
}

// A breakpoint disabled while a thread has it lifted for its step is not written back after it.
TEST_F(SwitchingTest, AnInt3DisabledAtItsHitIsNotArmedAgainByTheStep) {
    Type(SetInt3Breakpoint, "BP 401001 IF EAX==1");
    Thread().Eax = 1;
    // Waits for the prompt of the hit below, so the breakpoint is disabled while it is lifted and
    // its rearm is pending.
    platform.TypeLine("BD 1");
    EXPECT_EQ(testing::Int3Hit(session, Thread(), 0x401001), 1u);
    EXPECT_EQ(session.Step().int3RearmPending, 0u);
    // 0x8B 0xEC is a two-byte instruction, so the step from 0x401001 ends at 0x401003. That is
    // where a pending rearm would have written 0xCC again.
    EXPECT_EQ(testing::StepEnded(session, Thread(), 0x401003), 1u);
    EXPECT_EQ(ByteAt(0x401001), 0x8B);
    EXPECT_EQ(ListLine(ListInt3Breakpoints, 3),
              "001   INT3 breakpoint    0x00401001  disabled  IF EAX==1");
    Type(EnableBreakpoint, "BE 1");
    EXPECT_EQ(FindInt3At(session, 0x401001)->clauses.condition, "EAX==1") << "the condition stays";
}

TEST_F(SwitchingTest, AMemoryBreakpointGivesItsPagesBackAndGuardsThemAgain) {
    Type(SetMemoryBreakpoint, "BM 403010 write 4");
    platform.output.clear();
    EXPECT_EQ(Type(DisableBreakpoint, "BD 1"), "Disable the 1 Memory breakpoint.\r\n");
    EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_READWRITE);
    // Disabling removes the guard entry as well as the protection, so a later fault on the page
    // would not be taken for the breakpoint's.
    EXPECT_TRUE(session.guardedPageList.empty());
    EXPECT_EQ(ListLine(ListMemoryBreakpoints, 2),
              "001   Memory breakpoint     0x00403010  WRITE         0x4  disabled");
    EXPECT_EQ(Type(EnableBreakpoint, "BE 1"), "Enable the 1 Memory breakpoint.\r\n");
    EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_NOACCESS);
    EXPECT_EQ(session.guardedPageList.size(), 1u);
    Type(DisableBreakpoint, "BD 1");
    EXPECT_EQ(Type(ClearMemoryBreakpoint, "BMC 1"), "Clear the 1 Memory breakpoint.\r\n");
    EXPECT_EQ(Type(ListMemoryBreakpoints, "BML").find("0x00403010"), std::string::npos);
}

TEST_F(SwitchingTest, AHardwareBreakpointKeepsItsSlotWithTheEnableBitOff) {
    Type(SetHardwareBreakpoint, "BH 401000 execute");
    // The prefix h or H selects hardware breakpoints, which are numbered from 1: number 1 uses Dr0
    // and bit 0 of Dr7. Disabling clears just that bit and keeps the address, which is what holds
    // the slot.
    EXPECT_EQ(Type(DisableBreakpoint, "BD h1"), "Disable the 1 Hardware breakpoint.\r\n");
    EXPECT_EQ(Thread().Dr7 & 1u, 0u);
    EXPECT_EQ(Thread().Dr0, 0x401000u);
    EXPECT_EQ(ListLine(ListHardwareBreakpoints, 2),
              "1     Hardware breakpoint   0x00401000  EXECUTE       1  disabled");
    Type(SetHardwareBreakpoint, "BH 403000 write 4");
    EXPECT_EQ(Thread().Dr1, 0x403000u) << "the disabled slot is not free";
    EXPECT_EQ(Type(EnableBreakpoint, "BE H1"), "Enable the 1 Hardware breakpoint.\r\n");
    // 5 is bits 0 and 2, the enable bits of the first two slots, so enabling the first must not
    // disturb the second.
    EXPECT_EQ(Thread().Dr7 & 5u, 5u);
    EXPECT_EQ(Type(DisableBreakpoint, "BD H3"), NotFound);
    Type(DisableBreakpoint, "BD H1");
    EXPECT_EQ(Type(ClearHardwareBreakpoint, "BHC 1"), "Clear the 1 Hardware breakpoint.\r\n");
    // Slots are counted from 0 here, so index 0 is the breakpoint the commands call 1.
    EXPECT_FALSE(IsHardwareSlotHeld(session, 0));
}

TEST_F(SwitchingTest, StarSwitchesEveryKindAndLeavesTheEntryBreakpoint) {
    EXPECT_EQ(Type(DisableBreakpoint, "BD *"), NotFound) << "the entry breakpoint is not the user's";
    Type(SetInt3Breakpoint, "BP 401001");
    Type(SetMemoryBreakpoint, "BM 403010 access 4");
    Type(SetHardwareBreakpoint, "BH 403020 write 4");
    // The kinds come in a fixed order. Number 1 appears twice because hardware breakpoints do not
    // share the id counter of the other two kinds.
    EXPECT_EQ(Type(DisableBreakpoint, "BD *"),
              "Disable the 1 Ordinary breakpoint.\r\nDisable the 2 Memory breakpoint.\r\n"
              "Disable the 1 Hardware breakpoint.\r\n");
    EXPECT_EQ(ByteAt(0x401100), Int3Opcode) << "the entry breakpoint stays";
    // Disabled breakpoints are kept outside breakpointList, so only the entry breakpoint is left
    // in it. Enabling brings the INT3 and the memory breakpoint back, which makes three.
    EXPECT_EQ(session.breakpointList.size(), 1u);
    EXPECT_EQ(Type(EnableBreakpoint, "be *"),
              "Enable the 1 Ordinary breakpoint.\r\nEnable the 2 Memory breakpoint.\r\n"
              "Enable the 1 Hardware breakpoint.\r\n");
    EXPECT_EQ(session.breakpointList.size(), 3u);
    EXPECT_EQ(Type(DisableBreakpoint, "BD 7"), NotFound);
    EXPECT_EQ(Type(DisableBreakpoint, "BD"), "Need valid ID!\r\n");
}

}  // namespace
}  // namespace stepwise
