#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "session/session.h"
#include "target/target.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

struct TargetTest : ::testing::Test {
    // Must stay before session: members are built in the order of declaration, and the session is
    // given this platform.
    FakePlatform platform;
    Session session{platform};
};

TEST_F(TargetTest, ContextReadSetsTheFlagsAndWriteSendsTheCopyBack) {
    platform.Thread(7).Eip = 0x401000;
    session.threadHandle = platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, 7);
    ASSERT_TRUE(ReadContext(session));
    EXPECT_EQ(session.context.ContextFlags, 0x00010017u);
    EXPECT_EQ(session.context.Eip, 0x401000u);
    session.context.EFlags |= TrapFlag;
    ASSERT_TRUE(WriteContext(session));
    EXPECT_EQ(platform.Thread(7).EFlags & TrapFlag, TrapFlag);
}

TEST_F(TargetTest, ContextFailuresPrintTheirMessagesAndKeepTheCopy) {
    session.context.Eax = 0x1234;
    platform.failGetContext = true;
    platform.failSetContext = true;
    EXPECT_FALSE(ReadContext(session));
    EXPECT_EQ(session.context.Eax, 0x1234u);
    EXPECT_FALSE(WriteContext(session));
    EXPECT_EQ(platform.output, "GetThreadContext error!\r\nSetThreadContext error!\r\n");
}

TEST_F(TargetTest, GuardedReadOpensBothPagesAndRestoresTheSecondFirst) {
    platform.AddRegion(0x400000, 0x2000, PAGE_READWRITE);
    // Sixteen bytes from 0x400FF8 end at 0x401007, so eight lie on each side of the page boundary
    // at 0x401000.
    platform.Poke(0x400FF8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    uint32_t old = 0;
    platform.VirtualProtectEx(0, 0x400000, 0x2000, PAGE_NOACCESS, old);
    session.guardedPageList.push_back({1, 0x400000});
    session.guardedPageList.push_back({1, 0x401000});
    platform.calls.clear();

    uint8_t bytes[16] = {};
    ASSERT_TRUE(GuardedRead(session, 0x400FF8, bytes, sizeof bytes));
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[15], 16);
    // The second page is opened through 0x401008, which is start plus size. The read length 10 is
    // hexadecimal for 16, and the old protections return in reverse order.
    const std::vector<std::string> expected = {
        "VirtualProtectEx 00400FF8 02", "VirtualProtectEx 00401008 02",
        "ReadProcessMemory 00400FF8 10", "VirtualProtectEx 00401008 01",
        "VirtualProtectEx 00400FF8 01",
    };
    EXPECT_EQ(platform.calls, expected);
    EXPECT_EQ(platform.ProtectionOf(0x400000), PAGE_NOACCESS);
    EXPECT_EQ(platform.ProtectionOf(0x401000), PAGE_NOACCESS);
}

TEST_F(TargetTest, GuardedReadTouchesNoProtectionOfUnguardedPages) {
    platform.AddRegion(0x400000, 0x1000, PAGE_READONLY);
    platform.calls.clear();
    uint8_t bytes[20];
    EXPECT_TRUE(GuardedRead(session, 0x400000, bytes, sizeof bytes));
    EXPECT_EQ(platform.calls, std::vector<std::string>{"ReadProcessMemory 00400000 14"});
    EXPECT_FALSE(GuardedRead(session, 0x500000, bytes, sizeof bytes));
}

// A code page takes the write as it stands; a page that refuses it is opened for the write only.
TEST_F(TargetTest, WriteCodeByteOpensOnlyAPageThatRefusesTheWrite) {
    struct Case {
        uint32_t protection;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {PAGE_EXECUTE_READ, {"WriteProcessMemory 00401010 01"}},
        {PAGE_READONLY,
         {"WriteProcessMemory 00401010 01", "VirtualProtectEx 00401010 04",
          "WriteProcessMemory 00401010 01", "VirtualProtectEx 00401010 02"}},
    };
    for (const Case& c : cases) {
        platform.AddRegion(0x401000, 0x1000, c.protection);
        platform.calls.clear();
        EXPECT_TRUE(WriteCodeByte(session, 0x401010, 0xCC));
        EXPECT_EQ(platform.calls, c.calls);
        EXPECT_EQ(platform.Peek(0x401010, 1)[0], 0xCC);
        EXPECT_EQ(platform.ProtectionOf(0x401010), c.protection);
        platform.Poke(0x401010, {0x90});
    }
    EXPECT_FALSE(WriteCodeByte(session, 0x600000, 0xCC)) << "no memory there";
}

}  // namespace
}  // namespace stepwise
