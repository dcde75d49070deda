/*
 * Runs the hardware breakpoint commands against a fake platform and checks the printed text, the
 * thread's debug registers, the session's copy of them and the count of set slots. Type parses a
 * command line, calls the handler and returns its output. Slot n has its Dr7 enable bit at 2n and
 * a four-bit field at 16+4n: the low two bits are the kind (0 execute, 1 write, 3 access), the
 * high two the length (0, 1 and 3 for 1, 2 and 4 bytes). Commands number the slots from 1, so Dr0
 * is ID 1.
 */
#include "fixture.h"

namespace stepwise {
namespace {

constexpr const char* Set = "***Set Hard breakpoint success!***\r\n";
constexpr const char* Dashes = "------------------------------------------------------------\r\n";
constexpr const char* Header = "ID    Breakpoint type       Address     Access type   Length\r\n";
constexpr const char* Stars = "***********************************************************\r\n";

using HardwareTest = BreakpointTest;

// Slot 0 starts free but with a stale field, so setting it must clear the old field first. For
// "write 4", Dr7 starts as 0x00DF0704, becomes 0x00D00704 without slot 0's field, and ends as
// 0x00DD0705. A plain OR would keep the stale 0xF and turn the write breakpoint into an access
// one.
TEST_F(HardwareTest, EachKindAndLengthSetsItsDr7BitsAndNothingElse) {
    // Bits of Dr7 that are not slot 0's, and stale R/W and LEN fields of a cleared slot 0.
    const uint32_t others = 0x00000700 | 0x00D00004 | 0xF0000;
    struct Case {
        const char* line;
        uint32_t address;
        uint32_t slotBits;
    };
    // The kind word is accepted in any mix of case. Access without a length means one byte, and
    // execute takes no length or 0; its field is zero, so only the enable bit is added.
    const Case cases[] = {
        {"BH 403000 write 4", 0x403000, 0x1 | 0xD0000},
        {"BH 403000 access 4", 0x403000, 0x1 | 0xF0000},
        {"BH 403002 WRITE 2", 0x403002, 0x1 | 0x50000},
        {"BH 403001 access 1", 0x403001, 0x1 | 0x30000},
        {"BH 403001 Access", 0x403001, 0x1 | 0x30000},
        {"BH 401000 execute", 0x401000, 0x1},
        {"BH 401000 execute 0", 0x401000, 0x1},
    };
    for (const Case& c : cases) {
        // The thread and the session's copy are put back together before each case. Otherwise slot
        // 0 would still be taken and the next request would go to another slot.
        Thread().Dr7 = session.hardware.Dr7 = others;
        Thread().Dr1 = session.hardware.Dr1 = 0x12345678;
        session.hardwareBreakpointCount = 1;  // slot 1 is set
        EXPECT_EQ(Type(SetHardwareBreakpoint, c.line), Set) << c.line;
        // The mask 0xFFF0FFFF removes slot 0's field alone, so slot 1's bits and 0x700 have to
        // come through unchanged.
        EXPECT_EQ(Thread().Dr7, (others & 0xFFF0FFFF) | c.slotBits) << c.line;
        EXPECT_EQ(Thread().Dr0, c.address) << c.line;
        EXPECT_EQ(Thread().Dr1, 0x12345678u) << c.line;
        EXPECT_EQ(session.hardwareBreakpointCount, 2) << c.line;
    }
}

// A gap between set slots is filled before the slots after it. Slots 0 and 2 are taken, so the new
// breakpoint goes to Dr1 and is listed as ID 2, between the older two: IDs follow the slot, not
// the order of setting.
TEST_F(HardwareTest, NewBreakpointTakesTheFirstFreeSlotAndIsListedWithItsId) {
    Thread().Dr0 = session.hardware.Dr0 = 0x401000;
    Thread().Dr2 = session.hardware.Dr2 = 0x403010;
    // Slot 0 execute, slot 2 access 4.
    Thread().Dr7 = session.hardware.Dr7 = 0x1 | 0x10 | 0xF000000;
    session.hardwareBreakpointCount = 2;
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 40300C write 2"), Set);
    EXPECT_EQ(Thread().Dr1, 0x40300Cu);
    // Slot 1 adds its enable bit 0x4 and the field 5 at bit 20, which is length value 1 (two
    // bytes) and kind 1 (write).
    EXPECT_EQ(Thread().Dr7, 0x1u | 0x10 | 0xF000000 | 0x4 | 0x500000);
    EXPECT_EQ(Type(ListHardwareBreakpoints, "BHL"),
              std::string(Dashes) + Header +
                  "1     Hardware breakpoint   0x00401000  EXECUTE       1\r\n"
                  "2     Hardware breakpoint   0x0040300C  WRITE         2\r\n"
                  "3     Hardware breakpoint   0x00403010  ACCESS        4\r\n" +
                  Dashes);
}

TEST_F(HardwareTest, ListWithoutBreakpointsIsTheHeaderOnly) {
    // With nothing set, the closing dashes are left out as well, unlike the INT3 and memory lists.
    EXPECT_EQ(Type(ListHardwareBreakpoints, "BHL"), std::string(Dashes) + Header);
}

// A repeated address and kind is a duplicate unless the new length is greater than the one in the
// slot. Growing from 2 to 4 bytes rewrites the field in the same slot from 5 to 0xD, so the count
// stays 1.
TEST_F(HardwareTest, SameAddressAndKindIsReprogrammedOnlyForALongerLength) {
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 403000 write 2"), Set);
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 403000 write 1"),
              "The Hardware breakpoint is exist!\r\n");
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 403000 write 2"),
              "The Hardware breakpoint is exist!\r\n");
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 403000 write 4"), Set);
    EXPECT_EQ(session.hardwareBreakpointCount, 1);
    EXPECT_EQ(Thread().Dr7, 0x1u | 0xD0000);
    // Another kind at the same address is another breakpoint.
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 403000 execute"), Set);
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 403000 execute"),
              "The Hardware breakpoint is exist!\r\n");
    EXPECT_EQ(session.hardwareBreakpointCount, 2);
    EXPECT_EQ(Type(ListHardwareBreakpoints, "BHL"),
              std::string(Dashes) + Header +
                  "1     Hardware breakpoint   0x00403000  WRITE         4\r\n"
                  "2     Hardware breakpoint   0x00403000  EXECUTE       1\r\n" +
                  Dashes);
}

// The check for a free slot comes first: a bare "BH" reports full slots here, though with a free
// slot it reports a missing parameter.
TEST_F(HardwareTest, FourBreakpointsFillTheSlotsBeforeAnyArgumentIsRead) {
    for (const char* line : {"BH 403000 write 4", "BH 403004 write 4", "BH 403008 access 2",
                             "BH 401000 execute"}) {
        EXPECT_EQ(Type(SetHardwareBreakpoint, line), Set) << line;
    }
    // 0x55 is the four enable bits. Slots 0 and 1 have field 0xD (write 4), slot 2 has 7 (access
    // 2), and slot 3 has 0 because it is an execute breakpoint.
    EXPECT_EQ(Thread().Dr7, 0x55u | 0xD0000 | 0xD00000 | 0x7000000);
    const std::string full =
        "Warning:Current Hardware breakpoint is full!\r\n"
        "        You can delete some Hardware breakpoint!\r\n";
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH"), full);
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 403010 write 1"), full);
    // ID 2 is slot 1. The next request reuses it, and its field changes from 0xD to 1 (write, one
    // byte) while the other three slots keep theirs.
    EXPECT_EQ(Type(ClearHardwareBreakpoint, "BHC 2"), "Clear the 2 Hardware breakpoint.\r\n");
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 40300C write 1"), Set);
    EXPECT_EQ(Thread().Dr1, 0x40300Cu);
    EXPECT_EQ(Thread().Dr7, 0x55u | 0xD0000 | 0x100000 | 0x7000000);
}

// Requests that print a refusal and change nothing. The handler still returns 0 for them, which
// Type checks.
TEST_F(HardwareTest, RefusedRequests) {
    const char* Unaligned = "The address must be a multiple of the length!\r\n";
    struct Case {
        CommandHandler handler;
        const char* line;
        const char* output;
    };
    // Text that is not hex prints its own message and then the one for a missing value. Execute
    // refuses even length 1, and 0x403006 fails for length 4 because it leaves a remainder of 2.
    // IDs outside 1 to 4 are invalid, while ID 1 is valid but has nothing to clear.
    const Case cases[] = {
        {SetHardwareBreakpoint, "BH", "Need valid parameter!\r\n"},
        {SetHardwareBreakpoint, "BH zz write", "Invoid hex value!\r\nNeed valid parameter!\r\n"},
        {SetHardwareBreakpoint, "BH 403000", "Void access!\r\n"},
        {SetHardwareBreakpoint, "BH 403000 read 1", "Void access!\r\n"},
        {SetHardwareBreakpoint, "BH 403000 execute 1", "Point length error!\r\n"},
        {SetHardwareBreakpoint, "BH 403000 write 3", "Point length error!\r\n"},
        {SetHardwareBreakpoint, "BH 403000 access 8", "Point length error!\r\n"},
        // The processor would ignore the low bits, and Wine drops every debug register for it.
        {SetHardwareBreakpoint, "BH 403002 write 4", Unaligned},
        {SetHardwareBreakpoint, "BH 403001 access 2", Unaligned},
        {SetHardwareBreakpoint, "BH 403006 access 4", Unaligned},
        {ClearHardwareBreakpoint, "BHC", "Need valid ID!\r\n"},
        {ClearHardwareBreakpoint, "BHC 0", "Need valid ID!\r\n"},
        {ClearHardwareBreakpoint, "BHC 5", "Need valid ID!\r\n"},
        {ClearHardwareBreakpoint, "BHC x", "Invoid hex value!\r\nNeed valid ID!\r\n"},
        {ClearHardwareBreakpoint, "BHC 1", "Can not find the Hardware breakpoint!\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Type(c.handler, c.line), c.output) << c.line;
    }
    EXPECT_EQ(Thread().Dr7, 0u);
    EXPECT_EQ(session.hardwareBreakpointCount, 0);
}

// The count and the registers held by the session may change only after the thread accepted the
// new context; otherwise a list would show a breakpoint that the processor does not have.
TEST_F(HardwareTest, ContextFailuresLeaveTheCountAndTheCopy) {
    platform.failGetContext = true;
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 403000 write 4"), "GetThreadContext error!\r\n");
    platform.failGetContext = false;
    platform.failSetContext = true;
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 403000 write 4"), "SetThreadContext error!\r\n");
    EXPECT_EQ(session.hardwareBreakpointCount, 0);
    EXPECT_EQ(session.context.Dr7, 0u);
    EXPECT_EQ(session.context.Dr0, 0u);

    // A reprogram that cannot be written keeps the shorter breakpoint and its count.
    platform.failSetContext = false;
    Type(SetHardwareBreakpoint, "BH 403000 write 2");
    platform.failSetContext = true;
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 403000 write 4"), "SetThreadContext error!\r\n");
    EXPECT_EQ(session.hardwareBreakpointCount, 1);
    // Field 5 is still write with two bytes, so the refused growth to 0xD left no trace.
    EXPECT_EQ(session.context.Dr7, 0x1u | 0x50000);

    // The clear goes on after a failed write.
    EXPECT_EQ(Type(ClearHardwareBreakpoint, "BHC 1"),
              "SetThreadContext error!\r\nClear the 1 Hardware breakpoint.\r\n");
    EXPECT_EQ(session.hardwareBreakpointCount, 0);
}

// A slot whose enable bit is off for a single step must not look free, or a new breakpoint would
// overwrite its address. The pending flag together with the slot number stands in for the missing
// bit.
TEST_F(HardwareTest, SlotSwitchedOffForOneInstructionStillCountsAsSet) {
    Type(SetHardwareBreakpoint, "BH 401000 execute");
    // The single-step handler has switched slot 0 off for the instruction.
    session.context.Dr7 &= ~0x1u;
    Thread().Dr7 = session.context.Dr7;
    session.Step().hardwareReenablePending = 1;
    session.Step().hardwareReenableSlot = 0;

    EXPECT_TRUE(IsHardwareSlotSet(session, 0));
    EXPECT_FALSE(IsHardwareSlotSet(session, 1));
    EXPECT_EQ(Type(ListHardwareBreakpoints, "BHL"),
              std::string(Dashes) + Header +
                  "1     Hardware breakpoint   0x00401000  EXECUTE       1\r\n" + Dashes);
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 401000 execute"),
              "The Hardware breakpoint is exist!\r\n");
    // The new breakpoint goes to Dr1 although the enable bit of slot 0 is clear at this moment.
    EXPECT_EQ(Type(SetHardwareBreakpoint, "BH 401010 execute"), Set);
    EXPECT_EQ(Thread().Dr1, 0x401010u);

    EXPECT_EQ(Type(ClearHardwareBreakpoint, "BHC 1"), "Clear the 1 Hardware breakpoint.\r\n");
    // Clearing has to cancel the pending switch-on too. A flag left behind would keep slot 0
    // counted as set, and the second BHC 1 would find it again.
    EXPECT_EQ(session.Step().hardwareReenablePending, 0u);
    EXPECT_FALSE(IsHardwareSlotSet(session, 0));
    EXPECT_EQ(session.hardwareBreakpointCount, 1);
    EXPECT_EQ(Type(ClearHardwareBreakpoint, "BHC 1"), "Can not find the Hardware breakpoint!\r\n");
}

// Clearing removes only the enable bit. The field 0xF and the address stay behind, which is why
// setting a slot has to wipe the old field.
TEST_F(HardwareTest, ClearKeepsTheAddressAndFields) {
    Type(SetHardwareBreakpoint, "BH 403008 access 4");
    EXPECT_EQ(Type(ClearHardwareBreakpoint, "BHC 1"), "Clear the 1 Hardware breakpoint.\r\n");
    EXPECT_EQ(Thread().Dr7, 0xF0000u);
    EXPECT_EQ(Thread().Dr0, 0x403008u);
}

TEST_F(HardwareTest, UnusedLengthValueReadsAsTwoWithAMessage) {
    session.hardware.Dr0 = 0x403000;
    session.hardware.Dr7 = 0x1 | 0x90000;  // write, LEN 10
    int slot = -1;
    uint32_t length = 0;
    // The kind argument 2 finds a write breakpoint, while Dr7 encodes write as 1, so the two
    // numberings must not be mixed. The lookup with 1 below fails for that reason.
    ASSERT_TRUE(FindHardwareSlot(session, 0x403000, 2, slot, length));
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(platform.output, "error!\r\n");
    EXPECT_FALSE(FindHardwareSlot(session, 0x403000, 1, slot, length));
}

TEST_F(HardwareTest, HitReportNamesTheSlotItsKindAndLength) {
    DebugRegisters& context = session.hardware;
    context.Dr0 = 0x401000;
    context.Dr1 = 0x40300C;
    context.Dr2 = 0x403020;
    context.Dr3 = 0x403030;
    // slot 0 execute, slot 1 write 4, slot 2 R/W 10 and LEN 10, slot 3 access 2
    context.Dr7 = 0x55 | 0xD00000 | 0xA000000 | 0x70000000;
    // The bits argument has bit n set for slot n, and the report takes address, kind and length
    // from that slot's register and Dr7 field.
    struct Case {
        uint32_t bits;
        const char* middle;
    };
    // Slot 2 has field 0xA, a kind and a length value with no text here, so both places stay
    // blank. For 0xA as the bits argument, slots 1 and 3 fired and slot 1 is named; for 0xC it is
    // slot 2.
    const Case cases[] = {
        {0x1,
         "Breakpoint address: 00401000.   Hardware breakpoint at Dr0.\r\n"
         "Breakpoint type is EXECUTE.     Breakpoint length is 1.\r\n"},
        {0x2,
         "Breakpoint address: 0040300C.   Hardware breakpoint at Dr1.\r\n"
         "Breakpoint type is WRITE.       Breakpoint length is 4.\r\n"},
        {0x4,
         "Breakpoint address: 00403020.   Hardware breakpoint at Dr2.\r\n"
         "Breakpoint type is     Breakpoint length is .\r\n"},
        {0x8,
         "Breakpoint address: 00403030.   Hardware breakpoint at Dr3.\r\n"
         "Breakpoint type is ACCESS.      Breakpoint length is 2.\r\n"},
        // Several slots fired together: the lowest is named.
        {0xA,
         "Breakpoint address: 0040300C.   Hardware breakpoint at Dr1.\r\n"
         "Breakpoint type is WRITE.       Breakpoint length is 4.\r\n"},
        {0xC,
         "Breakpoint address: 00403020.   Hardware breakpoint at Dr2.\r\n"
         "Breakpoint type is     Breakpoint length is .\r\n"},
    };
    for (const Case& c : cases) {
        platform.output.clear();
        ReportHardwareHit(session, c.bits);
        EXPECT_EQ(platform.output,
                  std::string(Stars) + "Hit the breakpoint: \r\n" + c.middle + Stars)
            << c.bits;
    }
    EXPECT_EQ(LowestHardwareSlot(0xF), 0);
    EXPECT_EQ(LowestHardwareSlot(0x8), 3);
}

}  // namespace
}  // namespace stepwise
