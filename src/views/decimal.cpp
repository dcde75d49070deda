/*
 * Turns binary floating-point values into decimal text with big-integer arithmetic, so that
 * nothing is lost before the one rounding step. ExtendedValueText and SingleValueText take the
 * bits apart, answer infinities, NaNs and zeros themselves, and pass the rest to DecimalText as an
 * integer and a power of two. DecimalText builds the exact digits in limbs, RoundDigits cuts them
 * to the precision, and Placed sets the point or the exponent. A zero significand must not get
 * past the first step, since it would give an empty number.
 */
#include "views/decimal.h"

#include <vector>

namespace stepwise {

namespace {

// A big unsigned integer in limbs of nine decimal digits, the lowest first.
constexpr uint32_t LimbBase = 1000000000;
// Must stay the number of zeros in LimbBase: DigitsOf pads each lower limb to this width.
constexpr int LimbDigits = 9;
using Limbs = std::vector<uint32_t>;

// Multiplies in place, lowest limb first. A limb below 10^9 times a 32-bit factor plus the carry
// fits in 64 bits.
void MultiplyBy(Limbs& number, uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : number) {
        const uint64_t product = uint64_t{limb} * factor + carry;
        limb = static_cast<uint32_t>(product % LimbBase);
        carry = product / LimbBase;
    }
    // The carry that is left can exceed one limb, so it is split again.
    for (; carry != 0; carry /= LimbBase) number.push_back(static_cast<uint32_t>(carry % LimbBase));
}

// Multiplies by base^count in steps of base^step, the largest power that keeps a limb's product
// within 64 bits.
void MultiplyByPower(Limbs& number, uint32_t base, uint32_t step, int count) {
    // Both uses fit in 32 bits: 2^29 is 536870912 and 5^13 is 1220703125.
    uint32_t stepFactor = 1;
    for (uint32_t i = 0; i < step; ++i) stepFactor *= base;
    for (; count >= static_cast<int>(step); count -= static_cast<int>(step)) {
        MultiplyBy(number, stepFactor);
    }
    // Fewer than step factors remain, so this fits too; with none left it multiplies by 1.
    uint32_t rest = 1;
    for (int i = 0; i < count; ++i) rest *= base;
    MultiplyBy(number, rest);
}

// Needs at least one limb. The highest is written without padding, the others with their leading
// zeros: {5, 12} gives "12000000005".
std::string DigitsOf(const Limbs& number) {
    std::string digits = std::to_string(number.back());
    for (std::size_t i = number.size() - 1; i-- > 0;) {
        const std::string limb = std::to_string(number[i]);
        digits.append(LimbDigits - limb.size(), '0');
        digits += limb;
    }
    return digits;
}

// Keeps the first `count` digits, rounded to the nearest and ties to even; true when the
// rounding carried into a new first digit ("999" to "1000").
bool RoundDigits(std::string& digits, std::size_t count) {
    if (digits.size() <= count) return false;
    const char first = digits[count];
    const bool rest = digits.find_first_not_of('0', count + 1) != std::string::npos;
    const bool odd = ((digits[count - 1] - '0') & 1) != 0;
    digits.resize(count);
    // To one digit, "25" stays "2" (a tie, 2 is even), "35" becomes "4", and "251" becomes "3".
    if (first < '5' || (first == '5' && !rest && !odd)) return false;
    for (std::size_t i = count; i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    // Every kept digit was a 9 and is now 0. The new 1 replaces the last zero, which keeps the
    // length; the caller raises the exponent.
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    return true;
}

// pointExponent is the power of ten of the first digit. At least one digit must not be 0.
std::string Placed(std::string digits, int pointExponent, int precision) {
    const std::size_t end = digits.find_last_not_of('0');
    digits.resize(end + 1);
    if (pointExponent < -5 || pointExponent >= precision) {
        std::string text = digits.substr(0, 1);
        if (digits.size() > 1) text.append(".").append(digits, 1);
        const int magnitude = pointExponent < 0 ? -pointExponent : pointExponent;
        return text + (pointExponent < 0 ? "e-" : "e+") + (magnitude < 10 ? "0" : "") +
               std::to_string(magnitude);
    }
    if (pointExponent < 0) {
        std::string text = "0.";
        text.append(static_cast<std::size_t>(-pointExponent - 1), '0');
        return text + digits;
    }
    const auto whole = static_cast<std::size_t>(pointExponent) + 1;
    // Puts back zeros of the whole part that were stripped above: "1" with exponent 2 gives "100".
    if (digits.size() <= whole) return digits + std::string(whole - digits.size(), '0');
    return digits.substr(0, whole) + "." + digits.substr(whole);
}

}  // namespace

std::string DecimalText(uint64_t significand, int exponent, int digits) {
    // significand * 2^e is significand * 5^-e * 10^e: an integer times a power of ten.
    Limbs number;
    for (uint64_t rest = significand; rest != 0; rest /= LimbBase) {
        number.push_back(static_cast<uint32_t>(rest % LimbBase));
    }
    int tenExponent = 0;
    if (exponent >= 0) {
        MultiplyByPower(number, 2, 29, exponent);
    } else {
        MultiplyByPower(number, 5, 13, -exponent);
        tenExponent = exponent;
    }
    std::string text = DigitsOf(number);
    // For 3 * 2^-1 the digits are "15" and tenExponent is -1, so the first digit has exponent 0:
    // "1.5".
    int pointExponent = static_cast<int>(text.size()) - 1 + tenExponent;
    if (RoundDigits(text, static_cast<std::size_t>(digits))) ++pointExponent;
    return Placed(text, pointExponent, digits);
}

namespace {

std::string SpecialText(bool negative, bool quiet) {
    std::string text = negative ? "-" : "+";
    return text + (quiet ? "QNAN" : "SNAN");
}

std::string Signed(bool negative, const std::string& magnitude) {
    std::string text = negative ? "-" : "";
    return text + magnitude;
}

}  // namespace

std::string ExtendedValueText(uint64_t significand, uint16_t signExponent) {
    constexpr uint64_t IntegerBit = uint64_t{1} << 63;
    constexpr uint64_t QuietBit = uint64_t{1} << 62;
    const bool negative = (signExponent & 0x8000) != 0;
    const int exponent = signExponent & 0x7FFF;
    // Tested first, so that the largest exponent below leaves only infinities and NaNs.
    if (exponent != 0 && (significand & IntegerBit) == 0) return "unsupported";
    if (exponent == 0x7FFF) {
        if (significand == IntegerBit) return negative ? "-INF" : "+INF";
        return SpecialText(negative, (significand & QuietBit) != 0);
    }
    // DecimalText cannot take 0.
    if (significand == 0) return negative ? "-0" : "0";
    // A denormal, and a pseudo-denormal with its integer bit set, count with the exponent 1.
    const int power = (exponent == 0 ? 1 : exponent) - 16383 - 63;
    return Signed(negative, DecimalText(significand, power, ExtendedDigits));
}

std::string SingleValueText(uint32_t bits) {
    const bool negative = (bits & 0x80000000u) != 0;
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    const uint32_t fraction = bits & 0x7FFFFF;
    if (exponent == 0xFF) {
        if (fraction == 0) return negative ? "-INF" : "+INF";
        return SpecialText(negative, (fraction & 0x400000) != 0);
    }
    if (exponent == 0 && fraction == 0) return negative ? "-0" : "0";
    // A normal float gets its implied top bit: 0x3FC00000 gives 0xC00000 with power -23, which is
    // 1.5.
    const uint64_t significand = exponent == 0 ? fraction : (fraction | 0x800000u);
    const int power = (exponent == 0 ? 1 : exponent) - 127 - 23;
    return Signed(negative, DecimalText(significand, power, SingleDigits));
}

}  // namespace stepwise
