/*
 * Types the sized dumps (DB, DW, DD, DQ) and the string dumps (DA, DU) as command lines against a
 * fake memory and compares the rows they print. Each line passes through the command table, so the
 * parsing of addresses and hexadecimal counts is tested along with the layout. All dumps share the
 * position in the session, which a dump without an address continues from. Tests that run several
 * lines therefore depend on their order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakePlatform.h"
#include "commands/commands.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

const std::string Separator = std::string(77, '-') + "\r\n";

// One page of data at 402000, nothing mapped at 403000.
struct TypedDumpTest : ::testing::Test {
    FakePlatform platform;
    // Built from the platform, so it has to be declared after it: members are constructed in the
    // order of their declaration.
    Session session{platform};

    TypedDumpTest() { platform.AddRegion(0x402000, 0x1000, PAGE_READWRITE); }

    std::string Run(const char* line) {
        CommandRecord record{};
        platform.output.clear();
        // A refused line does not reach ExecuteCommand; its message is already in the output and
        // is returned like any other.
        if (TakeCommandLine(session, line, &record) == 1) ExecuteCommand(session, record, line);
        std::string out = platform.output;
        platform.output.clear();
        return out;
    }

    // The output between the separators.
    std::string Rows(const char* line) {
        // Only the opening separator is compared; the closing one is cut off by its length.
        const std::string out = Run(line);
        EXPECT_EQ(out.rfind(Separator, 0), 0u) << line;
        EXPECT_GE(out.size(), 2 * Separator.size()) << line;
        return out.substr(Separator.size(), out.size() - 2 * Separator.size());
    }
};

// Counts are hexadecimal and in units: 12 bytes is 18, so the second row has two. The bytes 41 42
// 43 44 read as 4241 4443 in words and 44434241 in a double word, while the character column keeps
// memory order. Characters outside printable ASCII, such as 80, FF and 7F, show as dots.
TEST_F(TypedDumpTest, EachUnitSizeShowsItsValuesHighByteFirstWithTheRowsCharacters) {
    platform.Poke(0x402000, {'A', 'B', 'C', 'D', 0x01, 0x02, 0x03, 0x04, 0x80, 0xFF, 0x7F, 0x20,
                             'w', 'x', 'y', 'z', 0x11, 0x22});
    const struct {
        const char* line;
        std::string rows;
    } cases[] = {
        {"db 402000 12",
         "00402000:  41 42 43 44 01 02 03 04 80 FF 7F 20 77 78 79 7A ABCD....... wxyz\r\n"
         "00402010:  11 22                                           .\"\r\n"},
        {"dw 402000 9",
         "00402000:  4241 4443 0201 0403 FF80 207F 7877 7A79 ABCD....... wxyz\r\n"
         "00402010:  2211                                    .\"\r\n"},
        {"dd 402000 5",
         "00402000:  44434241 04030201 207FFF80 7A797877 ABCD....... wxyz\r\n"
         "00402010:  00002211                            .\"..\r\n"},
        {"dq 402000 3",
         "00402000:  0403020144434241 7A797877207FFF80 ABCD....... wxyz\r\n"
         "00402010:  0000000000002211                  .\"......\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(c.line), c.rows) << c.line;
    // Without a count, 128 bytes: eight rows.
    const std::string rows = Rows("dd 402000");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 8);
}

TEST_F(TypedDumpTest, MemoryThatCannotBeReadShowsAsQuestionMarksByteForByte) {
    platform.Poke(0x402FFA, {1, 2, 3, 4, 'h', 'i'});
    // A double word across the end of the page keeps its readable low bytes.
    EXPECT_EQ(Rows("dd 402FFA 4"),
              "00402FFA:  04030201 ????6968 ???????? ???????? ....hi??????????\r\n");
    EXPECT_EQ(Rows("db 403000 2"), "00403000:  ?? ??                                           ??\r\n");
    // Plain D fails as a whole when part of its range cannot be read, and then prints no closing
    // separator.
    EXPECT_EQ(Run("d 402FFA"), Separator + "ReadProcessMemory error!\r\n") << "D stays as it is";
}

TEST_F(TypedDumpTest, TheDebuggersOwnInt3ShowsTheByteItHides) {
    platform.Poke(0x402000, {0xCC, 0x90});
    // The last field is the byte that the breakpoint replaced. With 55 in place of CC, the bytes
    // 55 90 make the word 9055.
    session.breakpointList.push_back({Int3Breakpoint, 1, 0x402000, 0, 0, 0, 0x55});
    EXPECT_EQ(Rows("dw 402000 1").substr(0, 16), "00402000:  9055 ");
}

TEST_F(TypedDumpTest, WithoutAnAddressADumpGoesOnWhereTheLastOneEnded) {
    // Two double words are 8 bytes, so the next dump starts at 402008. That one has no count and
    // takes 128 bytes, which leaves the position at 402088.
    Rows("dd 402000 2");
    EXPECT_EQ(Rows("db").substr(0, 10), "00402008: ");
    EXPECT_EQ(session.dumpAddress, 0x402088u);
    EXPECT_EQ(Run("d").substr(Separator.size(), 10), "00402088: ") << "D goes on from there too";
}

TEST_F(TypedDumpTest, StringsEndAtTheirZeroOrTheCountOrUnreadableMemory) {
    platform.Poke(0x402000, {'H', 'i', 0x09, '!', 0, 'x'});
    // Characters are judged as whole 16-bit units: 00E9 and 4E51 both become dots, although the
    // low byte of the second is a Q. The zero unit after them ends the string before the z.
    platform.Poke(0x402100, {'W', 0, 0xE9, 0, 'Q', 0x4E, 0, 0, 'z', 0});
    platform.Poke(0x402FFD, {'e', 'n', 'd'});
    const struct {
        const char* line;
        std::string rows;
    } cases[] = {
        {"da 402000", "00402000:  \"Hi.!\"\r\n"},
        {"da 402000 2", "00402000:  \"Hi\"\r\n"},
        {"da 402004", "00402004:  \"\"\r\n"},
        {"du 402100", "00402100:  \"W..\"\r\n"},
        {"da 402FFD", "00402FFD:  \"end\"??\r\n"},
        {"du 403000", "00403000:  \"\"??\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Rows(c.line), c.rows) << c.line;
    // The last case could read nothing, so the position stays at its start.
    EXPECT_EQ(session.dumpAddress, 0x403000u);

    // Lines of 48 characters, each with its address.
    const std::string letters(60, 'a');
    // The 60 letters are followed by the zeros of the page. The first line takes 48 (hexadecimal
    // 30), so the second begins at 402230 with the other 12.
    platform.Poke(0x402200, std::vector<uint8_t>(letters.begin(), letters.end()));
    EXPECT_EQ(Rows("da 402200"), "00402200:  \"" + std::string(48, 'a') + "\"\r\n" +
                                     "00402230:  \"" + std::string(12, 'a') + "\"\r\n");
    EXPECT_EQ(Rows("da 402200 30"), "00402200:  \"" + std::string(48, 'a') + "\"\r\n")
        << "a count that ends a line ends the string there";
}

// The limits are in units but come to the same size, 10000 hexadecimal bytes: 2000 quad words of 8
// or 8000 characters of 2. A refused line prints its message without any separator.
TEST_F(TypedDumpTest, BadWordsAreRefusedAndNothingIsShown) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"dd zz", "Invalid address zz (unknown name zz)!\r\n"},
        {"dd 402000 0", "Need valid count!\r\n"},
        {"db 402000 x", "Need valid count!\r\n"},
        {"dq 402000 2001", "Need a count of at most 2000!\r\n"},
        {"du 402000 8001", "Need a count of at most 8000!\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.line), c.message) << c.line;
    EXPECT_EQ(Run("db 402000 10000").size(), 2 * Separator.size() + 0x1000 * 77)
        << "the largest count is taken";
}

}  // namespace
}  // namespace stepwise
