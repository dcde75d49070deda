// A debuggee for the breakpoint tests: code at 0x401000 (two pages, execute-read), data at
// 0x403000 (two pages, read-write), one thread whose context the commands read and write.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.h"
#include "breakpoints/breakpoints.h"
#include "commands/commands.h"
#include "commands/handlers.h"
#include "session/session.h"

namespace stepwise {

constexpr uint32_t CodeBase = 0x401000;
constexpr uint32_t DataBase = 0x403000;
constexpr uint32_t ThreadId = 0x20;

struct BreakpointTest : ::testing::Test {
    testing::FakePlatform platform;
    Session session{platform};

    BreakpointTest() {
        platform.AddRegion(CodeBase, 0x2000, PAGE_EXECUTE_READ);
        platform.AddRegion(DataBase, 0x2000, PAGE_READWRITE);
        session.processHandle = platform.NewHandle("process");
        session.threadHandle = platform.OpenThread(THREAD_ALL_ACCESS_MASK, false, ThreadId);
    }

    // Runs one typed command line through its handler and returns what it printed.
    std::string Type(CommandHandler handler, const char* line) {
        CommandRecord record{};
        EXPECT_EQ(TakeCommandLine(session, line, &record), 1u) << line;
        platform.output.clear();
        EXPECT_EQ(handler(session, &record), Stay) << line;
        std::string printed = platform.output;
        platform.output.clear();
        return printed;
    }

    // The entry breakpoint as the driver sets it: ID 0, one-shot, no message.
    void ArmEntry(uint32_t address = CodeBase) {
        CommandRecord record{};
        std::snprintf(record.slot[1], sizeof record.slot[1], "%08X", address);
        std::snprintf(record.slot[2], sizeof record.slot[2], "once");
        SetInt3Breakpoint(session, &record);
    }

    std::vector<int32_t> Ids() const {
        std::vector<int32_t> ids;
        for (const BreakpointRecord& record : session.breakpointList) ids.push_back(record.id);
        return ids;
    }

    ThreadContext& Thread() { return platform.Thread(ThreadId); }
};

}  // namespace stepwise
