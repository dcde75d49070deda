// The extra entries: block walkers, filler commands, condition codes and float texts.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "disasm/disasm.h"

namespace {

using namespace stepwise::disasm;

// Lays whole copies of one encoded command end to end, so command k starts at offset k *
// command.size(). With times at 0 or below the result is empty.
std::vector<uint8_t> Repeat(const std::vector<uint8_t>& command, int times) {
    std::vector<uint8_t> block;
    for (int i = 0; i < times; ++i) block.insert(block.end(), command.begin(), command.end());
    return block;
}

// ---------------------------------------------------------------------------------------------
// Walkers
// ---------------------------------------------------------------------------------------------

struct WalkCase {
    // Printed when an expectation fails; both directions of a case share this one label.
    const char* what;
    std::vector<uint8_t> block;
    // Address of block[0]. Results are addresses too, so offset n in the block appears as base +
    // n.
    uint32_t base;
    // Where both walks begin. It may lie outside the block on purpose: the expected values then
    // show it pulled to the nearer edge before counting.
    uint32_t address;
    // Number of commands to step in each direction. Zero and negative values are valid input and
    // mean no movement.
    int count;
    uint32_t previous;  // FindPreviousCommand
    uint32_t next;      // FindNextCommand
};

// MOV EAX,[EBP+8] / NOP / CALL / RETN: commands of 3, 1, 5 and 1 bytes at 0x400000.
const std::vector<uint8_t> Mixed = {0x8B, 0x45, 0x08, 0x90, 0xE8, 0, 0, 0, 0, 0xC3};

// Every row is walked both ways from the same address. Going forward, command lengths lead
// directly to the next start; going back, x86 code gives no such lead, so rows with mixed or long
// commands matter most for the backward result.
TEST(Walkers, FindCommandsBeforeAndAfter) {
    const std::vector<uint8_t> nops = Repeat({0x90}, 100);
    // Worked numbers: the 100 NOPs cover 0x1000 to 0x1063 and end at 0x1064. From 0x1062 only two
    // commands remain, so asking for five gives 0x1064, while five back gives 0x105D. Address
    // 0x0F00 first becomes 0x1000, hence 0x1002 after two forward steps. In Mixed, commands start
    // at offsets 0, 3, 4 and 9, so two back from the end 0x40000A passes RETN and lands on the
    // CALL at 0x400004. The topmost block ends exactly at 0xFFFFFFFF, so its end address still
    // fits in 32 bits.
    const WalkCase cases[] = {
        {"three NOPs back, five forward", nops, 0x1000, 0x1032, 3, 0x102F, 0x1035},
        {"five from the block's start", nops, 0x1000, 0x1000, 5, 0x1000, 0x1005},
        {"forward stops at the block's end", nops, 0x1000, 0x1062, 5, 0x105D, 0x1064},
        {"count 0 keeps the address", nops, 0x1000, 0x1032, 0, 0x1032, 0x1032},
        {"negative count keeps the address", nops, 0x1000, 0x1032, -4, 0x1032, 0x1032},
        {"address beyond the end is clamped", nops, 0x1000, 0x2000, 1, 0x1063, 0x1064},
        {"address below the block", nops, 0x1000, 0x0F00, 2, 0x1000, 0x1002},
        {"address at base + n gives base", nops, 0x1000, 0x1003, 3, 0x1000, 0x1006},
        {"mixed lengths, one", Mixed, 0x400000, 0x40000A, 1, 0x400009, 0x40000A},
        {"mixed lengths, two", Mixed, 0x400000, 0x40000A, 2, 0x400004, 0x40000A},
        {"mixed lengths, three", Mixed, 0x400000, 0x400009, 3, 0x400000, 0x40000A},
        {"mixed lengths, from the start", Mixed, 0x400000, 0x400000, 3, 0x400000, 0x400009},
        {"mixed lengths, at the CALL", Mixed, 0x400000, 0x400004, 1, 0x400003, 0x400009},
        // Ten 5-byte commands: fewer than 20 walked, so the walk's start is the answer.
        {"fewer commands than asked", Repeat({0xB8, 1, 2, 3, 4}, 10), 0, 50, 20, 0, 50},
        // The walk back starts inside a MOV EAX,90909090 and resynchronises on its NOPs.
        {"resynchronises", Repeat({0xB8, 0x90, 0x90, 0x90, 0x90}, 100), 0x10, 0x10 + 500, 1,
         0x10 + 495, 0x10 + 500},
        // The last command crosses the block's end: each walk stops at the end.
        {"command crossing the end", {0x90, 0xB8, 0x78, 0x56}, 0x10, 0x11, 5, 0x10, 0x14},
        // The walk back would start below the block in 32-bit arithmetic.
        {"block at the top of the address space", Repeat({0x90}, 100), 0xFFFFFF9B, 0xFFFFFFFE,
         50, 0xFFFFFFCC, 0xFFFFFFFF},
    };
    for (const WalkCase& c : cases) {
        // The walkers take a 32-bit size, so the vector's size_t is narrowed explicitly.
        const auto size = static_cast<uint32_t>(c.block.size());
        EXPECT_EQ(FindPreviousCommand(c.block.data(), c.base, size, c.address, c.count),
                  c.previous)
            << c.what;
        EXPECT_EQ(FindNextCommand(c.block.data(), c.base, size, c.address, c.count), c.next)
            << c.what;
    }
}

// Guards the upper limit of the backward count. The block must hold more commands than that limit,
// otherwise the block's start would decide the result instead.
TEST(Walkers, CountIsClampedTo127AndTheRingKeepsTheLatestAddresses) {
    // 300 commands walked, more than the ring's 128 places.
    const std::vector<uint8_t> nops = Repeat({0x90}, 300);
    // A count of 200 is treated as 127: 300 - 127 = 173. The next line asks for exactly 127 and
    // must agree, and 126 must land one NOP later, at 174, which shows that counts below the limit
    // are left as they are.
    EXPECT_EQ(FindPreviousCommand(nops.data(), 0x1000, 300, 0x1000 + 300, 200), 0x1000u + 173);
    EXPECT_EQ(FindPreviousCommand(nops.data(), 0x1000, 300, 0x1000 + 300, 127), 0x1000u + 173);
    EXPECT_EQ(FindPreviousCommand(nops.data(), 0x1000, 300, 0x1000 + 300, 126), 0x1000u + 174);
}

// Size, address and count are all usable here, with 0x1032 well inside the range, so the null
// pointer alone accounts for the zero result.
TEST(Walkers, NoBlockGivesZero) {
    EXPECT_EQ(FindPreviousCommand(nullptr, 0x1000, 100, 0x1032, 3), 0u);
    EXPECT_EQ(FindNextCommand(nullptr, 0x1000, 100, 0x1032, 3), 0u);
}

// ---------------------------------------------------------------------------------------------
// Filler commands
// ---------------------------------------------------------------------------------------------

struct FillerCase {
    std::vector<uint8_t> bytes;
    // Also decides the misalignment, which is offset modulo alignment: 0x1F with alignment 16
    // gives 15.
    uint32_t offset;     // where the bytes are placed
    uint32_t alignment;
    // Must not exceed the block's length, because the subtraction from the unsigned size would
    // wrap.
    int cut;             // bytes of the command left out of the block
    // Length of the filler in bytes, or 0 when the bytes count as ordinary code.
    uint32_t expected;
};

TEST(Filler, RecognisesTheAlignmentFillers) {
    // The rows pin a different placement rule for each length. One-byte fillers need a nonzero
    // misalignment. Two-byte ones are refused at 0 and also at 15, where the command would
    // straddle the next 16-byte boundary. The LEA forms are accepted even at misalignment 0.
    // Beyond placement, the command must leave its register unchanged: source and destination
    // match and the displacement is zero in all its bytes, so 00 00 00 01, which is 0x01000000 in
    // little-endian order, is refused.
    const FillerCase cases[] = {
        {{0x90}, 0x10, 16, 0, 0},                          // aligned NOP is code
        {{0x90}, 0x11, 16, 0, 1},
        {{0xCC}, 0x1F, 16, 0, 1},
        {{0x90}, 0x11, 1, 0, 0},                           // alignment 1: never misaligned
        {{0x8B, 0xC0}, 0x11, 16, 0, 2},                    // MOV EAX,EAX
        {{0x8B, 0xC0}, 0x1F, 16, 0, 0},                    // misalignment 15
        {{0x8B, 0xC0}, 0x10, 16, 0, 0},                    // misalignment 0
        {{0x89, 0xC9}, 0x12, 16, 0, 2},                    // MOV ECX,ECX
        {{0x87, 0xDB}, 0x12, 16, 0, 2},                    // XCHG EBX,EBX
        {{0x8B, 0xC1}, 0x12, 16, 0, 0},                    // MOV EAX,ECX moves data
        {{0x8B, 0x00}, 0x12, 16, 0, 0},                    // MOV EAX,[EAX] reads memory
        {{0x8B, 0xC0}, 0x12, 16, 1, 0},                    // cut by the block's end
        {{0x8D, 0x49, 0x00}, 0x10, 16, 0, 3},              // LEA ECX,[ECX+0], any offset
        {{0x8D, 0x76, 0x00}, 0x1F, 16, 0, 3},
        {{0x8D, 0x49, 0x01}, 0x13, 16, 0, 0},              // a real displacement
        {{0x8D, 0x48, 0x00}, 0x13, 16, 0, 0},              // LEA ECX,[EAX+0] moves data
        {{0x8D, 0x49, 0x00}, 0x13, 16, 1, 0},
        {{0x8D, 0x64, 0x24, 0x00}, 0x10, 16, 0, 4},        // LEA ESP,[ESP+0]
        {{0x8D, 0x74, 0x26, 0x00}, 0x14, 16, 0, 4},        // LEA ESI,[ESI+0] with SIB
        {{0x8D, 0x64, 0x24, 0x00}, 0x14, 16, 1, 0},
        {{0x8D, 0x80, 0, 0, 0, 0}, 0x10, 16, 0, 6},        // LEA EAX,[EAX+0]
        {{0x8D, 0xB6, 0, 0, 0, 0}, 0x1A, 16, 0, 6},
        {{0x8D, 0x80, 0, 0, 0, 1}, 0x1A, 16, 0, 0},
        {{0x8D, 0x80, 0, 0, 0, 0}, 0x1A, 16, 1, 0},
        {{0x8D, 0xB4, 0x26, 0, 0, 0, 0}, 0x19, 16, 0, 0},  // the 7-byte form is not one
    };
    for (const FillerCase& c : cases) {
        // Zero bytes pad the front so that the command sits at index c.offset, making the offset
        // passed below both a valid index and the source of the misalignment.
        std::vector<uint8_t> block(c.offset, 0x00);
        block.insert(block.end(), c.bytes.begin(), c.bytes.end());
        // Only the reported size shrinks; the cut bytes stay in the vector. A 2-byte command at
        // 0x12 with cut 1 is thus described as a block of 0x13 bytes, and the answer must come
        // from the size, not from the bytes that follow.
        const auto size = static_cast<uint32_t>(block.size() - c.cut);
        EXPECT_EQ(FillerLength(c.offset, block.data(), size, c.alignment), c.expected)
            << "byte " << std::hex << int(c.bytes[0]) << " at offset " << c.offset << " cut "
            << c.cut;
    }
}

TEST(Filler, OutsideTheBlockOrNoBlockIsNoFiller) {
    const uint8_t nop[] = {0x90};
    // The NOP is at offset 0, so offset 1 is the first one past the end. Its misalignment of 1
    // would suit a NOP, which leaves the bounds as the reason for 0.
    EXPECT_EQ(FillerLength(1, nop, 1, 16), 0u);
    // Adding 1 to this offset wraps to 0 in 32 bits, so a bounds test written as offset + length
    // <= size would wrongly let it through.
    EXPECT_EQ(FillerLength(0xFFFFFFFF, nop, 1, 16), 0u);
    EXPECT_EQ(FillerLength(1, nullptr, 16, 16), 0u);
}

// ---------------------------------------------------------------------------------------------
// Condition codes
// ---------------------------------------------------------------------------------------------

TEST(Condition, TestsTheFlagsOfEachCode) {
    struct Case {
        // The low four bits select the condition, so short jumps, SETcc and the two-byte jumps
        // share one numbering.
        int code;
        // Bits as in EFLAGS: carry 0x1, parity 0x4, zero 0x40, sign 0x80, overflow 0x800.
        uint32_t flags;
        int expected;
    };
    // The signed comparisons depend on two flags at once. With 0x880 sign and overflow are both
    // set and therefore equal, so JL is false and JGE true; with 0x80 alone they differ and JL is
    // true. Adding the zero flag, 0x8C0, turns JG false although sign and overflow still agree.
    const Case cases[] = {
        {0x70, 0x800, 1},       {0x70, 0x0, 0},         // JO
        {0x72, 0x1, 1},         {0x73, 0x1, 0},         // JB, JAE
        {0x74, 0x40, 1},        {0x75, 0x40, 0},        // JE, JNE
        {0x74, 0xFFFFFFBF, 0},                          // every other flag set
        {0x76, 0x1, 1},         {0x76, 0x40, 1},        // JBE
        {0x77, 0x0, 1},         {0x77, 0x41, 0},        // JA
        {0x78, 0x80, 1},        {0x79, 0x80, 0},        // JS, JNS
        {0x7A, 0x4, 1},         {0x7B, 0x4, 0},         // JPE, JPO
        {0x7C, 0x800, 1},       {0x7C, 0x80, 1},        // JL: SF differs from OF
        {0x7C, 0x880, 0},       {0x7D, 0x880, 1},       // JGE: SF equals OF
        {0x7E, 0x40, 1},        {0x7E, 0x80, 1},        // JLE
        {0x7E, 0x880, 0},       {0x7F, 0x880, 1},       // JG
        {0x7F, 0x8C0, 0},
        {0x94, 0x40, 1},        {0x184, 0x40, 1},       // SETE and 0F 84: only bits 0-3 count
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsConditionTrue(c.code, c.flags), c.expected)
            << std::hex << "code " << c.code << " flags " << c.flags;
}

// Complements the table above by sweeping all 16 conditions. Each pair must sum to 1, so one of
// the two holds and the other does not for the same flags.
TEST(Condition, OddCodesNegateTheEvenOnes) {
    // 0x8C5 sets all five flags the conditions read; 0xFFFF adds unrelated bits, which must not
    // disturb the pairing.
    const uint32_t flagSets[] = {0x0, 0x1, 0x4, 0x40, 0x41, 0x80, 0x800, 0x880, 0x8C5, 0xFFFF};
    for (int code = 0; code < 16; code += 2)
        for (uint32_t flags : flagSets)
            EXPECT_EQ(IsConditionTrue(code, flags) + IsConditionTrue(code + 1, flags), 1)
                << code << " " << flags;
}

// ---------------------------------------------------------------------------------------------
// Float texts
// ---------------------------------------------------------------------------------------------

template <typename Write>
void ExpectText(Write write, const std::string& expected, const std::string& what) {
    // The writers receive no buffer size, so FloatTextSize has to be large enough for the longest
    // text any of them produces.
    char out[FloatTextSize];
    // Nonzero fill means the string ends where the writer put its terminator, not at a zero that
    // happened to be in the buffer.
    std::memset(out, 'x', sizeof out);
    const int length = write(out);
    EXPECT_EQ(std::string(out), expected) << what;
    // The returned length excludes the terminator, as with sprintf.
    EXPECT_EQ(length, static_cast<int>(expected.size())) << what;
}

TEST(FloatTexts, Float) {
    // Values are given as bit patterns so that NaN payloads and the sign of zero are exact. Finite
    // numbers show seven significant digits, which is why 0.1 has seven decimals and 1 has six.
    // Negative zero loses its sign, while infinities and NaNs keep theirs and append the raw
    // pattern.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x3F800000, "1.000000"},      {0xBF800000, "-1.000000"},
        {0x3DCCCCCD, "0.1000000"},     {0x40490FDB, "3.141593"},
        {0x00000001, "1.401298e-45"},  {0x7F7FFFFF, "3.402823e+38"},
        {0x00000000, "0.0"},           {0x80000000, "0.0"},
        {0x7F800000, "+INF 7F800000"}, {0xFF800000, "-INF FF800000"},
        {0x7FC00000, "+NAN 7FC00000"}, {0x7F800001, "+NAN 7F800001"},
        {0xFFC00001, "-NAN FFC00001"},
    };
    for (const auto& [pattern, text] : cases)
        ExpectText([&](char* out) { return FloatText(out, pattern); }, text, text);
}

TEST(FloatTexts, Double) {
    struct Case {
        // Passed low word first, but printed high word first in the NAN texts.
        uint32_t low, high;
        const char* text;
    };
    // The row with low 1 and high 0 is the smallest denormal: a zero test on the high word alone
    // would turn it into 0.0. Finite values carry 16 significant digits.
    const Case cases[] = {
        {0, 0x3FF00000, "1.000000000000000"},
        {0x54442D18, 0x400921FB, "3.141592653589793"},
        {0x9999999A, 0x3FB99999, "0.1000000000000000"},
        {0x00000001, 0x00000000, "4.940656458412465e-324"},
        {0, 0x00000000, "0.0"},
        {0, 0x80000000, "0.0"},
        {0, 0x7FF00000, "+NAN 7FF00000 00000000"},  // infinity is written as NAN too
        {1, 0xFFF80000, "-NAN FFF80000 00000001"},
    };
    for (const Case& c : cases)
        ExpectText([&](char* out) { return DoubleText(out, c.low, c.high); }, c.text, c.text);
}

// Lives outside the tests because two of them use it, unlike the local case structs.
struct Case80 {
    // Bit 63 is the explicit integer bit of the 80-bit format, not an implied one as in float and
    // double.
    uint64_t mantissa;
    // Bit 15 is the sign and the low 15 bits are the exponent with bias 0x3FFF, so 0xC000 means
    // negative with exponent 1.
    uint16_t signExponent;
    const char* text;
};

TEST(FloatTexts, Extended) {
    const Case80 cases[] = {
        {0x8000000000000000, 0x7FFF, "+INF 7FFF 80000000 00000000"},
        {0x8000000000000000, 0xFFFF, "-INF FFFF 80000000 00000000"},
        {0xC000000000000000, 0xFFFF, "-NAN FFFF C0000000 00000000"},
        {0x8000000000000001, 0x7FFF, "+NAN 7FFF 80000000 00000001"},
        {0x4000000000000000, 0x7FFF, "+??? 7FFF 40000000 00000000"},
        {0x0000000000000000, 0xFFFF, "-??? FFFF 00000000 00000000"},
        {0x0000000000000000, 0x3FFF, "+UNORM 3FFF 00000000 00000000"},
        {0x7FFFFFFFFFFFFFFF, 0xC000, "-UNORM C000 7FFFFFFF FFFFFFFF"},
        {0, 0x8000, "-0.0"},
        {0, 0x0000, "0.0"},
        {0x8000000000000000, 0x3FFF, "1.0000000000000000000"},       // 1 takes %f
        {0x8000000000000000, 0x3FFE, "0.5000000000000000000"},
        {0x8000000000000000, 0xBFFE, "-0.5000000000000000000"},
        {0xA7C5AC471B478423, 0x3FEE, "0.0000100000000000000"},       // 0.00001
        {0x8000000000000000, 0x3FEE, "7.6293945312500000000e-06"},   // 2^-17
        {0x8000000000000000, 0x4000, "2.0000000000000000000"},       // above 1 takes %g
        {0xC000000000000000, 0xC000, "-3.0000000000000000000"},
        {0x9502F90000000000, 0x4020, "10000000000.000000000"},       // 10^10
        {0x8000000000000000, 0x4021, "1.7179869184000000000e+10"},   // 2^34
        {0x8000000000000000, 0xC021, "-1.7179869184000000000e+10"},
    };
    for (const Case80& c : cases)
        ExpectText([&](char* out) { return ExtendedText(out, c.mantissa, c.signExponent); },
                   c.text, c.text);
}

// Kept apart from the previous table because these values need the full precision or range of the
// 80-bit type, while that table runs on every platform.
TEST(FloatTexts, ExtendedKeepsAll64MantissaBits) {
    // digits counts mantissa bits: 64 for the x87 type, 53 where long double equals double.
    // GTEST_SKIP also returns from the test, so the table below is not reached.
    if (std::numeric_limits<long double>::digits != 64)
        GTEST_SKIP() << "long double is not the 80-bit extended type here";
    // 2^-63 is about 1.08e-19 and shows only in the last of the 19 decimals; with 53 bits the
    // first row would round to exactly 1. An exponent field of 0 scales like 1, so the
    // pseudo-denormal equals 2^-16382, the smallest normal value.
    const Case80 cases[] = {
        {0x8000000000000001, 0x3FFF, "1.0000000000000000001"},        // 1 + 2^-63
        {0x0000000000000001, 0x0000, "3.6451995318824746025e-4951"},  // the smallest denormal
        {0x8000000000000000, 0x0000, "3.3621031431120935063e-4932"},  // a pseudo-denormal
        {0xFFFFFFFFFFFFFFFF, 0x7FFE, "1.1897314953572317650e+4932"},  // the largest value
    };
    for (const Case80& c : cases)
        ExpectText([&](char* out) { return ExtendedText(out, c.mantissa, c.signExponent); },
                   c.text, c.text);
}

// Arguments run from element zero to element one, the text the other way round: 1.0 is passed
// first and printed last.
TEST(FloatTexts, PairWritesElementOneFirst) {
    ExpectText([](char* out) { return FloatPairText(out, 0x3F800000, 0x40000000); },
               "2.000000, 1.000000", "pair");
    // Each element follows the single-float rules on its own, so negative zero becomes 0.0 and the
    // NaN keeps its pattern beside it.
    ExpectText([](char* out) { return FloatPairText(out, 0x7FC00000, 0x80000000); },
               "0.0, +NAN 7FC00000", "pair with specials");
}

}  // namespace
