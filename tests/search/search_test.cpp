#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.h"
#include "commands/commands.h"
#include "search/search.h"
#include "session/session.h"

namespace stepwise {
namespace {

struct SearchTest : ::testing::Test {
    testing::FakePlatform platform;
    Session session{platform};

    SearchTest() {
        session.processHandle = platform.NewHandle("process");
        platform.AddRegion(0x401000, 0x2000, PAGE_EXECUTE_READ);
        platform.AddRegion(0x404000, 0x1000, PAGE_READWRITE);  // 403000 is not mapped
        // CALL [EAX+8] / CALL [ESI+12345678] / NOP / CALL EAX
        platform.Poke(0x401000, {0xFF, 0x50, 0x08, 0xFF, 0x96, 0x78, 0x56, 0x34, 0x12, 0x90,
                                 0xFF, 0xD0});
        // 'h' and 'i' are the last two bytes of the page at 401000, and '!' is the first of the
        // page at 402000.
        platform.Poke(0x401FFE, {'h', 'i', '!', 0});  // across a page boundary
        // The same "hi" in UTF-16, which only the u"..." pattern finds: the plain bytes 68 69 are
        // never adjacent here.
        platform.Poke(0x404010, {'h', 0, 'i', 0});
    }

    std::string Run(const char* line) {
        CommandRecord record{};
        platform.output.clear();
        if (TakeCommandLine(session, line, &record) == 1) ExecuteCommand(session, record, line);
        return platform.output;
    }
};

TEST_F(SearchTest, BytesTextAndWildcards) {
    struct Case {
        const char* line;
        const char* output;
    };
    const Case cases[] = {
        {"s 401000 10 ff ?? 08", "00401000\r\n1 hits.\r\n"},
        {"s 401000 10 FF", "00401000\r\n00401003\r\n0040100A\r\n3 hits.\r\n"},
        {"s 401000 3000 \"hi!\"", "00401FFE\r\n1 hits.\r\n"},
        {"s 401000 4000 u\"hi\"", "00404010\r\n1 hits.\r\n"},
        {"s 401000 4000 68 69", "00401FFE\r\n1 hits.\r\n"},
        {"s 401FFE 2 68 69", "00401FFE\r\n1 hits.\r\n"},
        {"s 401FFE 1 68 69", "0 hits.\r\n"},
        {"s 401000 10 12 34", "0 hits.\r\n"},
        {"s 401000 10", "Invalid pattern (no bytes)!\r\n"},
        {"s 401000 10 1ff", "Invalid pattern (not a byte: 1ff)!\r\n"},
        {"s 401000 0 ff", "Need valid length!\r\n"},
        {"s zz 10 ff", "Invalid address zz (unknown name zz)!\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.output) << c.line;
}

TEST_F(SearchTest, AnInstructionWithTheAssemblersWildcards) {
    EXPECT_EQ(Run("S 401000 20 [CALL [R32+CONST]]"),
              "00401000    FF50 08                   CALL [EAX+8]\r\n"
              "00401003    FF96 78563412             CALL [ESI+12345678]\r\n"
              "2 hits.\r\n");
    EXPECT_EQ(Run("S 401000 20 [call r32]"), "0040100A    FFD0                      CALL EAX\r\n1 hits.\r\n");
    EXPECT_EQ(Run("S 401000 20 [bogus]"), "Invalid instruction (Unrecognized command (column 6))!\r\n");
    EXPECT_EQ(Run("S 401000 20 [CALL [ESI+123456789]]"),
              "Invalid instruction (Constant does not fit into operand (column 11))!\r\n");
}

TEST_F(SearchTest, ABreakpointOfOursIsSearchedAsTheByteItHides) {
    platform.Poke(0x40100A, {0xCC});
    // Memory holds CC at 40100A while the breakpoint's saved byte is FF, so FF D0 can match only
    // if the search puts the saved byte back.
    session.breakpointList.push_back({Int3Breakpoint, 1, 0x40100A, 0, 0, 0, 0xFF});
    EXPECT_EQ(Run("s 401000 10 ff d0"), "0040100A\r\n1 hits.\r\n");
}

TEST_F(SearchTest, TheOutputIsBounded) {
    const std::string hits = Run("s 404100 100 0");
    EXPECT_NE(hits.find("256 hits, the first 64 shown.\r\n"), std::string::npos);
    // Each hit line is eight digits plus CRLF, 10 characters. The count still covers all 100h =
    // 256 matches, though 64 are listed.
    EXPECT_EQ(hits.size(), 64u * 10 + std::string("256 hits, the first 64 shown.\r\n").size());
}

// Only committed memory is read: the free and reserved regions of the map are passed over whole,
// and the range ends where the map can no longer be queried (the simulated system answers up to
// 80000000), so a search over the whole address space reads the committed pages and nothing else.
TEST_F(SearchTest, OnlyCommittedMemoryIsRead) {
    platform.ReserveRegion(0x500000, 0x100000);
    platform.AddRegion(0x600000, 0x1000, PAGE_READONLY);
    platform.Poke(0x600FF0, {'h', 'i'});
    platform.calls.clear();
    EXPECT_EQ(Run("s 0 FFFFFFFF \"hi\""), "00401FFE\r\n00600FF0\r\n2 hits.\r\n");
    std::vector<std::string> reads;
    for (const std::string& call : platform.calls) {
        if (call.rfind("ReadProcessMemory", 0) == 0) reads.push_back(call.substr(18, 8));
    }
    EXPECT_EQ(reads, (std::vector<std::string>{"00401000", "00402000", "00404000", "00600000"}));
    // A range that starts inside reserved memory reads nothing there either.
    platform.calls.clear();
    EXPECT_EQ(Run("s 500800 100800 69"), "00600FF1\r\n1 hits.\r\n");
    EXPECT_EQ(platform.calls.back(), "ReadProcessMemory 00600000 1000");
}

// Each hit is on the console as soon as it is found, and Ctrl+C ends the search: the hits so
// far, where it stopped, and the count. Nothing is left pending for the next search.
TEST_F(SearchTest, CtrlCEndsTheSearchWithTheHitsSoFar) {
    std::string shownBeforeTheNextPage;
    platform.beforeRead = [&](uint32_t address) {
        if (address != 0x402000) return;
        shownBeforeTheNextPage = platform.output.substr(0, platform.flushedSize);
        platform.PressCtrlC();
    };
    EXPECT_EQ(Run("s 401000 4000 68"),
              "00401FFE\r\n"
              "The search was interrupted by Ctrl+C at 00403000.\r\n"
              "1 hits.\r\n");
    EXPECT_EQ(shownBeforeTheNextPage, "00401FFE\r\n");
    platform.beforeRead = nullptr;
    EXPECT_EQ(Run("s 401000 4000 68"), "00401FFE\r\n00404010\r\n2 hits.\r\n");
    // A pattern that waits for the next page stops before its first byte.
    platform.beforeRead = [&](uint32_t address) {
        if (address == 0x401000) platform.PressCtrlC();
    };
    EXPECT_EQ(Run("s 401000 4000 \"hi!\""),
              "The search was interrupted by Ctrl+C at 00401FFE.\r\n0 hits.\r\n");
}

}  // namespace
}  // namespace stepwise
