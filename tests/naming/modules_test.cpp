/*
 * Checks how BuildModuleList and FindModule turn a module snapshot into address lookups. AddModule
 * fills the fake snapshot, BuildModuleList reads it into the session, and a lookup that misses
 * makes FindModule read it again. Recorded calls or output are therefore cleared before the
 * lookups whose rebuilds are counted.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace stepwise {
namespace {

TEST_F(NamingTest, AModuleHoldsTheAddressesPastItsBaseAndBeforeItsEnd) {
    AddModule(0x400000, 0x5000, "importer.exe");
    AddModule(0x10000000, 0x10000, "KERNEL32.dll");
    BuildModuleList(session);
    EXPECT_EQ(FindModule(session, 0x400001)->base, 0x400000u);
    EXPECT_EQ(FindModule(session, 0x404FFF)->base, 0x400000u);
    EXPECT_EQ(FindModule(session, 0x1000FFFF)->base, 0x10000000u);
    // The base itself counts as a miss, and so does the end, 400000 + 5000 = 405000; 404FFF is the
    // last address that is found.
    EXPECT_EQ(FindModule(session, 0x400000), nullptr);
    EXPECT_EQ(FindModule(session, 0x405000), nullptr);
    EXPECT_EQ(TakeOutput(), "");
}

TEST_F(NamingTest, AMissRebuildsTheListOnceWithoutKeepingTheOldRecords) {
    AddModule(0x400000, 0x5000, "importer.exe");
    AddModule(0x10000000, 0x10000, "KERNEL32.dll");
    BuildModuleList(session);
    // A library loaded since the list was built.
    AddModule(0x20000000, 0x8000, "LATE.dll");
    platform.calls.clear();
    const ModuleRecord* late = FindModule(session, 0x20000010);
    ASSERT_NE(late, nullptr);
    EXPECT_STREQ(late->name, "LATE.dll");
    // Three and not five: the rebuild replaces the two old records instead of appending to them.
    EXPECT_EQ(session.moduleList.size(), 3u);
    EXPECT_EQ(CountCalls("CreateModuleSnapshot"), 1u);
    EXPECT_EQ(platform.OpenHandleCount(), 1u);  // the process; the snapshot was closed

    // A hit needs no snapshot; a second miss takes one more and finds nothing.
    platform.calls.clear();
    EXPECT_NE(FindModule(session, 0x400010), nullptr);
    EXPECT_EQ(FindModule(session, 0x30000000), nullptr);
    EXPECT_EQ(CountCalls("CreateModuleSnapshot"), 1u);
    EXPECT_EQ(session.moduleList.size(), 3u);
}

TEST_F(NamingTest, AFailedSnapshotIsReportedAtEveryRebuild) {
    AddModule(0x400000, 0x5000, "importer.exe");
    platform.failSnapshot = true;
    BuildModuleList(session);
    EXPECT_EQ(TakeOutput(), "CreateToolhelp32Snapshot error!\r\n");
    // The failed build left the list empty, so even an address inside importer.exe misses, and
    // each lookup tries one more snapshot.
    EXPECT_EQ(FindModule(session, 0x400010), nullptr);
    EXPECT_EQ(FindModule(session, 0x400010), nullptr);
    EXPECT_EQ(TakeOutput(), "CreateToolhelp32Snapshot error!\r\nCreateToolhelp32Snapshot error!\r\n");
    EXPECT_TRUE(session.moduleList.empty());
}

}  // namespace
}  // namespace stepwise
