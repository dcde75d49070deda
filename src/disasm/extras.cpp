// The extra entries of the disassembler: walking a code block by commands, recognising the
// filler commands compilers put between functions, testing a condition code against a flags
// value, and the texts of 32-, 64- and 80-bit floating-point values.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "disasm/disasm.h"

namespace stepwise::disasm {

namespace {

// Both walks go forward only, through the size-only decoding of CommandLength; stepping back is
// done by starting well before the target and remembering the command starts passed on the way.
// The filler and condition tests work on raw bytes and bits, without the decoder. The
// floating-point writers take bit patterns instead of values, sort out special encodings before
// converting to a number, and return the length that snprintf reports. Their callers must supply a
// buffer of FloatTextSize characters.
constexpr int MaxWalkBack = 127;
// One slot more than MaxWalkBack, so the start of the command 127 steps back has not been
// overwritten when the walk ends.
constexpr int WalkRing = 128;

// Length of the command at `address` of the block, decoding no byte at or beyond `limit`.
// Block addresses are handled in 64 bits so that a block at the top of the address space
// never wraps.
uint32_t CommandLength(const uint8_t* block, uint64_t base, uint64_t address, uint64_t limit) {
    DisasmResult scratch;
    return Disassemble(block + (address - base), static_cast<uint32_t>(limit - address),
                       static_cast<uint32_t>(address), &scratch, SizeOnly, 0);
}

}  // namespace

uint32_t FindPreviousCommand(const uint8_t* block, uint32_t base, uint32_t size, uint32_t address,
                             int count) {
    if (block == nullptr) return 0;
    const int n = count < 0 ? 0 : (count > MaxWalkBack ? MaxWalkBack : count);
    const uint64_t start = base;
    const uint64_t end = start + size;
    uint64_t target = address;
    if (target > end) target = end;
    if (n == 0) return static_cast<uint32_t>(target);
    // A command takes at least one byte, so n steps back from within n bytes of the block start
    // cannot end after the base.
    if (target <= start + static_cast<uint64_t>(n)) return base;

    // x86 commands cannot be read backwards, so decoding starts earlier and runs up to the target.
    // Sixteen bytes per step plus 48 spare give a walk that began inside a command room to fall in
    // with the real boundaries. For n = 1 the walk starts 64 bytes back, or at the block start if
    // that is nearer.
    uint64_t back = static_cast<uint64_t>(n + 3) * 16;
    if (target < start + back) back = target - start;
    uint64_t ring[WalkRing];
    uint64_t cursor = target - back;
    ring[0] = cursor;
    int walked = 0;
    while (cursor < target) {
        ring[walked % WalkRing] = cursor;
        // The target is the limit here, so no byte at or after it influences the boundaries found.
        const uint32_t length = CommandLength(block, start, cursor, target);
        if (length == 0) break;
        cursor += length;
        ++walked;
    }
    // With fewer than n commands walked the ring has not wrapped, and slot 0 still holds the place
    // where the walk began.
    if (walked < n) return static_cast<uint32_t>(ring[0]);
    return static_cast<uint32_t>(ring[(walked - n) % WalkRing]);
}

uint32_t FindNextCommand(const uint8_t* block, uint32_t base, uint32_t size, uint32_t address,
                         int count) {
    if (block == nullptr) return 0;
    const uint64_t start = base;
    const uint64_t end = start + size;
    uint64_t cursor = address;
    if (cursor < start) cursor = start;
    if (cursor > end) cursor = end;
    // A zero or negative count makes no step, so the result is just the address clamped to the
    // block. A zero length ends the walk early, as the cursor could not advance.
    for (int left = count; left > 0 && cursor < end; --left) {
        const uint32_t length = CommandLength(block, start, cursor, end);
        if (length == 0) break;
        cursor += length;
    }
    return static_cast<uint32_t>(cursor);
}

uint32_t FillerLength(uint32_t offset, const uint8_t* block, uint32_t size, uint32_t alignment) {
    if (block == nullptr) return 0;
    // The mask works only for a power of two: with alignment 16, offset 0x1D gives 13. A result of
    // zero means the offset is already aligned, where NOP, INT3 and the two-byte forms are not
    // taken as filler.
    const uint32_t misalignment = offset & (alignment - 1);
    const uint64_t at = offset;
    // Whether the filler of `length` bytes at the offset lies inside the block.
    auto fits = [&](uint64_t length) { return at + length <= size; };
    auto byte = [&](uint64_t index) { return block[at + index]; };
    auto mod = [](uint8_t modrm) { return modrm >> 6; };
    auto reg = [](uint8_t modrm) { return (modrm >> 3) & 7; };
    auto rm = [](uint8_t modrm) { return modrm & 7; };

    if (!fits(1)) return 0;
    const uint8_t b0 = byte(0);
    if ((b0 == 0x90 || b0 == 0xCC) && misalignment != 0) return 1;
    if (!fits(2)) return 0;
    const uint8_t b1 = byte(1);
    // XCHG or MOV of a register with itself, such as 8B FF (MOV EDI,EDI). At misalignment 15 a
    // two-byte filler would run past a 16-byte boundary.
    if (((b0 & 0xFE) == 0x86 || (b0 & 0xFC) == 0x88) && mod(b1) == 3 && reg(b1) == rm(b1) &&
        misalignment != 15 && misalignment != 0)
        return 2;
    if (b0 != 0x8D) return 0;  // the remaining fillers are all LEA
    // LEA of a register from itself plus a zero byte: 8D 49 00 is LEA ECX,[ECX+0]. Unlike the
    // shorter fillers, the LEA forms are accepted at any alignment.
    if (fits(3) && mod(b1) == 1 && byte(2) == 0 && rm(b1) != 4 && reg(b1) == rm(b1)) return 3;
    // Here the base register is in the low bits of the SIB byte, as in 8D 64 24 00, LEA
    // ESP,[ESP+0].
    if (fits(4) && mod(b1) == 1 && byte(3) == 0 && reg(b1) == (byte(2) & 7)) return 4;
    if (fits(6) && mod(b1) == 2 && byte(2) == 0 && byte(3) == 0 && byte(4) == 0 && byte(5) == 0 &&
        rm(b1) != 4 && reg(b1) == rm(b1))
        return 6;
    return 0;
}

int IsConditionTrue(int condition, uint32_t flags) {
    constexpr uint32_t OF = 0x800, SF = 0x80, ZF = 0x40, PF = 0x4, CF = 0x1;
    // True when exactly one of SF and OF is set, which is the signed "less" condition.
    const bool signDiffers = (flags & (SF | OF)) == OF || (flags & (SF | OF)) == SF;
    bool holds = false;
    // Condition codes come in pairs that differ in bit 0, the odd one being the negation. Code 5
    // (NE) selects case 2, ZF, and is inverted below, so it is false when ZF is set. Only the low
    // four bits count, so an opcode such as 0x75 may be passed.
    switch ((condition & 0xF) >> 1) {
        case 0: holds = (flags & OF) != 0; break;
        case 1: holds = (flags & CF) != 0; break;
        case 2: holds = (flags & ZF) != 0; break;
        case 3: holds = (flags & (CF | ZF)) != 0; break;
        case 4: holds = (flags & SF) != 0; break;
        case 5: holds = (flags & PF) != 0; break;
        case 6: holds = signDiffers; break;
        default: holds = (flags & ZF) != 0 || signDiffers; break;
    }
    if (condition & 1) holds = !holds;
    return holds ? 1 : 0;
}

namespace {

int FloatTextInto(char* out, size_t room, uint32_t pattern) {
    // The infinities must be matched first, because the exponent masks below would also accept
    // them as NANs.
    if (pattern == 0x7F800000) return std::snprintf(out, room, "+INF 7F800000");
    if (pattern == 0xFF800000) return std::snprintf(out, room, "-INF FF800000");
    if ((pattern & 0xFF800000) == 0x7F800000) return std::snprintf(out, room, "+NAN %08X", pattern);
    if ((pattern & 0xFF800000) == 0xFF800000) return std::snprintf(out, room, "-NAN %08X", pattern);
    float value;
    std::memcpy(&value, &pattern, sizeof value);
    // Negative zero compares equal to zero, so its sign is not shown.
    if (value == 0.0f) return std::snprintf(out, room, "0.0");
    return std::snprintf(out, room, "%#.7g", static_cast<double>(value));
}

}  // namespace

int FloatText(char* out, uint32_t pattern) { return FloatTextInto(out, FloatTextSize, pattern); }

int DoubleText(char* out, uint32_t low, uint32_t high) {
    if ((high & 0xFFF00000) == 0x7FF00000)
        return std::snprintf(out, FloatTextSize, "+NAN %08X %08X", high, low);
    if ((high & 0xFFF00000) == 0xFFF00000)
        return std::snprintf(out, FloatTextSize, "-NAN %08X %08X", high, low);
    const uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (value == 0.0) return std::snprintf(out, FloatTextSize, "0.0");
    return std::snprintf(out, FloatTextSize, "%#.16g", value);
}

int ExtendedText(char* out, uint64_t mantissa, uint16_t signExponent) {
    constexpr uint64_t IntegerBit = 0x8000000000000000ull;
    const char sign = (signExponent & 0x8000) ? '-' : '+';
    const int exponent = signExponent & 0x7FFF;
    const bool integerBit = (mantissa & IntegerBit) != 0;
    const auto high = static_cast<uint32_t>(mantissa >> 32);
    const auto low = static_cast<uint32_t>(mantissa);
    auto special = [&](const char* name) {
        return std::snprintf(out, FloatTextSize, "%c%s %04X %08X %08X", sign, name,
                             static_cast<unsigned>(signExponent), high, low);
    };
    if (exponent == 0x7FFF && mantissa == IntegerBit) return special("INF");
    // With the largest exponent, the explicit integer bit separates a NAN from an encoding that
    // has no valid meaning.
    if (exponent == 0x7FFF) return special(integerBit ? "NAN" : "???");
    if (exponent != 0 && !integerBit) return special("UNORM");
    // Only exponent 0 can get here with an empty mantissa, so this is a true zero; unlike the
    // shorter formats it keeps its sign.
    if (mantissa == 0) return std::snprintf(out, FloatTextSize, "%s", sign == '-' ? "-0.0" : "0.0");

    // The mantissa is exact in the 64-bit significand of an x87 extended value; a denormal
    // (or pseudo-denormal) has the exponent of 1.
    long double value = std::ldexp(static_cast<long double>(mantissa),
                                   (exponent == 0 ? 1 : exponent) - 16383 - 63);
    if (sign == '-') value = -value;
    const long double magnitude = std::fabs(value);
    // Three ranges pick the notation: general above 1 up to 1E10, fixed from 0.00001 to 1, and
    // scientific for the rest. The value 1.0 itself falls in the fixed range.
    if (magnitude > 1.0L && magnitude <= 10000000000.0L)
        return std::snprintf(out, FloatTextSize, "%#.20Lg", value);
    if (magnitude >= 0.00001L && magnitude <= 1.0L)
        return std::snprintf(out, FloatTextSize, "%#.19Lf", value);
    return std::snprintf(out, FloatTextSize, "%#.19Le", value);
}

int FloatPairText(char* out, uint32_t element0, uint32_t element1) {
    // The higher element is written first, and each later piece gets only the room left over from
    // FloatTextSize.
    int length = FloatText(out, element1);
    length += std::snprintf(out + length, FloatTextSize - length, ", ");
    return length + FloatTextInto(out + length, FloatTextSize - length, element0);
}

}  // namespace stepwise::disasm
