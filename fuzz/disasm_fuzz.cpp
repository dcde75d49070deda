// Fuzz target of the decoder. The first byte chooses the mode (0 to 5), the next three the
// decoder options, the next four the address (the address bias is derived from it); the rest
// is the block, copied into a heap buffer of exactly its size so that any read past its end is
// caught. Checked besides: the length stays within the block, the texts end within their fields,
// the dump shows exactly the consumed bytes, and the length does not depend on the mode.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "disasm/disasm.h"

namespace {

using namespace stepwise::disasm;

constexpr size_t HeaderSize = 8;

void SetOptions(const uint8_t* bits) {
    uint32_t b = bits[0] | bits[1] << 8 | bits[2] << 16;
    auto bit = [&b](int i) { return static_cast<int32_t>((b >> i) & 1); };
    DecoderOptions = {};
    DecoderOptions.skipLegacyDanger = bit(0);
    DecoderOptions.quietUnaligned = bit(1);
    DecoderOptions.quietLock = bit(2);
    DecoderOptions.quietSuperfluous = bit(3);
    DecoderOptions.quietShift = bit(4);
    DecoderOptions.quietIo = bit(5);
    DecoderOptions.quietPrivileged = bit(6);
    DecoderOptions.decodeVxdCalls = bit(7);
    DecoderOptions.quietFarAndSegment = bit(8);
    DecoderOptions.symbolicNames = bit(9);
    DecoderOptions.sizeLetterStyle = static_cast<int32_t>((b >> 10) & 3);  // 3 is out of range
    DecoderOptions.shortStringForms = bit(12);
    DecoderOptions.nearKeyword = bit(13);
    DecoderOptions.alwaysShowSize = bit(14);
    DecoderOptions.alwaysShowSegment = bit(15);
    DecoderOptions.spaceAfterComma = bit(16);
    DecoderOptions.padMnemonic = bit(17);
    DecoderOptions.lowerCase = bit(18);
    DecoderOptions.bracketSyntax = bit(19);
}

void Fail(const char* what, int mode, uint32_t size, uint32_t length) {
    std::fprintf(stderr, "disasm_fuzz: %s (mode %d, size %u, length %u)\n", what, mode, size,
                 length);
    std::abort();
}

bool Terminated(const char* field) { return std::memchr(field, 0, TextSize) != nullptr; }

// The dump, without its ':' and ' ' separators, is the consumed bytes in hex.
bool DumpShowsBytes(const char* dump, const uint8_t* bytes, uint32_t length) {
    static const char digits[] = "0123456789ABCDEF";
    uint32_t count = 0;
    for (const char* c = dump; *c; ++c) {
        if (*c == ':' || *c == ' ') continue;
        uint32_t byte = count / 2;
        if (byte >= length) return false;
        char expected = digits[count % 2 ? bytes[byte] & 0x0F : bytes[byte] >> 4];
        if (*c != expected) return false;
        ++count;
    }
    return count == 2 * length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HeaderSize) return 0;
    const int mode = data[0] % 6;
    SetOptions(data + 1);
    uint32_t address =
        data[4] | data[5] << 8 | data[6] << 16 | static_cast<uint32_t>(data[7]) << 24;
    uint32_t bias = address * 0x9E3779B9u;

    const uint32_t blockSize = static_cast<uint32_t>(size - HeaderSize);
    std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize]);
    std::memcpy(block.get(), data + HeaderSize, blockSize);

    DisasmResult result;
    std::memset(&result, 0xAA, sizeof result);
    uint32_t length = Disassemble(block.get(), blockSize, address, &result, mode, bias);
    if (length > blockSize) Fail("length exceeds size", mode, blockSize, length);
    if (!Terminated(result.remark)) Fail("remark not terminated", mode, blockSize, length);
    if (mode >= FullText && (!Terminated(result.text) || !Terminated(result.hexDump)))
        Fail("text or hexDump not terminated", mode, blockSize, length);
    if (mode >= FullText && !DumpShowsBytes(result.hexDump, block.get(), length))
        Fail("hexDump does not show the consumed bytes", mode, blockSize, length);

    // The length does not depend on the mode.
    DisasmResult sizeOnly;
    uint32_t plainLength = Disassemble(block.get(), blockSize, address, &sizeOnly, SizeOnly, bias);
    if (plainLength != length) Fail("length differs in SizeOnly mode", mode, blockSize, length);
    return 0;
}
