// The decoder of the extension table: the escape bytes, mandatory prefixes and VEX/EVEX prefixes
// of a command, the row search by (encoding, map, opcode), and the operands of the row with
// their EVEX decorations ({K1}{Z}, {1TO16}, {RN-SAE}).
#include <cstdint>
#include <cstring>

#include "disasm/decoder_state.h"

namespace stepwise::disasm {

const char* VectorRegisterName(uint32_t bytes, uint32_t number) {
    const int row = bytes <= 16 ? 0 : (bytes == 32 ? 1 : 2);
    return VectorRegisterNames[row][number & 7];
}

namespace {

// What the bytes before the opcode said.
struct Encoding {
    uint8_t encoding = EncodingLegacy;
    uint8_t map = MapOneByte;
    uint8_t prefix = SimdNoPrefix;
    uint32_t escapeBytes = 0;  // escape or VEX/EVEX bytes before the opcode
    uint32_t length = 0;       // the VL bit (VL128, VL256, VL512)
    uint32_t w = 0;
    uint32_t vvvv = 0;
    uint32_t mask = 0;
    uint32_t zeroing = 0;
    uint32_t b = 0;            // EVEX.b
    uint32_t rounding = 0;     // EVEX.L'L, the rounding control of a register form with EVEX.b
};

constexpr int MnemonicSlot = 16;

// The rows of each (encoding, map, mandatory prefix, opcode) in table order.
constexpr int BucketCount = 4 * 4 * 4 * 256;
constexpr int MaxSimdRows = 4096;

int BucketOf(uint32_t encoding, uint32_t map, uint32_t prefix, uint32_t opcode) {
    return static_cast<int>(((encoding * 4 + map) * 4 + prefix) * 256 + opcode);
}

bool RowNeedsModrm(const SimdRow& row);

// The rows of both tables by one number: SimdTable's first, then XopTable's.
const SimdRow& RowAt(int number) {
    return number < SimdRowCount ? SimdTable[number] : XopTable[number - SimdRowCount];
}

struct SimdIndex {
    uint16_t begin[BucketCount + 1] = {};
    uint16_t rows[MaxSimdRows] = {};
    bool needsModrm[MaxSimdRows] = {};
    // The mnemonics in 16-byte slots, for a copy in one piece; length 16 and more: -1.
    char mnemonic[MaxSimdRows][MnemonicSlot] = {};
    int8_t mnemonicLength[MaxSimdRows] = {};
    SimdIndex() {
        uint16_t count[BucketCount] = {};
        const int all = SimdRowCount + XopRowCount;
        const int total = all < MaxSimdRows ? all : MaxSimdRows;
        for (int i = 0; i < total; ++i) {
            const SimdRow& r = RowAt(i);
            ++count[BucketOf(r.encoding, r.map & 3, r.prefix & 3, r.opcode)];
        }
        uint16_t at = 0;
        for (int b = 0; b < BucketCount; ++b) {
            begin[b] = at;
            at = static_cast<uint16_t>(at + count[b]);
        }
        begin[BucketCount] = at;
        uint16_t fill[BucketCount];
        for (int b = 0; b < BucketCount; ++b) fill[b] = begin[b];
        for (int i = 0; i < total; ++i) {
            const SimdRow& r = RowAt(i);
            rows[fill[BucketOf(r.encoding, r.map & 3, r.prefix & 3, r.opcode)]++] =
                static_cast<uint16_t>(i);
            needsModrm[i] = RowNeedsModrm(r);
            int n = 0;
            while (r.mnemonic[n] != 0 && n < MnemonicSlot) ++n;
            mnemonicLength[i] = static_cast<int8_t>(n < MnemonicSlot ? n : -1);
            for (int k = 0; k < n && k < MnemonicSlot; ++k) mnemonic[i][k] = r.mnemonic[k];
        }
    }
};

const SimdIndex& Index() {
    static const SimdIndex index;
    return index;
}

bool RowNeedsModrm(const SimdRow& row) {
    if (row.modrmMask != 0 || row.form != FormAny) return true;
    for (uint8_t op : row.operands) {
        if (op == 0) break;
        const uint8_t place = op >> 4;
        if (place != PlaceVecVvvv && place != PlaceGprVvvv && place != PlaceMaskVvvv &&
            !(place == PlaceSpecial && ((op & 15) == SpecialImmByte || (op & 15) == SpecialXmm0)))
            return true;
    }
    return false;
}

// The first row of the bucket that fits, or -1; `truncated` tells that a row wanted a ModRM
// byte beyond the block.
int FindSimdRow(const Encoding& e, uint8_t prefix, uint32_t opcode, int modrm, bool& truncated) {
    const SimdIndex& index = Index();
    const int bucket = BucketOf(e.encoding, e.map, prefix, opcode);
    for (int i = index.begin[bucket]; i < index.begin[bucket + 1]; ++i) {
        const int number = index.rows[i];
        const SimdRow& row = RowAt(number);
        if (row.width == W0 && e.w != 0) continue;
        if (row.width == W1 && e.w == 0) continue;
        if (index.needsModrm[number]) {
            if (modrm < 0) {
                truncated = true;
                continue;
            }
            if ((static_cast<uint32_t>(modrm) & row.modrmMask) != row.modrmCode) continue;
            const bool registerForm = (modrm >> 6) == 3;
            if (row.form == FormMemory && registerForm) continue;
            if (row.form == FormRegister && !registerForm) continue;
        }
        uint32_t length = e.length;
        // EVEX.b on a register form with rounding: the length field is the rounding control.
        if (e.encoding == EncodingEvex && e.b != 0 && modrm >= 0 && (modrm >> 6) == 3 &&
            (row.evex & (EvexRounding | EvexSae)) != 0)
            length = VL512;
        if (row.lengths != VLIgnored && (row.lengths & length) == 0) continue;
        return number;
    }
    return -1;
}

// Writes the mnemonic of row `number`, a short one in one piece.
void WriteSimdMnemonic(DecoderState& s, int number) {
    const SimdIndex& index = Index();
    const int length = index.mnemonicLength[number];
    if (length < 0 || DecoderOptions.lowerCase || s.textLength + MnemonicSlot > TextLimit) {
        AppendName(s, RowAt(number).mnemonic);
        return;
    }
    std::memcpy(s.text + s.textLength, index.mnemonic[number], MnemonicSlot);
    s.textLength += length;
}

// Writes a register name of four characters or less ("XMM0", "K1") in one piece.
void WriteShortName(DecoderState& s, const char* name) {
    if (DecoderOptions.lowerCase || s.textLength + 4 > TextLimit || name[0] == 0 || name[1] == 0 ||
        name[2] == 0 || (name[3] != 0 && name[4] != 0)) {
        AppendName(s, name);
        return;
    }
    std::memcpy(s.text + s.textLength, name, 4);
    s.textLength += name[3] == 0 ? 3 : 4;
}

// Reads the VEX or EVEX bytes at the cursor; false when the bytes are no such prefix. A prefix
// cut off by the end of the block gives a hard error.
bool ReadVexPrefix(DecoderState& s, Encoding& e) {
    const uint8_t* c = s.cursor;
    const uint8_t first = c[0];
    // XOP: 8F whose map field (8 to 1F) would be a POP with a reg field other than 0.
    if (first == 0x8F && s.remaining >= 2 && (c[1] & 0x1F) >= 8) {
        e.encoding = EncodingXop;
        e.escapeBytes = 3;
        if (s.remaining < 3) return true;
        const uint32_t map = c[1] & 0x1F;
        e.map = map <= 0x0A ? static_cast<uint8_t>(map - 8) : 0x1F;
        e.w = c[2] >> 7;
        e.vvvv = (~c[2] >> 3) & 7;
        e.length = (c[2] & 0x04) ? VL256 : VL128;
        e.prefix = c[2] & 3;
        return true;
    }
    if ((first != 0xC4 && first != 0xC5 && first != 0x62) || s.remaining < 2 || c[1] < 0xC0)
        return false;
    if (first == 0xC5) {
        e.encoding = EncodingVex;
        e.escapeBytes = 2;
        e.map = Map0F;
        e.vvvv = (~c[1] >> 3) & 7;
        e.length = (c[1] & 0x04) ? VL256 : VL128;
        e.prefix = c[1] & 3;
        return true;
    }
    const uint32_t need = first == 0xC4 ? 3 : 4;
    e.encoding = first == 0xC4 ? EncodingVex : EncodingEvex;
    e.escapeBytes = need;
    if (s.remaining < need) return true;
    const uint8_t p1 = c[2];
    e.map = c[1] & (first == 0xC4 ? 0x1F : 0x07);
    e.w = p1 >> 7;
    e.vvvv = (~p1 >> 3) & 7;
    e.prefix = p1 & 3;
    if (first == 0xC4) {
        e.length = (p1 & 0x04) ? VL256 : VL128;
        return true;
    }
    const uint8_t p2 = c[3];
    e.zeroing = p2 >> 7;
    const uint32_t ll = (p2 >> 5) & 3;
    e.length = ll == 0 ? VL128 : ll == 1 ? VL256 : ll == 2 ? VL512 : 8;
    e.b = (p2 >> 4) & 1;
    e.rounding = ll;
    e.mask = p2 & 7;
    // A map field outside 1 to 3 or the fixed bit of P1 clear: no command.
    if ((p1 & 0x04) == 0) e.map = 0x1F;
    return true;
}

// The escape bytes of a command without VEX or EVEX.
void ReadEscape(const DecoderState& s, Encoding& e) {
    const uint8_t* c = s.cursor;
    if (c[0] != 0x0F || s.remaining < 2) return;
    e.map = Map0F;
    e.escapeBytes = 1;
    if (c[1] == 0x38 || c[1] == 0x3A) {
        e.map = c[1] == 0x38 ? Map0F38 : Map0F3A;
        e.escapeBytes = 2;
    }
}

uint8_t SimdPrefixOf(uint8_t byte) {
    return byte == 0x66 ? Simd66 : byte == 0xF3 ? SimdF3 : byte == 0xF2 ? SimdF2 : SimdNoPrefix;
}

// The mandatory prefix is part of the code: the dump shows it without a colon, and it is not
// counted among the prefixes.
void TakeMandatoryPrefix(DecoderState& s, uint8_t byte) {
    if (byte == 0x66) s.operandSize = 4;
    if (s.result->prefixCount > 0) --s.result->prefixCount;
    if (!TextMode(s)) return;
    s.dumpLength = 0;
    for (const uint8_t* p = s.source; p < s.cursor; ++p) {
        DumpByte(s, *p);
        if (*p != byte) DumpChar(s, ':');
    }
}

// --- operands ----------------------------------------------------------------------------------

uint32_t BytesOfSize(const DecoderState& s, uint32_t size) {
    switch (size) {
    case SizeVector: return s.vectorBytes;
    case SizeHalf: return s.vectorBytes / 2;
    case SizeQuarter: return s.vectorBytes / 4;
    case SizeEighth: return s.vectorBytes / 8;
    case SizeByte:
    case SizeReg32Mem8: return 1;
    case SizeWord:
    case SizeReg32Mem16: return 2;
    case SizeDword:
    case SizeFloat: return 4;
    case SizeQword:
    case SizeDouble: return 8;
    case SizeXmm: return 16;
    case SizeYmm: return 32;
    case SizeOperand: return s.operandSize;
    default: return 0;
    }
}

uint32_t MemoryKindOfSize(uint32_t size, uint32_t bytes) {
    if (size == SizeFloat) return 5;
    if (size == SizeDouble) return 7;
    if (size == SizeNone) return 0;
    return bytes;
}

uint32_t GeneralRegisterSize(const DecoderState& s, uint32_t size) {
    if (size == SizeOperand) return s.operandSize;
    if (size == SizeByte) return 1;
    if (size == SizeWord) return 2;
    return 4;
}

void AppendNumbered(DecoderState& s, const char* name, uint32_t number) {
    AppendName(s, name);
    AppendChar(s, static_cast<char>('0' + (number & 7)));
}

bool TakeModrmByte(DecoderState& s) {
    s.hasModrm = 1;
    if (s.remaining < 2) {
        SetHardError(s, ErrorCrossesEnd);
        return false;
    }
    return true;
}

// Where the next immediate lies: after the ModRM bytes and the immediates already counted.
uint32_t ImmediateOffset(const DecoderState& s) { return 1 + ModrmLength(s) + s.immediateSize; }

// The element of a broadcast, in bytes; 0 when the row has none.
uint32_t BroadcastElement(const SimdRow& row) {
    if (row.evex & EvexBroadcast4) return 4;
    if (row.evex & EvexBroadcast8) return 8;
    return 0;
}

// A memory operand of `bytes` bytes (or the broadcast element) with its decorations.
void DecodeSimdMemory(DecoderState& s, uint32_t size, uint32_t bytes, uint32_t vsibBytes) {
    const SimdRow& row = *s.simdRow;
    const uint32_t element = s.broadcast ? BroadcastElement(row) : 0;
    s.memoryBytes = element != 0 ? element : bytes;
    s.memoryKindValue = element != 0 ? element : MemoryKindOfSize(size, bytes);
    if (row.encoding == EncodingEvex) {
        s.disp8Scale = s.memoryBytes != 0 ? s.memoryBytes : 1;
        if (row.evex & EvexElementScale) s.disp8Scale = s.elementBytes;
    }
    s.vsibBytes = vsibBytes;
    DecodeOperand(s, SimdMemoryKind);
    s.disp8Scale = 1;
    if (element != 0)
        if (Operand* op = LastOperand(s); op != nullptr && op->type == OperandMemory)
            op->broadcast = static_cast<uint8_t>(bytes / element);
    if (element != 0 && TextMode(s) && s.hardError == ErrorNone) {
        AppendName(s, "{1TO");
        AppendDecimal(s, bytes / element);
        AppendChar(s, '}');
    }
}

void DecodeVsib(DecoderState& s, uint32_t special) {
    if (!TakeModrmByte(s)) return;
    const uint32_t element = special == SpecialVsib4 ? 4 : 8;
    const uint32_t index = special == SpecialVsibHalf8 ? (s.vectorBytes > 16 ? s.vectorBytes / 2 : 16)
                                                       : s.vectorBytes;
    DecodeSimdMemory(s, element == 4 ? SizeDword : SizeQword, element, index);
}

void DecodeSpecial(DecoderState& s, uint32_t special) {
    switch (special) {
    case SpecialImmByte: DecodeOperand(s, ImmByte); return;
    case SpecialXmm0:
        NoteRegisterOperand(s, RegisterVector, 0, 16);
        if (TextMode(s)) AppendName(s, VectorRegisterName(16, 0));
        return;
    case SpecialVsib4:
    case SpecialVsib8:
    case SpecialVsibHalf8: DecodeVsib(s, special); return;
    default: SetHardError(s, ErrorInternal); return;
    }
}

// The register class and size of a place's register.
void NoteRegisterOfPlace(DecoderState& s, uint32_t place, uint32_t size, uint32_t n) {
    switch (place) {
    case PlaceVecReg:
    case PlaceVecRm:
    case PlaceVecVvvv:
    case PlaceVecImm:
    case PlaceVecRmReg: {
        // A scalar or part of a vector lies in an XMM register.
        const uint32_t bytes = BytesOfSize(s, size);
        NoteRegisterOperand(s, RegisterVector, n, bytes <= 16 ? 16 : bytes);
        return;
    }
    case PlaceGprReg:
    case PlaceGprRm:
    case PlaceGprVvvv:
    case PlaceMemory: NoteRegisterOperand(s, RegisterGeneral, n, GeneralRegisterSize(s, size)); return;
    case PlaceMaskReg:
    case PlaceMaskRm:
    case PlaceMaskVvvv: NoteRegisterOperand(s, RegisterMask, n, 8); return;
    case PlaceMmxReg:
    case PlaceMmxRm: NoteRegisterOperand(s, RegisterMmx, n, 8); return;
    default: return;
    }
}

// A register of the place's kind, number `n`, of `bytes` bytes.
void WriteRegisterOfPlace(DecoderState& s, uint32_t place, uint32_t size, uint32_t n) {
    if (DataMode(s)) NoteRegisterOfPlace(s, place, size, n);
    if (!TextMode(s)) return;
    switch (place) {
    case PlaceVecReg:
    case PlaceVecRm:
    case PlaceVecVvvv:
    case PlaceVecImm:
    case PlaceVecRmReg: {
        const uint32_t bytes = BytesOfSize(s, size);
        WriteShortName(s, VectorRegisterName(bytes, n));
        return;
    }
    case PlaceGprReg:
    case PlaceGprRm:
    case PlaceGprVvvv:
    case PlaceMemory: WriteGeneralRegister(s, n, GeneralRegisterSize(s, size)); return;
    case PlaceMaskReg:
    case PlaceMaskRm:
    case PlaceMaskVvvv: AppendName(s, MaskRegisterNames[n & 7]); return;
    case PlaceMmxReg:
    case PlaceMmxRm: AppendNumbered(s, "MM", n); return;
    default: return;
    }
}

void DecodeSimdOperand(DecoderState& s, uint8_t code) {
    const uint32_t place = code >> 4;
    const uint32_t size = code & 15;
    switch (place) {
    case PlaceVecReg:
    case PlaceGprReg:
    case PlaceMaskReg:
    case PlaceMmxReg:
        if (TakeModrmByte(s)) WriteRegisterOfPlace(s, place, size, (s.cursor[1] >> 3) & 7);
        return;
    case PlaceVecVvvv:
    case PlaceGprVvvv:
    case PlaceMaskVvvv: WriteRegisterOfPlace(s, place, size, s.vvvv); return;
    case PlaceVecImm: {
        const uint32_t offset = ImmediateOffset(s);
        s.immediateSize += 1;
        if (offset + 1 > s.remaining) {
            SetHardError(s, ErrorCrossesEnd);
            return;
        }
        WriteRegisterOfPlace(s, place, size, s.cursor[offset] >> 4);
        return;
    }
    case PlaceVecRm:
    case PlaceVecRmReg:
    case PlaceMemory:
    case PlaceGprRm:
    case PlaceMaskRm:
    case PlaceMmxRm: {
        if (!TakeModrmByte(s)) return;
        const uint32_t modrm = s.cursor[1];
        if ((modrm >> 6) == 3) {
            WriteRegisterOfPlace(s, place, size, modrm & 7);
            if (place == PlaceMemory && DataMode(s)) SetDeferredError(s, ErrorIllegalRegister);
            return;
        }
        if (place == PlaceVecRmReg && DataMode(s)) SetDeferredError(s, ErrorMemoryNotAllowed);
        DecodeSimdMemory(s, size, BytesOfSize(s, size), 0);
        return;
    }
    case PlaceSpecial: DecodeSpecial(s, size); return;
    default: SetHardError(s, ErrorInternal); return;
    }
}

void WriteMaskDecoration(DecoderState& s) {
    if (s.maskRegister != 0) {
        AppendChar(s, '{');
        AppendName(s, MaskRegisterNames[s.maskRegister]);
        AppendChar(s, '}');
    }
    if (s.zeroing != 0) AppendName(s, "{Z}");
}

void WriteSeparator(DecoderState& s, bool first) {
    if (first) {
        AppendChar(s, ' ');
        if (DecoderOptions.padMnemonic)
            while (s.textLength < 8) AppendChar(s, ' ');
    } else {
        AppendChar(s, ',');
        if (DecoderOptions.spaceAfterComma) AppendChar(s, ' ');
    }
}

// The rounding control of an EVEX register form with EVEX.b: 0 to 3 for {RN-SAE} to {RZ-SAE},
// 4 for {SAE}, -1 for none.
constexpr int RoundingSae = 4;
int RoundingOf(const DecoderState& s, const Encoding& e) {
    const SimdRow& row = *s.simdRow;
    if (e.encoding != EncodingEvex || e.b == 0 || s.hasModrm == 0 || (s.cursor[1] >> 6) != 3)
        return -1;
    if ((row.evex & (EvexRounding | EvexSae)) == 0) return -1;
    return (row.evex & EvexRounding) ? static_cast<int>(e.rounding & 3) : RoundingSae;
}

void WriteRounding(DecoderState& s, const Encoding& e, bool first) {
    static const char* const modes[5] = {"{RN-SAE}", "{RD-SAE}", "{RU-SAE}", "{RZ-SAE}", "{SAE}"};
    const int rounding = RoundingOf(s, e);
    if (rounding < 0) return;
    if (Operand* op = NewOperand(s, OperandRounding)) op->value = static_cast<uint32_t>(rounding);
    if (!TextMode(s)) return;
    WriteSeparator(s, first);
    AppendName(s, modes[rounding]);
}

// The EVEX mask and zeroing of the first operand.
void NoteMaskDecoration(DecoderState& s) {
    Operand* op = LastOperand(s);
    if (op == nullptr) return;
    op->mask = static_cast<uint8_t>(s.maskRegister);
    op->zeroing = static_cast<uint8_t>(s.zeroing);
}

void DecodeSimdOperands(DecoderState& s, const Encoding& e) {
    const SimdRow& row = *s.simdRow;
    bool first = true;
    for (int i = 0; i < 5; ++i) {
        const uint8_t code = row.operands[i];
        if (code == 0 || s.hardError != ErrorNone) break;
        if (TextMode(s)) WriteSeparator(s, first);
        s.lastOperand = (i == 0 && i + 1 < 5 && row.operands[1] != 0) ? 0 : 1;
        DecodeSimdOperand(s, code);
        if (first && e.encoding == EncodingEvex) {
            NoteMaskDecoration(s);
            if (TextMode(s)) WriteMaskDecoration(s);
        }
        first = false;
    }
    if (s.hardError == ErrorNone && DataMode(s)) WriteRounding(s, e, first);
    // A row that fixes the ModRM byte without an operand reading it (LFENCE, ENDBR32).
    if (s.hasModrm == 0 && s.hardError == ErrorNone && RowNeedsModrm(row)) TakeModrmByte(s);
}

// Everything that follows from the row found.
void DecodeSimdRow(DecoderState& s, const Encoding& e, int number) {
    const SimdRow& row = *s.simdRow;
    DisasmResult* r = s.result;
    r->commandKind = row.commandKind;
    if (DataMode(s) && row.flags == FlagPrivileged) r->warningBits |= WarnPrivileged;
    if (s.segmentPrefix == 4 || s.segmentPrefix == 5 ||
        (r->warningBits & (WarnLock | WarnSuperfluousPrefix)) != 0)
        r->commandKind |= Rare;
    s.vectorBytes = e.length == VL256 ? 32 : e.length == VL512 ? 64 : 16;
    if (row.lengths == VLIgnored) s.vectorBytes = 16;
    else if (e.encoding == EncodingEvex && e.b != 0 && s.remaining > e.escapeBytes + 1 &&
             (s.cursor[e.escapeBytes + 1] >> 6) == 3 && (row.evex & (EvexRounding | EvexSae)))
        s.vectorBytes = 64;
    s.vvvv = e.vvvv;
    s.elementBytes = e.w != 0 ? 8 : 4;
    s.memoryBytes = 0;
    s.memoryKindValue = 0;
    s.maskRegister = e.mask;
    s.zeroing = e.zeroing;
    if (TextMode(s))
        for (uint32_t i = 0; i < e.escapeBytes; ++i) DumpByte(s, s.cursor[i]);
    Consume(s, e.escapeBytes);
    s.broadcast = e.b != 0 && s.remaining >= 2 && (s.cursor[1] >> 6) != 3 ? 1 : 0;
    if (TextMode(s)) WriteSimdMnemonic(s, number);
    DecodeSimdOperands(s, e);
    if (s.firstReloc != nullptr && r->relocSize > 0)
        r->relocOffset = static_cast<uint32_t>(s.firstReloc - s.source);
    if (r->memoryKind == 0 && (s.segmentPrefix >= 0 || s.addressSize == 2)) {
        r->warningBits |= WarnSuperfluousPrefix;
        r->commandKind |= Rare;
    }
    if (s.addressSize == 2) r->commandKind |= Rare;
}

}  // namespace

bool SimdHasLegacyRows(uint8_t map, uint8_t opcode) {
    const SimdIndex& index = Index();
    for (uint32_t prefix = 0; prefix < 4; ++prefix) {
        const int bucket = BucketOf(EncodingLegacy, map, prefix, opcode);
        if (index.begin[bucket] != index.begin[bucket + 1]) return true;
    }
    return false;
}

bool DecodeSimdCommand(DecoderState& s, uint8_t rep) {
    if (s.remaining == 0) return false;
    Encoding e;
    const bool vex = ReadVexPrefix(s, e);
    const bool legacyPrefix = rep != 0 || s.operandSize == 2 || (s.result->warningBits & WarnLock);
    if (vex) {
        // A VEX or EVEX command cut off by the block, or behind a 66, F2, F3 or LOCK byte.
        if (s.remaining < e.escapeBytes + 1 || legacyPrefix) {
            SetHardError(s, s.remaining < e.escapeBytes + 1 ? ErrorCrossesEnd : ErrorUnknownCommand);
            return true;
        }
    } else {
        ReadEscape(s, e);
    }
    // The three-byte maps have no rows in the instruction table: a cut command ends here.
    if (s.remaining < e.escapeBytes + 1) {
        if (e.map < Map0F38) return false;
        SetHardError(s, ErrorCrossesEnd);
        return true;
    }
    const uint32_t opcode = s.cursor[e.escapeBytes];
    const int modrm = s.remaining >= e.escapeBytes + 2 ? s.cursor[e.escapeBytes + 1] : -1;
    bool truncated = false;
    int row = -1;
    uint8_t mandatory = 0;
    if (vex) {
        const bool known = e.encoding == EncodingXop ? e.map <= MapXopA : (e.map >= 1 && e.map <= 3);
        if (known) row = FindSimdRow(e, e.prefix, opcode, modrm, truncated);
    } else if (rep != 0) {
        row = FindSimdRow(e, SimdPrefixOf(rep), opcode, modrm, truncated);
        if (row >= 0) mandatory = rep;
    } else {
        if (s.operandSize == 2) {
            row = FindSimdRow(e, Simd66, opcode, modrm, truncated);
            if (row >= 0) mandatory = 0x66;
        }
        if (row < 0) row = FindSimdRow(e, SimdNoPrefix, opcode, modrm, truncated);
    }
    if (row < 0) {
        if (!vex && !truncated) return false;
        SetHardError(s, truncated ? ErrorCrossesEnd : ErrorUnknownCommand);
        if (!truncated) {
            if (TextMode(s))
                for (uint32_t i = 0; i < e.escapeBytes; ++i) DumpByte(s, s.cursor[i]);
            Consume(s, e.escapeBytes);
        }
        return true;
    }
    if (mandatory != 0) TakeMandatoryPrefix(s, mandatory);
    s.simdRow = &RowAt(row);
    DecodeSimdRow(s, e, row);
    return true;
}

}  // namespace stepwise::disasm
