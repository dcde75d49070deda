#include <gtest/gtest.h>

#include <cstring>

#include "FakePlatform.h"
#include "commands/words.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

struct WordsTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};
};

TEST_F(WordsTest, ParseHexReadsDigitsFromTheRight) {
    struct Case {
        const char* text;
        uint32_t value;
        bool message;
    };
    const Case cases[] = {
        {"1a2B3c", 0x1A2B3C, false},    {"7fFe0000", 0x7FFE0000, false},
        {"123456789", 0x23456789, false}, {"FFFFFFFF", 0xFFFFFFFF, false},
        {"0x10", 0, true},              {"g", 0, true},
        {"12 ", 0, true},               {"", 0, false},
        {"0", 0, false},
    };
    for (const Case& c : cases) {
        platform.output.clear();
        EXPECT_EQ(ParseHex(session, c.text, true), c.value) << c.text;
        EXPECT_EQ(platform.output, c.message ? "Invoid hex value!\r\n" : "") << c.text;
        platform.output.clear();
        EXPECT_EQ(ParseHex(session, c.text, false), c.value) << c.text;
        EXPECT_EQ(platform.output, "") << "quiet parse of " << c.text;
    }
}

TEST_F(WordsTest, ParseHexOfAFullSlotReadsAllTwentyCharacters) {
    CommandRecord record{};
    std::memcpy(record.slot[1], "00000000000000000012", 20);  // no terminator
    record.slot[2][0] = '9';
    EXPECT_EQ(ParseHex(session, SlotText(record.slot[1]), true), 0x12u);
}

}  // namespace
}  // namespace stepwise
