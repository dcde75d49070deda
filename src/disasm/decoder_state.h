// Internal to the decoder: the working state of one Disassemble call, the row search, the
// operand decoders and the small text writers they share. Nothing here allocates; every text is
// written into the caller's fixed fields and never past their last character.
#pragma once

#include <cstdint>

#include "disasm/disasm.h"

namespace stepwise::disasm {

// Error codes of DisasmResult::errorCode.
enum DecodeError : int {
    ErrorNone = 0,
    ErrorUnknownCommand = 1,
    ErrorCrossesEnd = 2,
    ErrorUndefinedSegment = 3,
    ErrorIllegalRegister = 4,
    ErrorMemoryNotAllowed = 5,
    ErrorInternal = 6,
};

const char* ErrorMessage(int code);

struct DecoderState {
    int mode;
    DisasmResult* result;
    char* text;                  // result->text
    char* dump;                  // result->hexDump
    const uint8_t* source;
    const uint8_t* cursor;       // the byte being decoded; after the opcode, the last opcode byte
    uint32_t remaining;          // bytes left in the block from cursor on
    const uint8_t* firstReloc;   // the first 32-bit constant, or null
    int lastOperand;
    int textLength;
    int dumpLength;
    int deferredError;
    int hardError;
    uint32_t immediateSize;
    uint32_t displacementSize;
    uint32_t hasSib;
    uint32_t hasModrm;
    int segmentPrefix;           // -1 none, else 0 to 5 for ES, CS, SS, DS, FS, GS
    uint32_t addressSize;
    uint32_t operandSize;
    uint32_t counterSize;        // operand size before the row's size flags
    uint32_t workingAddress;     // address of the byte at cursor
    uint32_t addressBias;
    const InstructionRow* row;
    int rowNumber;               // the row's number in the instruction table; -1 for another table
    // A command of the extension table: its row and what its prefix bytes said (set up by its
    // decoder; disp8Scale and vsibBytes, which every memory operand reads, by Disassemble).
    const SimdRow* simdRow;
    uint32_t vectorBytes;      // 16, 32 or 64
    uint32_t vvvv;             // the register of VEX.vvvv / EVEX.vvvv
    uint32_t elementBytes;     // 4, or 8 with VEX.W / EVEX.W
    uint32_t maskRegister;     // EVEX.aaa
    uint32_t zeroing;          // EVEX.z
    uint32_t broadcast;        // EVEX.b on a memory form
    uint32_t disp8Scale;       // the factor of a one-byte displacement (EVEX), else 1
    uint32_t memoryBytes;      // size of the memory operand of SimdMemoryKind
    uint32_t memoryKindValue;  // its memoryKind
    uint32_t vsibBytes;        // 0, or the size of the vector index register (VSIB)
    uint32_t operandCount;     // operand records written; DisasmResult::operandCount at the end
};

// The ModRM kind of a memory operand of the extension table: its size and memoryKind come from
// DecoderState::memoryBytes and memoryKindValue.
constexpr int SimdMemoryKind = 60;

inline bool TextMode(const DecoderState& s) { return s.mode >= FullText; }
inline bool DataMode(const DecoderState& s) { return s.mode >= DataOnly; }
inline bool NamedMode(const DecoderState& s) { return s.mode >= NamedText; }

inline void SetHardError(DecoderState& s, int code) {
    if (s.hardError == ErrorNone) s.hardError = code;
}
inline void SetDeferredError(DecoderState& s, int code) { s.deferredError = code; }

inline uint32_t ReadWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t ReadDword(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Moves the cursor past `count` bytes of the command.
inline void Consume(DecoderState& s, uint32_t count) {
    s.cursor += count;
    s.remaining -= count;
    s.workingAddress += count;
}

// Records a 32-bit constant at p for relocation.
inline void NoteReloc(DecoderState& s, const uint8_t* p) {
    if (s.firstReloc == nullptr) s.firstReloc = p;
    s.result->relocSize += 4;
}

// An immediate of kind 41 or 42 is a sign-extended byte when the row's flag bit 1 and the
// opcode's bit 1 are both set.
inline bool SignExtendsByte(const DecoderState& s) {
    return (s.row->flags & FlagSignExtend) != 0 && (s.cursor[0] & 0x02) != 0;
}

// --- text writers (text and hexDump keep room for their terminating zero) -------------------

constexpr int TextLimit = TextSize - 1;

// The writers keep the length in a local while they write: a character store may alias the
// state, so the length is read once and stored once.
inline void AppendChar(DecoderState& s, char c) {
    const int n = s.textLength;
    if (n < TextLimit) {
        s.text[n] = c;
        s.textLength = n + 1;
    }
}
inline void AppendText(DecoderState& s, const char* t) {
    char* out = s.text;
    int n = s.textLength;
    while (*t != 0 && n < TextLimit) out[n++] = *t++;
    s.textLength = n;
}
// Appends at most `limit` characters of t.
inline void AppendTextLimited(DecoderState& s, const char* t, int limit) {
    char* out = s.text;
    int n = s.textLength;
    for (int i = 0; i < limit && t[i] != 0 && n < TextLimit; ++i) out[n++] = t[i];
    s.textLength = n;
}
// Upper-case hex without leading zeros, at least minDigits digits.
void AppendHex(DecoderState& s, uint32_t value, int minDigits = 1);
void AppendDecimal(DecoderState& s, uint32_t value);
// Lower-cases the letters of text from position `from` on.
void LowerTextFrom(DecoderState& s, int from);
inline void AppendName(DecoderState& s, const char* name) {
    const int from = s.textLength;
    AppendText(s, name);
    if (DecoderOptions.lowerCase) LowerTextFrom(s, from);
}

inline void DumpChar(DecoderState& s, char c) {
    const int n = s.dumpLength;
    if (n < TextLimit) {
        s.dump[n] = c;
        s.dumpLength = n + 1;
    }
}
inline void DumpByte(DecoderState& s, uint8_t b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const int n = s.dumpLength;
    if (n + 2 <= TextLimit) {
        s.dump[n] = digits[b >> 4];
        s.dump[n + 1] = digits[b & 15];
        s.dumpLength = n + 2;
    }
}

// --- operands as data --------------------------------------------------------------------------

// The next operand record, cleared, in DataOnly mode and above; null in SizeOnly mode.
inline Operand* NewOperand(DecoderState& s, uint8_t type) {
    if (!DataMode(s)) return nullptr;
    const uint32_t count = s.operandCount;
    if (__builtin_expect(count >= MaxOperands, 0)) return nullptr;
    s.operandCount = count + 1;
    Operand* op = &s.result->operands[count];
    // Cleared field by field in their order, which the compiler merges into a few wide stores
    // (a clear of the whole record may become a slow string store).
    op->type = 0;
    op->encodedSize = 0;
    op->regClass = 0;
    op->reg = 0;
    op->segment = 0;
    op->segmentPrefix = 0;
    op->addressSize = 0;
    op->base = 0;
    op->index = 0;
    op->indexClass = 0;
    op->indexSize = 0;
    op->scale = 0;
    op->broadcast = 0;
    op->mask = 0;
    op->zeroing = 0;
    op->reserved = 0;
    op->size = 0;
    op->selector = 0;
    op->displacement = 0;
    op->value = 0;
    op->type = type;
    return op;
}
inline void NoteRegisterOperand(DecoderState& s, uint8_t regClass, uint32_t number,
                                uint32_t size) {
    if (Operand* op = NewOperand(s, OperandRegister)) {
        op->regClass = regClass;
        op->reg = static_cast<uint8_t>(number & 7);
        op->size = static_cast<uint16_t>(size);
    }
}
// The operand written last, or null.
inline Operand* LastOperand(DecoderState& s) {
    const uint32_t count = s.operandCount;
    return DataMode(s) && count > 0 ? &s.result->operands[count - 1] : nullptr;
}

// --- row search --------------------------------------------------------------------------------

inline bool RowMatches(const InstructionRow& row, uint32_t codeWord) {
    return ((codeWord ^ row.code) & row.mask) == 0;
}
inline bool IsStringRow(const InstructionRow& row) {
    return row.operand1 == StringSource || row.operand1 == StringDest ||
           row.operand2 == StringSource || row.operand2 == StringDest;
}

// One row search: the first row, from row number `startRow` on, that matches `codeWord`, is not
// a string row when `skipStringRows`, and, when `suffix` is not negative, has that third code
// byte. Returns the row number, or -1 when the search reaches the terminating row.
struct RowQuery {
    uint32_t codeWord;
    bool skipStringRows;
    int startRow;
    int suffix;
};
int FindRowPlain(const RowQuery& query);
int FindRowIndexed(const RowQuery& query);
// False when the index lists did not fit their arrays and the plain search stands in.
bool RowIndexIsComplete();

// The rows that can match a code word, by its first byte and, for first bytes shared by many
// rows, by its second byte as well; every list keeps the rows in table order.
struct RowIndex {
    static constexpr int SplitThreshold = 6;  // more candidates: a second level by the second byte
    static constexpr int MaxSplits = 48;
    static constexpr int MaxEntries = 24576;
    uint16_t begin[256];
    uint16_t end[256];
    int8_t split[256];  // -1, or the second-level table of the first byte
    uint16_t splitBegin[MaxSplits][256];
    uint16_t splitEnd[MaxSplits][256];
    uint16_t entries[MaxEntries];
    // Each entry's mask and code beside it, so that the search reads no row it does not take.
    struct Key {
        uint32_t mask;
        uint32_t code;
    };
    Key keys[MaxEntries];
    int entryCount;
    bool complete;  // false: the lists did not fit and the plain search is used

    RowIndex();
    // The candidate rows of the code word: entries p to e - 1.
    void Candidates(uint32_t codeWord, const uint16_t*& p, const uint16_t*& e) const {
        const uint32_t first = codeWord & 0xFF;
        const int k = split[first];
        if (k < 0) {
            p = entries + begin[first];
            e = entries + end[first];
        } else {
            const uint32_t second = (codeWord >> 8) & 0xFF;
            p = entries + splitBegin[k][second];
            e = entries + splitEnd[k][second];
        }
    }

private:
    // Appends the rows that can match the first byte (and the second, when not negative).
    int AddRows(uint32_t first, int second);
};
extern const RowIndex InstructionRowIndex;

// The first row that matches the code word, or -1: FindRowIndexed's query from row 0 with no
// other condition.
inline int FindFirstRow(uint32_t codeWord) {
    const RowIndex& index = InstructionRowIndex;
    if (__builtin_expect(!index.complete, 0)) return FindRowPlain({codeWord, false, 0, -1});
    const uint16_t* p;
    const uint16_t* e;
    index.Candidates(codeWord, p, e);
    for (const RowIndex::Key* key = index.keys + (p - index.entries); p < e; ++p, ++key)
        if (((codeWord ^ key->code) & key->mask) == 0) return *p;
    return -1;
}

// The extension table's decoder: true when it took the command (the instruction table is not
// searched then). `rep` is the REP byte taken, 0 for none.
bool DecodeSimdCommand(DecoderState& s, uint8_t rep);
// True when the extension table has rows without VEX, EVEX or XOP for this opcode of MapOneByte
// or Map0F, under any mandatory prefix or none.
bool SimdHasLegacyRows(uint8_t map, uint8_t opcode);
// The name of a vector register of `bytes` (16, 32, 64) bytes.
const char* VectorRegisterName(uint32_t bytes, uint32_t number);

// The bytes of a ModRM byte with its displacement, and the SIB byte, by address size (2, 4) and
// ModRM byte; SibFollows marks a 32-bit form with a SIB byte, whose base may add a displacement.
struct ModrmByteCounts {
    static constexpr uint8_t SibFollows = 0x80;
    uint8_t bytes[2][256] = {};
    constexpr ModrmByteCounts() {
        for (uint32_t modrm = 0; modrm < 256; ++modrm) {
            const uint32_t mod = modrm >> 6;
            const uint32_t rm = modrm & 7;
            uint32_t n16 = 1;
            uint32_t n32 = 1;
            if (mod != 3) {
                n16 = mod == 1 ? 2 : (mod == 2 || rm == 6) ? 3 : 1;
                if (rm == 4) n32 = (mod == 1 ? 3 : mod == 2 ? 6 : 2) | SibFollows;
                else n32 = mod == 1 ? 2 : (mod == 2 || rm == 5) ? 5 : 1;
            }
            bytes[0][modrm] = static_cast<uint8_t>(n16);
            bytes[1][modrm] = static_cast<uint8_t>(n32);
        }
    }
};
inline constexpr ModrmByteCounts ModrmBytes;

// Bytes of the ModRM byte, SIB byte and displacement after the opcode at the cursor, read from
// the ModRM byte alone; 0 when the block ends before they can be told.
inline uint32_t ModrmLength(const DecoderState& s) {
    if (s.remaining < 2) return 0;
    const uint32_t modrm = s.cursor[1];
    const uint32_t bytes = ModrmBytes.bytes[s.addressSize == 2 ? 0 : 1][modrm];
    if ((bytes & ModrmByteCounts::SibFollows) == 0) return bytes;
    if (s.remaining < 3) return 0;
    return modrm < 0x40 && (s.cursor[2] & 7) == 5 ? 6 : bytes & 7;
}

// --- operand decoders ------------------------------------------------------------------------

// Decodes one operand of the matched row by its kind (separators are written by the caller).
void DecodeOperand(DecoderState& s, int kind);
// The general register of `size` bytes (1, 2, 4) in text modes.
void WriteGeneralRegister(DecoderState& s, uint32_t number, uint32_t size);

}  // namespace stepwise::disasm
