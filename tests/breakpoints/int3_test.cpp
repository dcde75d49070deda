/*
 * Drives the INT3 commands with typed lines against a simulated platform, then compares the
 * printed text, the bytes and page protections left in the debuggee, and the records in
 * session.breakpointList. Type hands a line to a command handler and returns what it printed;
 * Peek, ProtectionOf and Ids show the state it left. ArmEntry puts in the entry breakpoint with id
 * 0, so the first typed breakpoint gets id 1 unless a test moves the counter. One table test calls
 * the byte decisions directly, with no breakpoint set.
 */
#include "fixture.h"

namespace stepwise {
namespace {

constexpr const char* Set = "***Set Ordinary breakpoint(INT3) success!***\r\n";
constexpr const char* Dashes = "------------------------------------\r\n";

using Int3Test = BreakpointTest;

// The entry breakpoint prints no success line and is marked once, but it is patched like the
// others: the 0x55 it covers is saved before 0xCC replaces it.
TEST_F(Int3Test, EntryBreakpointTakesIdZeroSilently) {
    platform.Poke(CodeBase, {0x55});
    ArmEntry();
    EXPECT_EQ(platform.output, "");
    ASSERT_EQ(session.breakpointList.size(), 1u);
    const BreakpointRecord& entry = session.breakpointList.front();
    EXPECT_EQ(entry.id, 0);
    EXPECT_EQ(entry.once, 1);
    EXPECT_EQ(entry.savedByte, 0x55);
    EXPECT_EQ(platform.Peek(CodeBase, 1), std::vector<uint8_t>{0xCC});
}

// The byte is written as the page stands; only a page that refuses it is opened for the write
// and given its protection back.
TEST_F(Int3Test, PatchWritesAsThePageStandsAndOpensOnlyAPageThatRefuses) {
    struct Case {
        const char* what;
        uint32_t protection;
        // Expected platform calls in order. In the VirtualProtectEx entries the last field is the
        // new protection: 04 is PAGE_READWRITE for the write, then 02 or 01 is the page's own
        // protection coming back.
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a code page",
         PAGE_EXECUTE_READ,
         {"ReadProcessMemory 00401010 01", "WriteProcessMemory 00401010 01"}},
        {"a read-only page",
         PAGE_READONLY,
         {"ReadProcessMemory 00401010 01", "WriteProcessMemory 00401010 01",
          "VirtualProtectEx 00401010 04", "WriteProcessMemory 00401010 01",
          "VirtualProtectEx 00401010 02"}},
        {"a page that cannot be read as it stands",
         PAGE_NOACCESS,
         {"ReadProcessMemory 00401010 01", "VirtualProtectEx 00401010 04",
          "ReadProcessMemory 00401010 01", "WriteProcessMemory 00401010 01",
          "VirtualProtectEx 00401010 01"}},
    };
    ArmEntry(CodeBase + 0x100);
    int32_t id = 1;
    for (const Case& c : cases) {
        constexpr uint32_t address = 0x401010;
        // Drops the record of the previous case, since a second permanent request at the same
        // address would be refused as a duplicate. The id counter is not reset, so the three cases
        // expect ids 1, 2 and 3.
        session.breakpointList.remove_if(
            [](const BreakpointRecord& breakpoint) { return breakpoint.address == address; });
        platform.AddRegion(CodeBase, PageSize, c.protection);
        platform.Poke(address, {0x90});
        // Cleared after the setup, so the comparison sees just the calls made by the command.
        platform.calls.clear();
        EXPECT_EQ(Type(SetInt3Breakpoint, "bp 401010"), Set) << c.what;
        EXPECT_EQ(platform.calls, c.calls) << c.what;
        EXPECT_EQ(platform.Peek(address, 1), std::vector<uint8_t>{0xCC}) << c.what;
        EXPECT_EQ(platform.ProtectionOf(address), c.protection) << c.what;
        EXPECT_EQ(session.breakpointList.back().savedByte, 0x90) << c.what;
        EXPECT_EQ(session.breakpointList.back().id, id++) << c.what;
    }
}

TEST_F(Int3Test, OnceAndPermanentRequestsAtOneAddress) {
    struct Case {
        const char* first;
        const char* second;
        const char* secondOutput;
        int32_t once;
    };
    // A permanent request wins over a once request in either order, and that merge is silent. Two
    // once requests stay once, also silently; two permanent ones draw the refusal. The word is
    // matched without regard to case, and other words such as "twice" count as permanent.
    const Case cases[] = {
        {"BP 401010 once", "BP 401010", "", 0},
        {"BP 401010", "BP 401010 once", "", 0},
        {"BP 401010 ONCE", "BP 401010 oNcE", "", 1},
        {"BP 401010", "BP 401010", "This Ordinary BreakPoint is already exist!\r\n", 0},
        {"BP 401010 twice", "BP 401010 always", "This Ordinary BreakPoint is already exist!\r\n",
         0},
    };
    for (const Case& c : cases) {
        session.breakpointList.clear();
        session.nextBreakpointId = 1;
        // Clearing the list does not undo the patch, so the 0xCC of the previous case still stands
        // here. Without this write it would be read as the program's byte and saved in place of
        // 0x90.
        platform.Poke(0x401010, {0x90});
        EXPECT_EQ(Type(SetInt3Breakpoint, c.first), Set) << c.first;
        EXPECT_EQ(Type(SetInt3Breakpoint, c.second), c.secondOutput) << c.second;
        ASSERT_EQ(session.breakpointList.size(), 1u) << c.first << " / " << c.second;
        EXPECT_EQ(session.breakpointList.front().once, c.once) << c.first << " / " << c.second;
        EXPECT_EQ(session.breakpointList.front().id, 1) << c.first << " / " << c.second;
        EXPECT_EQ(session.breakpointList.front().savedByte, 0x90) << "the INT3 is saved once";
        // The counter moves from 1 to 2 with the first request; the second one draws no id,
        // whether it is merged or refused.
        EXPECT_EQ(session.nextBreakpointId, 2) << c.first << " / " << c.second;
    }
}

TEST_F(Int3Test, RefusedRequestsPrintTheirMessagesAndDrawNoId) {
    ArmEntry();
    struct Case {
        const char* line;
        const char* output;
    };
    // Address 0 is treated like a missing address, and a bad hex digit prints its own line before
    // the general one. 0x500000 parses well but cannot be read, so it fails later, at the read.
    const Case cases[] = {
        {"BP", "Need valid parameter!\r\n"},
        {"BP 0", "Need valid parameter!\r\n"},
        {"BP 0x40100g", "Invoid hex value!\r\nNeed valid parameter!\r\n"},
        {"BP 500000", "ReadProcessMemory error! may be is not a valid memory address!\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Type(SetInt3Breakpoint, c.line), c.output) << c.line;
    }
    // Now the read succeeds and the write fails. The request must leave nothing behind: same byte,
    // same protection, no record beside the entry breakpoint and no id drawn.
    platform.failWriteMemory = true;
    platform.Poke(0x401010, {0x90});
    EXPECT_EQ(Type(SetInt3Breakpoint, "BP 401010"), "WriteProcessMemory error!\r\n");
    EXPECT_EQ(platform.ProtectionOf(0x401010), PAGE_EXECUTE_READ);
    EXPECT_EQ(platform.Peek(0x401010, 1), std::vector<uint8_t>{0x90});
    EXPECT_EQ(session.breakpointList.size(), 1u);
    EXPECT_EQ(session.nextBreakpointId, 1);
}

// The mode silences the success message only; the breakpoint is still recorded and still draws id
// 1.
TEST_F(Int3Test, StepRecordModeSetsWithoutAMessage) {
    ArmEntry();
    session.stepRecordMode = 1;
    EXPECT_EQ(Type(SetInt3Breakpoint, "BP 401010 once"), "");
    EXPECT_EQ(session.breakpointList.back().id, 1);
}

TEST_F(Int3Test, ListShowsInt3RowsOnlyInListOrder) {
    ArmEntry();
    Type(SetInt3Breakpoint, "BP 401020");
    Type(SetMemoryBreakpoint, "BM 403000 access 4");
    Type(SetInt3Breakpoint, "BP 401010 once");
    // Rows follow the order of setting, not the address, so 0x401020 stands before 0x401010. Id 2
    // went to the memory breakpoint, which has no row here, hence the jump from 001 to 003.
    EXPECT_EQ(Type(ListInt3Breakpoints, "BPL"),
              std::string(Dashes) + "ID    Breakpoint type    Address\r\n" +
                  "000   INT3 breakpoint    0x00401000\r\n"
                  "001   INT3 breakpoint    0x00401020\r\n"
                  "003   INT3 breakpoint    0x00401010\r\n" +
                  Dashes);
    session.breakpointList.clear();
    EXPECT_EQ(Type(ListInt3Breakpoints, "BPL"),
              std::string(Dashes) + "ID    Breakpoint type    Address\r\n" + Dashes);
}

TEST_F(Int3Test, ClearPutsTheByteBackAndReadsTheIdAsHex) {
    ArmEntry();
    // Ids are typed in hex but printed in decimal. Starting at 0x10 makes the two readings differ:
    // "BPC 10" clears breakpoint 16, and 17 stays.
    session.nextBreakpointId = 0x10;
    platform.Poke(0x401010, {0x8B});
    Type(SetInt3Breakpoint, "BP 401010");
    Type(SetInt3Breakpoint, "BP 401020");
    EXPECT_EQ(Type(ClearInt3Breakpoint, "BPC 10"), "Clear the 16 Ordinary breakpoint.\r\n");
    EXPECT_EQ(platform.Peek(0x401010, 1), std::vector<uint8_t>{0x8B});
    EXPECT_EQ(platform.ProtectionOf(0x401010), PAGE_EXECUTE_READ);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 17}));
    EXPECT_EQ(Type(ClearInt3Breakpoint, "BPC 10"), "Can not find the Ordinary breakpoint!\r\n");
}

TEST_F(Int3Test, TheByteDecisionsNeverUndoAWriteOfTheProgram) {
    struct Case {
        const char* what;
        // The first argument is the byte now in memory, the second the byte saved when the
        // breakpoint was set, which is 0x8B in all cases.
        Int3ByteWrite (*decide)(uint8_t, uint8_t);
        uint8_t current;
        bool write;
        uint8_t value;
        uint8_t savedByte;
    };
    // A lift writes only over a 0xCC; another byte there came from the program, so it stays and
    // becomes the saved one. A re-arm writes 0xCC over whatever else it finds and saves that byte.
    // If 0xCC is already there, 0x8B must stay the saved byte, or the original instruction would
    // be lost.
    const Case cases[] = {
        {"lift over our 0xCC: the saved byte", DecideInt3Lift, 0xCC, true, 0x8B, 0x8B},
        {"lift where the program wrote: its byte stays and is saved", DecideInt3Lift, 0x90, false,
         0x90, 0x90},
        {"lift where the program wrote the saved byte itself", DecideInt3Lift, 0x8B, false, 0x8B,
         0x8B},
        {"re-arm over the saved byte", DecideInt3Rearm, 0x8B, true, 0xCC, 0x8B},
        {"re-arm over a byte the program wrote: 0xCC over it, it is saved", DecideInt3Rearm, 0xC3,
         true, 0xCC, 0xC3},
        {"re-arm over a 0xCC: nothing written", DecideInt3Rearm, 0xCC, false, 0xCC, 0x8B},
    };
    for (const Case& c : cases) {
        const Int3ByteWrite decision = c.decide(c.current, 0x8B);
        EXPECT_EQ(decision.write, c.write) << c.what;
        // The value has no meaning when nothing is to be written, so it is compared for writes
        // alone.
        if (c.write) {
            EXPECT_EQ(decision.value, c.value) << c.what;
        }
        EXPECT_EQ(decision.savedByte, c.savedByte) << c.what;
    }
}

TEST_F(Int3Test, ClearKeepsCodeTheProgramWroteOverTheBreakpoint) {
    ArmEntry();
    platform.Poke(0x401010, {0x8B});
    Type(SetInt3Breakpoint, "BP 401010");
    platform.Poke(0x401010, {0xB8});  // the program rewrites its code under the breakpoint
    // Clear finds 0xB8 where it expects 0xCC and leaves it. Putting the saved 0x8B back would
    // destroy the new code; the record goes all the same and the usual message is printed.
    EXPECT_EQ(Type(ClearInt3Breakpoint, "BPC 1"), "Clear the 1 Ordinary breakpoint.\r\n");
    EXPECT_EQ(platform.Peek(0x401010, 1), std::vector<uint8_t>{0xB8});
    EXPECT_EQ(platform.ProtectionOf(0x401010), PAGE_EXECUTE_READ);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0}));
}

TEST_F(Int3Test, ClearRefusals) {
    ArmEntry();
    Type(SetMemoryBreakpoint, "BM 403000 write 4");
    struct Case {
        const char* line;
        const char* output;
    };
    // Id 0 is answered like a missing id, so the entry breakpoint cannot be cleared by number. A
    // number that belongs to a memory breakpoint counts as not found.
    const Case cases[] = {
        {"BPC", "Need valid ID!\r\n"},
        {"BPC 0", "Need valid ID!\r\n"},
        {"BPC q", "Invoid hex value!\r\nNeed valid ID!\r\n"},
        {"BPC 1", "Can not find the Ordinary breakpoint!\r\n"},  // the memory breakpoint
        {"BPC 7", "Can not find the Ordinary breakpoint!\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Type(ClearInt3Breakpoint, c.line), c.output) << c.line;
    }
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(platform.ProtectionOf(DataBase), PAGE_NOACCESS);
}

TEST_F(Int3Test, FailedRestoreKeepsTheBreakpoint) {
    ArmEntry();
    Type(SetInt3Breakpoint, "BP 401010");
    platform.failWriteMemory = true;
    EXPECT_EQ(Type(ClearInt3Breakpoint, "BPC 1"), "WriteProcessMemory error!\r\n");
    EXPECT_EQ(platform.ProtectionOf(0x401010), PAGE_EXECUTE_READ);
    // The record holds the saved byte, so it has to outlive a failed write; dropping it would
    // leave 0xCC in the code with nothing to restore it from.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1}));
}

TEST_F(Int3Test, ClearOfTheBreakpointAwaitingRearmDropsTheRearmAndTheHitPosition) {
    ArmEntry();
    Type(SetInt3Breakpoint, "BP 401010");
    Type(SetInt3Breakpoint, "BP 401020");
    BreakpointRecord key{};
    key.kind = Int3Breakpoint;
    key.address = 0x401010;
    ASSERT_NE(FindBreakpoint(session, key, true), nullptr);
    // Sets up by hand the state after a hit: breakpoint 1 is lifted for one step and waits to be
    // written back. Clearing it must cancel this, or the end of the step would act on an id that
    // is no longer listed.
    session.Step().int3RearmPending = 1;
    session.Step().rearmBreakpointId = 1;

    Type(ClearInt3Breakpoint, "BPC 2");  // another breakpoint: the rearm stays
    EXPECT_EQ(session.Step().int3RearmPending, 1u);
    EXPECT_TRUE(session.lastHitValid);

    EXPECT_EQ(Type(ClearInt3Breakpoint, "BPC 1"), "Clear the 1 Ordinary breakpoint.\r\n");
    EXPECT_EQ(session.Step().int3RearmPending, 0u);
    EXPECT_FALSE(session.lastHitValid);
}

TEST_F(Int3Test, Int3InAGuardedPageLeavesThePageGuarded) {
    // The entry breakpoint sits on the next page, 0x402000, so the guard covers only the page
    // under test.
    ArmEntry(CodeBase + 0x1000);
    platform.Poke(0x401010, {0x33});
    Type(SetMemoryBreakpoint, "BM 401000 access 100");
    ASSERT_EQ(platform.ProtectionOf(0x401010), PAGE_NOACCESS);
    EXPECT_EQ(Type(SetInt3Breakpoint, "BP 401010"), Set);
    // The protection given back is the guard's PAGE_NOACCESS, not the page's original one.
    // Otherwise setting an INT3 would silently disarm the memory breakpoint on the same page.
    EXPECT_EQ(platform.ProtectionOf(0x401010), PAGE_NOACCESS);
    EXPECT_EQ(session.breakpointList.back().savedByte, 0x33);
    EXPECT_EQ(platform.Peek(0x401010, 1), std::vector<uint8_t>{0xCC});
}

}  // namespace
}  // namespace stepwise
