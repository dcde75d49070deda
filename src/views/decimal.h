// The decimal text of binary floating-point values: the x87 registers and the floats of the SSE
// registers, converted exactly from their bits (the runtime's printf is not used for them).
#pragma once

#include <cstdint>
#include <string>

namespace stepwise {

// significand * 2^exponent (the significand not 0) in at most `digits` significant decimal
// digits, rounded from the exact binary value to the nearest (ties to even), trailing zeros
// dropped: plain ("1.5", "0.0001", "25") while the exponent of its first digit lies in -5 to
// digits - 1, else with an exponent ("1.25e+20", "3.6e-4951").
std::string DecimalText(uint64_t significand, int exponent, int digits);

// The significant digits of the x87 registers and of the floats.
constexpr int ExtendedDigits = 19;
constexpr int SingleDigits = 9;

// An x87 register (80 bits: the 64-bit significand with its integer bit, then the sign and the
// 15-bit exponent) in 19 digits: "0" and "-0", denormals as numbers, "+INF", "-INF", "+QNAN",
// "-SNAN", and "unsupported" for the encodings the processor refuses as operands (an exponent
// other than 0 with the integer bit clear).
std::string ExtendedValueText(uint64_t significand, uint16_t signExponent);
// A 32-bit float in 9 digits, enough to tell every float apart; the same special texts.
std::string SingleValueText(uint32_t bits);

}  // namespace stepwise
