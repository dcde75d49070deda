/*
 * Exercises memory breakpoints, which make the pages they touch PAGE_NOACCESS and sort the access
 * violations that follow. A typed BM adds a record, an entry in guardedPageList for each committed
 * page in its range, and the pages' protections in savedProtectionList. Fault then feeds a made-up
 * violation to HandleAccessViolation, which either leaves it to the debuggee or opens the page for
 * one traced instruction and notes it in reprotectList. ReprotectPendingPages closes the page
 * again; the tests call it themselves, where the end of the step would come.
 */
#include "fixture.h"
#include "exception_events.h"

#include <utility>

namespace stepwise {
namespace {

constexpr const char* Set = "***Set Memory breakpoint success!***\r\n";
constexpr const char* Dashes = "------------------------------------------------------------\r\n";
constexpr const char* Header = "ID    Breakpoint type       Address     Access type   Length\r\n";
constexpr const char* Stars = "***********************************************************\r\n";

// The access kinds as Windows reports them in the first parameter of an access violation. They are
// not the values of BreakpointRecord::access, where a write is 2.
constexpr uint32_t ReadAccess = 0;
constexpr uint32_t WriteAccess = 1;
constexpr uint32_t ExecuteAccess = 8;

// The constructor arms the entry breakpoint, which takes id 0, so the first breakpoint a test sets
// gets id 1.
struct MemoryTest : BreakpointTest {
    MemoryTest() { ArmEntry(); }

    // Pairs of breakpoint id and page in list order. A page watched by two breakpoints appears
    // once for each of them, which is how the tests see who still holds it.
    std::vector<std::pair<int32_t, uint32_t>> Guarded() const {
        std::vector<std::pair<int32_t, uint32_t>> pages;
        for (const GuardedPage& guarded : session.guardedPageList) {
            pages.emplace_back(guarded.id, guarded.page);
        }
        return pages;
    }

    // Pairs of page and recorded protection, in the order they were recorded. BMC leaves these
    // entries in place, so the list can be longer than the guarded one.
    std::vector<std::pair<uint32_t, uint32_t>> Saved() const {
        std::vector<std::pair<uint32_t, uint32_t>> saved;
        for (const SavedProtection& entry : session.savedProtectionList) {
            saved.emplace_back(entry.page, entry.protect);
        }
        return saved;
    }

    // The debuggee's instruction at 0x401234 touches the address.
    uint32_t Fault(uint32_t address, uint32_t accessType) {
        // Fills the record as the system does for an access violation: the first parameter is the
        // kind of access, the second the address touched, while ExceptionAddress is the
        // instruction. The output is cleared before the handler runs, so a caller sees only what
        // this fault printed. A result of 1 means the debugger took the fault, 0 that it goes to
        // the debuggee.
        ExceptionRecord& exception = session.exceptionInfo.ExceptionRecord;
        exception = ExceptionRecord{};
        exception.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
        exception.ExceptionAddress = 0x401234;
        exception.NumberParameters = 2;
        exception.ExceptionInformation[0] = accessType;
        exception.ExceptionInformation[1] = address;
        platform.output.clear();
        return testing::Followed(session, HandleAccessViolation(session));
    }

    // Builds the expected text of a hit. The length is printed in decimal although commands take
    // it in hex, so a breakpoint set with length 10 is reported with 16.
    static std::string MemoryReport(int id, uint32_t start, const char* kind, uint32_t length) {
        char middle[160];
        std::snprintf(middle, sizeof middle,
                      "breakpoint's ID: %d.        Memory breakpoint at 0x%08X.\r\n"
                      "Breakpoint type is %s. Breakpoint length is %u.\r\n",
                      id, start, kind, length);
        return std::string(Stars) + "Hit the breakpoint: \r\n" + middle + Stars;
    }
};

TEST_F(MemoryTest, IdsAreSharedWithInt3AndARefusedDuplicateUsesOne) {
    EXPECT_EQ(Type(SetInt3Breakpoint, "BP 401010"),
              "***Set Ordinary breakpoint(INT3) success!***\r\n");
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 403000 access 4"), Set);
    Type(SetInt3Breakpoint, "BP 401020");
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Type(ClearMemoryBreakpoint, "BMC 2"), "Clear the 2 Memory breakpoint.\r\n");
    Type(SetInt3Breakpoint, "BP 401030");
    // A cleared id is not given out again: after BMC 2 the next breakpoint is 4, not 2.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 3, 4}));

    Type(SetMemoryBreakpoint, "BM 403000 write 8");  // 5
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 403000 write 8"),
              "The Memory breakpoint is already exist!\r\n");  // 6 is used up
    Type(SetInt3Breakpoint, "BP 500000");                      // unreadable: no ID
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 403000 write 0"), "Point length can not set Zero!\r\n");
    Type(SetInt3Breakpoint, "BP 401040");
    // The refused duplicate has used up 6, while the unreadable address and the zero length drew
    // nothing, so the last breakpoint gets 7.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 3, 4, 5, 7}));
}

TEST_F(MemoryTest, RefusedRequests) {
    struct Case {
        CommandHandler handler;
        const char* line;
        const char* output;
    };
    // The address is judged first, then the access word, then the length, and the first failure
    // ends the request. A missing length counts as zero, and "execute" is not an access word for
    // memory breakpoints.
    const Case cases[] = {
        {SetMemoryBreakpoint, "BM", "Need valid parameter!\r\n"},
        {SetMemoryBreakpoint, "BM 0x403g access 4",
         "Invoid hex value!\r\nNeed valid parameter!\r\n"},
        {SetMemoryBreakpoint, "BM 403000", "Void access!\r\n"},
        {SetMemoryBreakpoint, "BM 403000 execute 4", "Void access!\r\n"},
        {SetMemoryBreakpoint, "BM 403000 write", "Point length can not set Zero!\r\n"},
        {SetMemoryBreakpoint, "BM 403000 write 4h",
         "Invoid hex value!\r\nPoint length can not set Zero!\r\n"},
        {ClearMemoryBreakpoint, "BMC", "Need valid ID!\r\n"},
        {ClearMemoryBreakpoint, "BMC g", "Invoid hex value!\r\nNeed valid ID!\r\n"},
        {ClearMemoryBreakpoint, "BMC 9", "Can not find the Memory breakpoint!\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Type(c.handler, c.line), c.output) << c.line;
    }
    // None of the refusals above draws an id, unlike the refusal of a duplicate.
    EXPECT_EQ(session.nextBreakpointId, 1);
    EXPECT_TRUE(session.guardedPageList.empty());
}

TEST_F(MemoryTest, ClearOfAnInt3IdPrintsBothLinesAndKeepsIt) {
    Type(SetInt3Breakpoint, "BP 401010");
    // The id exists but belongs to an INT3, so a line about the kind comes before the usual one.
    // BPC given the id of a memory breakpoint prints just the second line.
    EXPECT_EQ(Type(ClearMemoryBreakpoint, "BMC 1"),
              "Only allow memony breakpoint reach here!\r\n"
              "Can not find the Memory breakpoint!\r\n");
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1}));
}

TEST_F(MemoryTest, RangeGuardsEveryPageItTouchesAndRecordsTheWholeRegion) {
    // Four bytes from 0x403FFE end at 0x404001, so the range crosses a page boundary and both
    // pages must be guarded.
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 403FFE write 4"), Set);
    EXPECT_EQ(Guarded(), (std::vector<std::pair<int32_t, uint32_t>>{{1, 0x403000}, {1, 0x404000}}));
    EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_NOACCESS);
    EXPECT_EQ(platform.ProtectionOf(0x404000), PAGE_NOACCESS);

    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 401010 access 1"), Set);
    EXPECT_EQ(Guarded().back(), (std::pair<int32_t, uint32_t>{2, 0x401000}));
    EXPECT_EQ(platform.ProtectionOf(0x402000), PAGE_EXECUTE_READ) << "only the touched page";
    // Protections are recorded for the whole region around a request, not just for the guarded
    // pages. That is why 0x402000 is here although the one-byte breakpoint at 0x401010 guards
    // 0x401000 alone.
    const std::vector<std::pair<uint32_t, uint32_t>> saved = {{0x403000, PAGE_READWRITE},
                                                              {0x404000, PAGE_READWRITE},
                                                              {0x401000, PAGE_EXECUTE_READ},
                                                              {0x402000, PAGE_EXECUTE_READ}};
    EXPECT_EQ(Saved(), saved);

    EXPECT_EQ(Type(ClearMemoryBreakpoint, "BMC 1"), "Clear the 1 Memory breakpoint.\r\n");
    EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_READWRITE);
    EXPECT_EQ(platform.ProtectionOf(0x404000), PAGE_READWRITE);
    EXPECT_EQ(Guarded(), (std::vector<std::pair<int32_t, uint32_t>>{{2, 0x401000}}));
    EXPECT_EQ(Saved().size(), 4u) << "saved protections stay";
}

TEST_F(MemoryTest, ClearGivesBackTheAllocationProtectionNotThePagesOwn) {
    uint32_t old = 0;
    // Makes the page's current protection differ from the one it was allocated with.
    platform.VirtualProtectEx(session.processHandle, 0x402000, 1, PAGE_READWRITE, old);
    Type(SetMemoryBreakpoint, "BM 402000 write 10");
    // The changed protection makes 0x402000 a region of its own, so 0x401000 is not recorded with
    // it. What is recorded is the allocation's PAGE_EXECUTE_READ, and the clear below gives that
    // back instead of PAGE_READWRITE.
    EXPECT_EQ(Saved(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x402000, PAGE_EXECUTE_READ}}));
    Type(ClearMemoryBreakpoint, "BMC 1");
    EXPECT_EQ(platform.ProtectionOf(0x402000), PAGE_EXECUTE_READ);
}

// Reserved memory, free memory and an address whose query fails are all accepted: the breakpoint
// is listed, draws its id and prints success. With no committed page there is nothing to guard and
// no protection to record.
TEST_F(MemoryTest, MemoryThatIsNotCommittedIsListedButNotGuarded) {
    platform.ReserveRegion(0x500000, 0x2000);
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 500000 access 10"), Set);
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 600000 access 10"), Set);
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 90000000 access 10"), Set);  // the query fails
    EXPECT_TRUE(session.guardedPageList.empty());
    EXPECT_TRUE(session.savedProtectionList.empty());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(MemoryTest, LongerRequestReplacesTheBreakpointShorterIsRefused) {
    // A breakpoint is identified by its address and access kind together, so these two live side
    // by side. At the same address and kind a request with the same length is refused, and a
    // longer one takes the old one's place under a new id.
    Type(SetMemoryBreakpoint, "BM 403000 access 4");  // 1
    Type(SetMemoryBreakpoint, "BM 403000 write 4");   // 2: another kind, another breakpoint
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 403000 access 4"),
              "The Memory breakpoint is already exist!\r\n");  // 3
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 403000 access 1010"), Set);  // 4 replaces 1
    platform.calls.clear();
    EXPECT_EQ(Type(ListMemoryBreakpoints, "BML"),
              std::string(Dashes) + Header +
                  "002   Memory breakpoint     0x00403000  WRITE         0x4\r\n"
                  "004   Memory breakpoint     0x00403000  ACCESS        0x1010\r\n" +
                  Dashes);
    // The entry of breakpoint 1 is gone, and 4 stands after 2 as a new record. Its 0x1010 bytes
    // end at 0x40400F, so it guards a second page.
    EXPECT_EQ(Guarded(), (std::vector<std::pair<int32_t, uint32_t>>{
                             {2, 0x403000}, {4, 0x403000}, {4, 0x404000}}));
    EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_NOACCESS);
    EXPECT_EQ(platform.ProtectionOf(0x404000), PAGE_NOACCESS);
}

TEST_F(MemoryTest, ListWithoutBreakpointsHasBothLines) {
    Type(SetInt3Breakpoint, "BP 401010");
    // The INT3 breakpoints in the session get no row here; the header and both rules are printed
    // all the same.
    EXPECT_EQ(Type(ListMemoryBreakpoints, "BML"), std::string(Dashes) + Header + Dashes);
}

TEST_F(MemoryTest, PageOfTwoBreakpointsIsGivenBackWithTheSecondClear) {
    Type(SetMemoryBreakpoint, "BM 403000 access 4");
    Type(SetMemoryBreakpoint, "BM 403100 write 4");
    Type(ClearMemoryBreakpoint, "BMC 1");
    // Breakpoint 2 still needs the page, so clearing 1 must not open it. The protection comes back
    // when the last breakpoint on the page goes.
    EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_NOACCESS);
    EXPECT_EQ(Fault(0x403100, WriteAccess), 1u);
    // Compared as a prefix, because the output of the stop follows the report.
    EXPECT_EQ(platform.output.substr(0, MemoryReport(2, 0x403100, "WRITE", 4).size()),
              MemoryReport(2, 0x403100, "WRITE", 4));
    // The fault left the page open, so it is closed again first; the next clear then has to do the
    // opening itself.
    ReprotectPendingPages(session);
    Type(ClearMemoryBreakpoint, "BMC 2");
    EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_READWRITE);
}

TEST_F(MemoryTest, FaultOnAPageThatIsNotGuardedIsTheDebuggees) {
    Type(SetMemoryBreakpoint, "BM 403000 access 4");
    platform.calls.clear();
    // The four-byte breakpoint guards 0x403000 alone, so 0x404000 has no guard entry even though
    // both lie in the same region. The handler must decline without a single platform call.
    EXPECT_EQ(Fault(0x404000, ReadAccess), 0u);
    EXPECT_EQ(platform.output, "");
    EXPECT_TRUE(session.Step().reprotectList.empty());
    EXPECT_TRUE(platform.calls.empty());
}

TEST_F(MemoryTest, WhoseAFaultOnAGuardedPageIs) {
    // Access kinds are checked against the page's own protection. Executable pages count as
    // readable, readable data counts as executable, and modifiers such as PAGE_GUARD do not change
    // the answer. A protection of 0 allows nothing.
    EXPECT_TRUE(ProtectionAllows(PAGE_READONLY, ReadAccess));
    EXPECT_TRUE(ProtectionAllows(PAGE_EXECUTE, ReadAccess));
    EXPECT_TRUE(ProtectionAllows(PAGE_READWRITE, ExecuteAccess)) << "no data execution prevention";
    EXPECT_TRUE(ProtectionAllows(PAGE_EXECUTE_WRITECOPY, WriteAccess));
    EXPECT_TRUE(ProtectionAllows(PAGE_READWRITE | PAGE_GUARD, WriteAccess));
    EXPECT_FALSE(ProtectionAllows(PAGE_READONLY, WriteAccess));
    EXPECT_FALSE(ProtectionAllows(PAGE_EXECUTE_READ, WriteAccess));
    EXPECT_FALSE(ProtectionAllows(PAGE_NOACCESS, ReadAccess));
    EXPECT_FALSE(ProtectionAllows(0, ExecuteAccess));

    using F = GuardedFault;
    // The first argument tells whether the page still exists, the second whether it is already
    // open for the current instruction. A missing page decides the matter whatever the rest says.
    // An open page that faults again is the program's, even when the protection would allow the
    // access.
    EXPECT_EQ(DecideGuardedFault(true, false, PAGE_READWRITE, WriteAccess), F::Debugger);
    EXPECT_EQ(DecideGuardedFault(true, false, PAGE_READONLY, WriteAccess), F::Program);
    EXPECT_EQ(DecideGuardedFault(true, true, PAGE_READWRITE, ExecuteAccess), F::Program)
        << "the page is open for the instruction and it faults still";
    EXPECT_EQ(DecideGuardedFault(false, false, PAGE_READWRITE, ReadAccess), F::FreedPage);
    EXPECT_EQ(DecideGuardedFault(false, true, PAGE_READWRITE, ReadAccess), F::FreedPage);
}

TEST_F(MemoryTest, TheProgramsOwnFaultOnAGuardedPageGoesBackToIt) {
    // A read-only page that the program writes: inside the range or not, the fault is the
    // program's; the page keeps its guard and nothing is opened or stepped.
    platform.AddRegion(0x405000, 0x1000, PAGE_READONLY);
    Type(SetMemoryBreakpoint, "BM 405010 write 4");
    for (const uint32_t address : {0x405010u, 0x405800u}) {
        // A known flag value, so that a trap flag set by mistake would show in the comparison
        // below.
        Thread().EFlags = 0x202;
        EXPECT_EQ(Fault(address, WriteAccess), 0u) << std::hex << address;
        EXPECT_EQ(platform.output, "");
        EXPECT_EQ(Thread().EFlags, 0x202u);
        EXPECT_EQ(session.Step().trapFlagSet, 0u);
        EXPECT_TRUE(session.Step().reprotectList.empty());
        EXPECT_EQ(platform.ProtectionOf(0x405000), PAGE_NOACCESS);
    }
    // A read of the page is the guard's, and a fault again while it is open is the program's.
    EXPECT_EQ(Fault(0x405800, ReadAccess), 1u);
    // There is no ReprotectPendingPages after the read above, so the page is still open and a new
    // fault cannot come from the guard.
    EXPECT_EQ(Fault(0x405800, ExecuteAccess), 0u);
}

TEST_F(MemoryTest, PagesTheProgramFreesDropOutOfTheirBreakpoints) {
    platform.AddRegion(0x405000, 0x2000, PAGE_READWRITE);
    // The length is hex, so this breakpoint covers both pages, 0x405000 and 0x406000, and shares
    // the second with the next one.
    Type(SetMemoryBreakpoint, "BM 405000 write 2000");
    Type(SetMemoryBreakpoint, "BM 406000 access 10");
    platform.FreeRegion(0x406000, 0x1000);
    // The touch of the freed page is the program's; the page leaves both breakpoints, and the
    // second, which had no other page, is cleared.
    EXPECT_EQ(Fault(0x406000, ReadAccess), 0u);
    EXPECT_EQ(platform.output, "");
    EXPECT_EQ(Guarded(), (std::vector<std::pair<int32_t, uint32_t>>{{1, 0x405000}}));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1}));
    // The freed page loses its recorded protection too, whereas a BMC keeps such entries.
    EXPECT_EQ(Saved(), (std::vector<std::pair<uint32_t, uint32_t>>{{0x405000, PAGE_READWRITE}}));
    // A page freed without a touch drops out when BML looks.
    platform.FreeRegion(0x405000, 0x1000);
    // Breakpoint 1 has now lost its last page and is cleared by the listing, so no row is left.
    EXPECT_EQ(Type(ListMemoryBreakpoints, "BML"), std::string(Dashes) + Header + Dashes);
    EXPECT_TRUE(session.guardedPageList.empty());
}

TEST_F(MemoryTest, TheStackIsRefused) {
    platform.AddRegion(0x500000, 0x10000, PAGE_READWRITE);
    // Puts the stack pointer into the region from 0x500000 to 0x50FFFF, which makes that region
    // the stack.
    session.context.Esp = 0x50FF00;
    const int32_t next = session.nextBreakpointId;
    // The second range starts below the region and ends at 0x500FFF, far from the stack pointer.
    // It is refused because it overlaps the region that holds Esp, not because it comes near Esp
    // itself.
    for (const char* line : {"BM 50FF00 write 4", "BM 4FF000 access 2000"}) {
        EXPECT_EQ(Type(SetMemoryBreakpoint, line),
                  "Memory breakpoint can not be set on the stack!\r\n") << line;
    }
    EXPECT_EQ(session.nextBreakpointId, next) << "no ID drawn";
    EXPECT_EQ(platform.ProtectionOf(0x50F000), PAGE_READWRITE);
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 403000 write 4"), Set) << "other memory as ever";
}

TEST_F(MemoryTest, TouchOutsideTheRangeOpensThePageForOneInstruction) {
    Type(SetMemoryBreakpoint, "BM 403010 write 4");
    struct Case {
        uint32_t address;
        uint32_t accessType;
    };
    // The range is 0x403010 to 0x403013. The first three cases miss it, two of them by a single
    // byte on either side; the last two are inside but are not writes.
    const Case cases[] = {
        {0x403000, ReadAccess},   {0x403014, WriteAccess}, {0x40300F, WriteAccess},
        {0x403010, ReadAccess},   // a write breakpoint does not stop on a read
        {0x403013, ExecuteAccess},
    };
    for (const Case& c : cases) {
        Thread().EFlags = 0x202;
        EXPECT_EQ(Fault(c.address, c.accessType), 1u) << std::hex << c.address;
        EXPECT_EQ(platform.output, "") << std::hex << c.address;
        // The trap flag is added to the flags already there, so the processor reports back after
        // one instruction and the page can be closed again.
        EXPECT_EQ(Thread().EFlags, 0x202u | TrapFlag) << std::hex << c.address;
        EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_READWRITE) << std::hex << c.address;
        ASSERT_EQ(session.Step().reprotectList.size(), 1u);
        EXPECT_EQ(session.Step().reprotectList.front().page, 0x403000u);
        EXPECT_EQ(session.Step().reprotectList.front().id, 1);
        // Needed before the next case: a fault on a page that is still open would be taken for the
        // program's own.
        ReprotectPendingPages(session);
        EXPECT_TRUE(session.Step().reprotectList.empty());
        EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_NOACCESS) << std::hex << c.address;
    }
}

TEST_F(MemoryTest, HitIsReportedThenTheDebuggerStops) {
    Type(SetMemoryBreakpoint, "BM 403010 access 10");
    Type(SetMemoryBreakpoint, "BM 403018 write 4");
    struct Case {
        uint32_t address;
        uint32_t accessType;
        std::string report;
    };
    // Breakpoint 1 covers 0x403010 to 0x40301F for all access, breakpoint 2 covers 0x403018 to
    // 0x40301B for writes. The write to 0x40301A matches both, and the one that stands first in
    // the list is reported. 0x403020 is the first byte past both, so the page opens without a
    // stop.
    const Case cases[] = {
        {0x403010, ReadAccess, MemoryReport(1, 0x403010, "ACCESS", 16)},
        {0x40301F, WriteAccess, MemoryReport(1, 0x403010, "ACCESS", 16)},
        {0x403018, ExecuteAccess, MemoryReport(1, 0x403010, "ACCESS", 16)},
        {0x403020, WriteAccess, ""},
        {0x40301A, WriteAccess, MemoryReport(1, 0x403010, "ACCESS", 16)},  // the first one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fault(c.address, c.accessType), 1u) << std::hex << c.address;
        EXPECT_EQ(platform.output.substr(0, c.report.size()), c.report) << std::hex << c.address;
        if (c.report.empty()) {
            EXPECT_EQ(platform.output, "");
        } else {  // the stop follows the report and prompts
            EXPECT_NE(platform.output.find("COMMAND:", c.report.size()), std::string::npos);
        }
        // Both breakpoints guard the page, so both get an entry even when the fault hit one of
        // them or neither.
        EXPECT_EQ(session.Step().reprotectList.size(), 2u) << "one entry per breakpoint of the page";
        ReprotectPendingPages(session);
    }
    Type(ClearMemoryBreakpoint, "BMC 1");
    // The same access as in the last case: with breakpoint 1 gone, the report falls to 2.
    EXPECT_EQ(Fault(0x40301A, WriteAccess), 1u);
    EXPECT_EQ(platform.output.substr(0, MemoryReport(2, 0x403018, "WRITE", 4).size()),
              MemoryReport(2, 0x403018, "WRITE", 4));
}

TEST_F(MemoryTest, AHitEndsTheStepsOfACount) {
    Type(SetMemoryBreakpoint, "BM 403010 write 4");
    // If the count survived the hit, the debugger would go on stepping instead of asking for a
    // command.
    session.repeatSteps = 3;  // a T 5 with three steps still to go
    EXPECT_EQ(Fault(0x403010, WriteAccess), 1u);
    EXPECT_EQ(session.repeatSteps, 0u);
    EXPECT_NE(platform.output.find("COMMAND:"), std::string::npos) << "the hit prompts";
}

TEST_F(MemoryTest, ClearAtAHitKeepsThePageOpenAfterTheStep) {
    Type(SetMemoryBreakpoint, "BM 403000 access 2000");
    // The line waits until the hit prompts for a command, so the clear runs while the page is open
    // and its reprotect entry is pending.
    platform.TypeLine("BMC 1");  // typed at the stop of the hit
    Fault(0x403010, ReadAccess);
    EXPECT_NE(platform.output.find("COMMAND:Clear the 1 Memory breakpoint.\r\n"),
              std::string::npos);
    // The clear must have removed the pending entry. Otherwise this call would close a page that
    // no breakpoint guards, and the debuggee would fault on it.
    ReprotectPendingPages(session);
    EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_READWRITE);
    EXPECT_EQ(platform.ProtectionOf(0x404000), PAGE_READWRITE);

    // One instruction that faulted on two pages of the breakpoint leaves two entries.
    Type(SetMemoryBreakpoint, "BM 403000 access 2000");
    // No reprotect between the two faults, as with an access that straddles 0x404000. The clear
    // has to drop both pending entries, not just the first one it finds.
    Fault(0x403FFF, ReadAccess);
    Fault(0x404000, ReadAccess);
    Type(ClearMemoryBreakpoint, "BMC 2");
    EXPECT_TRUE(session.Step().reprotectList.empty());
    ReprotectPendingPages(session);
    EXPECT_EQ(platform.ProtectionOf(0x403000), PAGE_READWRITE);
    EXPECT_EQ(platform.ProtectionOf(0x404000), PAGE_READWRITE);
}

TEST_F(MemoryTest, RangePastTheTopOfTheAddressSpaceEndsThere) {
    platform.AddRegion(0x7FFFE000, 0x2000, PAGE_READWRITE);
    // In 32 bits the end of this range wraps: 0x7FFFE800 plus 0xFFFFF000 gives 0x7FFFD800, below
    // the start. The range is cut at the top instead, so both pages up to 0x7FFFFFFF are guarded.
    EXPECT_EQ(Type(SetMemoryBreakpoint, "BM 7FFFE800 access FFFFF000"), Set);
    EXPECT_EQ(Guarded(), (std::vector<std::pair<int32_t, uint32_t>>{{1, 0x7FFFE000},
                                                                     {1, 0x7FFFF000}}));
    // The length is shown as it was asked for, not as it was cut.
    EXPECT_EQ(Type(ListMemoryBreakpoints, "BML"),
              std::string(Dashes) + Header +
                  "001   Memory breakpoint     0x7FFFE800  ACCESS        0xfffff000\r\n" + Dashes);
    // One byte below the start but on a guarded page: it opens the page silently. The last byte of
    // the top page, tried next, is a hit.
    EXPECT_EQ(Fault(0x7FFFE7FF, ReadAccess), 1u);
    EXPECT_EQ(platform.output, "");
    ReprotectPendingPages(session);
    const std::string report = MemoryReport(1, 0x7FFFE800, "ACCESS", 0xFFFFF000);
    EXPECT_EQ(Fault(0x7FFFFFFF, ReadAccess), 1u);
    EXPECT_EQ(platform.output.substr(0, report.size()), report);
}

TEST_F(MemoryTest, ReportsOfInt3AndMemoryRecords) {
    BreakpointRecord int3{};
    int3.kind = Int3Breakpoint;
    int3.id = 3;
    int3.address = 0x401010;
    platform.output.clear();
    ReportBreakpointHit(session, int3);
    EXPECT_EQ(platform.output,
              std::string(Stars) + "Hit the breakpoint: \r\n" +
                  "breakpoint's ID: 3. Ordinary breakpoint(INT3) at 0x00401010.\r\n" + Stars);
    // The same record marked once must print nothing, though it is otherwise unchanged.
    int3.once = 1;
    platform.output.clear();
    ReportBreakpointHit(session, int3);
    EXPECT_EQ(platform.output, "") << "one-shot breakpoints stop silently";

    BreakpointRecord memory{};
    memory.kind = MemoryBreakpoint;
    memory.id = 5;
    memory.address = 0x403000;
    // In a record 2 stands for a write, as the expected report shows; WriteAccess, the kind in a
    // fault, is 1.
    memory.access = 2;
    memory.length = 4;
    platform.output.clear();
    ReportBreakpointHit(session, memory);
    EXPECT_EQ(platform.output, MemoryReport(5, 0x403000, "WRITE", 4));
}

}  // namespace
}  // namespace stepwise
