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

constexpr int RegEsp = 4;
constexpr int RegEbp = 5;
constexpr int SegEs = 0;
constexpr int SegCs = 1;
constexpr int SegDs = 3;
constexpr int SegFs = 4;
constexpr int MaxMnemonic = 16;
constexpr int MaxLookupName = 6 + MaxMnemonic;  // "REPNE " and a 16-character mnemonic
constexpr int LookupNameSize = 32;
constexpr int ModifierMark = 0x80;  // a jump modifier still waits for an operand that takes it

// Error bits of a row that does not fit, lowest first.
enum ErrorBit : int {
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

enum class Status { Done, Failed, Retry };

// The working state of one call.
// The buffers (the scanner, the texts, the operands) are filled before they are read, so a call
// does not clear them first.
struct Run {
    AsmScanner scan;
    const char* text = nullptr;
    const char* failPosition = nullptr;  // where the error was found (for the returned count)
    const char* message = "";
    char formatted[ErrorTextSize];
    char lookupName[LookupNameSize];
    uint32_t lookupHash = 0;  // WordHash of the lookup name
    const char* afterMnemonic = nullptr;
    int rep = 0;  // 0, TokRep, TokRepe or TokRepne
    bool lock = false;
    AsmOperand op[3];
    int typed = 0;
    int jumpModifiers = 0;
    uint32_t placeAddress = 0;
    int attempt = 0;
    int shortForms = 0;
    bool longRetry = false;
};

// Per-row state while a row is checked and encoded.
struct RowState {
    int operandSize;
    int addressSize;
    int modifiers;
    bool sizeBit;
};

// The pieces of the command being encoded.
struct Encoding {
    uint8_t opcode[4];
    uint8_t opcodeMask[4];
    int opcodeCount;
    int opcodeIndex;
    bool modrm;
    uint8_t modrmByte, modrmMask;
    bool sib;
    uint8_t sibByte, sibMask;
    int dispLength;
    uint32_t disp;
    bool dispOpen;
    int immLength;
    uint32_t imm;
    bool immOpen;
    bool immTailOpen;  // the byte after the two of ENTER's frame size
    int jumpLength;
    uint32_t destination;
    bool destinationOpen;
    int segment;  // override, -1 for none
};

Status Fail(Run& run, const char* message) {
    run.message = message;
    run.failPosition = run.scan.position;
    return Status::Failed;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool InByteRange(int32_t v) { return v >= -128 && v <= 127; }

// ---------------------------------------------------------------------------------------------
// Line parsing
// ---------------------------------------------------------------------------------------------

Status ParsePrefixes(Run& run) {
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
        ScanToken(run.scan, AllowNames);
    }
}

Status ParseMnemonic(Run& run) {
    const AsmScanner& s = run.scan;
    if (s.kind != TokName || s.value > MaxMnemonic) return Fail(run, "Command mnemonic expected");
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
    return Status::Done;
}

Status ParseOperands(Run& run) {
    AsmScanner& s = run.scan;
    ScanToken(s, 0);
    for (AsmOperand& op : run.op) ResetOperand(op);
    ParseOperand(s, run.op[0]);
    run.jumpModifiers = run.op[0].jumpMode;
    if (run.jumpModifiers != 0) run.jumpModifiers |= ModifierMark;
    for (int i = 1; i < 3 && s.kind == TokOperator && s.value == ','; ++i) {
        ScanToken(s, 0);
        ParseOperand(s, run.op[i]);
    }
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
    if (r.operandSize == 0) r.operandSize = size;
    return r.operandSize != size ? ErrSizeMismatch : 0;
}

// The operand's size, when given, must be one a general register can have, and agree.
int SyncLoose(RowState& r, int size) {
    if (size == 0) return 0;
    if (size != 1 && size != 2 && size != 4) return ErrSize;
    return SyncStrict(r, size);
}

bool IsRegister(const AsmOperand& op) { return op.type == OpRegister; }
bool IsMemory(const AsmOperand& op) { return op.type == OpMemory; }
bool IsRegisterNumber(const AsmOperand& op, int number) {
    return op.type == OpRegister && (op.index == number || op.index == WildcardIndex);
}
int SizeIs(const AsmOperand& op, int allowed) {
    return (op.size != 0 && op.size != allowed) ? ErrSize : 0;
}
bool IsExactly(const AsmOperand& op, int base) {
    return op.type == OpMemory && op.base == base && op.index < 0 && op.offset == 0 &&
           op.anyConst == 0;
}
int FormSizeIs(RowState& r, int size, int error) {
    if (r.operandSize == 0) r.operandSize = size;
    return r.operandSize != size ? error : 0;
}
// A target without FAR is a near one, whether NEAR was typed or no modifier at all: a far
// target or a far immediate needs FAR.
int ModifierCheck(RowState& r, int refused) {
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
            return InByteRange(op.offset) ? 0 : ErrRange;
        case da::ConstOne:
            return (op.type == OpImmediate && (op.offset == 1 || op.anyConst)) ? 0 : ErrOperandKind;
        case da::ShiftCount:
        case da::ImmByte:
            if (op.type != OpImmediate) return ErrOperandKind;
            return (op.offset >= -128 && op.offset <= 255) ? 0 : ErrRange;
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

int VisibleOperands(const da::InstructionRow& row) {
    uint8_t kinds[3];
    RowOperands(row, kinds);
    int n = 0;
    while (n < 3 && kinds[n] != 0 && kinds[n] < da::FirstHiddenKind) ++n;
    return n;
}

// Error bits of a row; -1 when the row holds a kind the assembler does not know.
int CheckOperands(const Run& run, RowState& r, const da::InstructionRow& row) {
    uint8_t kinds[3];
    RowOperands(row, kinds);
    int bits = 0;
    for (int i = 0; i < 3; ++i) {
        int kind = kinds[i];
        if (kind == 0 || kind >= da::FirstHiddenKind) {
            if (run.op[i].type != OpNone) bits |= ErrOperandCount;
            break;
        }
        if (run.op[i].type == OpNone) {
            bits |= ErrOperandCount;
            break;
        }
        int check = CheckOperand(run, r, kind, run.op[i]);
        if (check < 0) return -1;
        bits |= check;
        if (r.modifiers & ModifierMark) bits |= ErrJumpModifier;
        if (bits != 0) break;
    }
    return bits;
}

// ---------------------------------------------------------------------------------------------
// Encoding
// ---------------------------------------------------------------------------------------------

void SetRegField(Encoding& e, int reg) {
    e.modrm = true;
    if (reg == WildcardIndex) return;
    e.modrmByte = static_cast<uint8_t>((e.modrmByte & ~0x38) | ((reg & 7) << 3));
    e.modrmMask |= 0x38;
}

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
    bool open = op.anyConst != 0;
    if (op.offset == 0 && !open && base != RegEbp) return;  // mod 00
    if ((shortForms & ShortDisplacements) && (InByteRange(op.offset) || open)) {
        e.modrmByte |= 0x40;
        SetDisplacement(e, 1, op);
    } else {
        e.modrmByte |= 0x80;
        SetDisplacement(e, 4, op);
    }
}

void ChooseSegment(Encoding& e, const AsmOperand& op, int defaultSegment) {
    if (op.segment >= 0 && op.segment != defaultSegment) e.segment = op.segment;
}

int DefaultSegment(int base) {
    if (base < 0) return SegDs;
    if (base == WildcardIndex) return -1;  // the given segment is always written
    return da::Address32Forms[base].segment;
}

Status EncodeMemory(Run& run, Encoding& e, const AsmOperand& op) {
    e.modrm = true;
    e.modrmByte &= 0x38;
    int base = op.base;
    int index = op.index;
    int scale = op.scale;
    bool open = op.anyConst != 0;
    if (base < 0 && index < 0) {
        e.modrmByte |= 0x05;
        e.modrmMask |= 0xC7;
        SetDisplacement(e, 4, op);
        ChooseSegment(e, op, SegDs);
        return Status::Done;
    }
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
    if (base == RegEbp && index >= 0 && scale == 1 && op.offset == 0 && !open) {
        base = index;
        index = RegEbp;
    }
    if (index == RegEsp && scale <= 1) {
        index = base;
        scale = 1;
        base = RegEsp;
    }
    if (base < 0 && index >= 0 && scale == 2 && InByteRange(op.offset) && !open) {
        base = index;
        scale = 1;
    }
    if (index == RegEsp) return Fail(run, "Invalid indexing mode");
    e.modrmByte |= 0x04;
    e.modrmMask |= 0xC7;
    int sibBase = base;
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
    if (segment == SegCs && !push) return Fail(run, "Unable to POP CS");
    e.opcode[0] = static_cast<uint8_t>((segment << 3) | (push ? 0x06 : 0x07));
    e.opcodeMask[0] = 0xFF;
    e.opcodeCount = 1;
    e.opcodeIndex = 0;
    return Status::Done;
}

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
            if (op.index < 6) SetRegField(e, op.index);
            return Status::Done;
        case da::RegInOpcode:
        case da::FpuRegInOpcode:
            if (op.index != WildcardIndex) {
                e.opcode[e.opcodeIndex] |= static_cast<uint8_t>(op.index & 7);
                e.opcodeMask[e.opcodeIndex] |= 0x07;
            }
            return Status::Done;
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
    if (kind >= da::ModrmSized && kind <= da::NearTarget && op.type != OpMemory) {
        SetRegisterRm(e, op.index);
        return Status::Done;
    }
    if (kind >= da::ModrmSized && kind <= da::MemFxState) return EncodeMemory(run, e, op);
    if (kind >= da::FirstHiddenKind) return Status::Done;
    return Fail(run, "Internal Assembler error");
}

bool ImmediateFits(uint32_t value, int length) {
    if (length == 1) return (value >> 8) == 0 || (value >> 8) == 0xFFFFFFu;
    if (length == 2) return (value >> 16) == 0 || (value >> 16) == 0xFFFFu;
    return true;
}

// Writes a little-endian value of length bytes with the given mask byte.
void PutValue(uint8_t* bytes, uint8_t* masks, int& n, uint32_t value, int length, bool open) {
    for (int i = 0; i < length; ++i) {
        bytes[n] = static_cast<uint8_t>(value >> (8 * i));
        masks[n] = open ? 0x00 : 0xFF;
        ++n;
    }
}

constexpr uint8_t SegmentPrefixes[6] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};

// Prefixes, then the command; a short jump that is out of range asks for the long retry.
Status Emit(Run& run, const RowState& r, const da::InstructionRow& row, const Encoding& e,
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
    if (r.operandSize == 2 && row.flags != da::FlagForce16) prefix(0x66);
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
    if (!ImmediateFits(e.imm, e.immLength)) return Fail(run, "Constant does not fit into operand");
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

Status EncodeRow(Run& run, RowState& r, const da::InstructionRow& row, AsmResult* result) {
    Encoding e{};
    e.segment = -1;
    for (int i = 0; i < 4; ++i) {
        e.opcode[i] = static_cast<uint8_t>((row.code & row.mask) >> (8 * i));
        e.opcodeMask[i] = static_cast<uint8_t>(row.mask >> (8 * i));
    }
    e.opcodeIndex = row.length - 1 + (run.rep != 0 ? 1 : 0);
    e.opcodeCount = e.opcodeIndex + 1;
    if (e.opcodeCount < 4 && e.opcodeMask[e.opcodeCount] != 0) {
        // The row fixes bits of the byte after the opcode: it has a ModRM byte of its own.
        e.modrm = true;
        e.modrmByte = e.opcode[e.opcodeCount];
        e.modrmMask = e.opcodeMask[e.opcodeCount];
    }
    for (int i = e.opcodeCount; i < 4; ++i) e.opcode[i] = e.opcodeMask[i] = 0;
    if (r.sizeBit) {
        if (r.operandSize == 0) return Fail(run, "Please specify operand size");
        uint8_t bit = row.flags == da::FlagSizeBit3 ? 0x08 : 0x01;
        if (r.operandSize > 1) e.opcode[e.opcodeIndex] |= bit;
        e.opcodeMask[e.opcodeIndex] |= bit;
    }
    if ((row.commandKind & da::ClassMask) == da::ClassNow3D) {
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
    return Emit(run, r, row, e, result);
}

// ---------------------------------------------------------------------------------------------
// Row search
// ---------------------------------------------------------------------------------------------

Status SearchRows(Run& run, AsmResult* result) {
    int matchCount = 0;
    int fewest = 3;
    int most = 0;
    int lastBits = 0;
    RowCandidates candidates = CandidateRows(run.lookupHash);
    for (int c = 0; c < candidates.count; ++c) {
        const da::InstructionRow* row = &da::InstructionTable[candidates.rows[c]];
        MnemonicSizes sizes{};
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
        r.modifiers = run.jumpModifiers;
        int bits = CheckOperands(run, r, *row);
        if (bits < 0) return Fail(run, "Internal Assembler error");
        if (bits == 0) {
            if (run.attempt > 0) {
                --run.attempt;
                matchCount = 0;
                continue;
            }
            return EncodeRow(run, r, *row, result);
        }
        lastBits = bits;
    }
    if (matchCount == 0) {
        run.scan.position = run.afterMnemonic;
        return Fail(run, "Unrecognized command");
    }
    if (run.typed < fewest) return Fail(run, "Too few operands");
    if (most < 3 && run.op[most].type != OpNone) return Fail(run, "Too many operands");
    if (matchCount > 1) return Fail(run, "Command does not support given operands");
    for (int bit = 0; bit < 8; ++bit) {
        if (lastBits & (1 << bit)) return Fail(run, ErrorBitMessages[bit]);
    }
    return Fail(run, "Erroneous command");
}

Status AssembleLine(Run& run, AsmResult* result) {
    AsmScanner& s = run.scan;
    ScanToken(s, AllowNames);
    if (s.kind == TokEnd) return Status::Done;
    if (ParsePrefixes(run) != Status::Done) return Status::Failed;
    if (ParseMnemonic(run) != Status::Done) return Status::Failed;
    if (ParseOperands(run) != Status::Done) return Status::Failed;
    for (;;) {
        Status status = SearchRows(run, result);
        if (status != Status::Retry) return status;
        run.longRetry = true;
    }
}

}  // namespace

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
    run.shortForms = shortForms;
    StartScan(run.scan, text);
    if (AssembleLine(run, result) == Status::Failed) {
        std::memset(result, 0, sizeof *result);
        std::snprintf(errorText, ErrorTextSize, "%s", run.message);
        return -static_cast<int32_t>(run.failPosition - text);
    }
    return result->totalLength;
}

}  // namespace stepwise::assembler
