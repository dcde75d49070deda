// The instruction decoder: prefixes, the code word, the row search, the mnemonic, the operands,
// the dump, the danger check and the remark of one command.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "disasm/decoder_state.h"

namespace stepwise::disasm {

const char* ErrorMessage(int code) {
    switch (code) {
    case ErrorUnknownCommand: return "Unknown command";
    case ErrorCrossesEnd: return "Command crosses end of memory block";
    case ErrorUndefinedSegment: return "Undefined segment register";
    case ErrorIllegalRegister: return "Illegal use of register";
    case ErrorMemoryNotAllowed: return "Memory address not allowed";
    case ErrorInternal: return "Internal TOLMARK error";
    default: return "Unknown error";
    }
}

namespace {

// The decoder's own steps are compiled twice: for SizeOnly, where every test of the mode is known
// when compiling, and for every other mode (OtherModes), which tests it at run time.
constexpr int OtherModes = -1;
template <int M>
bool Text(const DecoderState& s) {
    return M == OtherModes ? TextMode(s) : M >= FullText;
}
template <int M>
bool Data(const DecoderState& s) {
    return M == OtherModes ? DataMode(s) : M >= DataOnly;
}
template <int M>
constexpr bool LengthOnly() {
    return M == SizeOnly;
}

constexpr int SegFS = 4;
constexpr int SegGS = 5;

// What the prefix loop took.
struct Prefixes {
    uint8_t first;     // the first prefix byte taken, 0 for none
    uint8_t rep;       // 0xF2, 0xF3 or 0
    bool lock;
    bool repeated;     // a prefix came twice: the command is the first prefix alone
    bool padded;       // 66 came twice before a long NOP, which takes every one of them
};

void SetUp(DecoderState& s, const uint8_t* source, uint32_t size, uint32_t address,
           DisasmResult* result, int mode, uint32_t addressBias) {
    s.mode = mode;
    s.result = result;
    s.text = result->text;
    s.dump = result->hexDump;
    s.source = source;
    s.cursor = source;
    s.remaining = size;
    s.firstReloc = nullptr;
    s.lastOperand = 1;
    s.textLength = 0;
    s.dumpLength = 0;
    s.deferredError = ErrorNone;
    s.hardError = ErrorNone;
    s.immediateSize = 0;
    s.displacementSize = 0;
    s.hasSib = 0;
    s.hasModrm = 0;
    s.segmentPrefix = -1;
    s.addressSize = 4;
    s.operandSize = 4;
    s.counterSize = 4;
    s.workingAddress = address;
    s.addressBias = addressBias;
    s.row = nullptr;
    s.rowNumber = -1;
    // The memory operands read these two; the extension table's decoder sets its other fields.
    s.simdRow = nullptr;
    s.disp8Scale = 1;
    s.vsibBytes = 0;
    s.operandCount = 0;

    result->address = address;
    result->remark[0] = 0;
    result->commandKind = ClassBad;
    result->memoryKind = 0;
    result->prefixCount = 0;
    result->indexScale = 0;
    result->jumpTarget = 0;
    result->switchTable = 0;
    result->addressConstant = 0;
    result->immediateConstant = 0;
    result->zeroConstant = 0;
    result->relocOffset = 0;
    result->relocSize = 0;
    result->errorCode = ErrorNone;
    result->warningBits = 0;
    result->operandCount = 0;
}

int SegmentOfPrefix(uint8_t b) {
    switch (b) {
    case 0x26: return 0;
    case 0x2E: return 1;
    case 0x36: return 2;
    case 0x3E: return 3;
    case 0x64: return 4;
    case 0x65: return 5;
    default: return -1;
    }
}

struct PrefixBytes {
    bool is[256] = {};
    constexpr PrefixBytes() {
        for (int b : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}) is[b] = true;
    }
};
constexpr PrefixBytes PrefixByteSet;

// Compilers pad code with long NOPs that carry several 66 bytes (66 66 2E 0F 1F 84 ...): a 66
// met again is taken when only 66 and segment bytes lie between it and the 0F 1F, and the
// whole NOP stays within the processor's 15 bytes (a longer one does not execute).
bool BeforeLongNop(const DecoderState& s) {
    constexpr uint32_t LongestCommand = 15;
    for (uint32_t i = 1; i + 1 < s.remaining; ++i) {
        const uint8_t b = s.cursor[i];
        if (b == 0x0F) {
            if (s.cursor[i + 1] != 0x1F) return false;
            DecoderState body = s;
            body.cursor = s.cursor + i + 1;
            body.remaining = s.remaining - i - 1;
            const uint32_t modrm = ModrmLength(body);
            return modrm != 0 && s.result->prefixCount + i + 2 + modrm <= LongestCommand;
        }
        if (b != 0x66 && SegmentOfPrefix(b) < 0) return false;
    }
    return false;
}

template <int M>
Prefixes TakePrefixes(DecoderState& s) {
    Prefixes p{0, 0, false, false, false};
    while (s.remaining > 0) {
        const uint8_t b = s.cursor[0];
        if (!PrefixByteSet.is[b]) break;
        const int segment = SegmentOfPrefix(b);
        if (segment >= 0) {
            if (s.segmentPrefix >= 0) p.repeated = true;
            else s.segmentPrefix = segment;
        } else if (b == 0x66) {
            if (s.operandSize != 2) s.operandSize = 2;
            else if (BeforeLongNop(s)) p.padded = true;
            else p.repeated = true;
        } else if (b == 0x67) {
            if (s.addressSize == 2) p.repeated = true;
            else s.addressSize = 2;
        } else if (b == 0xF0) {
            if (p.lock) p.repeated = true;
            else p.lock = true;
        } else if (b == 0xF2 || b == 0xF3) {
            if (p.rep != 0) p.repeated = true;
            else p.rep = b;
        } else {
            break;
        }
        if (p.repeated) break;
        if (p.first == 0) p.first = b;
        if (Text<M>(s)) {
            DumpByte(s, b);
            DumpChar(s, ':');
        }
        ++s.result->prefixCount;
        Consume(s, 1);
    }
    return p;
}

const char* PrefixName(uint8_t b) {
    const int segment = SegmentOfPrefix(b);
    if (segment >= 0) return SegmentNames[segment];
    switch (b) {
    case 0x66: return "DATASIZE";
    case 0x67: return "ADDRSIZE";
    case 0xF0: return "LOCK";
    case 0xF2: return "REPNE";
    case 0xF3: return "REPE";
    default: return "?";
    }
}

template <int M>
void Finish(DecoderState& s) {
    if (!Text<M>(s)) return;
    s.text[s.textLength] = 0;
    s.dump[s.dumpLength] = 0;
}

void CopyRemark(DisasmResult* result, const char* text) {
    int i = 0;
    for (; i < TextLimit && text[i] != 0; ++i) result->remark[i] = text[i];
    result->remark[i] = 0;
}

// A prefix came twice: the command is its first prefix alone, one byte long.
uint32_t DecodeLonePrefix(DecoderState& s, const Prefixes& p) {
    if (TextMode(s)) {
        s.dumpLength = 3;
        s.result->prefixCount = 1;
        s.textLength = 0;
        AppendText(s, "PREFIX ");
        AppendText(s, PrefixName(p.first));
        AppendChar(s, ':');
        if (DecoderOptions.lowerCase) LowerTextFrom(s, 0);
        if (!DecoderOptions.quietSuperfluous) CopyRemark(s.result, "Superfluous prefix");
    }
    s.result->warningBits |= WarnSuperfluousPrefix;
    if (p.lock) s.result->warningBits |= WarnLock;
    s.result->commandKind = Rare;
    Finish<OtherModes>(s);
    return 1;
}

uint32_t CodeWordAt(const DecoderState& s, uint8_t rep) {
    const uint8_t* c = s.cursor;
    uint32_t word;
    if (std::endian::native == std::endian::little && s.remaining >= 4) {
        std::memcpy(&word, c, 4);
        word &= 0xFFFFFF;
    } else if (s.remaining >= 3) {
        word = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
    } else {
        word = 0;
        for (uint32_t i = 0; i < s.remaining; ++i) word |= uint32_t(c[i]) << (8 * i);
    }
    if (rep != 0) word = word << 8 | rep;
    return word;
}

// Where the 3DNow! suffix byte lies, from the first of the two 0F bytes; -1 when there is none.
int Find3DNowSuffix(const DecoderState& s) {
    if (s.remaining < 3) return -1;
    const uint32_t modrm = s.cursor[2];
    const uint32_t mod = modrm >> 6;
    const uint32_t rm = modrm & 7;
    uint32_t offset = 3;
    if (mod != 3) {
        if (s.addressSize == 2) {
            if (mod == 0 && rm == 6) offset += 2;
            else if (mod == 1) offset += 1;
            else if (mod == 2) offset += 2;
        } else if (mod == 0 && rm == 5) {
            offset += 4;
        } else if (rm == 4) {
            if (s.remaining < 4) return -1;
            offset += 1;
            const uint32_t base = s.cursor[3] & 7;
            if (mod == 0 && base == 5) offset += 4;
            else if (mod == 1) offset += 1;
            else if (mod == 2) offset += 4;
        } else if (mod == 1) {
            offset += 1;
        } else if (mod == 2) {
            offset += 4;
        }
    }
    return offset < s.remaining ? s.cursor[offset] : -1;
}

// Where a command is looked up, by its first byte after the prefixes: the extension table is
// asked only where it has rows, so that ordinary commands go straight to the instruction table.
enum Route : uint8_t {
    RouteTable = 0,   // the instruction table alone
    RouteSimd = 1,    // the extension table first (one-byte opcodes with a mandatory prefix)
    RouteVex = 2,     // C4, C5, 62: VEX or EVEX when the next byte has mod 11, else LES, LDS, BOUND
    RouteXop = 3,     // 8F: XOP when the map field of the next byte is 8 or more, else POP
    RouteEscape = 4,  // 0F: by the second byte
};
struct FirstByteRoutes {
    uint8_t route[256] = {};
    bool escaped[256] = {};      // 0F and this byte: the extension table first
    bool loneEscape = false;     // a 0F that ends the block
    bool supplement[256] = {};   // a row of the supplement may begin with this byte
    bool stackCheck[256] = {};   // INC ESP, DEC ESP, and ADD or SUB ESP by an immediate
    FirstByteRoutes() {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint8_t first = static_cast<uint8_t>(b);
            const bool rows = SimdHasLegacyRows(MapOneByte, first);
            route[b] = rows ? RouteSimd : RouteTable;
            if (!rows && (b == 0xC4 || b == 0xC5 || b == 0x62)) route[b] = RouteVex;
            if (!rows && b == 0x8F) route[b] = RouteXop;
            escaped[b] = b == 0x38 || b == 0x3A || SimdHasLegacyRows(Map0F, first);
        }
        for (uint32_t b : {0x44, 0x4C, 0x81, 0x83}) stackCheck[b] = true;
        loneEscape = route[0x0F] == RouteSimd;
        route[0x0F] = RouteEscape;
        for (const InstructionRow* row = SupplementTable; row->mask != 0; ++row)
            for (uint32_t b = 0; b < 256; ++b)
                if (((b ^ row->code) & row->mask & 0xFF) == 0) supplement[b] = true;
    }
};

// Built once at program start (from constant tables only), so that the test per command is a
// plain load; nothing decodes before main.
const FirstByteRoutes Routes;

// Whether the extension table's decoder is to be asked for the command at the cursor.
inline bool AsksExtensionTable(const DecoderState& s) {
    if (s.remaining == 0) return false;
    const uint8_t* c = s.cursor;
    const uint8_t route = Routes.route[c[0]];
    if (route == RouteTable) return false;  // the commonest, before the jump of the switch
    switch (route) {
    case RouteSimd: return true;
    case RouteVex: return s.remaining >= 2 && c[1] >= 0xC0;
    case RouteXop: return s.remaining >= 2 && (c[1] & 0x1F) >= 8;
    default: return s.remaining >= 2 ? Routes.escaped[c[1]] : Routes.loneEscape;
    }
}

// The rows of the supplement that each first byte may begin, in table order: the rows of
// byte b are rows[begin[b]] to rows[begin[b + 1] - 1].
struct SupplementRowsByFirstByte {
    static constexpr int MaxEntries = 512;
    uint16_t begin[257] = {};
    uint8_t rows[MaxEntries] = {};
    bool complete = true;  // false: the lists did not fit, and the whole table is searched
    SupplementRowsByFirstByte() {
        int count = 0;
        for (uint32_t b = 0; b < 256; ++b) {
            begin[b] = static_cast<uint16_t>(count);
            for (int i = 0; SupplementTable[i].mask != 0; ++i) {
                const InstructionRow& row = SupplementTable[i];
                if (((b ^ row.code) & row.mask & 0xFF) != 0) continue;
                if (count >= MaxEntries || i > 255) complete = false;
                else rows[count++] = static_cast<uint8_t>(i);
            }
        }
        begin[256] = static_cast<uint16_t>(count);
    }
};
const SupplementRowsByFirstByte SupplementRows;

const InstructionRow* SearchSupplement(uint32_t codeWord) {
    if (!SupplementRows.complete) {
        for (const InstructionRow* row = SupplementTable; row->mask != 0; ++row)
            if (RowMatches(*row, codeWord)) return row;
        return nullptr;
    }
    const uint32_t first = codeWord & 0xFF;
    for (int i = SupplementRows.begin[first]; i < SupplementRows.begin[first + 1]; ++i) {
        const InstructionRow& row = SupplementTable[SupplementRows.rows[i]];
        if (RowMatches(row, codeWord)) return &row;
    }
    return nullptr;
}

// The row for the code word, or null; sets the 3DNow! mark.
template <int M>
const InstructionRow* SearchRow(DecoderState& s, uint32_t codeWord, bool& now3D) {
    now3D = false;
    if (DecoderOptions.decodeVxdCalls && (codeWord & 0xFFFF) == 0x20CD) return &VxdCallRow;
    if (Routes.supplement[codeWord & 0xFF])
        if (const InstructionRow* row = SearchSupplement(codeWord)) return row;
    RowQuery query{codeWord, Text<M>(s) && DecoderOptions.shortStringForms != 0, 0, -1};
    const int found = __builtin_expect(query.skipStringRows, 0) ? FindRowIndexed(query)
                                                                : FindFirstRow(codeWord);
    if (found < 0) return nullptr;
    s.rowNumber = found;
    const InstructionRow* row = &InstructionTable[found];
    if ((row->commandKind & ClassMask) != ClassNow3D) return row;
    now3D = true;
    const int suffix = Find3DNowSuffix(s);
    if (suffix < 0) {
        SetHardError(s, ErrorCrossesEnd);
        return row;
    }
    query.startRow = found;
    query.suffix = suffix;
    const int withSuffix = FindRowIndexed(query);
    s.rowNumber = withSuffix;
    return withSuffix < 0 ? nullptr : &InstructionTable[withSuffix];
}

char SizeLetter(uint32_t chooser) {
    const int style = DecoderOptions.sizeLetterStyle;
    if (chooser == 2) return style == 0 ? 0 : 'W';
    return style == 2 ? 0 : 'D';
}

// The plain mnemonics of the table (no variant mark; the part before the first ","), each in
// a 16-byte slot, so that the common case is one fixed-size copy.
constexpr int MnemonicSlot = 16;
struct MnemonicCopies {
    char text[InstructionRowCount][MnemonicSlot] = {};
    int8_t length[InstructionRowCount] = {};  // -1: written by the general path
    MnemonicCopies() {
        for (int i = 0; i < InstructionRowCount; ++i) {
            const char* m = InstructionTable[i].mnemonic;
            int n = 0;
            while (m[n] != 0 && m[n] != ',' && n < MnemonicSlot) ++n;
            const bool plain = m[0] != '&' && m[0] != '$' && n < MnemonicSlot;
            length[i] = static_cast<int8_t>(plain ? n : -1);
            if (plain) std::memcpy(text[i], m, static_cast<size_t>(n));
        }
    }
};
// Built at program start, as the routes.
const MnemonicCopies PlainMnemonics;

// Copies a plain table mnemonic in one piece; false when the general path must write it.
bool CopyPlainMnemonic(DecoderState& s) {
    const MnemonicCopies& copies = PlainMnemonics;
    const int row = s.rowNumber;
    if (row < 0 || copies.length[row] < 0) return false;
    if (s.textLength + MnemonicSlot > TextLimit) return false;
    std::memcpy(s.text + s.textLength, copies.text[row], MnemonicSlot);
    s.textLength += copies.length[row];
    return true;
}

// The mnemonic with its variants.
void WriteMnemonic(DecoderState& s, const char* mnemonic, bool rep) {
    if (!(rep && DecoderOptions.padMnemonic) && CopyPlainMnemonic(s)) {
        if (DecoderOptions.lowerCase) LowerTextFrom(s, 0);
        return;
    }
    const int start = s.textLength;
    if (mnemonic[0] == '&' || mnemonic[0] == '$') {
        const uint32_t chooser = mnemonic[0] == '&' ? s.operandSize : s.addressSize;
        for (const char* m = mnemonic + 1; *m != 0; ++m) {
            if (*m == ':') {
                if (chooser == 2) break;
                s.textLength = start;
            } else if (*m == '*') {
                const char letter = SizeLetter(chooser);
                if (letter != 0) AppendChar(s, letter);
            } else {
                AppendChar(s, *m);
            }
        }
    } else if (rep && DecoderOptions.padMnemonic) {
        const char* m = mnemonic;
        while (*m != 0 && *m != ' ' && *m != ',') AppendChar(s, *m++);
        if (*m == ' ') {
            AppendChar(s, *m++);
            while (s.textLength < 8) AppendChar(s, ' ');
            while (*m != 0 && *m != ',') AppendChar(s, *m++);
        }
    } else {
        char* out = s.text;
        int n = s.textLength;
        for (const char* m = mnemonic; *m != 0 && *m != ',' && n < TextLimit; ++m) out[n++] = *m;
        s.textLength = n;
    }
    if (DecoderOptions.lowerCase) LowerTextFrom(s, 0);
}

bool IsVisible(int kind) { return kind != 0 && kind < FirstHiddenKind; }

// Operand kinds that read no byte and set nothing in SizeOnly mode.
struct SizeOnlyNoOps {
    bool is[256] = {};
    constexpr SizeOnlyNoOps() {
        for (int k : {RegInOpcode, Accumulator, RegAX, RegDX, RegCL, FpuTop, FpuRegInOpcode,
                      StringSource, StringDest, XlatSource, ConstOne, SegRegInOpcode})
            is[k] = true;
        for (int k = HiddenNearReturn; k <= HiddenEDI; ++k) is[k] = true;
    }
};
constexpr SizeOnlyNoOps SizeOnlyNoOp;

// One operand of the row after its separator; `last` is DecoderState::lastOperand for it.
template <int M>
void DecodeListedOperand(DecoderState& s, int kind, int last, bool& first) {
    if (LengthOnly<M>()) {
        if (!SizeOnlyNoOp.is[kind]) DecodeOperand(s, kind);
        return;
    }
    s.lastOperand = last;
    if (Text<M>(s) && IsVisible(kind)) {
        if (first) {
            AppendChar(s, ' ');
            if (DecoderOptions.padMnemonic)
                while (s.textLength < 8) AppendChar(s, ' ');
            first = false;
        } else {
            AppendChar(s, ',');
            if (DecoderOptions.spaceAfterComma) AppendChar(s, ' ');
        }
    }
    DecodeOperand(s, kind);
}

// The operands, each after its separator.
template <int M>
void DecodeOperands(DecoderState& s) {
    const InstructionRow& row = *s.row;
    bool first = true;
    if (row.operand1 == 0 || s.hardError != ErrorNone) return;
    DecodeListedOperand<M>(s, row.operand1, IsVisible(row.operand2) ? 0 : 1, first);
    if (row.operand2 == 0 || s.hardError != ErrorNone) return;
    DecodeListedOperand<M>(s, row.operand2, 1, first);
    if (row.operand3 == 0 || s.hardError != ErrorNone) return;
    DecodeListedOperand<M>(s, row.operand3, 1, first);
}

// The bytes up to the last one that the row's mask covers.
uint32_t CoveredBytes(const InstructionRow& row) {
    return row.mask == 0 ? 0 : (39 - __builtin_clz(row.mask)) / 8;
}
// Those of each row of the instruction table, built at program start.
struct CoveredBytesOfRows {
    uint8_t bytes[InstructionRowCount] = {};
    CoveredBytesOfRows() {
        for (int i = 0; i < InstructionRowCount; ++i)
            bytes[i] = static_cast<uint8_t>(CoveredBytes(InstructionTable[i]));
    }
};
const CoveredBytesOfRows RowCoveredBytes;

// A row whose code fixes the byte after its opcode bytes without an operand that reads it
// (SFENCE, 0F AE F8): that byte stands in the place of the ModRM byte and belongs to the command.
void TakeFixedModrm(DecoderState& s, const InstructionRow& row, bool rep) {
    if (s.hasModrm != 0 || s.hardError != ErrorNone) return;
    const uint32_t coveredBytes =
        s.rowNumber >= 0 ? RowCoveredBytes.bytes[s.rowNumber] : CoveredBytes(row);
    if (coveredBytes <= row.length + (rep ? 1u : 0u)) return;
    if (s.remaining < 2) {
        SetHardError(s, ErrorCrossesEnd);
        return;
    }
    s.hasModrm = 1;
}

// How the operands of a row count their bytes when nothing but the length is wanted: the same
// counting as the operand decoders, gathered per row once, for commands without prefixes.
struct SizePlan {
    bool usable;        // false: the operand decoders count the bytes
    uint8_t modrm;      // 0 none, 1 a register in the reg field only, 2 register or memory
    uint8_t fixedBytes; // immediates and offsets of a fixed size
    uint8_t sizedCount; // immediates of the operand size (a byte when sign-extended)
    uint8_t sizedBytes; // relative offsets of the operand size (count)
    bool shiftCount;    // the first immediate is a shift count
};

SizePlan PlanOf(const InstructionRow& row) {
    SizePlan plan{true, 0, 0, 0, 0, false};
    const int kinds[3] = {row.operand1, row.operand2, row.operand3};
    bool immediateSeen = false;
    for (int kind : kinds) {
        if (kind == 0) break;
        if (SizeOnlyNoOp.is[kind]) continue;
        switch (kind) {
        case RegField:
        case Reg32Field:
        case MmxRegField:
        case Now3DRegField:
        case SegRegField:
            if (plan.modrm == 0) plan.modrm = 1;
            continue;
        case ImmSigned:
        case ImmUnsigned: ++plan.sizedCount; break;
        case ImmByteExtended:
        case ImmByte: plan.fixedBytes += 1; break;
        case ShiftCount:
            if (immediateSeen) plan.usable = false;
            plan.shiftCount = true;
            plan.fixedBytes += 1;
            break;
        case ImmWord: plan.fixedBytes += 2; break;
        case VxdService: plan.fixedBytes += 4; break;
        case MemOffset: plan.fixedBytes += 4; continue;
        case RelShort: plan.fixedBytes += 1; continue;
        case RelNear: ++plan.sizedBytes; continue;
        case FarImmediate: plan.fixedBytes += 6; continue;
        default:
            if (kind >= ModrmSized && kind <= MemFxState) {
                plan.modrm = 2;
                continue;
            }
            plan.usable = false;  // control and debug registers, unknown kinds
            continue;
        }
        immediateSeen = true;
    }
    return plan;
}

struct SizePlans {
    SizePlan plan[InstructionRowCount];
    SizePlans() {
        for (int i = 0; i < InstructionRowCount; ++i) plan[i] = PlanOf(InstructionTable[i]);
    }
};
const SizePlans RowSizePlans;

// SizeOnly mode without prefixes: counts the operand bytes by the row's plan; false when the
// operand decoders must do it.
bool CountOperandBytes(DecoderState& s) {
    const SizePlans& plans = RowSizePlans;
    if (s.rowNumber < 0) return false;
    const SizePlan& plan = plans.plan[s.rowNumber];
    if (!plan.usable) return false;
    uint32_t head = 1;
    if (plan.modrm != 0) {
        const uint32_t bytes = plan.modrm == 2 ? ModrmLength(s) : (s.remaining >= 2 ? 1 : 0);
        if (bytes == 0) {
            SetHardError(s, ErrorCrossesEnd);
            return true;
        }
        s.hasModrm = 1;
        if (plan.modrm == 2 && (s.cursor[1] & 7) == 4 && (s.cursor[1] >> 6) != 3) s.hasSib = 1;
        s.displacementSize = bytes - 1 - s.hasSib;
        head += bytes;
    }
    const uint32_t sized = SignExtendsByte(s) ? 1 : s.operandSize;
    const uint32_t operandBytes =
        plan.fixedBytes + plan.sizedCount * sized + plan.sizedBytes * s.operandSize;
    if (head + operandBytes > s.remaining) {
        SetHardError(s, ErrorCrossesEnd);
        return true;
    }
    s.immediateSize = operandBytes;
    if (plan.shiftCount) {
        const uint8_t count = s.cursor[head];
        if (count == 0 || (count & 0xE0) != 0) {
            s.result->commandKind |= Rare;
            s.result->warningBits |= WarnShiftRange;
        }
    }
    return true;
}

bool IsUnalignedStackCommand(const DecoderState& s) {
    const uint8_t b = s.cursor[0];
    if (!Routes.stackCheck[b]) return false;
    if (b == 0x44 || b == 0x4C) return true;
    if (s.remaining <= 2) return false;
    return (s.cursor[1] == 0xC4 || s.cursor[1] == 0xEC) && (s.cursor[2] & 3) != 0;
}

// Everything that follows from the row found.
template <int M>
void DecodeRow(DecoderState& s, const Prefixes& p) {
    DisasmResult* r = s.result;
    const InstructionRow& row = *s.row;
    r->commandKind = row.commandKind;
    s.counterSize = s.operandSize;
    const bool prefixed = r->prefixCount != 0;
    if (prefixed && (s.segmentPrefix == SegFS || s.segmentPrefix == SegGS || p.lock))
        r->commandKind |= Rare;
    if (Data<M>(s)) {
        if (row.flags == FlagPrivileged) r->warningBits |= WarnPrivileged;
        if (row.flags == FlagIo) r->warningBits |= WarnIo;
    }
    if (s.remaining > 0 && IsUnalignedStackCommand(s)) {
        r->warningBits |= WarnUnalignedStack;
        r->commandKind |= Rare;
    }
    if (Data<M>(s) && s.remaining > 0 && s.cursor[0] == 0x8E) r->warningBits |= WarnSegmentWrite;
    if (row.length == 2) {
        if (s.remaining == 0) {
            SetHardError(s, ErrorCrossesEnd);
        } else {
            if (Text<M>(s)) DumpByte(s, s.cursor[0]);
            Consume(s, 1);
        }
    }
    if (s.remaining == 0) SetHardError(s, ErrorCrossesEnd);
    if (s.remaining > 0) {
        // The size flags name the opcode bit whose clear value selects byte operands.
        static_assert(FlagSizeBit0 == 0x01 && FlagSizeBit3 == 0x08);
        const uint8_t opcode = s.cursor[0];
        if ((row.flags & (FlagSizeBit0 | FlagSizeBit3) & ~opcode) != 0)
            s.operandSize = 1;
        else if ((row.flags & FlagForce16) != 0)
            s.operandSize = 2;
    }
    if (Text<M>(s)) WriteMnemonic(s, row.mnemonic, p.rep != 0);
    if (!LengthOnly<M>() || prefixed || s.hardError != ErrorNone || !CountOperandBytes(s))
        DecodeOperands<M>(s);
    TakeFixedModrm(s, row, p.rep != 0);
    if (s.firstReloc != nullptr && r->relocSize > 0)
        r->relocOffset = static_cast<uint32_t>(s.firstReloc - s.source);
    if (!prefixed) return;
    if (r->memoryKind == 0 &&
        (s.segmentPrefix >= 0 || (s.addressSize == 2 && row.mnemonic[0] != '$'))) {
        r->warningBits |= WarnSuperfluousPrefix;
        r->commandKind |= Rare;
    }
    if (s.addressSize == 2) r->commandKind |= Rare;
}

// The two hex digits of every byte value.
struct HexPairTable {
    char pair[256][2] = {};
    constexpr HexPairTable() {
        constexpr char digits[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            pair[b][0] = digits[b >> 4];
            pair[b][1] = digits[b & 15];
        }
    }
};
constexpr HexPairTable HexPairs;

// Writes the hex digits of `count` bytes at p to out; returns the end.
inline char* DumpPairs(char* out, const uint8_t* p, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, out += 2) std::memcpy(out, HexPairs.pair[p[i]], 2);
    return out;
}

// Dumps and consumes the command after its prefixes and first opcode byte.
template <int M>
void TakeCommandBytes(DecoderState& s) {
    const uint32_t length = 1 + s.hasModrm + s.hasSib + s.displacementSize + s.immediateSize;
    if (length > s.remaining) {
        SetHardError(s, ErrorCrossesEnd);
        return;
    }
    if (Text<M>(s)) {
        // At most 2 * 12 digits and two blanks: the slow writer is needed only near the end.
        if (s.dumpLength + 2 * static_cast<int>(length) + 2 <= TextLimit) {
            const uint8_t* p = s.cursor;
            const uint32_t head = 1 + s.hasModrm + s.hasSib;
            char* out = DumpPairs(s.dump + s.dumpLength, p, head);
            if (s.displacementSize != 0) {
                *out++ = ' ';
                out = DumpPairs(out, p + head, s.displacementSize);
            }
            if (s.immediateSize != 0) {
                *out++ = ' ';
                out = DumpPairs(out, p + head + s.displacementSize, s.immediateSize);
            }
            s.dumpLength = static_cast<int>(out - s.dump);
        } else {
            const uint8_t* p = s.cursor;
            const uint32_t head = 1 + s.hasModrm + s.hasSib;
            for (uint32_t i = 0; i < head; ++i) DumpByte(s, *p++);
            if (s.displacementSize != 0) {
                DumpChar(s, ' ');
                for (uint32_t i = 0; i < s.displacementSize; ++i) DumpByte(s, *p++);
            }
            if (s.immediateSize != 0) {
                DumpChar(s, ' ');
                for (uint32_t i = 0; i < s.immediateSize; ++i) DumpByte(s, *p++);
            }
        }
    }
    Consume(s, length);
}

// An undecodable command is one byte long, two when it begins with 0F or FF.
template <int M>
void TakeBadCommand(DecoderState& s) {
    if (Text<M>(s)) {
        s.textLength = 0;
        AppendText(s, "???");
    }
    if (s.hardError == ErrorUnknownCommand && s.remaining > 0 &&
        (s.cursor[0] == 0x0F || s.cursor[0] == 0xFF)) {
        if (Text<M>(s)) DumpByte(s, s.cursor[0]);
        Consume(s, 1);
    }
    if (s.remaining > 0) {
        if (Text<M>(s)) DumpByte(s, s.cursor[0]);
        Consume(s, 1);
    }
}

// The first bytes that a row of the danger table can match.
struct DangerFirstBytes {
    bool may[256] = {};
    DangerFirstBytes() {
        for (const InstructionRow* row = DangerTable; row->mask != 0; ++row)
            for (uint32_t b = 0; b < 256; ++b)
                if (((b ^ row->code) & row->mask & 0xFF) == 0) may[b] = true;
    }
};
const DangerFirstBytes DangerFirstByteMarks;

// The first row of the danger table that matches decides.
void CheckDanger(DecoderState& s, uint32_t codeWord, bool lock) {
    if (!DangerFirstByteMarks.may[codeWord & 0xFF]) return;
    for (const InstructionRow* row = DangerTable; row->mask != 0; ++row) {
        if (!RowMatches(*row, codeWord)) continue;
        const int type = row->commandKind;
        if (type == 7 && !lock) return;
        if (type == 1 && DecoderOptions.skipLegacyDanger) return;
        s.result->warningBits |= type == 1 ? WarnLegacyDanger : WarnProcessorDanger;
        return;
    }
}

const char* FarTransferRemark(uint32_t commandKind) {
    switch (commandKind & ClassMask) {
    case ClassJump: return "Far jump";
    case ClassCall: return "Far call";
    case ClassReturn: return "Far return";
    default: return nullptr;
    }
}

// The remark: the error message, or the first warning whose remark is not switched off.
void WriteRemark(DecoderState& s) {
    DisasmResult* r = s.result;
    if (r->errorCode != ErrorNone) {
        CopyRemark(r, ErrorMessage(r->errorCode));
        return;
    }
    const uint32_t w = r->warningBits;
    if (w == 0) return;
    const DecoderOptionSet& o = DecoderOptions;
    if ((w & WarnPrivileged) && !o.quietPrivileged) return CopyRemark(r, "Privileged command");
    if ((w & WarnIo) && !o.quietIo) return CopyRemark(r, "I/O command");
    if ((w & WarnFarTransfer) && !o.quietFarAndSegment) {
        if (const char* text = FarTransferRemark(r->commandKind)) CopyRemark(r, text);
        return;
    }
    if ((w & WarnSegmentWrite) && !o.quietFarAndSegment)
        return CopyRemark(r, "Modification of segment register");
    if ((w & WarnShiftRange) && !o.quietShift)
        return CopyRemark(r, "Shift constant out of range 1..31");
    if ((w & WarnSuperfluousPrefix) && !o.quietSuperfluous)
        return CopyRemark(r, "Superfluous prefix");
    if ((w & WarnLock) && !o.quietLock) return CopyRemark(r, "LOCK prefix");
    if ((w & WarnUnalignedStack) && !o.quietUnaligned)
        return CopyRemark(r, "Unaligned stack operation");
}

// One command, with the decoder's steps compiled for mode M.
template <int M>
uint32_t DecodeCommand(const uint8_t* source, uint32_t size, uint32_t address, DisasmResult* result,
                       int mode, uint32_t addressBias) {
    DecoderState s;
    SetUp(s, source, source == nullptr ? 0 : size, address, result, mode, addressBias);
    const uint32_t blockSize = s.remaining;
    const Prefixes prefixes = TakePrefixes<M>(s);
    if (s.remaining != blockSize) {  // prefix bytes taken (tested on the count, not the record)
        if (prefixes.repeated) return DecodeLonePrefix(s, prefixes);
        if (prefixes.lock) {
            if (Text<M>(s)) AppendText(s, "LOCK ");
            result->warningBits |= WarnLock;
        }
        if (prefixes.padded) result->warningBits |= WarnSuperfluousPrefix;
    }
    const uint32_t codeWord = CodeWordAt(s, prefixes.rep);
    bool now3D = false;
    const bool simd = __builtin_expect(AsksExtensionTable(s), 0) && DecodeSimdCommand(s, prefixes.rep);
    if (!simd) {
        s.row = SearchRow<M>(s, codeWord, now3D);
        if (s.row == nullptr) {
            result->commandKind = ClassBad;
            SetHardError(s, s.remaining < 2 ? ErrorCrossesEnd : ErrorUnknownCommand);
        } else {
            DecodeRow<M>(s, prefixes);
        }
    }
    if (now3D) {
        if (s.immediateSize != 0) SetHardError(s, ErrorUnknownCommand);
        else s.immediateSize = 1;
    }
    if (s.hardError == ErrorNone) TakeCommandBytes<M>(s);
    if (s.hardError != ErrorNone) TakeBadCommand<M>(s);
    if (Data<M>(s) && !simd) CheckDanger(s, codeWord, prefixes.lock);
    result->errorCode = s.hardError != ErrorNone ? s.hardError : s.deferredError;
    result->operandCount = s.hardError != ErrorNone ? 0 : s.operandCount;
    if (Text<M>(s)) WriteRemark(s);
    Finish<M>(s);
    return blockSize - s.remaining;
}

}  // namespace

uint32_t Disassemble(const uint8_t* source, uint32_t size, uint32_t address, DisasmResult* result,
                     int mode, uint32_t addressBias) {
    return mode == SizeOnly
               ? DecodeCommand<SizeOnly>(source, size, address, result, mode, addressBias)
               : DecodeCommand<OtherModes>(source, size, address, result, mode, addressBias);
}

}  // namespace stepwise::disasm
