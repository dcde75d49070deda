#include <gtest/gtest.h>

#include <cstdint>

#include "views/decimal.h"

namespace stepwise {
namespace {

// The expected texts are the exact binary values rounded by an arbitrary-precision decimal
// library, half to even, to 19 and 9 significant digits.
TEST(DecimalText, ExtendedValues) {
    struct Case {
        uint64_t significand;
        uint16_t signExponent;
        const char* text;
    };
    const Case cases[] = {
        {0x0000000000000000, 0x0000, "0"},
        {0x0000000000000000, 0x8000, "-0"},
        {0x8000000000000000, 0x3FFF, "1"},
        {0xC000000000000000, 0x3FFF, "1.5"},
        {0xC000000000000000, 0xC000, "-3"},
        {0xC90FDAA22168C235, 0x4000, "3.141592653589793239"},
        {0xCCCCCCCCCCCCCCCD, 0x3FFB, "0.1"},
        {0x8CCCCCCCCCCCCCCD, 0x3FFF, "1.1"},
        {0xFFFFFFFFFFFFFFFF, 0x3FFE, "0.9999999999999999999"},
        {0xFFFFFFFFFFFFFFFF, 0x3FFF, "2"},  // the rounding carries into a new first digit
        // Plain from 10^-5 up to 19 digits before the point, an exponent beyond.
        {0xA7C5AC471B478423, 0x3FEE, "0.00001"},
        {0xA7C5AC471B478423, 0x3FED, "5e-06"},
        {0x8000000000000000, 0x3FEF, "0.0000152587890625"},
        {0xDE0B6B3A76400000, 0x403C, "4000000000000000000"},
        {0x8AC7230489E80000, 0x4040, "4e+19"},
        {0x8000000000000000, 0x403D, "4611686018427387904"},
        // The extremes: the smallest denormal, a pseudo-denormal (the exponent of 1), the
        // smallest normal and the largest value.
        {0x0000000000000001, 0x0000, "3.645199531882474603e-4951"},
        {0x8000000000000000, 0x0000, "3.362103143112093506e-4932"},
        {0x8000000000000000, 0x0001, "3.362103143112093506e-4932"},
        {0xFFFFFFFFFFFFFFFF, 0x7FFE, "1.189731495357231765e+4932"},
        // The specials, and the encodings the processor refuses.
        {0x8000000000000000, 0x7FFF, "+INF"},
        {0x8000000000000000, 0xFFFF, "-INF"},
        {0xC000000000000000, 0xFFFF, "-QNAN"},
        {0xA000000000000000, 0x7FFF, "+SNAN"},
        {0x4000000000000000, 0x7FFF, "unsupported"},
        {0x7FFFFFFFFFFFFFFF, 0x3FFF, "unsupported"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtendedValueText(c.significand, c.signExponent), c.text) << c.text;
    }
}

TEST(DecimalText, SingleValues) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x00000000, "0"},           {0x80000000, "-0"},
        {0x3FC00000, "1.5"},         {0xC0800000, "-4"},
        {0x40490FDB, "3.14159274"},  {0x3DCCCCCD, "0.100000001"},
        {0x4B189680, "10000000"},    {0x4B800000, "16777216"},
        {0x49742402, "1000000.12"},  // 1000000.125: a tie goes to the even digit
        {0x49742406, "1000000.38"},  // 1000000.375
        {0x00000001, "1.40129846e-45"}, {0x00800000, "1.17549435e-38"},
        {0x7F7FFFFF, "3.40282347e+38"},
        {0x7F800000, "+INF"},        {0xFF800000, "-INF"},
        {0x7FC00000, "+QNAN"},       {0xFF800001, "-SNAN"},
    };
    for (const auto& [bits, text] : cases) EXPECT_EQ(SingleValueText(bits), text) << text;
}

}  // namespace
}  // namespace stepwise
