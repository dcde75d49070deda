// The indexed row search finds the same row as the plain first-match scan of the table, for
// code words with every first byte, a spread of second and third bytes, with and without a REP
// byte shifted in, with and without the string rows passed over, and for the 3DNow! suffix search.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "disasm/decoder_state.h"

namespace stepwise::disasm {
namespace {

// Second and third bytes that reach every ModRM form and every reg field.
const uint32_t Spread[] = {0x00, 0x01, 0x05, 0x08, 0x0A, 0x0F, 0x10, 0x18, 0x20, 0x24, 0x28,
                           0x30, 0x38, 0x3F, 0x40, 0x45, 0x4C, 0x55, 0x66, 0x7F, 0x80, 0x84,
                           0x90, 0x9E, 0xA4, 0xB4, 0xBF, 0xC0, 0xC1, 0xC4, 0xC8, 0xD0, 0xD8,
                           0xE0, 0xE8, 0xEC, 0xF0, 0xF8, 0xFA, 0xFE, 0xFF};

// Third bytes: the ModRM forms behind two opcode bytes, the 3DNow! and the danger patterns.
const uint32_t Thirds[] = {0x00, 0x08, 0x38, 0x45, 0x84, 0xA5, 0xC0, 0xC8, 0xE8, 0xF8, 0xFF};

void ExpectSameRow(const RowQuery& q) {
    const int plain = FindRowPlain(q);
    const int indexed = FindRowIndexed(q);
    if (plain != indexed)
        ADD_FAILURE() << "code word " << std::hex << q.codeWord << " skip " << q.skipStringRows
                      << " start " << std::dec << q.startRow << " suffix " << q.suffix
                      << ": plain " << plain << ", indexed " << indexed;
}

TEST(RowIndexTest, FindsTheRowOfThePlainScan) {
    ASSERT_TRUE(RowIndexIsComplete());
    int found = 0;
    for (uint32_t first = 0; first < 256; ++first)
        for (uint32_t second : Spread)
            for (uint32_t third : Thirds) {
                const uint32_t word = first | second << 8 | third << 16;
                for (uint32_t codeWord : {word, word << 8 | 0xF2, word << 8 | 0xF3})
                    for (bool skip : {false, true}) {
                        const RowQuery q{codeWord, skip, 0, -1};
                        ExpectSameRow(q);
                        if (FindRowPlain(q) >= 0) ++found;
                    }
            }
    // The sweep reaches rows of every kind, not just the terminating row.
    EXPECT_GT(found, 50000);
}

TEST(RowIndexTest, SecondBytesAreCoveredCompletely) {
    // First bytes shared by many rows (0F, the x87 escapes, the groups) with every second byte.
    for (uint32_t first : {0x0Fu, 0x80u, 0x83u, 0xC0u, 0xD0u, 0xD9u, 0xDBu, 0xDDu, 0xDFu, 0xF6u,
                           0xF7u, 0xFEu, 0xFFu, 0xF3u})
        for (uint32_t second = 0; second < 256; ++second)
            for (uint32_t third = 0; third < 256; third += 17)
                ExpectSameRow({first | second << 8 | third << 16, false, 0, -1});
}

TEST(RowIndexTest, SuffixSearchGoesOnFromTheFirstRow) {
    const RowQuery first{0x00C10F0F, false, 0, -1};
    const int now3D = FindRowPlain(first);
    ASSERT_GE(now3D, 0);
    EXPECT_EQ((InstructionTable[now3D].commandKind & ClassMask), ClassNow3D);
    for (int suffix = 0; suffix < 256; ++suffix)
        for (uint32_t modrm : {0x00u, 0x45u, 0xC1u})
            ExpectSameRow({0x0F0F | modrm << 16, false, now3D, suffix});
    const int pfmul = FindRowIndexed({0x00C10F0F, false, now3D, 0xB4});
    ASSERT_GE(pfmul, 0);
    EXPECT_STREQ(InstructionTable[pfmul].mnemonic, "PFMUL");
}

}  // namespace
}  // namespace stepwise::disasm
