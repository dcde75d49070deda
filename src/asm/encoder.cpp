// The assembler's encoder: parses the prefixes, the mnemonic and up to three operands of a line,
// walks the instruction table for the rows that fit, and encodes the chosen row with a mask of
// the bits that are fixed. The caller chooses among the fitting rows with an attempt number.
#include <cstdio>
#include <cstring>

#include "asm/asm.h"
#include "asm/lookup.h"
#include "disasm/disasm.h"

namespace stepwise::assembler {
namespace {

namespace da = stepwise::disasm;

// Register and segment numbers follow the x86 encoding, so they go unchanged into ModRM, SIB and
// opcode bits. ESP and EBP are named because the encoding treats them specially: index 4 in a SIB
// byte means no index, and base 5 with mod 00 means a bare 32-bit displacement.
constexpr int RegEsp = 4;
constexpr int RegEbp = 5;
constexpr int SegEs = 0;
constexpr int SegCs = 1;
constexpr int SegDs = 3;
constexpr int SegFs = 4;
// Bounds the copy in ParseMnemonic: the longest prefix text is 6 characters, so the name needs at
// most 6 + 16 + 1 = 23 of the LookupNameSize bytes. Raise LookupNameSize along with this value.
constexpr int MaxMnemonic = 16;
constexpr int MaxLookupName = 6 + MaxMnemonic;  // "REPNE " and a 16-character mnemonic
constexpr int LookupNameSize = 32;
// Lies above the JumpModifier bits 1 to 8, so it can share an int with them. ParseOperands sets
// it, ModifierCheck clears it, and CheckOperands turns a mark that is still set into
// ErrJumpModifier.
constexpr int ModifierMark = 0x80;  // a jump modifier still waits for an operand that takes it

// Error bits of a row that does not fit, lowest first.
enum ErrorBit : int {
    // Bit n belongs to ErrorBitMessages[n], and SearchRows reports the lowest bit set. The order
    // is therefore a priority: moving a bit changes which message wins and must move its text too.
    ErrJumpModifier = 0x01,
    ErrOperandCount = 0x02,
    ErrOperandKind = 0x04,
    ErrSizeMissing = 0x08,
    ErrSize = 0x10,
    ErrSizeMismatch = 0x20,
    ErrSegment = 0x40,
    ErrRange = 0x80,
};
constexpr const char* ErrorBitMessages[] = {
    "Invalid jump size modifier",   "Wrong number of operands",
    "Command does not support given operands", "Please specify operand size",
    "Bad operand size",             "Different size of operands",
    "Invalid segment register",     "Constant out of expected range",
};

// Failed means that Fail has stored a message and a position in the Run. Retry comes from Emit
// when a short jump does not reach, and SearchAllRows consumes it, so it never gets as far as
// Assemble.
enum class Status { Done, Failed, Retry };

// The working state of one call.
// The buffers (the scanner, the texts, the operands) are filled before they are read, so a call
// does not clear them first.
struct Run {
    AsmScanner scan;
    const char* text = nullptr;
    // Points into the caller's text. Assemble subtracts text from it to get the number of
    // characters scanned, so it must be set on every path that returns Failed; going through Fail
    // ensures that.
    const char* failPosition = nullptr;  // where the error was found (for the returned count)
    // Either a constant string or a pointer to formatted in the same Run. In a copied Run it would
    // still point into the original, which is why AssembleLine resets it in its copy.
    const char* message = "";
    char formatted[ErrorTextSize];
    char lookupName[LookupNameSize];
    uint32_t lookupHash = 0;  // WordHash of the lookup name
    const char* afterMnemonic = nullptr;
    int rep = 0;  // 0, TokRep, TokRepe or TokRepne
    // Kept apart from the lookup name, unlike rep: Emit writes the LOCK byte itself, while a REP
    // prefix selects rows of its own.
    bool lock = false;
    AsmOperand op[MaxOperands];
    bool simd = false;  // the mnemonic has rows in the extension table
    int typed = 0;
    // The modifier bits of the first operand with ModifierMark, or 0. Each row check works on its
    // own copy in RowState, so one row's clearing of the mark does not show in the next.
    int jumpModifiers = 0;
    uint32_t placeAddress = 0;
    int attempt = 0;
    int firstAttempt = 0;  // the attempt asked for; attempt counts down over the fitting forms
    int shortForms = 0;
    // Makes CheckOperand refuse the RelShort kind, so that the repeated search goes on to a row
    // with a longer jump.
    bool longRetry = false;
    bool asWritten = false;  // the second pass: addresses with their registers as written
    bool exhausted = false;  // the last search went through every row without encoding one
};

// Per-row state while a row is checked and encoded.
struct RowState {
    // Zero while open. The mnemonic, the row's flags or the first sized operand sets it, and later
    // operands must agree with it. In the end it decides the size bit, the length of an immediate
    // and the 66 prefix.
    int operandSize;
    // Comes from the mnemonic alone for rows of the instruction table; the value 2 makes Emit
    // write the 67 prefix.
    int addressSize;
    int modifiers;
    // The row has an opcode bit that tells byte operands from larger ones. Without it a byte
    // operand is refused.
    bool sizeBit;
};

// The pieces of the command being encoded.
struct Encoding {
    // The longest case is EVEX with four prefix bytes and the opcode, five in all. Each opcodeMask
    // byte marks the bits of its opcode byte that are settled, while bits left to a wildcard stay
    // 0 there.
    uint8_t opcode[6];  // the escape and VEX/EVEX bytes of an extension row too
    uint8_t opcodeMask[6];
    int opcodeCount;
    // Index of the last opcode byte, the one that receives a register number, the size bit or the
    // sign-extension bit.
    int opcodeIndex;
    bool modrm;
    uint8_t modrmByte, modrmMask;
    bool sib;
    uint8_t sibByte, sibMask;
    int dispLength;
    uint32_t disp;
    // An open value (CONST or OFFSET) still takes up its bytes, but their mask becomes 00 instead
    // of FF.
    bool dispOpen;
    // 0, 1, 2 or 4 bytes, or 3 for ENTER, whose 16-bit and 8-bit constants are packed into imm.
    int immLength;
    uint32_t imm;
    bool immOpen;
    bool immTailOpen;  // the byte after the two of ENTER's frame size
    int jumpLength;
    // The absolute target. Emit makes it relative, because only there is the whole length of the
    // command known.
    uint32_t destination;
    bool destinationOpen;
    int segment;  // override, -1 for none
    int disp8Scale;  // an EVEX one-byte displacement counts units of this many bytes
};

// Records where the scanner stands. Errors found during the row search come after the whole line
// has been scanned, so they count the full line unless the position is moved back first, as for an
// unknown mnemonic.
Status Fail(Run& run, const char* message) {
    run.message = message;
    run.failPosition = run.scan.position;
    return Status::Failed;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool InByteRange(int32_t v) { return v >= -128 && v <= 127; }

// The constant as it was written: -1 and FFFFFFFF are the same 32 bits, but only -1 fits a byte.
int64_t WrittenValue(const AsmOperand& op) {
    return op.negative ? int64_t{op.offset} : int64_t{static_cast<uint32_t>(op.offset)};
}
// Whether the constant fits a field of the size in bytes, as a signed or an unsigned value
// (a byte takes -80..FF, a word -8000..FFFF); an open constant fits any field.
bool FitsField(const AsmOperand& op, int size) {
    if (op.anyConst != 0 || size >= 4) return true;
    const int64_t half = int64_t{1} << (8 * size - 1);
    const int64_t value = WrittenValue(op);
    return value >= -half && value < 2 * half;
}

// ---------------------------------------------------------------------------------------------
// Line parsing
// ---------------------------------------------------------------------------------------------

Status ParsePrefixes(Run& run) {
    // Accepts one REP-type prefix and one LOCK in either order and leaves the scanner on the first
    // token that is neither. A second prefix of the REP type is an error even when it differs from
    // the first, as in REP REPNE.
    for (;;) {
        int kind = run.scan.kind;
        if (kind == TokRep || kind == TokRepe || kind == TokRepne) {
            if (run.rep != 0) return Fail(run, "Duplicated REP prefix");
            run.rep = kind;
        } else if (kind == TokLock) {
            if (run.lock) return Fail(run, "Duplicated LOCK prefix");
            run.lock = true;
        } else {
            return Status::Done;
        }
        // Names must be allowed here: a mnemonic such as ADD consists of hexadecimal digits and
        // would otherwise be scanned as a number.
        ScanToken(run.scan, AllowNames);
    }
}

// Builds the key for both tables: the REP prefix and the mnemonic in upper case, so that "rep
// movsb" is looked up as "REP MOVSB". The length test must come first, since the copy below has no
// bound of its own.
Status ParseMnemonic(Run& run) {
    const AsmScanner& s = run.scan;
    if (s.kind != TokName || s.value > MaxMnemonic) return Fail(run, "Command mnemonic expected");
    // Kept so that "Unrecognized command" can point behind the mnemonic although the operands have
    // been scanned by then.
    run.afterMnemonic = s.position;
    const char* prefix = run.rep == TokRep     ? "REP "
                         : run.rep == TokRepe  ? "REPE "
                         : run.rep == TokRepne ? "REPNE "
                                               : "";
    int n = 0;
    for (const char* p = prefix; *p != '\0'; ++p) run.lookupName[n++] = *p;
    for (int i = 0; s.text[i] != '\0'; ++i) run.lookupName[n++] = Upper(s.text[i]);
    run.lookupName[n] = '\0';
    run.lookupHash = WordHash(run.lookupName);
    RowCandidates simd = CandidateSimdRows(run.lookupHash);
    // Rows found by hash are only candidates, so each name is compared. The result decides how
    // many operands ParseOperands accepts and whether SearchRows looks at the extension table at
    // all.
    for (int i = 0; i < simd.count && !run.simd; ++i) {
        run.simd = MatchSimdMnemonic(SimdRowAt(simd.rows[i]), run.lookupName);
    }
    return Status::Done;
}

Status ParseOperands(Run& run) {
    AsmScanner& s = run.scan;
    ScanToken(s, 0);
    // Every record is reset, even those that stay unused, because the row checks read them as
    // OpNone to notice a wrong operand count.
    for (AsmOperand& op : run.op) ResetOperand(op);
    ParseOperand(s, run.op[0]);
    // Only the first operand's modifier is kept. For JMP SHORT the value becomes 1 | 80h = 81h.
    run.jumpModifiers = run.op[0].jumpMode;
    if (run.jumpModifiers != 0) run.jumpModifiers |= ModifierMark;
    // Past the third operand only for a mnemonic of the extension table: other lines end there.
    const int most = run.simd ? MaxOperands : 3;
    // A comma after the last operand allowed is not consumed, so it ends up as "Extra input after
    // operand" below.
    for (int i = 1; i < most && s.kind == TokOperator && s.value == ','; ++i) {
        ScanToken(s, 0);
        ParseOperand(s, run.op[i]);
    }
    // The scanner's own error is tested first, as it tells more than the message about extra input
    // would.
    if (s.kind == TokError) return Fail(run, s.message);
    if (s.kind != TokEnd) return Fail(run, "Extra input after operand");
    run.typed = 0;
    for (const AsmOperand& op : run.op) {
        if (op.type != OpNone) ++run.typed;
    }
    return Status::Done;
}

// ---------------------------------------------------------------------------------------------
// Operand checks
// ---------------------------------------------------------------------------------------------

int SyncStrict(RowState& r, int size) {
    // The first sized operand settles the size and the others must match it. With MOV EAX,BX the
    // first sets 4 and the second brings 2, which gives ErrSizeMismatch. The outcome depends on
    // checking operands from left to right with one RowState.
    if (r.operandSize == 0) r.operandSize = size;
    return r.operandSize != size ? ErrSizeMismatch : 0;
}

// The operand's size, when given, must be one a general register can have, and agree.
int SyncLoose(RowState& r, int size) {
    // Memory without a size keyword leaves the size open, so a later register can still settle it,
    // as in MOV [EAX],BL.
    if (size == 0) return 0;
    if (size != 1 && size != 2 && size != 4) return ErrSize;
    return SyncStrict(r, size);
}

bool IsRegister(const AsmOperand& op) { return op.type == OpRegister; }
bool IsMemory(const AsmOperand& op) { return op.type == OpMemory; }
// A wildcard such as R32 counts as every register number, so it also fits rows that demand a fixed
// register.
bool IsRegisterNumber(const AsmOperand& op, int number) {
    return op.type == OpRegister && (op.index == number || op.index == WildcardIndex);
}
// For kinds whose size is fixed by the row: the operand may leave its size out, but a different
// one is refused.
int SizeIs(const AsmOperand& op, int allowed) {
    return (op.size != 0 && op.size != allowed) ? ErrSize : 0;
}
// True only for a bare [register] without index, displacement or open constant. String
// instructions have their address register built in, so anything more could not be encoded.
bool IsExactly(const AsmOperand& op, int base) {
    return op.type == OpMemory && op.base == base && op.index < 0 && op.offset == 0 &&
           op.anyConst == 0;
}
// Like SyncStrict, but the size comes from the form and not from the operand, and the caller names
// the error to report.
int FormSizeIs(RowState& r, int size, int error) {
    if (r.operandSize == 0) r.operandSize = size;
    return r.operandSize != size ? error : 0;
}
// A target without FAR is a near one, whether NEAR was typed or no modifier at all: a far
// target or a far immediate needs FAR.
int ModifierCheck(RowState& r, int refused) {
    // Example: JMP SHORT arrives as 81h and becomes 85h with JumpNear. A short row refuses LONG
    // and FAR (0Ah), which gives no overlap; a near row refuses SHORT and FAR (09h), which gives
    // ErrJumpModifier. The mark is cleared in both cases, since the operand has dealt with the
    // modifier.
    int modifiers = r.modifiers;
    if ((modifiers & JumpFar) == 0) modifiers |= JumpNear;
    int bits = (modifiers & refused) ? ErrJumpModifier : 0;
    r.modifiers &= ~ModifierMark;
    return bits;
}

// Error bits of one operand against one row kind; -1 for a kind the assembler does not know.
int CheckOperand(const Run& run, RowState& r, int kind, const AsmOperand& op) {
    switch (kind) {
        case da::RegField:
        case da::RegInOpcode:
        case da::Accumulator:
            if (!IsRegister(op) || (kind == da::Accumulator && !IsRegisterNumber(op, 0))) {
                return ErrOperandKind;
            }
            return ((op.size == 1 && !r.sizeBit) ? ErrSize : 0) | SyncStrict(r, op.size);
        case da::Reg32Field:
            if (!IsRegister(op)) return ErrOperandKind;
            return (op.size != 4 ? ErrSize : 0) | SyncStrict(r, op.size);
        case da::RegAX:
            if (!IsRegisterNumber(op, 0)) return ErrOperandKind;
            return (op.size != 2 ? ErrSize : 0) | SyncStrict(r, op.size);
        case da::RegDX:
            if (!IsRegisterNumber(op, 2)) return ErrOperandKind;
            return op.size != 2 ? ErrSize : 0;
        case da::RegCL:
            if (!IsRegisterNumber(op, 1)) return ErrOperandKind;
            return op.size != 1 ? ErrSize : 0;
        case da::FpuTop:
            return (op.type == OpFpuRegister && (op.index == 0 || op.index == WildcardIndex))
                       ? 0
                       : ErrOperandKind;
        case da::FpuRegInOpcode:
            return op.type == OpFpuRegister ? 0 : ErrOperandKind;
        case da::MmxRegField:
        case da::Now3DRegField:
            return op.type == OpMmxRegister ? 0 : ErrOperandKind;
        case da::ModrmSized:
            if (!IsRegister(op) && !IsMemory(op)) return ErrOperandKind;
            return ((op.size == 1 && !r.sizeBit) ? ErrSize : 0) | SyncLoose(r, op.size);
        case da::Modrm8:
        case da::Modrm16:
        case da::Modrm32:
            if (!IsRegister(op) && !IsMemory(op)) return ErrOperandKind;
            return SizeIs(op, kind == da::Modrm8 ? 1 : kind == da::Modrm16 ? 2 : 4);
        case da::Reg32Only:
            return IsRegister(op) ? SizeIs(op, 4) : ErrOperandKind;
        case da::ModrmMmx:
        case da::ModrmNow3D:
            if (!IsMemory(op) && op.type != OpMmxRegister) return ErrOperandKind;
            return SizeIs(op, 8);
        case da::MmxRegOnly:
        case da::Now3DRegOnly:
            return op.type == OpMmxRegister ? SizeIs(op, 8) : ErrOperandKind;
        case da::NearTarget:
            if (!IsRegister(op) && !IsMemory(op)) return ErrOperandKind;
            return SizeIs(op, 4) | ModifierCheck(r, JumpShort | JumpFar);
        case da::AddressOnly:
            return IsMemory(op) ? 0 : ErrOperandKind;
        case da::FarPointerLoad:
            if (!IsMemory(op)) return ErrOperandKind;
            return SizeIs(op, 6) | FormSizeIs(r, 4, ErrSizeMismatch);
        case da::FarTarget:
            if (!IsMemory(op)) return ErrOperandKind;
            return SizeIs(op, 6) | ModifierCheck(r, JumpShort | JumpLong | JumpNear);
        case da::Descriptor6:
            return IsMemory(op) ? SizeIs(op, 6) : ErrOperandKind;
        case da::BoundPair: {
            if (!IsMemory(op)) return ErrOperandKind;
            int size = op.size;
            if (size > 1 && da::DecoderOptions.bracketSyntax == 0) size /= 2;
            return (size != 0 && size != r.operandSize) ? ErrSizeMismatch : 0;
        }
        case da::MemInt16:
        case da::MemWord16:
            return IsMemory(op) ? SizeIs(op, 2) : ErrOperandKind;
        case da::MemInt32:
        case da::MemFloat32:
            return IsMemory(op) ? SizeIs(op, 4) : ErrOperandKind;
        case da::MemInt64:
        case da::MemFloat64:
            return IsMemory(op) ? SizeIs(op, 8) : ErrOperandKind;
        case da::MemBcd:
        case da::MemFloat80:
            return IsMemory(op) ? SizeIs(op, 10) : ErrOperandKind;
        case da::MemFpuEnv:
        case da::MemFpuState:
        case da::MemFxState:
            if (!IsMemory(op)) return ErrOperandKind;
            return op.size != 0 ? ErrSize : 0;
        case da::StringSource:
            return IsExactly(op, 6) ? SyncLoose(r, op.size) : ErrOperandKind;
        case da::StringDest:
            if (!IsExactly(op, 7)) return ErrOperandKind;
            return ((op.segment >= 0 && op.segment != SegEs) ? ErrSegment : 0) |
                   SyncLoose(r, op.size);
        case da::XlatSource:
            return op.type == OpXlat ? 0 : ErrOperandKind;
        case da::ImmSigned:
        case da::ImmUnsigned:
            return op.type == OpImmediate ? 0 : ErrOperandKind;
        case da::VxdService:
            if (op.type != OpImmediate) return ErrOperandKind;
            return FormSizeIs(r, 4, ErrSize);
        case da::ImmByteExtended:
            if (op.type != OpImmediate) return ErrOperandKind;
            return InByteRange(op.offset) && FitsField(op, r.operandSize == 0 ? 4 : r.operandSize)
                       ? 0
                       : ErrRange;
        case da::ConstOne:
            return (op.type == OpImmediate && (op.offset == 1 || op.anyConst)) ? 0 : ErrOperandKind;
        case da::ShiftCount:
        case da::ImmByte:
            if (op.type != OpImmediate) return ErrOperandKind;
            return FitsField(op, 1) ? 0 : ErrRange;
        case da::ImmWord:
            if (op.type != OpImmediate) return ErrOperandKind;
            return (op.offset >= 0 && op.offset <= 65535) ? 0 : ErrRange;
        case da::MemOffset:
            return (IsMemory(op) && op.base < 0 && op.index < 0) ? 0 : ErrOperandKind;
        case da::RelShort:
            if (op.type != OpImmediate || run.longRetry) return ErrOperandKind;
            return ModifierCheck(r, JumpLong | JumpFar);
        case da::RelNear:
            if (op.type != OpImmediate) return ErrOperandKind;
            return ModifierCheck(r, JumpShort | JumpFar);
        case da::FarImmediate:
            if (op.type != OpFarImmediate) return ErrOperandKind;
            return ModifierCheck(r, JumpShort | JumpNear);
        case da::SegRegField:
            if (op.type != OpSegRegister) return ErrOperandKind;
            return FormSizeIs(r, 2, ErrSizeMismatch);
        case da::SegRegInOpcode:
            return op.type == OpSegRegister ? 0 : ErrOperandKind;
        case da::ControlRegField:
            if (op.type != OpCtrlRegister) return ErrOperandKind;
            return FormSizeIs(r, 4, ErrSizeMismatch);
        case da::DebugRegField:
            if (op.type != OpDebugRegister) return ErrOperandKind;
            return FormSizeIs(r, 4, ErrSizeMismatch);
        default:
            return -1;
    }
}

const uint8_t* RowOperands(const da::InstructionRow& row, uint8_t (&kinds)[3]) {
    kinds[0] = row.operand1;
    kinds[1] = row.operand2;
    kinds[2] = row.operand3;
    return kinds;
}

// Counts the operands that have to be typed. Hidden kinds are implied by the instruction; the
// count stops at the first of them, so they must follow the visible ones in a row.
int VisibleOperands(const da::InstructionRow& row) {
    uint8_t kinds[3];
    RowOperands(row, kinds);
    int n = 0;
    while (n < 3 && kinds[n] != 0 && kinds[n] < da::FirstHiddenKind) ++n;
    return n;
}

// Whether the operand has none of the vector forms: no decoration, no vector index.
bool IsPlain(const AsmOperand& op) {
    // Guards the rows of the instruction table, which have no encoding for masks, zeroing,
    // broadcasts or vector indexes; CheckOperands refuses such an operand before its kind is
    // looked at.
    return op.vectorIndex == 0 && op.mask < 0 && op.zeroing == 0 && op.broadcast == 0;
}

// Error bits of a row; -1 when the row holds a kind the assembler does not know.
int CheckOperands(const Run& run, RowState& r, const da::InstructionRow& row) {
    uint8_t kinds[3];
    RowOperands(row, kinds);
    int bits = run.typed > 3 ? ErrOperandCount : 0;
    // Stops at the first operand that fails, because the sizes in r are no longer reliable after
    // it. The bits returned therefore describe that operand, plus ErrOperandCount when more than
    // three were typed.
    for (int i = 0; i < 3; ++i) {
        int kind = kinds[i];
        // The typed operands of the row end here. An operand that is still present is one too
        // many.
        if (kind == 0 || kind >= da::FirstHiddenKind) {
            if (run.op[i].type != OpNone) bits |= ErrOperandCount;
            break;
        }
        if (run.op[i].type == OpNone) {
            bits |= ErrOperandCount;
            break;
        }
        int check = IsPlain(run.op[i]) ? CheckOperand(run, r, kind, run.op[i]) : ErrOperandKind;
        if (check < 0) return -1;
        bits |= check;
        // The modifier belongs to the first operand, so a mark still set after checking it means
        // that its kind takes no modifier, as when SHORT stands before an ordinary register.
        if (r.modifiers & ModifierMark) bits |= ErrJumpModifier;
        if (bits != 0) break;
    }
    return bits;
}

// ---------------------------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------------------------

void SetRegField(Encoding& e, int reg) {
    // The ModRM byte is needed even for a wildcard, whose three bits just stay unmasked. Register
    // 3 becomes 3 << 3 = 18h. The mod and rm bits are kept, as the rm operand may have been
    // encoded earlier.
    e.modrm = true;
    if (reg == WildcardIndex) return;
    e.modrmByte = static_cast<uint8_t>((e.modrmByte & ~0x38) | ((reg & 7) << 3));
    e.modrmMask |= 0x38;
}

// Mod 11 selects the register form and is fixed even for a wildcard; only the rm bits stay open
// then.
void SetRegisterRm(Encoding& e, int reg) {
    e.modrm = true;
    e.modrmByte |= 0xC0;
    e.modrmMask |= 0xC0;
    if (reg == WildcardIndex) return;
    e.modrmByte = static_cast<uint8_t>((e.modrmByte & ~0x07) | (reg & 7));
    e.modrmMask |= 0x07;
}

void SetDisplacement(Encoding& e, int length, const AsmOperand& op) {
    e.dispLength = length;
    e.disp = static_cast<uint32_t>(op.offset);
    e.dispOpen = op.anyConst != 0;
}

// Mod bits and displacement after a base register.
void SetBaseDisplacement(Encoding& e, const AsmOperand& op, int base, int shortForms) {
    // Expects the mod bits to be 0, since it only ORs into them. The same rules serve plain bases
    // and SIB bases.
    bool open = op.anyConst != 0;
    // EBP cannot go without a displacement, because mod 00 with base 5 means a 32-bit address
    // without a base. [EBP] becomes mod 01 with a zero byte, and an open constant also keeps its
    // displacement.
    if (op.offset == 0 && !open && base != RegEbp) return;  // mod 00
    // EVEX scales a one-byte displacement. With a scale of 64, offset 128 is stored as 2, while
    // 100 is not a multiple and takes four bytes. Other encodings leave disp8Scale at 0, which
    // counts as 1 here.
    const int scale = e.disp8Scale > 1 ? e.disp8Scale : 1;
    const bool whole = op.offset % scale == 0;
    // An open displacement takes the short form whenever short displacements are allowed, as its
    // value cannot be tested.
    if ((shortForms & ShortDisplacements) && ((whole && InByteRange(op.offset / scale)) || open)) {
        e.modrmByte |= 0x40;
        SetDisplacement(e, 1, op);
        if (!open) e.disp = static_cast<uint32_t>(op.offset / scale);
    } else {
        e.modrmByte |= 0x80;
        SetDisplacement(e, 4, op);
    }
}

// An override that names the default segment is dropped, so [EAX] and DS:[EAX] give the same
// bytes.
void ChooseSegment(Encoding& e, const AsmOperand& op, int defaultSegment) {
    if (op.segment >= 0 && op.segment != defaultSegment) e.segment = op.segment;
}

// Without a base the default is DS. With a base it comes from the decoder's address table, so both
// sides agree on which registers imply SS.
int DefaultSegment(int base) {
    if (base < 0) return SegDs;
    if (base == WildcardIndex) return -1;  // the given segment is always written
    return da::Address32Forms[base].segment;
}

// Memory with a vector index (VSIB): always a SIB byte, the index as typed, no base swaps.
Status EncodeVectorIndexed(Run& run, Encoding& e, const AsmOperand& op) {
    // The SIB byte is written with all bits fixed below, so a wildcard register would have no way
    // to show its open bits.
    if (op.index == WildcardIndex || op.base == WildcardIndex) {
        return Fail(run, "Command does not support given operands");
    }
    e.modrmByte |= 0x04;
    e.modrmMask |= 0xC7;
    int sibBase = op.base;
    if (op.base < 0) {
        // Without a base the SIB base is 5 under mod 00, a form that always carries four
        // displacement bytes whatever shortForms says.
        SetDisplacement(e, 4, op);
        sibBase = 5;
    } else {
        SetBaseDisplacement(e, op, op.base, run.shortForms);
    }
    int scaleBits = op.scale == 8 ? 3 : op.scale == 4 ? 2 : op.scale == 2 ? 1 : 0;
    e.sib = true;
    // Example: scale 4, index 2 and base 1 give 2 << 6 | 2 << 3 | 1 = 91h.
    e.sibByte = static_cast<uint8_t>(scaleBits << 6 | (op.index & 7) << 3 | sibBase);
    e.sibMask = 0xFF;
    ChooseSegment(e, op, DefaultSegment(op.base));
    return Status::Done;
}

// The base and index that the rules give an address of two unscaled registers: the lower
// register as base, EBP as index when that saves the displacement, ESP never as index, and a
// doubled register with a byte displacement as base and index.
void PlacedByRules(const AsmOperand& op, int* base, int* index) {
    // Repeats the register swaps of EncodeMemory, so that HasWrittenOrder can tell what the first
    // pass produces. A change to one of the two must be made in the other, or the second pass
    // would offer duplicates or miss forms.
    int b = op.base;
    int i = op.index;
    int scale = op.scale;
    bool open = op.anyConst != 0;
    if (b == RegEbp && i >= 0 && scale == 1 && op.offset == 0 && !open) {
        b = i;
        i = RegEbp;
    }
    if (i == RegEsp && scale <= 1) {
        i = b;
        b = RegEsp;
    }
    if (b < 0 && i >= 0 && scale == 2 && InByteRange(op.offset) && !open) b = i;
    *base = b;
    *index = scale == 2 && b != i ? -1 : i;
}

// Whether the address has an order as written that the rules do not give.
bool HasWrittenOrder(const AsmOperand& op) {
    if (op.type != OpMemory || op.writtenBase < 0 || op.writtenIndex < 0) return false;
    // Only two concrete registers have an order worth trying. ESP as written index is ruled out
    // below, because index 4 in the SIB byte means no index.
    if (op.writtenBase == WildcardIndex || op.writtenIndex == WildcardIndex) return false;
    if (op.writtenIndex == RegEsp) return false;
    int base = -1;
    int index = -1;
    PlacedByRules(op, &base, &index);
    // Example: with 3 and 0 written and 0 and 3 given by the rules, the answer is true and a
    // second pass is worthwhile.
    return base != op.writtenBase || index != op.writtenIndex;
}

// The address with the registers as written: the first the base, the second the index.
Status EncodeAsWritten(Run& run, Encoding& e, const AsmOperand& op) {
    e.modrmByte |= 0x04;
    e.modrmMask |= 0xC7;
    // SetBaseDisplacement gets the written base, so [EBP+EAX] in this order takes a zero
    // displacement byte that the order of the rules saves.
    SetBaseDisplacement(e, op, op.writtenBase, run.shortForms);
    e.sib = true;
    // The scale bits stay 0. Base 3 with index 0 gives 03h, while the swapped order would give 18h
    // for the same address.
    e.sibByte = static_cast<uint8_t>(op.writtenIndex << 3 | op.writtenBase);
    e.sibMask = 0xFF;
    ChooseSegment(e, op, DefaultSegment(op.writtenBase));
    return Status::Done;
}

// Chooses among the address forms, from the special cases to the general SIB form. The order of
// the tests matters: each later branch relies on the earlier ones having taken their cases, and
// the vector form must be picked before index is read as a general register.
Status EncodeMemory(Run& run, Encoding& e, const AsmOperand& op) {
    e.modrm = true;
    // Clears mod and rm but keeps the middle bits, which hold the register operand or the row's
    // fixed opcode extension.
    e.modrmByte &= 0x38;
    int base = op.base;
    int index = op.index;
    int scale = op.scale;
    bool open = op.anyConst != 0;
    if (op.vectorIndex != 0) return EncodeVectorIndexed(run, e, op);
    if (run.asWritten && op.writtenBase >= 0) return EncodeAsWritten(run, e, op);
    // An address without registers is mod 00 with rm 101 and always has four displacement bytes,
    // also when short displacements are allowed.
    if (base < 0 && index < 0) {
        e.modrmByte |= 0x05;
        e.modrmMask |= 0xC7;
        SetDisplacement(e, 4, op);
        ChooseSegment(e, op, SegDs);
        return Status::Done;
    }
    // A lone base needs no SIB byte, with the exception of ESP, since rm 100 announces a SIB byte.
    // A wildcard base leaves the rm bits unmasked.
    if (index < 0 && base != RegEsp) {
        SetBaseDisplacement(e, op, base, run.shortForms);
        e.modrmMask |= 0xC0;
        if (base != WildcardIndex) {
            e.modrmByte |= static_cast<uint8_t>(base);
            e.modrmMask |= 0x07;
        }
        ChooseSegment(e, op, DefaultSegment(base));
        return Status::Done;
    }
    // With EBP as index and the other register as base, no displacement byte is needed. Only an
    // unscaled index can be swapped without changing the address.
    if (base == RegEbp && index >= 0 && scale == 1 && op.offset == 0 && !open) {
        base = index;
        index = RegEbp;
    }
    // ESP cannot be an index, so an unscaled one trades places with the base. If there was no
    // base, the index becomes -1, meaning none.
    if (index == RegEsp && scale <= 1) {
        index = base;
        scale = 1;
        base = RegEsp;
    }
    // [EAX*2+8] becomes [EAX+EAX+8]: an address without a base would need a four-byte
    // displacement, while this one can take a single byte.
    if (base < 0 && index >= 0 && scale == 2 && InByteRange(op.offset) && !open) {
        base = index;
        scale = 1;
    }
    // ESP is still the index when it was scaled or added to itself, as in [ESP*2]. No encoding
    // exists for that.
    if (index == RegEsp) return Fail(run, "Invalid indexing mode");
    e.modrmByte |= 0x04;
    e.modrmMask |= 0xC7;
    int sibBase = base;
    // No base: SIB base 5 under mod 00, with a full displacement, as for [EAX*4+10h].
    if (base < 0) {
        SetDisplacement(e, 4, op);
        sibBase = 5;
    } else {
        SetBaseDisplacement(e, op, base, run.shortForms);
    }
    int scaleBits = scale == 8 ? 3 : scale == 4 ? 2 : scale == 2 ? 1 : 0;
    e.sib = true;
    e.sibByte = static_cast<uint8_t>(scaleBits << 6);
    e.sibMask = 0xC0;
    if (index != WildcardIndex) {
        // Index 4 stands for none. [ESP] thus gets the SIB byte 4 << 3 | 4 = 24h.
        e.sibByte |= static_cast<uint8_t>((index < 0 ? 4 : index) << 3);
        e.sibMask |= 0x38;
    }
    if (sibBase != WildcardIndex) {
        e.sibByte |= static_cast<uint8_t>(sibBase);
        e.sibMask |= 0x07;
    }
    ChooseSegment(e, op, DefaultSegment(base));
    return Status::Done;
}

Status EncodeImmediate(Run& run, RowState& r, const da::InstructionRow& row, Encoding& e,
                       const AsmOperand& op) {
    bool signExtending = row.flags == da::FlagSignExtend || row.flags == 0x03;
    if (r.operandSize == 0 && row.operand2 == 0 && signExtending) r.operandSize = 4;
    if (r.operandSize == 0) return Fail(run, "Please specify operand size");
    if (!FitsField(op, r.operandSize)) return Fail(run, "Constant does not fit into operand");
    e.imm = static_cast<uint32_t>(op.offset);
    e.immOpen = op.anyConst != 0;
    e.immLength = r.operandSize;
    if (signExtending) {
        e.opcodeMask[e.opcodeIndex] |= 0x02;
        if (r.operandSize > 1 && (run.shortForms & ShortImmediates) &&
            (InByteRange(op.offset) || e.immOpen)) {
            e.opcode[e.opcodeIndex] |= 0x02;
            e.immLength = 1;
        }
    }
    return Status::Done;
}

void EncodeByteImmediate(Encoding& e, const AsmOperand& op) {
    uint32_t value = static_cast<uint32_t>(op.offset) & 0xFF;
    // A length of 2 means that ImmWord has already stored ENTER's frame size, so this byte is
    // packed above it: ENTER 10h,2 gives imm = 020010h with length 3. This depends on operands
    // being encoded from left to right.
    if (e.immLength == 2) {
        e.imm = (e.imm & 0xFFFF) | (value << 16);
        e.immLength = 3;
        e.immTailOpen = op.anyConst != 0;
    } else {
        e.imm = static_cast<uint32_t>(op.offset);
        e.immLength = 1;
        e.immOpen = op.anyConst != 0;
    }
}

// PUSH and POP of a segment register: the opcode follows from the register alone.
Status EncodeSegmentPushPop(Run& run, Encoding& e, const AsmOperand& op) {
    // Replaces the row's opcode bytes and sets count and index to match. PUSH DS is 3 << 3 | 06h =
    // 1Eh; FS and GS need the 0F escape, so PUSH FS is 0F A0.
    bool push = std::strcmp(run.lookupName, "PUSH") == 0;
    int segment = op.index;
    if (segment >= SegFs) {
        e.opcode[0] = 0x0F;
        e.opcode[1] = static_cast<uint8_t>((segment << 3) | (push ? 0x80 : 0x81));
        e.opcodeMask[0] = e.opcodeMask[1] = 0xFF;
        e.opcodeCount = 2;
        e.opcodeIndex = 1;
        return Status::Done;
    }
    // POP CS would come out as the single byte 0F, which the processor reads as the start of a
    // two-byte opcode.
    if (segment == SegCs && !push) return Fail(run, "Unable to POP CS");
    e.opcode[0] = static_cast<uint8_t>((segment << 3) | (push ? 0x06 : 0x07));
    e.opcodeMask[0] = 0xFF;
    e.opcodeCount = 1;
    e.opcodeIndex = 0;
    return Status::Done;
}

// Expects an operand that CheckOperand has accepted for the same kind, so only what the encoding
// still needs is looked at. It stores pieces in e and leaves their order in the command to Emit.
Status EncodeOperand(Run& run, RowState& r, const da::InstructionRow& row, Encoding& e, int kind,
                     const AsmOperand& op) {
    switch (kind) {
        case da::RegField:
        case da::Reg32Field:
        case da::MmxRegField:
        case da::Now3DRegField:
        case da::ControlRegField:
        case da::DebugRegField:
            SetRegField(e, op.index);
            return Status::Done;
        case da::SegRegField:
            e.modrm = true;
            // An index beyond the six segment registers leaves the field open: the ModRM byte is
            // present but these bits stay unmasked.
            if (op.index < 6) SetRegField(e, op.index);
            return Status::Done;
        case da::RegInOpcode:
        case da::FpuRegInOpcode:
            if (op.index != WildcardIndex) {
                e.opcode[e.opcodeIndex] |= static_cast<uint8_t>(op.index & 7);
                e.opcodeMask[e.opcodeIndex] |= 0x07;
            }
            return Status::Done;
        // These operands are implied by the opcode or were fully tested before, so there is
        // nothing to write.
        case da::Accumulator:
        case da::RegAX:
        case da::RegDX:
        case da::RegCL:
        case da::FpuTop:
        case da::StringDest:
        case da::ConstOne:
            return Status::Done;
        case da::StringSource:
        case da::XlatSource:
            if (op.segment >= 0 && op.segment != SegDs) e.segment = op.segment;
            return Status::Done;
        case da::ImmSigned:
        case da::ImmUnsigned:
        case da::VxdService:
            return EncodeImmediate(run, r, row, e, op);
        case da::ImmByteExtended:
        case da::ShiftCount:
        case da::ImmByte:
            EncodeByteImmediate(e, op);
            return Status::Done;
        case da::ImmWord:
            e.imm = static_cast<uint32_t>(op.offset);
            e.immLength = 2;
            e.immOpen = op.anyConst != 0;
            return Status::Done;
        // This form has no ModRM byte; the address follows the opcode directly.
        case da::MemOffset:
            SetDisplacement(e, 4, op);
            ChooseSegment(e, op, SegDs);
            return Status::Done;
        case da::RelShort:
        case da::RelNear:
            e.jumpLength = kind == da::RelShort ? 1 : 4;
            e.destination = static_cast<uint32_t>(op.offset);
            e.destinationOpen = op.anyConst != 0;
            return Status::Done;
        case da::FarImmediate:
            // The offset travels as the displacement and the selector as the immediate, because
            // Emit writes them in that order and a far pointer has its offset first.
            SetDisplacement(e, 4, op);
            e.imm = static_cast<uint32_t>(op.segment);
            e.immLength = 2;
            e.immOpen = op.anyConst != 0;
            return Status::Done;
        case da::SegRegInOpcode:
            return EncodeSegmentPushPop(run, e, op);
        default:
            break;
    }
    // The two range tests depend on the order of the kinds in the decoder's enumeration: up to
    // NearTarget an operand may be a register, and up to MemFxState it is encoded as memory. A
    // kind inserted there takes on this meaning.
    if (kind >= da::ModrmSized && kind <= da::NearTarget && op.type != OpMemory) {
        SetRegisterRm(e, op.index);
        return Status::Done;
    }
    if (kind >= da::ModrmSized && kind <= da::MemFxState) return EncodeMemory(run, e, op);
    if (kind >= da::FirstHiddenKind) return Status::Done;
    return Fail(run, "Internal Assembler error");
}

// Writes a little-endian value of length bytes with the given mask byte.
void PutValue(uint8_t* bytes, uint8_t* masks, int& n, uint32_t value, int length, bool open) {
    // Advances the caller's position by length, so consecutive calls append; a length of 0 writes
    // nothing.
    for (int i = 0; i < length; ++i) {
        bytes[n] = static_cast<uint8_t>(value >> (8 * i));
        masks[n] = open ? 0x00 : 0xFF;
        ++n;
    }
}

// Indexed by segment number: ES, CS, SS, DS, FS, GS.
constexpr uint8_t SegmentPrefixes[6] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};

// Prefixes, then the command; a short jump that is out of range asks for the long retry.
Status Emit(Run& run, const RowState& r, uint8_t rowFlags, const Encoding& e,
            AsmResult* result) {
    uint8_t bytes[MaxCommandSize] = {};
    uint8_t masks[MaxCommandSize] = {};
    int n = 0;
    auto prefix = [&](uint8_t b) {
        bytes[n] = b;
        masks[n] = 0xFF;
        ++n;
    };
    if (run.lock) prefix(0xF0);
    if (r.operandSize == 2 && rowFlags != da::FlagForce16) prefix(0x66);
    if (r.addressSize == 2) prefix(0x67);
    if (e.segment >= 0) {
        if (e.segment > 5) return Fail(run, "Internal Assembler error");
        prefix(SegmentPrefixes[e.segment]);
    }
    int length = n + e.opcodeCount + (e.modrm ? 1 : 0) + (e.sib ? 1 : 0) + e.dispLength +
                 e.immLength + e.jumpLength;
    if (length > MaxCommandSize) return Fail(run, "Internal Assembler error");
    for (int i = 0; i < e.opcodeCount; ++i) {
        bytes[n] = e.opcode[i];
        masks[n] = e.opcodeMask[i];
        ++n;
    }
    if (e.modrm) {
        bytes[n] = e.modrmByte;
        masks[n] = e.modrmMask;
        ++n;
    }
    if (e.sib) {
        bytes[n] = e.sibByte;
        masks[n] = e.sibMask;
        ++n;
    }
    PutValue(bytes, masks, n, e.disp, e.dispLength, e.dispOpen);
    if (e.immLength == 3) {
        // Each of ENTER's two constants keeps its own mask.
        PutValue(bytes, masks, n, e.imm, 2, e.immOpen);
        PutValue(bytes, masks, n, e.imm >> 16, 1, e.immTailOpen);
    } else {
        PutValue(bytes, masks, n, e.imm, e.immLength, e.immOpen);
    }
    int32_t jumpOffset = 0;
    if (e.jumpLength != 0) {
        jumpOffset = static_cast<int32_t>(e.destination - static_cast<uint32_t>(length));
        uint32_t offset = 0;
        if (run.placeAddress != 0) {
            offset = static_cast<uint32_t>(jumpOffset) - run.placeAddress;
            int32_t signedOffset = static_cast<int32_t>(offset);
            if (e.jumpLength == 1 && !e.destinationOpen && !InByteRange(signedOffset)) {
                if (run.longRetry || (run.op[0].jumpMode & JumpShort)) {
                    std::snprintf(run.formatted, sizeof run.formatted,
                                  "Relative jump out of range, use %.*s LONG form",
                                  MaxLookupName, run.lookupName);
                    return Fail(run, run.formatted);
                }
                return Status::Retry;
            }
        }
        result->jumpSize = e.jumpLength;
        result->jumpPosition = n;
        result->jumpOffset = jumpOffset;
        PutValue(bytes, masks, n, offset, e.jumpLength, e.destinationOpen);
    }
    std::memcpy(result->codeBytes, bytes, sizeof bytes);
    std::memcpy(result->maskBytes, masks, sizeof masks);
    result->totalLength = n;
    return Status::Done;
}

// Works in layers: the row's fixed bytes, then the size bit, then the operands, which OR their
// bits into what is there. It expects r as CheckOperands left it, with the operand size settled
// where the operands give one.
Status EncodeRow(Run& run, RowState& r, const da::InstructionRow& row, AsmResult* result) {
    Encoding e{};
    e.segment = -1;
    for (int i = 0; i < 4; ++i) {
        // The first byte of the command is the lowest byte of row.code. Masking clears the
        // variable bits, so the operands can be ORed in later.
        e.opcode[i] = static_cast<uint8_t>((row.code & row.mask) >> (8 * i));
        e.opcodeMask[i] = static_cast<uint8_t>(row.mask >> (8 * i));
    }
    // With a REP prefix the row's code begins with the prefix byte, which row.length does not
    // count. The opcode therefore lies one byte further on, and Emit needs no REP prefix of its
    // own.
    e.opcodeIndex = row.length - 1 + (run.rep != 0 ? 1 : 0);
    e.opcodeCount = e.opcodeIndex + 1;
    if (e.opcodeCount < 4 && e.opcodeMask[e.opcodeCount] != 0) {
        // The row fixes bits of the byte after the opcode: it has a ModRM byte of its own.
        e.modrm = true;
        e.modrmByte = e.opcode[e.opcodeCount];
        e.modrmMask = e.opcodeMask[e.opcodeCount];
    }
    // Bytes behind the opcode are cleared, since any fixed ModRM bits have been moved to their own
    // field.
    for (int i = e.opcodeCount; i < 4; ++i) e.opcode[i] = e.opcodeMask[i] = 0;
    if (r.sizeBit) {
        if (r.operandSize == 0) return Fail(run, "Please specify operand size");
        uint8_t bit = row.flags == da::FlagSizeBit3 ? 0x08 : 0x01;
        // Bit 0 is the usual place; with FlagSizeBit3 it is bit 3, as in MOV register,immediate,
        // where B0 is the byte form and B8 the larger one. The bit is masked as fixed in both
        // cases.
        if (r.operandSize > 1) e.opcode[e.opcodeIndex] |= bit;
        e.opcodeMask[e.opcodeIndex] |= bit;
    }
    if ((row.commandKind & da::ClassMask) == da::ClassNow3D) {
        // 3DNow! puts the byte that names the operation behind the address bytes, where an
        // immediate would be, so it is taken from the third code byte and emitted as one.
        e.imm = (row.code >> 16) & 0xFF;
        e.immLength = 1;
    }
    uint8_t kinds[3];
    RowOperands(row, kinds);
    for (int i = 0; i < 3; ++i) {
        if (kinds[i] == 0) continue;
        Status status = EncodeOperand(run, r, row, e, kinds[i], run.op[i]);
        if (status != Status::Done) return status;
    }
    return Emit(run, r, row.flags, e, result);
}

// ---------------------------------------------------------------------------------------------
// Rows of the extension table
// ---------------------------------------------------------------------------------------------

// The choices that make an extension row fit the operands.
struct SimdFit {
    int vectorBytes;   // 16, 32 or 64
    // With a rounding operand this holds the rounding mode instead of a length, as EVEX uses the
    // same bits for both.
    int lengthBits;    // VEX.L or EVEX.L'L
    int operandSize;   // of general registers with SizeOperand: 2 or 4, 0 while open
    int count;         // the row's operands
    bool rounding;     // a rounding control or {SAE} follows the operands
};

// Resolves a size code for the vector length being tried: SizeHalf is 8, 16 or 32 bytes for 16, 32
// or 64. SizeOperand gives 0 while the size is open.
int SimdBytes(const SimdFit& f, int size) {
    switch (size) {
        case da::SizeVector: return f.vectorBytes;
        case da::SizeHalf: return f.vectorBytes / 2;
        case da::SizeQuarter: return f.vectorBytes / 4;
        case da::SizeEighth: return f.vectorBytes / 8;
        // The second code stands for a byte in memory but a 32-bit register, so this value covers
        // the memory side and GeneralSize gives 4 for the register.
        case da::SizeByte: case da::SizeReg32Mem8: return 1;
        case da::SizeWord: case da::SizeReg32Mem16: return 2;
        case da::SizeDword: case da::SizeFloat: return 4;
        case da::SizeQword: case da::SizeDouble: return 8;
        case da::SizeXmm: return 16;
        case da::SizeYmm: return 32;
        case da::SizeOperand: return f.operandSize;
        default: return 0;
    }
}

// Has a side effect: the first general register seen with SizeOperand settles f.operandSize, and
// later ones are measured against it.
int GeneralSize(SimdFit& f, int size, const AsmOperand& op) {
    if (size == da::SizeOperand) {
        if (f.operandSize == 0) f.operandSize = op.size;
        return f.operandSize;
    }
    if (size == da::SizeByte) return 1;
    if (size == da::SizeWord) return 2;
    return 4;
}

// A vector register for an operand of `bytes` bytes: a scalar or a part of 16 bytes or less
// lies in an XMM register.
bool IsVector(const AsmOperand& op, int bytes) {
    // Example: half of a 16-byte vector is 8 bytes and still needs an XMM register, while half of
    // a 64-byte one is 32 bytes and needs a YMM register.
    return op.type == OpVectorRegister && op.size == (bytes < 16 ? 16 : bytes) &&
           op.index != WildcardIndex;
}
bool IsUndecorated(const AsmOperand& op) {
    return op.mask < 0 && op.zeroing == 0 && op.broadcast == 0;
}
// Memory without a vector index or a broadcast (a mask on the first operand is checked with the
// row's attributes).
bool IsPlainMemory(const AsmOperand& op) {
    return IsMemory(op) && op.vectorIndex == 0 && op.broadcast == 0;
}

// Memory of the row's size (a size keyword may be left out); with {1TOn}, one element of a
// broadcast the row allows, n of them making the operand.
int CheckSimdMemory(const da::SimdRow& row, int bytes, const AsmOperand& op) {
    if (!IsMemory(op) || op.vectorIndex != 0) return ErrOperandKind;
    if (op.broadcast == 0) return (op.size != 0 && op.size != bytes) ? ErrSize : 0;
    int element = (row.evex & da::EvexBroadcast4) ? 4 : (row.evex & da::EvexBroadcast8) ? 8 : 0;
    // Example: {1TO16} with 4-byte elements makes 16 * 4 = 64 bytes, so it fits only at the
    // 64-byte length. A size keyword then names the element, not the whole vector.
    if (element == 0 || op.broadcast * element != bytes) return ErrOperandKind;
    return (op.size != 0 && op.size != element) ? ErrSize : 0;
}

int CheckVsib(const SimdFit& f, int special, const AsmOperand& op) {
    if (!IsMemory(op) || op.vectorIndex == 0 || op.broadcast != 0) return ErrOperandKind;
    int element = special == da::SpecialVsib4 ? 4 : 8;
    // Here the indexes are half as wide as the data: 64-byte data takes a YMM index and 32-byte
    // data an XMM one. An index register is never smaller than XMM, so 16-byte data also uses 16.
    int index = special == da::SpecialVsibHalf8 ? (f.vectorBytes > 16 ? f.vectorBytes / 2 : 16)
                                                : f.vectorBytes;
    if (op.vectorIndex != index) return ErrOperandKind;
    return (op.size != 0 && op.size != element) ? ErrSize : 0;
}

// A register of the type (no wildcard) or, with memoryBytes of 0 or more, memory of that size.
int CheckRegisterOrMemory(const AsmOperand& op, int type, int memoryBytes) {
    if (op.type == type) return op.index != WildcardIndex ? 0 : ErrOperandKind;
    if (memoryBytes < 0 || !IsPlainMemory(op)) return ErrOperandKind;
    return (op.size != 0 && op.size != memoryBytes) ? ErrSize : 0;
}

int CheckSimdOperand(const da::SimdRow& row, SimdFit& f, uint8_t code, const AsmOperand& op) {
    const int place = code >> 4;
    const int size = code & 15;
    const int bytes = SimdBytes(f, size);
    switch (place) {
        case da::PlaceVecReg:
        case da::PlaceVecVvvv:
        case da::PlaceVecImm:
        case da::PlaceVecRmReg:
            return IsVector(op, bytes) ? 0 : ErrOperandKind;
        case da::PlaceVecRm:
            if (op.type == OpVectorRegister) {
                return (IsVector(op, bytes) && op.broadcast == 0) ? 0 : ErrOperandKind;
            }
            return CheckSimdMemory(row, bytes, op);
        case da::PlaceMemory:
            if (size == da::SizeOperand && f.operandSize == 0 && IsMemory(op) &&
                (op.size == 2 || op.size == 4)) {
                f.operandSize = op.size;
                return CheckSimdMemory(row, op.size, op);
            }
            return CheckSimdMemory(row, bytes, op);
        case da::PlaceGprReg:
        case da::PlaceGprVvvv:
            if (!IsRegister(op) || op.index == WildcardIndex) return ErrOperandKind;
            return op.size != GeneralSize(f, size, op) ? ErrSize : 0;
        case da::PlaceGprRm:
            if (IsRegister(op)) {
                if (op.index == WildcardIndex) return ErrOperandKind;
                return op.size != GeneralSize(f, size, op) ? ErrSize : 0;
            }
            if (!IsPlainMemory(op)) return ErrOperandKind;
            if (size == da::SizeOperand && op.size != 0 && f.operandSize == 0) {
                f.operandSize = op.size;
            }
            return (op.size != 0 && op.size != SimdBytes(f, size)) ? ErrSize : 0;
        case da::PlaceMaskReg:
        case da::PlaceMaskVvvv:
            return CheckRegisterOrMemory(op, OpMaskRegister, -1);
        case da::PlaceMaskRm:
            return CheckRegisterOrMemory(op, OpMaskRegister, bytes);
        case da::PlaceMmxReg:
            return CheckRegisterOrMemory(op, OpMmxRegister, -1);
        case da::PlaceMmxRm:
            return CheckRegisterOrMemory(op, OpMmxRegister, bytes);
        case da::PlaceSpecial:
            switch (size) {
                case da::SpecialImmByte:
                    if (op.type != OpImmediate) return ErrOperandKind;
                    return FitsField(op, 1) ? 0 : ErrRange;
                case da::SpecialImmWord:
                    if (op.type != OpImmediate) return ErrOperandKind;
                    return (op.offset >= 0 && op.offset <= 65535) ? 0 : ErrRange;
                case da::SpecialXmm0:
                    return (IsVector(op, 16) && op.index == 0) ? 0 : ErrOperandKind;
                case da::SpecialVsib4:
                case da::SpecialVsib8:
                case da::SpecialVsibHalf8:
                    return CheckVsib(f, size, op);
                default:
                    return ErrOperandKind;
            }
        default:
            return ErrOperandKind;
    }
}

// The ModRM rm operand of the row is a register (for rounding, which needs the register form).
bool RmIsRegister(const da::SimdRow& row, const AsmOperand* ops) {
    for (int i = 0; i < 5 && row.operands[i] != 0; ++i) {
        int place = row.operands[i] >> 4;
        if (place == da::PlaceVecRm || place == da::PlaceVecRmReg || place == da::PlaceGprRm ||
            place == da::PlaceMaskRm || place == da::PlaceMmxRm) {
            // Only the first operand with an rm place counts. A row without one yields false, so
            // it never takes a rounding operand.
            return ops[i].type != OpMemory;
        }
    }
    return false;
}

// Error bits of the row at one vector length.
int CheckSimdLength(const Run& run, const da::SimdRow& row, SimdFit& f) {
    int bits = 0;
    for (int i = 0; i < f.count && bits == 0; ++i) {
        bits |= CheckSimdOperand(row, f, row.operands[i], run.op[i]);
        // Mask and zeroing are written behind the first operand only. Broadcasts have been dealt
        // with by the operand check.
        if (i > 0 && (run.op[i].mask >= 0 || run.op[i].zeroing != 0)) bits |= ErrOperandKind;
    }
    if (bits != 0) return bits;
    const AsmOperand& first = run.op[0];
    // {K0} passes on any EVEX row, because mask number 0 encodes "no mask". For the same reason a
    // row that requires a mask refuses it below.
    if (first.mask > 0 && !(row.evex & da::EvexMasking)) return ErrOperandKind;
    if (first.zeroing != 0 && !(row.evex & da::EvexZeroing)) return ErrOperandKind;
    if ((row.evex & da::EvexMaskRequired) && first.mask <= 0) return ErrOperandKind;
    if (f.rounding) {
        const AsmOperand& r = run.op[f.count];
        // Index 4 is plain {SAE}, and 0 to 3 are rounding modes, which need a different attribute.
        // Both exist only with a register in rm, since with memory the same EVEX bit means a
        // broadcast.
        const int need = r.index == 4 ? da::EvexSae : da::EvexRounding;
        if (!(row.evex & need) || !RmIsRegister(row, run.op)) return ErrOperandKind;
    }
    return 0;
}

// Error bits of an extension row; on a fit, f holds the choices.
int CheckSimdRow(const Run& run, const da::SimdRow& row, SimdFit& f) {
    f = {};
    while (f.count < 5 && row.operands[f.count] != 0) ++f.count;
    // A rounding control counts as one typed operand more than the row has. It is not in
    // row.operands, so it is found by its position behind them.
    f.rounding = run.typed == f.count + 1 && run.op[f.count].type == OpRounding;
    if (run.typed != f.count + (f.rounding ? 1 : 0)) return ErrOperandCount;
    if (run.rep != 0 || run.jumpModifiers != 0) return ErrOperandKind;
    if (row.encoding != da::EncodingEvex &&
        (!IsUndecorated(run.op[0]) || f.rounding)) {
        return ErrOperandKind;
    }
    if (row.lengths == da::VLIgnored || f.rounding) {
        // The length bits are taken by the rounding mode, so the vector length is implied: 64
        // bytes, or 16 for rows that ignore the length.
        f.vectorBytes = f.rounding && row.lengths != da::VLIgnored ? 64 : 16;
        f.lengthBits = f.rounding ? (run.op[f.count].index & 3) : 0;
        // {SAE} carries no mode, so the bits hold the ordinary length code again: 2 for 64 bytes,
        // else 0.
        if (f.rounding && run.op[f.count].index == 4) f.lengthBits = f.vectorBytes == 64 ? 2 : 0;
        return CheckSimdLength(run, row, f);
    }
    int bits = ErrOperandKind;
    static constexpr int Lengths[3] = {da::VL128, da::VL256, da::VL512};
    for (int l = 0; l < 3; ++l) {
        if (!(row.lengths & Lengths[l])) continue;
        // Each length starts from a fresh copy, so an operand size settled in a failed try does
        // not leak into the next. The shortest length that fits wins; if none does, the error bits
        // of the last one tried are returned.
        SimdFit tried = f;
        tried.vectorBytes = 16 << l;
        tried.lengthBits = l;
        bits = CheckSimdLength(run, row, tried);
        if (bits == 0) {
            f = tried;
            return 0;
        }
    }
    return bits;
}

// The register number of the operand at a place of the row, or -1 when none stands there.
int RegisterAt(const Run& run, const da::SimdRow& row, const SimdFit& f, int wanted) {
    for (int i = 0; i < f.count; ++i) {
        int place = row.operands[i] >> 4;
        if (place == wanted) return run.op[i].index;
    }
    return -1;
}

// Builds prefix, escape, VEX or EVEX bytes as opcode bytes and hands the rest to Emit, as
// EncodeRow does. Relies on CheckSimdRow having accepted row and operands with the same f.
Status EncodeSimdRow(Run& run, const da::SimdRow& row, const SimdFit& f, AsmResult* result) {
    Encoding e{};
    e.segment = -1;
    const int w = row.width == da::W1 ? 1 : 0;
    int vvvv = RegisterAt(run, row, f, da::PlaceVecVvvv);
    if (vvvv < 0) vvvv = RegisterAt(run, row, f, da::PlaceGprVvvv);
    if (vvvv < 0) vvvv = RegisterAt(run, row, f, da::PlaceMaskVvvv);
    // These prefixes store the extra register inverted: register 2 becomes 1101, and an unused
    // field must be 1111, which is what 0 gives here.
    const int vbits = (~(vvvv < 0 ? 0 : vvvv)) & 0x0F;
    int n = 0;
    auto put = [&](uint8_t b) {
        e.opcode[n] = b;
        e.opcodeMask[n] = 0xFF;
        ++n;
    };
    if (row.encoding == da::EncodingLegacy) {
        static constexpr uint8_t Mandatory[4] = {0, 0x66, 0xF3, 0xF2};
        if (row.prefix != da::SimdNoPrefix) put(Mandatory[row.prefix & 3]);
        if (row.map != da::MapOneByte) put(0x0F);
        if (row.map == da::Map0F38) put(0x38);
        if (row.map == da::Map0F3A) put(0x3A);
    } else if (row.encoding == da::EncodingXop) {
        put(0x8F);  // as the three-byte VEX, with the maps 8, 9 and A
        put(static_cast<uint8_t>(0xE0 | (row.map + 8)));
        put(static_cast<uint8_t>(w << 7 | vbits << 3 | f.lengthBits << 2 | row.prefix));
    } else if (row.encoding == da::EncodingVex) {
        // The two-byte VEX form has no room for a map or W, so it serves only map 0F with W clear.
        // It saves one byte.
        if (row.map == da::Map0F && w == 0) {
            put(0xC5);
            // Example: register 2, length code 0 and prefix code 1 (66) give 80h | 68h | 01h =
            // E9h. The top bit is an inverted register extension, unused in 32-bit code.
            put(static_cast<uint8_t>(0x80 | vbits << 3 | f.lengthBits << 2 | row.prefix));
        } else {
            put(0xC4);
            put(static_cast<uint8_t>(0xE0 | row.map));
            put(static_cast<uint8_t>(w << 7 | vbits << 3 | f.lengthBits << 2 | row.prefix));
        }
    } else {
        const AsmOperand& first = run.op[0];
        bool b = f.rounding;
        // One EVEX bit serves both purposes: a broadcast with a memory operand, rounding or {SAE}
        // with registers.
        for (int i = 0; i < f.count; ++i) b = b || run.op[i].broadcast != 0;
        put(0x62);
        put(static_cast<uint8_t>(0xF0 | row.map));
        // The 04h bit is constant in EVEX. The F0h above and the 08h below are inverted register
        // extensions, which must read as 1 for registers 0 to 7.
        put(static_cast<uint8_t>(w << 7 | vbits << 3 | 0x04 | row.prefix));
        put(static_cast<uint8_t>((first.zeroing ? 0x80 : 0) | f.lengthBits << 5 | (b ? 0x10 : 0) |
                                 0x08 | (first.mask > 0 ? first.mask : 0)));
    }
    put(row.opcode);
    e.opcodeCount = n;
    e.opcodeIndex = n - 1;
    // The ModRM byte: the row's fixed bits, the reg operand, then the rm operand.
    if (row.modrmMask != 0) {
        e.modrm = true;
        e.modrmByte = row.modrmCode & row.modrmMask;
        e.modrmMask = row.modrmMask;
    }
    for (int i = 0; i < f.count; ++i) {
        const AsmOperand& op = run.op[i];
        const int place = row.operands[i] >> 4;
        const int size = row.operands[i] & 15;
        switch (place) {
            case da::PlaceVecReg:
            case da::PlaceGprReg:
            case da::PlaceMaskReg:
            case da::PlaceMmxReg:
                SetRegField(e, op.index);
                break;
            case da::PlaceVecRm:
            case da::PlaceVecRmReg:
            case da::PlaceMemory:
            case da::PlaceGprRm:
            case da::PlaceMaskRm:
            case da::PlaceMmxRm:
                if (op.type != OpMemory) {
                    SetRegisterRm(e, op.index);
                    break;
                }
                if (row.encoding == da::EncodingEvex) {
                    // The scale must be set before EncodeMemory runs, because SetBaseDisplacement
                    // uses it to decide between one and four bytes. A broadcast counts in elements
                    // and other memory in the operand's size, unless the row always scales by its
                    // element.
                    int element = (row.evex & da::EvexBroadcast4) ? 4 : 8;
                    e.disp8Scale = op.broadcast != 0 ? element : SimdBytes(f, size);
                    if (row.evex & da::EvexElementScale) e.disp8Scale = w ? 8 : 4;
                }
                if (EncodeMemory(run, e, op) != Status::Done) return Status::Failed;
                break;
            case da::PlaceVecImm:
                // A register in the immediate takes the high four bits. It is ORed in because a
                // row may also have an immediate operand that shares the byte.
                e.imm |= static_cast<uint32_t>(op.index & 7) << 4;
                e.immLength = 1;
                break;
            case da::PlaceSpecial:
                if (size == da::SpecialImmByte) {
                    e.imm |= static_cast<uint32_t>(op.offset) & 0xFF;
                    e.immLength = 1;
                    e.immOpen = op.anyConst != 0;
                } else if (size == da::SpecialImmWord) {
                    e.imm = static_cast<uint32_t>(op.offset) & 0xFFFF;
                    e.immLength = 2;
                    e.immOpen = op.anyConst != 0;
                } else if (size != da::SpecialXmm0) {
                    if (row.encoding == da::EncodingEvex) {
                        e.disp8Scale = size == da::SpecialVsib4 ? 4 : 8;
                    }
                    if (EncodeMemory(run, e, op) != Status::Done) return Status::Failed;
                }
                break;
            default:
                break;
        }
    }
    // A register form without an operand in rm (the fences): mod 11, the rm bits are free.
    if (row.form == da::FormRegister && (e.modrmMask & 0xC0) == 0) {
        e.modrm = true;
        e.modrmByte |= 0xC0;
        e.modrmMask |= 0xC0;
    }
    // Emit needs only the sizes: an operand size of 2 yields the 66 prefix, and an address size of
    // 4 means no 67 prefix.
    RowState r{};
    r.operandSize = f.operandSize;
    r.addressSize = 4;
    return Emit(run, r, 0, e, result);
}

// Whether the row's encoding of the operands decodes as the row's command. Rows of the extension
// table overlap others (the hint NOPs of 0F 0D with reg 0 and 1 are the prefetches), and a form
// that the processor reads as another command is no form of this one.
bool DecodesAsItself(Run& run, const da::SimdRow& row, const SimdFit& fit) {
    AsmResult trial{};
    // The trial runs on copies, so its message and position do not disturb the real search.
    Run probe = run;
    // An operand that cannot be encoded still counts as a fit. SearchRows then encodes the row for
    // real and reports that error, instead of passing over the row.
    if (EncodeSimdRow(probe, row, fit, &trial) != Status::Done) return true;  // its error counts
    da::DisasmResult decoded;
    da::Disassemble(trial.codeBytes, static_cast<uint32_t>(trial.totalLength), 0, &decoded,
                    da::FullText, 0);
    const char* text = decoded.text;
    if (std::strncmp(text, "LOCK ", 5) == 0) text += 5;
    const size_t length = std::strlen(row.mnemonic);
    // The character after the name must end the word, or PAND would also accept a text that starts
    // with PANDN.
    return decoded.errorCode == 0 && std::strncmp(text, row.mnemonic, length) == 0 &&
           (text[length] == ' ' || text[length] == '\0');
}

// ---------------------------------------------------------------------------------------------
// Row search
// ---------------------------------------------------------------------------------------------

Status SearchRows(Run& run, AsmResult* result) {
    // Walks the candidate rows of both tables in a fixed order. Each fitting row uses up one
    // attempt, and the one met with no attempts left is encoded. The counters serve only to choose
    // a message when no row is encoded.
    int matchCount = 0;
    int fewest = 3;
    int most = 0;
    int lastBits = 0;
    RowCandidates candidates = CandidateRows(run.lookupHash);
    for (int c = 0; c < candidates.count; ++c) {
        const da::InstructionRow* row = &LegacyRow(candidates.rows[c]);
        MnemonicSizes sizes{};
        // The hash only narrows the choice, so the name is compared. A match may also bring sizes
        // that the mnemonic itself fixes.
        if (!MatchMnemonic(*row, run.lookupName, &sizes)) continue;
        RowState r{};
        r.operandSize = sizes.operandSize;
        r.addressSize = sizes.addressSize;
        ++matchCount;
        int visible = VisibleOperands(*row);
        if (visible == 0) {
            fewest = 0;
        } else if (visible < 3) {
            if (visible < fewest) fewest = visible;
            if (visible > most) most = visible;
        } else {
            most = 3;
        }
        if (row->flags == da::FlagForce16) r.operandSize = 2;
        r.sizeBit = row->flags == da::FlagSizeBit0 || row->flags == 0x03 ||
                    row->flags == da::FlagSizeBit3 || row->flags == da::FlagIo;
        // Set anew for each row, because ModifierCheck clears the mark in r.
        r.modifiers = run.jumpModifiers;
        int bits = CheckOperands(run, r, *row);
        if (bits < 0) return Fail(run, "Internal Assembler error");
        if (bits == 0) {
            if (run.attempt > 0) {
                --run.attempt;
                // The count starts again after a skipped form, so a later message is based only on
                // the rows behind it.
                matchCount = 0;
                continue;
            }
            return EncodeRow(run, r, *row, result);
        }
        lastBits = bits;
    }
    // Then the forms of the extension table, in its order.
    RowCandidates simd = run.simd ? CandidateSimdRows(run.lookupHash) : RowCandidates{nullptr, 0};
    for (int c = 0; c < simd.count; ++c) {
        const da::SimdRow& row = SimdRowAt(simd.rows[c]);
        if (!MatchSimdMnemonic(row, run.lookupName)) continue;
        ++matchCount;
        SimdFit fit{};
        int bits = CheckSimdRow(run, row, fit);
        if (fit.count == 0) {
            fewest = 0;
        } else {
            if (fit.count < fewest) fewest = fit.count;
            if (fit.count > most) most = fit.count;
        }
        // Passed over without using up an attempt, so attempt numbers count only forms that decode
        // back to this command.
        if (bits == 0 && !DecodesAsItself(run, row, fit)) continue;
        if (bits == 0) {
            if (run.attempt > 0) {
                --run.attempt;
                matchCount = 0;
                continue;
            }
            return EncodeSimdRow(run, row, fit, result);
        }
        lastBits = bits;
    }
    run.exhausted = true;
    if (matchCount == 0) {
        // Moves the error position back, so that the returned count ends with the mnemonic that
        // was not recognised.
        run.scan.position = run.afterMnemonic;
        return Fail(run, "Unrecognized command");
    }
    if (run.typed < fewest) return Fail(run, "Too few operands");
    // The test against MaxOperands keeps the index inside run.op. Operands are typed without gaps,
    // so looking at the first place beyond the longest row is enough.
    if (most < MaxOperands && run.op[most].type != OpNone) return Fail(run, "Too many operands");
    // With several rows no single reason holds for all of them, so the specific messages below are
    // kept for a mnemonic with one row.
    if (matchCount > 1) return Fail(run, "Command does not support given operands");
    for (int bit = 0; bit < 8; ++bit) {
        if (lastBits & (1 << bit)) return Fail(run, ErrorBitMessages[bit]);
    }
    return Fail(run, "Erroneous command");
}

// One search over the rows, again with the long retry when a short jump did not reach.
Status SearchAllRows(Run& run, AsmResult* result) {
    // Ends after the second round at the latest: with longRetry set no short row fits, and only a
    // short jump can ask for a retry.
    for (;;) {
        Status status = SearchRows(run, result);
        if (status != Status::Retry) return status;
        // The attempts have been used up by the row that asked for the retry, so the next search
        // takes the first fitting row that is not short.
        run.longRetry = true;
    }
}

// Whether a search failed because the attempts went past the fitting forms.
bool FormsUsedUp(const Run& run) { return run.exhausted && run.attempt < run.firstAttempt; }

Status AssembleLine(Run& run, AsmResult* result) {
    AsmScanner& s = run.scan;
    ScanToken(s, AllowNames);
    // A blank line or a comment alone is no error: the result stays zeroed and the error text
    // empty.
    if (s.kind == TokEnd) return Status::Done;
    if (ParsePrefixes(run) != Status::Done) return Status::Failed;
    if (ParseMnemonic(run) != Status::Done) return Status::Failed;
    if (ParseOperands(run) != Status::Done) return Status::Failed;
    Status status = SearchAllRows(run, result);
    // A failure for any other reason is final. Only when at least one fitting form was skipped and
    // the rows then ran out can the written register order offer more.
    if (status != Status::Failed || !FormsUsedUp(run)) return status;
    // The forms of the rules are used up: the same rows again with the address as written, for
    // the attempts left. When they give nothing either, the first pass's message stands.
    bool written = false;
    for (const AsmOperand& op : run.op) written = written || HasWrittenOrder(op);
    if (!written) return status;
    // The copy takes over the attempts left. With two fitting forms and attempt 2, the first pass
    // counts down to 0, so the first form of this pass is returned. The original Run stays
    // unchanged and keeps its message.
    Run again = run;
    again.asWritten = true;
    again.message = "";
    if (SearchAllRows(again, result) == Status::Done) return Status::Done;
    return status;
}

}  // namespace

// Null arguments also return 0, as an empty line does; the two differ by the error text, provided
// that errorText itself is not null.
int32_t Assemble(const char* text, uint32_t placeAddress, AsmResult* result, int attempt,
                 int shortForms, char* errorText) {
    if (result != nullptr) std::memset(result, 0, sizeof *result);
    if (text == nullptr || result == nullptr || errorText == nullptr) {
        if (errorText != nullptr) std::snprintf(errorText, ErrorTextSize, "%s", "Internal TOLMARK error");
        return 0;
    }
    errorText[0] = '\0';
    Run run;
    run.text = text;
    run.placeAddress = placeAddress;
    run.attempt = attempt;
    run.firstAttempt = attempt;
    run.shortForms = shortForms;
    StartScan(run.scan, text);
    if (AssembleLine(run, result) == Status::Failed) {
        // Clears the result again, so a caller that looks only at totalLength also sees that
        // nothing was assembled.
        std::memset(result, 0, sizeof *result);
        std::snprintf(errorText, ErrorTextSize, "%s", run.message);
        // The count is negated to keep it apart from a length: an error found after 5 characters
        // returns -5.
        return -static_cast<int32_t>(run.failPosition - text);
    }
    return result->totalLength;
}

}  // namespace stepwise::assembler
