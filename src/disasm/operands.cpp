// The operand decoders: each reads its operand's bytes where the decoder state says, counts them,
// fills the numeric fields, reports its errors and, in the text modes, appends its text.
#include <bit>
#include <cstdint>
#include <cstring>

#include "disasm/decoder_state.h"

namespace stepwise::disasm {

// --- text writers --------------------------------------------------------------------------------

namespace {

// The eight upper-case hex digits of value as characters, the most significant digit in the
// lowest byte (first in memory on this little-endian host).
uint64_t HexDigits8(uint32_t value) {
    static_assert(std::endian::native == std::endian::little);
    uint64_t x = value;
    // Each digit into its own byte: halves, then bytes, then digits apart.
    x = ((x & 0xFFFF0000ull) << 16) | (x & 0xFFFFull);
    x = ((x & 0x0000FF000000FF00ull) << 8) | (x & 0x000000FF000000FFull);
    x = ((x & 0x00F000F000F000F0ull) << 4) | (x & 0x000F000F000F000Full);
    x = __builtin_bswap64(x);
    // Digits 10 to 15 reach bit 4 of their byte when 6 is added: they become letters.
    const uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    return x + 0x3030303030303030ull + letters * 7;
}

// The count of hex digits of value without leading zeros, at least one.
int HexDigitCount(uint32_t value) { return value == 0 ? 1 : (35 - __builtin_clz(value)) / 4; }

// Writes the `count` (1 to 8) last hex digits of value at out in one store of eight characters;
// returns the end of the digits.
char* WriteHex(char* out, uint32_t value, int count) {
    const uint64_t text = HexDigits8(value) >> (8 * (8 - count));
    std::memcpy(out, &text, 8);
    return out + count;
}

}  // namespace

void AppendHex(DecoderState& s, uint32_t value, int minDigits) {
    static constexpr char digits[] = "0123456789ABCDEF";
    int count = HexDigitCount(value);
    if (count < minDigits) count = minDigits > 8 ? 8 : minDigits;
    const int n = s.textLength;
    if (n + count > TextLimit) {
        for (int i = count - 1; i >= 0; --i) AppendChar(s, digits[(value >> (4 * i)) & 15]);
        return;
    }
    if (n + 8 <= TextLimit) {
        // All eight digits at once, then the last `count` of them written in one store.
        s.textLength = static_cast<int>(WriteHex(s.text + n, value, count) - s.text);
        return;
    }
    char* out = s.text + n;
    for (int i = count - 1; i >= 0; --i) *out++ = digits[(value >> (4 * i)) & 15];
    s.textLength = n + count;
}

void AppendDecimal(DecoderState& s, uint32_t value) {
    // Ten characters hold the largest 32-bit value, 4294967295. The digits come out lowest first
    // and are therefore appended from the end of the buffer.
    char buffer[10];
    int n = 0;
    do {
        buffer[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) AppendChar(s, buffer[--n]);
}

void LowerTextFrom(DecoderState& s, int from) {
    char* text = s.text;
    for (int i = from; i < s.textLength; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] + ('a' - 'A'));
}

namespace {

constexpr int NoSegment = -1;
constexpr int SegES = 0;
constexpr int SegDS = 3;

// The keywords before an operand, each with its blank in an 8-byte slot.
enum Keyword { KeywordShort, KeywordNear, KeywordFar };
constexpr char KeywordTexts[3][8] = {"SHORT ", "NEAR ", "FAR "};
constexpr int KeywordLengths[3] = {6, 5, 4};

// Writes a keyword and its blank, lower-cased with lowerCase.
void AppendKeyword(DecoderState& s, Keyword word) {
    const int n = s.textLength;
    if (!DecoderOptions.lowerCase && n + 8 <= TextLimit) {
        std::memcpy(s.text + n, KeywordTexts[word], 8);
        s.textLength = n + KeywordLengths[word];
        return;
    }
    AppendName(s, KeywordTexts[word]);
}

// The row of RegisterNames for a register of `size` bytes (1, 2 or 4), -1 for another size: a
// load in place of tests on a size that changes from command to command.
constexpr int8_t RegisterRows[8] = {-1, 0, 1, -1, 2, -1, -1, -1};
int RegisterRow(uint32_t size) { return size < 8 ? RegisterRows[size] : -1; }

// The cursor stands on the opcode byte and ModRM follows it. Callers must know that at least two
// bytes remain before reading it.
uint32_t ModrmByte(const DecoderState& s) { return s.cursor[1]; }

// --- registers -----------------------------------------------------------------------------------

// The general register names in 4-byte slots, for a one-piece copy.
struct RegisterCopies {
    char text[3][8][4] = {};
    // Length of each name, or -1 for a name longer than a slot, which AppendRegisterName then
    // sends down its slower path. The generic ninth names are not copied.
    int8_t length[3][8] = {};
    RegisterCopies() {
        for (int row = 0; row < 3; ++row)
            for (int i = 0; i < 8; ++i) {
                const char* name = RegisterNames[row][i];
                int n = 0;
                while (name[n] != 0 && n < 4) ++n;
                length[row][i] = static_cast<int8_t>(name[n] == 0 ? n : -1);
                for (int k = 0; k < n && k < 4; ++k) text[row][i][k] = name[k];
            }
    }
};
// Built at program start, as the other copies of table texts.
const RegisterCopies RegisterTexts;

void AppendRegisterName(DecoderState& s, int row, uint32_t number) {
    const RegisterCopies& copies = RegisterTexts;
    const int length = copies.length[row][number];
    if (length < 0 || DecoderOptions.lowerCase || s.textLength + 4 > TextLimit) {
        AppendName(s, RegisterNames[row][number]);
        return;
    }
    std::memcpy(s.text + s.textLength, copies.text[row][number], 4);
    s.textLength += length;
}

void DecodeRegister(DecoderState& s, uint32_t number, uint32_t size, int kind) {
    if (s.mode == SizeOnly) return;
    const int row = RegisterRow(size);
    if (row < 0) {
        SetHardError(s, ErrorInternal);
        return;
    }
    if (kind >= FirstHiddenKind) return;
    NoteRegisterOperand(s, RegisterGeneral, number, size);
    if (TextMode(s)) AppendRegisterName(s, row, number & 7);
}

void DecodeFpuRegister(DecoderState& s, uint32_t number, bool hidden) {
    if (hidden) return;
    NoteRegisterOperand(s, RegisterFpu, number, 10);
    if (!TextMode(s)) return;
    AppendName(s, "ST");
    AppendChar(s, '(');
    AppendChar(s, static_cast<char>('0' + (number & 7)));
    AppendChar(s, ')');
}

// MMX and 3DNow! registers are written alike ("MM3").
void DecodeMmxRegister(DecoderState& s, uint32_t number) {
    NoteRegisterOperand(s, RegisterMmx, number, 8);
    if (!TextMode(s)) return;
    AppendName(s, "MM");
    AppendChar(s, static_cast<char>('0' + (number & 7)));
}
void DecodeNow3DRegister(DecoderState& s, uint32_t number) { DecodeMmxRegister(s, number); }

void DecodeSegmentRegister(DecoderState& s, uint32_t number) {
    number &= 7;
    NoteRegisterOperand(s, RegisterSegment, number, 2);
    if (DataMode(s) && number > 5) SetDeferredError(s, ErrorUndefinedSegment);
    if (TextMode(s)) AppendName(s, SegmentNames[number]);
}

void DecodeSystemRegister(DecoderState& s, const char* const names[9], uint8_t regClass) {
    s.hasModrm = 1;
    NoteRegisterOperand(s, regClass, ModrmByte(s) >> 3, 4);
    if (TextMode(s)) AppendName(s, names[(ModrmByte(s) >> 3) & 7]);
}

// --- memory operands -----------------------------------------------------------------------------

// The size keywords with " PTR " ("DWORD PTR ") of the sizes that have a name, in 16-byte
// slots for a copy in one piece; length -1 for the other sizes.
struct SizeKeywordCopies {
    static constexpr uint32_t Sizes = 65;
    char text[Sizes][16] = {};
    int8_t length[Sizes] = {};
    SizeKeywordCopies() {
        for (uint32_t bytes = 0; bytes < Sizes; ++bytes) {
            const char* name = bytes == 16   ? "XMMWORD"
                               : bytes == 32 ? "YMMWORD"
                               : bytes == 64 ? "ZMMWORD"
                               : bytes < 11  ? SizeNames[bytes]
                                             : nullptr;
            length[bytes] = -1;
            if (name == nullptr) continue;
            int n = 0;
            for (const char* c = name; *c != 0 && n < 16; ++c) text[bytes][n++] = *c;
            for (const char* c = " PTR "; *c != 0 && n < 16; ++c) text[bytes][n++] = *c;
            if (n < 16) length[bytes] = static_cast<int8_t>(n);
        }
    }
};
const SizeKeywordCopies SizeKeywords;

void AppendSizeKeyword(DecoderState& s, uint32_t operandBytes) {
    const int from = s.textLength;
    if (operandBytes < SizeKeywordCopies::Sizes && SizeKeywords.length[operandBytes] >= 0 &&
        !DecoderOptions.bracketSyntax && !DecoderOptions.lowerCase && from + 16 <= TextLimit) {
        std::memcpy(s.text + from, SizeKeywords.text[operandBytes], 16);
        s.textLength = from + SizeKeywords.length[operandBytes];
        return;
    }
    if (operandBytes == 16 || operandBytes == 32 || operandBytes == 64) {
        AppendText(s, operandBytes == 16 ? "XMMWORD" : operandBytes == 32 ? "YMMWORD" : "ZMMWORD");
    } else if (operandBytes >= 11) {
        AppendChar(s, '(');
        AppendDecimal(s, operandBytes);
        AppendText(s, "-BYTE)");
    } else {
        AppendText(s, SizeNames[operandBytes]);
    }
    AppendChar(s, ' ');
    if (!DecoderOptions.bracketSyntax) AppendText(s, "PTR ");
    if (DecoderOptions.lowerCase) LowerTextFrom(s, from);
}

bool ShowsSize(const DecoderState& s) {
    const uint32_t kind = s.result->commandKind;
    const uint32_t cls = kind & ClassMask;
    return DecoderOptions.alwaysShowSize || cls == ClassMmx || cls == ClassNow3D ||
           cls == ClassSimd || (kind & ShowSize) != 0;
}

// The register part of an address: `length` characters at `text`, and 16 bytes readable there
// when `length` is below 16, for a copy in one piece; length -1 for a text of its own length.
struct AddressText {
    const char* text;
    int length;
};

void AppendAddressText(DecoderState& s, AddressText regs) {
    if (regs.length >= 0 && regs.length < 16 && s.textLength + 16 <= TextLimit) {
        std::memcpy(s.text + s.textLength, regs.text, 16);
        s.textLength += regs.length;
        return;
    }
    AppendText(s, regs.text);
}

// No registers in an address, with 16 readable bytes for the copy in one piece.
constexpr char NoRegisterText[16] = {};
constexpr AddressText NoRegisters{NoRegisterText, 0};

// The longest text of the plain writer below: a size keyword of 16 bytes copied whole, the
// bracket, 16 bytes of registers copied whole, a sign, eight digits written whole and the
// closing bracket.
constexpr int PlainMemoryTextRoom = 16 + 1 + 16 + 1 + 8 + 1;

// The memory operand in the default style (no option of the text set, the segment its
// default, a size keyword from the table, registers of a known length): each part in one piece.
// False when the general writer is needed.
bool FormatPlainMemoryOperand(DecoderState& s, bool segmentShown, AddressText regs,
                              int32_t displacement, uint32_t operandBytes) {
    const DecoderOptionSet& o = DecoderOptions;
    const int from = s.textLength;
    if (segmentShown || regs.length < 0 || regs.length >= 16 ||
        from + PlainMemoryTextRoom > TextLimit ||
        (o.bracketSyntax | o.lowerCase | o.alwaysShowSegment | o.symbolicNames) != 0)
        return false;
    char* out = s.text + from;
    if (ShowsSize(s)) {
        if (operandBytes >= SizeKeywordCopies::Sizes || SizeKeywords.length[operandBytes] < 0)
            return false;
        std::memcpy(out, SizeKeywords.text[operandBytes], 16);
        out += SizeKeywords.length[operandBytes];
    }
    *out = '[';
    std::memcpy(out + 1, regs.text, 16);
    out += 1 + regs.length;
    const bool hasRegisters = regs.length != 0;
    if (displacement != 0) {
        uint32_t value = static_cast<uint32_t>(displacement);
        if (hasRegisters) {
            const bool minus = displacement >= -0x3FFF && displacement <= -1;
            *out++ = minus ? '-' : '+';
            if (minus) value = static_cast<uint32_t>(-displacement);
        }
        out = WriteHex(out, value, HexDigitCount(value));
    } else if (!hasRegisters) {
        *out++ = '0';
    }
    *out++ = ']';
    s.textLength = static_cast<int>(out - s.text);
    return true;
}

void FormatMemoryOperand(DecoderState& s, int defaultSegment, AddressText regs,
                         int32_t displacement, uint32_t operandBytes) {
    const char* regText = regs.text;
    if (!TextMode(s)) return;
    const int from = s.textLength;
    const int segment = s.segmentPrefix != NoSegment ? s.segmentPrefix : defaultSegment;
    if (FormatPlainMemoryOperand(s, segment != defaultSegment, regs, displacement, operandBytes))
        return;
    if (DecoderOptions.bracketSyntax) AppendChar(s, '[');
    if (ShowsSize(s)) AppendSizeKeyword(s, operandBytes);
    if (segment != defaultSegment || DecoderOptions.alwaysShowSegment) {
        AppendText(s, SegmentNames[segment & 7]);
        AppendChar(s, ':');
    }
    if (!DecoderOptions.bracketSyntax) AppendChar(s, '[');
    AppendAddressText(s, regs);
    if (DecoderOptions.lowerCase) LowerTextFrom(s, from);
    const bool hasRegisters = regText[0] != 0;
    if (displacement != 0) {
        bool named = false;
        if (NamedMode(s) && DecoderOptions.symbolicNames) {
            char name[TextSize];
            char remark[TextSize];
            name[0] = 0;
            remark[0] = 0;
            const int length = NameForAddress(static_cast<uint32_t>(displacement), name,
                                              TextLimit - s.textLength, remark);
            if (length > 0) {
                if (hasRegisters) AppendChar(s, '+');
                AppendTextLimited(s, name, length);
                named = true;
            }
        }
        if (!named) {
            if (displacement >= -0x3FFF && displacement <= -1 && hasRegisters) {
                AppendChar(s, '-');
                AppendHex(s, static_cast<uint32_t>(-displacement));
            } else {
                if (hasRegisters) AppendChar(s, '+');
                AppendHex(s, static_cast<uint32_t>(displacement));
            }
        }
    } else if (!hasRegisters) {
        AppendChar(s, '0');
    }
    AppendChar(s, ']');
}

// Register size, operand bytes and memoryKind of a ModRM operand kind; registerSize 0 stands
// for an MMX (or 3DNow!) register.
struct ModrmShape {
    uint32_t registerSize;
    // Size of the operand in memory, used for the size keyword; it can differ from the register
    // size, as with the 6 bytes of a far pointer.
    uint32_t operandBytes;
    uint32_t memoryKind;
    // False for operands that exist only in memory. DecodeModrm still decodes their register form
    // but reports an error for it.
    bool registerAllowed;
};

bool ShapeOf(const DecoderState& s, int kind, ModrmShape& shape) {
    const uint32_t size = s.operandSize;
    if (kind == ModrmSized) {  // the commonest, tested before the jump of the switch
        shape = {size, size, size, true};
        return true;
    }
    switch (kind) {
    case Modrm8: shape = {1, 1, 1, true}; return true;
    case Modrm16: shape = {2, 2, 2, true}; return true;
    case Modrm32:
    case Reg32Only: shape = {4, 4, 4, true}; return true;
    case ModrmMmx:
    case MmxRegOnly: shape = {0, 8, 8, true}; return true;
    case ModrmNow3D:
    case Now3DRegOnly: shape = {0, 8, 13, true}; return true;
    case NearTarget: shape = {size, size, size == 2 ? 0u : 4u, true}; return true;
    case AddressOnly: shape = {size, size, 0, false}; return true;
    case FarPointerLoad:
    case FarTarget: shape = {size, size + 2, size == 4 ? 6u : 0u, false}; return true;
    case Descriptor6: shape = {size, 6, 6, false}; return true;
    case BoundPair:
        shape = {size, DecoderOptions.bracketSyntax ? size : 2 * size, 0, false};
        return true;
    case MemInt16:
    case MemWord16: shape = {size, 2, 2, false}; return true;
    case MemInt32: shape = {size, 4, 4, false}; return true;
    case MemInt64: shape = {size, 8, 8, false}; return true;
    case MemBcd: shape = {size, 10, 10, false}; return true;
    case MemFloat32: shape = {size, 4, 5, false}; return true;
    case MemFloat64: shape = {size, 8, 7, false}; return true;
    case MemFloat80: shape = {size, 10, 9, false}; return true;
    case MemFpuEnv: shape = {size, 28, 0, false}; return true;
    case MemFpuState: shape = {size, 108, 0, false}; return true;
    case MemFxState: shape = {size, 512, 0, false}; return true;
    case SimdMemoryKind: shape = {4, s.memoryBytes, s.memoryKindValue, false}; return true;
    default: return false;
    }
}

// Notes a displacement or absolute address for the numeric fields.
void NoteAddressConstant(DecoderState& s, uint32_t value) {
    s.result->addressConstant = value;
    // The flag is only ever raised here, so a zero found by one operand is not lost when another
    // notes a nonzero value.
    if (value == 0) s.result->zeroConstant = 1;
}

// The record of a memory operand without registers; the caller adds its base and index.
Operand* NoteMemoryOperand(DecoderState& s, int defaultSegment, uint32_t operandBytes,
                           int32_t displacement) {
    Operand* op = NewOperand(s, OperandMemory);
    if (op == nullptr) return nullptr;
    const bool prefixed = s.segmentPrefix != NoSegment;
    op->segment = static_cast<uint8_t>(prefixed ? s.segmentPrefix : defaultSegment);
    op->segmentPrefix = prefixed ? 1 : 0;
    op->size = static_cast<uint16_t>(operandBytes);
    op->encodedSize = static_cast<uint8_t>(s.displacementSize);
    op->addressSize = static_cast<uint8_t>(s.addressSize);
    op->base = NoRegister;
    op->index = NoRegister;
    op->indexClass = RegisterGeneral;
    op->scale = 1;
    op->displacement = displacement;
    return op;
}

// The texts of the 32-bit register forms in 16-byte slots, for a copy in one piece.
struct AddressTextCopies {
    char text[8][16] = {};
    int8_t length[8] = {};
    AddressTextCopies() {
        for (int i = 0; i < 8; ++i) {
            int n = 0;
            for (const char* c = Address32Forms[i].text; *c != 0 && n < 15; ++c) text[i][n++] = *c;
            length[i] = static_cast<int8_t>(Address32Forms[i].text[n] == 0 ? n : -1);
        }
    }
};
const AddressTextCopies AddressTexts;

AddressText Form32Text(uint32_t rm) {
    if (AddressTexts.length[rm] < 0) return {Address32Forms[rm].text, -1};
    return {AddressTexts.text[rm], AddressTexts.length[rm]};
}

// The base and index registers of the 16-bit forms, by the ModRM rm field.
constexpr uint8_t Base16[8] = {3, 3, 5, 5, 6, 7, 5, 3};
constexpr uint8_t Index16[8] = {6, 7, 6, 7, NoRegister, NoRegister, NoRegister, NoRegister};

void DecodeModrm16(DecoderState& s, uint32_t mod, uint32_t rm, const ModrmShape& shape) {
    const uint8_t* at = s.cursor + 2;
    if (mod == 0 && rm == 6) {
        s.displacementSize = 2;
        if (s.remaining < 4) {
            SetHardError(s, ErrorCrossesEnd);
            return;
        }
        if (!DataMode(s)) return;
        const uint32_t address = ReadWord(at);
        NoteAddressConstant(s, address);
        NoteMemoryOperand(s, SegDS, shape.operandBytes, static_cast<int32_t>(address));
        FormatMemoryOperand(s, SegDS, NoRegisters, static_cast<int32_t>(address), shape.operandBytes);
        return;
    }
    // A register form of the address: the scale is known before its displacement is read, so
    // it stays even when the displacement crosses the end of the block.
    if (DataMode(s)) s.result->indexScale = 1;
    uint32_t displacement = 0;
    if (mod == 1) {
        s.displacementSize = 1;
        if (s.remaining < 3) {
            SetHardError(s, ErrorCrossesEnd);
            return;
        }
        displacement = static_cast<uint16_t>(static_cast<int8_t>(at[0]));
    } else if (mod == 2) {
        s.displacementSize = 2;
        if (s.remaining < 4) {
            SetHardError(s, ErrorCrossesEnd);
            return;
        }
        displacement = ReadWord(at);
    }
    if (!DataMode(s)) return;
    NoteAddressConstant(s, displacement);
    if (Operand* op = NoteMemoryOperand(s, Address16Forms[rm].segment, shape.operandBytes,
                                        static_cast<int32_t>(displacement))) {
        op->base = Base16[rm];
        op->index = Index16[rm];
        op->indexSize = Index16[rm] != NoRegister ? 2 : 0;
    }
    FormatMemoryOperand(s, Address16Forms[rm].segment, {Address16Forms[rm].text, -1},
                        static_cast<int32_t>(displacement), shape.operandBytes);
}

// Reads a 32-bit displacement at p: address constant, relocation and the jump-table guess.
uint32_t TakeDisplacement32(DecoderState& s, const uint8_t* p, int kind) {
    const uint32_t value = ReadDword(p);
    NoteAddressConstant(s, value);
    NoteReloc(s, p);
    // A near jump or call through memory at a fixed displacement may be reading a jump table, so
    // the displacement is kept as the table's possible address.
    if (kind == NearTarget) s.result->switchTable = value;
    return value;
}

// The displacement of mod 1 (a signed byte) or mod 2 (a doubleword) at `at`, after `before`
// bytes of opcode, ModRM and SIB; nothing for mod 0. False when it crosses the end of the block.
bool TakeModrmDisplacement(DecoderState& s, uint32_t mod, const uint8_t* at, uint32_t before,
                           int kind, uint32_t& displacement) {
    if (mod != 1 && mod != 2) return true;
    // The size is recorded before the bounds check and in every mode, because ImmediateOffset
    // needs it to find an immediate that follows.
    s.displacementSize = mod == 1 ? 1 : 4;
    if (s.remaining < before + s.displacementSize) {
        SetHardError(s, ErrorCrossesEnd);
        return false;
    }
    if (!DataMode(s)) return true;
    if (mod == 1) {
        // The signed byte is multiplied by disp8Scale: with a scale of 64, FE means -2 * 64 =
        // -128, or FFFFFF80. With a scale of 1 it is simply sign-extended.
        displacement = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(at[0]))) *
                       s.disp8Scale;
        NoteAddressConstant(s, displacement);
    } else {
        displacement = TakeDisplacement32(s, at, kind);
    }
    return true;
}

void DecodeSib(DecoderState& s, uint32_t mod, int kind, const ModrmShape& shape) {
    if (s.remaining < 3) {
        SetHardError(s, ErrorCrossesEnd);
        return;
    }
    s.hasSib = 1;
    const uint32_t sib = s.cursor[2];
    const uint32_t base = sib & 7;
    const uint32_t index = (sib >> 3) & 7;
    const bool hasIndex = index != 4 || s.vsibBytes != 0;
    const uint8_t* at = s.cursor + 3;
    uint32_t displacement = 0;
    int defaultSegment = SegDS;
    uint8_t baseRegister = NoRegister;
    char regText[32];  // at least 16 bytes beyond its longest text (11 characters)
    int regLength = 0;
    if (base == 5 && mod == 0) {
        s.displacementSize = 4;
        if (s.remaining < 7) {
            SetHardError(s, ErrorCrossesEnd);
            return;
        }
        if (!DataMode(s)) return;
        displacement = ReadDword(at);
        NoteAddressConstant(s, displacement);
        NoteReloc(s, at);
        if (hasIndex) {
            s.result->indexScale = 1;
            if (kind == NearTarget) s.result->switchTable = displacement;
        }
    } else {
        if (!TakeModrmDisplacement(s, mod, at, 3, kind, displacement)) return;
        if (!DataMode(s)) return;
        s.result->indexScale = 1;
        baseRegister = static_cast<uint8_t>(base);
        std::memcpy(regText, RegisterTexts.text[2][base], 4);  // three letters and a zero
        regLength = RegisterTexts.length[2][base];
        defaultSegment = Address32Forms[base].segment;
    }
    if (hasIndex) {
        const uint32_t scale = 1u << (sib >> 6);
        s.result->indexScale = scale;
        if (scale == 2 || scale == 8) s.result->switchTable = 0;
        if (regLength != 0) regText[regLength++] = '+';
        if (s.vsibBytes != 0) {
            for (const char* t = VectorRegisterName(s.vsibBytes, index); *t != 0; ++t)
                regText[regLength++] = *t;
        } else {
            std::memcpy(regText + regLength, RegisterTexts.text[2][index], 4);
            regLength += RegisterTexts.length[2][index];
        }
        if (scale != 1) {
            regText[regLength++] = '*';
            regText[regLength++] = static_cast<char>('0' + scale);
        }
    }
    regText[regLength] = 0;
    if (Operand* op = NoteMemoryOperand(s, defaultSegment, shape.operandBytes,
                                        static_cast<int32_t>(displacement))) {
        op->base = baseRegister;
        if (hasIndex) {
            op->index = static_cast<uint8_t>(index);
            op->indexClass = s.vsibBytes != 0 ? RegisterVector : RegisterGeneral;
            op->indexSize = static_cast<uint8_t>(s.vsibBytes != 0 ? s.vsibBytes : 4);
            op->scale = static_cast<uint8_t>(1u << (sib >> 6));
        }
    }
    FormatMemoryOperand(s, defaultSegment, {regText, regLength}, static_cast<int32_t>(displacement),
                        shape.operandBytes);
}

void DecodeModrm32(DecoderState& s, uint32_t mod, uint32_t rm, int kind, const ModrmShape& shape) {
    const uint8_t* at = s.cursor + 2;
    if (mod == 0 && rm == 5) {
        s.displacementSize = 4;
        if (s.remaining < 6) {
            SetHardError(s, ErrorCrossesEnd);
            return;
        }
        if (!DataMode(s)) return;
        const uint32_t address = ReadDword(at);
        NoteAddressConstant(s, address);
        NoteReloc(s, at);
        NoteMemoryOperand(s, SegDS, shape.operandBytes, static_cast<int32_t>(address));
        FormatMemoryOperand(s, SegDS, NoRegisters, static_cast<int32_t>(address), shape.operandBytes);
        return;
    }
    if (rm == 4) {
        DecodeSib(s, mod, kind, shape);
        return;
    }
    uint32_t displacement = 0;
    if (!TakeModrmDisplacement(s, mod, at, 2, kind, displacement)) return;
    if (!DataMode(s)) return;
    s.result->indexScale = 1;
    if (Operand* op = NoteMemoryOperand(s, Address32Forms[rm].segment, shape.operandBytes,
                                        static_cast<int32_t>(displacement)))
        op->base = static_cast<uint8_t>(rm);
    FormatMemoryOperand(s, Address32Forms[rm].segment, Form32Text(rm),
                        static_cast<int32_t>(displacement), shape.operandBytes);
}

void DecodeModrm(DecoderState& s, int kind) {
    if (s.remaining < 2) {
        SetHardError(s, ErrorCrossesEnd);
        return;
    }
    s.hasModrm = 1;
    ModrmShape shape;
    if (!ShapeOf(s, kind, shape)) {
        SetHardError(s, ErrorInternal);
        return;
    }
    const uint32_t modrm = ModrmByte(s);
    const uint32_t mod = modrm >> 6;
    const uint32_t rm = modrm & 7;
    // The memory kind is noted in every mode: the superfluous-prefix rule reads it.
    if (mod != 3) s.result->memoryKind = shape.memoryKind;
    if (DataMode(s)) {
        if (kind == FarPointerLoad) s.result->warningBits |= WarnSegmentWrite;
        if (TextMode(s)) {
            if (kind == NearTarget && DecoderOptions.nearKeyword) AppendKeyword(s, KeywordNear);
            if (kind == FarTarget) AppendKeyword(s, KeywordFar);
        }
    }
    if (mod == 3) {
        if (shape.registerSize == 0)
            DecodeMmxRegister(s, rm);
        else
            DecodeRegister(s, rm, shape.registerSize, kind);
        if (!shape.registerAllowed) SetDeferredError(s, ErrorIllegalRegister);
        return;
    }
    if (s.addressSize == 2)
        DecodeModrm16(s, mod, rm, shape);
    else
        DecodeModrm32(s, mod, rm, kind, shape);
}

// --- string operands -------------------------------------------------------------------------

// The base register and, for XLAT, the index AL of a string operand.
struct StringRegisters {
    uint8_t base;
    uint8_t index;
};

Operand* DecodeStringOperand(DecoderState& s, const char* text32, const char* text16,
                             uint32_t bytes, StringRegisters registers) {
    Operand* op = NoteMemoryOperand(s, SegDS, bytes, 0);
    if (op != nullptr) {
        op->base = registers.base;
        op->index = registers.index;
        op->indexSize = registers.index != NoRegister ? 1 : 0;
    }
    if (!TextMode(s)) return op;
    s.result->memoryKind = bytes;
    s.result->indexScale = 1;
    FormatMemoryOperand(s, SegDS, {s.addressSize == 2 ? text16 : text32, -1}, 0, bytes);
    return op;
}

// The destination of a string command is ES:EDI whatever the prefixes say.
void DecodeStringDest(DecoderState& s) {
    const int prefix = s.segmentPrefix;
    s.segmentPrefix = SegES;
    if (Operand* op = DecodeStringOperand(s, "EDI", "DI", s.operandSize, {7, NoRegister}))
        op->segmentPrefix = 0;
    s.segmentPrefix = prefix;
}

// --- constants -------------------------------------------------------------------------------

// Offset of the next immediate from cursor.
uint32_t ImmediateOffset(const DecoderState& s) {
    // The 1 stands for the opcode byte at the cursor. ModRM and memory operands must be decoded
    // before immediates, or their bytes are not counted yet. An opcode with ModRM and a one-byte
    // displacement puts the immediate at offset 3. Immediates already taken are included, so a
    // second one lands after the first.
    return 1 + s.hasModrm + s.hasSib + s.displacementSize + s.immediateSize;
}

// The value in hex, as "-" and its negation when it lies from `lowest` to -1 (0: never).
void AppendSignedHex(DecoderState& s, uint32_t value, int32_t lowest) {
    const int32_t signedValue = static_cast<int32_t>(value);
    const bool minus = signedValue >= lowest && signedValue <= -1;
    const uint32_t magnitude = minus ? static_cast<uint32_t>(-signedValue) : value;
    const int n = s.textLength;
    if (n + 9 <= TextLimit) {  // the sign and eight digits written whole
        char* out = s.text + n;
        *out = '-';
        out = WriteHex(out + (minus ? 1 : 0), magnitude, HexDigitCount(magnitude));
        s.textLength = static_cast<int>(out - s.text);
        return;
    }
    if (minus) AppendChar(s, '-');
    AppendHex(s, magnitude);
}

void DecodeImmediate(DecoderState& s, uint32_t size, uint32_t extension, int kind) {
    const uint32_t offset = ImmediateOffset(s);
    s.immediateSize += size;
    if (offset + size > s.remaining) {
        SetHardError(s, ErrorCrossesEnd);
        return;
    }
    // The shift count is checked in every mode: it may mark the command rare.
    if (!DataMode(s) && kind != ShiftCount) return;
    const uint8_t* at = s.cursor + offset;
    uint32_t value;
    if (size == 1)
        value = extension != 0 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(at[0])))
                               : at[0];
    else if (size == 2)
        value = extension != 0
                    ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(ReadWord(at))))
                    : ReadWord(at);
    else
        value = ReadDword(at);
    if (kind == ShiftCount && (value == 0 || (value & 0xE0) != 0)) {
        s.result->commandKind |= Rare;
        s.result->warningBits |= WarnShiftRange;
    }
    if (!DataMode(s)) return;
    if (size == 4) NoteReloc(s, at);
    // A sign-extended byte keeps the width of its operand: "OR AL,FF", not "OR AL,FFFFFFFF".
    if (extension == 1) value &= 0xFF;
    if (extension == 2) value &= 0xFFFF;
    if (Operand* op = NewOperand(s, OperandImmediate)) {
        op->value = value;
        op->size = static_cast<uint16_t>(extension != 0 ? extension : size);
        op->encodedSize = static_cast<uint8_t>(size);
    }
    if (value == 0 && s.hardError == ErrorNone) s.result->zeroConstant = 1;
    if (s.result->immediateConstant == 0) s.result->immediateConstant = value;
    if (!TextMode(s) || s.hardError != ErrorNone) return;
    char name[TextSize];
    char remark[TextSize];
    name[0] = 0;
    remark[0] = 0;
    int length = 0;
    if (NamedMode(s) && kind != ImmUnsigned) {
        int room = 232 - s.textLength;
        if (room > TextLimit) room = TextLimit;
        if (room > 0) length = NameForAddress(value, name, room, remark);
    }
    if (length > 0 && DecoderOptions.symbolicNames) {
        AppendTextLimited(s, name, length);
    } else {
        const bool plain = kind == ImmUnsigned || kind == ShiftCount || kind == ImmWord;
        AppendSignedHex(s, value, plain ? 0 : -0x4000);
    }
    if (s.lastOperand && remark[0] != 0) {
        int i = 0;
        for (; i < TextLimit && remark[i] != 0; ++i) s.result->remark[i] = remark[i];
        s.result->remark[i] = 0;
    }
}

bool TextStartsWithVxdCall(const DecoderState& s) {
    static constexpr char word[] = "vxdcall";
    if (s.textLength < 7) return false;
    for (int i = 0; i < 7; ++i) {
        char c = s.result->text[i];
        // The mnemonic may have been written in lower case, so letters are folded before
        // comparing.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (c != word[i]) return false;
    }
    return true;
}

void DecodeVxdService(DecoderState& s) {
    const uint32_t offset = ImmediateOffset(s);
    s.immediateSize += 4;
    if (offset + 4 > s.remaining) {
        SetHardError(s, ErrorCrossesEnd);
        return;
    }
    if (!DataMode(s)) return;
    const uint32_t number = ReadDword(s.cursor + offset);
    if (Operand* op = NewOperand(s, OperandImmediate)) {
        op->value = number;
        op->size = 4;
        op->encodedSize = 4;
    }
    if (number == 0 && s.hardError == ErrorNone) s.result->zeroConstant = 1;
    if (s.result->immediateConstant == 0) s.result->immediateConstant = number;
    if (!TextMode(s)) return;
    if ((number & 0x8000) != 0 && TextStartsWithVxdCall(s)) {
        const char* jump = DecoderOptions.lowerCase ? "vxdjump" : "VxDJump";
        for (int i = 0; i < 7; ++i) s.result->text[i] = jump[i];
    }
    AppendHex(s, number);
}

void DecodeConstOne(DecoderState& s) {
    if (Operand* op = NewOperand(s, OperandImmediate)) {
        op->value = 1;
        op->size = 1;
    }
    if (DataMode(s)) s.result->immediateConstant = 1;
    if (TextMode(s)) AppendChar(s, '1');
}

void DecodeMemOffset(DecoderState& s) {
    if (s.remaining < s.addressSize + 1) {
        SetHardError(s, ErrorCrossesEnd);
        return;
    }
    s.displacementSize = s.addressSize;
    s.result->memoryKind = s.operandSize;
    if (!DataMode(s)) return;
    const uint8_t* at = s.cursor + 1;
    uint32_t address;
    if (s.addressSize == 2) {
        address = ReadWord(at);
    } else {
        address = ReadDword(at);
        NoteReloc(s, at);
    }
    NoteAddressConstant(s, address);
    NoteMemoryOperand(s, SegDS, s.operandSize, static_cast<int32_t>(address));
    FormatMemoryOperand(s, SegDS, NoRegisters, static_cast<int32_t>(address), s.operandSize);
}

void DecodeRelative(DecoderState& s, uint32_t offsetSize, uint32_t nextAddress) {
    if (s.remaining < offsetSize + 1) {
        SetHardError(s, ErrorCrossesEnd);
        return;
    }
    s.displacementSize = offsetSize;
    if (!DataMode(s)) return;
    const uint8_t* at = s.cursor + 1;
    int32_t offset;
    if (offsetSize == 1)
        offset = static_cast<int8_t>(at[0]);
    else if (offsetSize == 2)
        offset = static_cast<int16_t>(ReadWord(at));
    else
        offset = static_cast<int32_t>(ReadDword(at));
    uint32_t destination = nextAddress + static_cast<uint32_t>(offset);
    if (s.operandSize == 2) destination &= 0xFFFF;
    s.result->jumpTarget = destination;
    const uint32_t shown = destination + s.addressBias;
    if (Operand* op = NewOperand(s, OperandRelative)) {
        op->value = shown;
        op->size = static_cast<uint16_t>(s.operandSize);
        op->encodedSize = static_cast<uint8_t>(offsetSize);
    }
    if (shown == 0) s.result->zeroConstant = 1;
    if (!TextMode(s)) return;
    char name[TextSize];
    name[0] = 0;
    int length = 0;
    if (NamedMode(s)) length = NameForAddress(shown, name, TextSize, s.result->remark);
    const int n = s.textLength;
    if (length == 0 && !DecoderOptions.lowerCase && n + 16 <= TextLimit) {
        // The keyword and the eight digits written whole.
        char* out = s.text + n;
        std::memcpy(out, KeywordTexts[KeywordShort], 8);
        out = WriteHex(out + (offsetSize == 1 ? KeywordLengths[KeywordShort] : 0), shown, 8);
        s.textLength = static_cast<int>(out - s.text);
        return;
    }
    if (offsetSize == 1) AppendKeyword(s, KeywordShort);
    if (length > 0 && DecoderOptions.symbolicNames) {
        int limit = 231 - s.textLength;
        if (length < limit) limit = length;
        AppendTextLimited(s, name, limit);
        return;
    }
    AppendHex(s, shown, 8);
    if (length > 0 && s.result->remark[0] == 0) {
        int i = 0;
        for (; i < length && i < TextLimit && name[i] != 0; ++i) s.result->remark[i] = name[i];
        s.result->remark[i] = 0;
    }
}

// The offset of an immediate far pointer is as wide as the operand size (ptr16:16 after 66,
// ptr16:32 otherwise); the address size has no part in it, as on the processor.
void DecodeFarPointer(DecoderState& s) {
    const uint32_t width = s.operandSize == 2 ? 2 : 4;
    if (s.remaining < width + 3) {
        SetHardError(s, ErrorCrossesEnd);
        return;
    }
    s.displacementSize = width;
    s.immediateSize = 2;
    if (!DataMode(s)) return;
    const uint8_t* at = s.cursor + 1;
    const uint32_t offset = width == 2 ? ReadWord(at) : ReadDword(at);
    const uint32_t selector = ReadWord(at + width);
    s.result->jumpTarget = offset;
    s.result->immediateConstant = selector;
    if (Operand* op = NewOperand(s, OperandFarPointer)) {
        op->value = offset;
        op->selector = static_cast<uint16_t>(selector);
        op->size = static_cast<uint16_t>(width + 2);
        op->encodedSize = static_cast<uint8_t>(width + 2);
    }
    if (offset == 0 || selector == 0) s.result->zeroConstant = 1;
    if (!TextMode(s)) return;
    AppendKeyword(s, KeywordFar);
    AppendHex(s, selector, 4);
    AppendChar(s, ':');
    AppendHex(s, offset, 8);
}

// --- the calls by operand kind -----------------------------------------------------------------

// Kinds whose register lies in the ModRM reg field: a ModRM byte must be there.
bool TakeRegField(DecoderState& s) {
    s.hasModrm = 1;
    if (s.remaining < 2) {
        SetHardError(s, ErrorCrossesEnd);
        return false;
    }
    return true;
}

uint32_t RegFieldOf(const DecoderState& s) { return (ModrmByte(s) >> 3) & 7; }


}  // namespace

namespace {

// A general register of `size` bytes from the 32-bit registers: AL..BL, then AH..BH for 4 to 7.
uint32_t GeneralValue(uint32_t number, uint32_t size, const uint32_t registers[8]) {
    number &= 7;
    if (size == 1) return number < 4 ? registers[number] & 0xFF : (registers[number - 4] >> 8) & 0xFF;
    if (size == 2) return registers[number] & 0xFFFF;
    return registers[number];
}

}  // namespace

bool EffectiveAddress(const Operand& operand, const uint32_t registers[8], uint32_t* address) {
    if (operand.type != OperandMemory) return false;
    if (operand.index != NoRegister && operand.indexClass != RegisterGeneral) return false;
    const uint32_t width = operand.addressSize == 2 ? 2 : 4;
    uint32_t sum = static_cast<uint32_t>(operand.displacement);
    if (operand.base != NoRegister) sum += GeneralValue(operand.base, width, registers);
    if (operand.index != NoRegister)
        sum += GeneralValue(operand.index, operand.indexSize == 1 ? 1 : width, registers) *
               operand.scale;
    *address = width == 2 ? sum & 0xFFFF : sum;
    return true;
}

bool GeneralRegisterValue(const Operand& operand, const uint32_t registers[8], uint32_t* value) {
    if (operand.type != OperandRegister || operand.regClass != RegisterGeneral) return false;
    *value = GeneralValue(operand.reg, operand.size, registers);
    return true;
}

void WriteGeneralRegister(DecoderState& s, uint32_t number, uint32_t size) {
    const int row = RegisterRow(size);
    if (TextMode(s)) AppendRegisterName(s, row < 0 ? 2 : row, number & 7);  // else 32 bits
}

void DecodeOperand(DecoderState& s, int kind) {
    // The commonest kinds by plain tests, which predict better than the jump of the switch.
    if (kind == ModrmSized || kind == Modrm32) {
        DecodeModrm(s, kind);
        return;
    }
    if (kind == RegField) {
        if (TakeRegField(s)) DecodeRegister(s, RegFieldOf(s), s.operandSize, kind);
        return;
    }
    if (kind == RegInOpcode) {
        DecodeRegister(s, s.cursor[0], s.operandSize, kind);
        return;
    }
    switch (kind) {
    case RegField:
    case Reg32Field:
        if (TakeRegField(s)) DecodeRegister(s, RegFieldOf(s), kind == RegField ? s.operandSize : 4, kind);
        return;
    case RegInOpcode: DecodeRegister(s, s.cursor[0], s.operandSize, kind); return;
    case Accumulator: DecodeRegister(s, 0, s.operandSize, kind); return;
    case RegAX: DecodeRegister(s, 0, 2, kind); return;
    case RegDX: DecodeRegister(s, 2, 2, kind); return;
    case RegCL: DecodeRegister(s, 1, 1, kind); return;
    case FpuTop: DecodeFpuRegister(s, 0, false); return;
    case FpuRegInOpcode: DecodeFpuRegister(s, s.cursor[0], false); return;
    case MmxRegField:
        if (TakeRegField(s)) DecodeMmxRegister(s, RegFieldOf(s));
        return;
    case Now3DRegField:
        if (TakeRegField(s)) DecodeNow3DRegister(s, RegFieldOf(s));
        return;
    case StringSource: DecodeStringOperand(s, "ESI", "SI", s.operandSize, {6, NoRegister}); return;
    case StringDest: DecodeStringDest(s); return;
    case XlatSource: DecodeStringOperand(s, "EBX+AL", "BX+AL", 1, {3, 0}); return;
    case ImmSigned:
    case ImmUnsigned:
        if (SignExtendsByte(s))
            DecodeImmediate(s, 1, s.operandSize, kind);
        else
            DecodeImmediate(s, s.operandSize, 0, kind);
        return;
    case VxdService: DecodeVxdService(s); return;
    case ImmByteExtended: DecodeImmediate(s, 1, s.operandSize, kind); return;
    case ConstOne: DecodeConstOne(s); return;
    case ShiftCount:
    case ImmByte: DecodeImmediate(s, 1, 0, kind); return;
    case ImmWord:
        DecodeImmediate(s, 2, 0, kind);
        if (DataMode(s) && (s.result->immediateConstant & 3) != 0)
            s.result->warningBits |= WarnUnalignedStack;
        return;
    case MemOffset: DecodeMemOffset(s); return;
    case RelShort: DecodeRelative(s, 1, s.workingAddress + 2); return;
    case RelNear: DecodeRelative(s, s.operandSize, s.workingAddress + s.operandSize + 1); return;
    case FarImmediate:
        DecodeFarPointer(s);
        if (DataMode(s)) s.result->warningBits |= WarnFarTransfer;
        return;
    case SegRegField:
        if (TakeRegField(s)) DecodeSegmentRegister(s, RegFieldOf(s));
        return;
    case SegRegInOpcode:
        DecodeSegmentRegister(s, s.cursor[0] >> 3);
        if (DataMode(s) && (s.result->commandKind & ClassMask) == ClassPop)
            s.result->warningBits |= WarnSegmentWrite;
        return;
    case ControlRegField:
    case DebugRegField:
        if (!TakeRegField(s)) return;
        if ((ModrmByte(s) >> 6) != 3) SetHardError(s, ErrorMemoryNotAllowed);
        if (kind == ControlRegField)
            DecodeSystemRegister(s, ControlRegisterNames, RegisterControl);
        else
            DecodeSystemRegister(s, DebugRegisterNames, RegisterDebug);
        return;
    case HiddenNearReturn:
    case HiddenAH:
    case HiddenFlags: return;
    case HiddenFarReturn:
        if (DataMode(s)) s.result->warningBits |= WarnFarTransfer;
        return;
    case HiddenAccumulator: DecodeRegister(s, 0, s.operandSize, kind); return;
    case HiddenST0: DecodeFpuRegister(s, 0, true); return;
    case HiddenST1: DecodeFpuRegister(s, 1, true); return;
    case HiddenCounter: DecodeRegister(s, 1, s.counterSize, kind); return;
    case HiddenEDI: DecodeRegister(s, 7, 4, kind); return;
    default: break;
    }
    if ((kind >= ModrmSized && kind <= MemFxState) || kind == SimdMemoryKind) {
        DecodeModrm(s, kind);
        if (kind == Reg32Only || kind == MmxRegOnly || kind == Now3DRegOnly) {
            if (s.hasModrm && (ModrmByte(s) >> 6) != 3) SetDeferredError(s, ErrorMemoryNotAllowed);
        }
        if (kind == FarTarget && DataMode(s)) s.result->warningBits |= WarnFarTransfer;
        return;
    }
    SetHardError(s, ErrorInternal);
}

}  // namespace stepwise::disasm
