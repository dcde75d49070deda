// The assembler's operand parser: one operand from the scanner's tokens into an AsmOperand.
// Memory references use 32-bit addressing only; registers are counted by number while the terms
// are read, and base, index and scale are chosen from the counts at the end.
#include "asm/asm.h"

namespace stepwise::assembler {
namespace {

constexpr int RegEbx = 3;
constexpr int RegEbp = 5;
// Terms::counts is indexed directly by the value of a 32-bit register token, so that value has to
// stay below this size.
constexpr int RegisterSlots = 9;  // register numbers 0..7 and the wildcard
// Zero cannot be mistaken for a sign, because '+' and '-' are stored as their character codes.
constexpr int ExpectOperator = 0;  // the sign after a term: an operator must come first

// A constant fits a 32-bit field when it lies in -80000000..FFFFFFFF: as a signed or as an
// unsigned value. A number, a negated number and the sum of an address's terms are held to it.
constexpr int64_t LowestConstant = -0x80000000ll;
constexpr int64_t HighestConstant = 0xFFFFFFFFll;
constexpr int32_t HighestSelector = 0xFFFF;
constexpr const char* ConstantTooWide = "Constant does not fit into operand";

// The error at the place where the constant that does not fit begins.
void ConstantError(AsmScanner& s, const char* at) {
    s.position = at;
    ScanError(s, ConstantTooWide);
}

// The kind is compared as well as the value, since a number token can hold the same value: the
// integer 43 equals '+'.
bool IsOperator(const AsmScanner& s, int32_t value) {
    return s.kind == TokOperator && s.value == value;
}
// TokConst is left out on purpose: as a displacement it sets anyConst, and as a scale of a general
// register it is an error, so callers test for it themselves.
bool IsNumber(const AsmScanner& s) { return s.kind == TokInteger || s.kind == TokDecimal; }
bool IsBadScale(int32_t v) {
    // The unsigned view turns a negative scale into a huge one, so the single test u > 9 rejects
    // both. What passes is 0 to 5, 8 and 9; 3, 5 and 9 are allowed because PlaceRegisters can
    // split them into base plus index.
    uint32_t u = static_cast<uint32_t>(v);
    return u == 6 || u == 7 || u > 9;
}

// Step 1: SHORT, LONG, NEAR, FAR in front of the operand.
bool ParseJumpModifiers(AsmScanner& s, AsmOperand& op) {
    // The modifiers are collected as bits, so their order does not matter and repeating one
    // changes nothing.
    int32_t set = 0;
    while (s.kind == TokJumpMod) {
        set |= s.value;
        ScanToken(s, 0);
    }
    // LONG with FAR is the one mixed pair of distance and size that passes besides those with
    // NEAR.
    if (((set & JumpShort) && (set & JumpLong)) || ((set & JumpNear) && (set & JumpFar)) ||
        ((set & JumpShort) && (set & JumpFar))) {
        ScanError(s, "Invalid combination of jump address modifiers");
        return false;
    }
    // SHORT or LONG alone implies a near jump, so after this step a nonzero jumpMode has NEAR or
    // FAR in it.
    if (set != 0 && !(set & JumpFar)) set |= JumpNear;
    op.jumpMode = set;
    return s.kind != TokError;
}

// A number, possibly the selector of a far pointer. A plain number returns with the token after
// it; a far pointer returns on its second number.
void ParseNumberOperand(AsmScanner& s, AsmOperand& op) {
    int32_t number = s.value;
    int32_t open = s.kind == TokConst ? 1 : 0;
    const char* selector = s.start;
    ScanToken(s, 0);
    if (!IsOperator(s, ':')) {
        op.type = OpImmediate;
        op.offset = number;
        op.anyConst = open;
        return;
    }
    ScanToken(s, 0);
    if (!IsNumber(s) && s.kind != TokConst) {
        if (s.kind != TokError) ScanError(s, "Integer address expected");
        return;
    }
    if (!open && static_cast<uint32_t>(number) > HighestSelector) {
        ConstantError(s, selector);
        return;
    }
    op.type = OpFarImmediate;
    op.segment = number;
    op.offset = s.value;
    op.anyConst = open | (s.kind == TokConst ? 1 : 0);
}

// Step 4: "[", a size keyword and a segment prefix, in any order.
bool ParseMemoryPrefixes(AsmScanner& s, AsmOperand& op) {
    bool bracket = false;
    bool sized = false;
    // The loop goes on after the bracket, so a segment or size is accepted on either side of it,
    // as in DS:[EAX] and [DS:EAX]. It stops at the first token that is none of the three, which
    // becomes the first term.
    for (;;) {
        if (IsOperator(s, '[')) {
            if (bracket) {
                ScanError(s, "Only one opening bracket allowed");
                return false;
            }
            bracket = true;
        } else if (s.kind == TokSize) {
            if (sized) {
                ScanError(s, "Duplicated size modifier");
                return false;
            }
            sized = true;
            op.size = s.value;
        } else if (s.kind == TokSegReg) {
            // This relies on segment being -1 when unset, and it also catches a prefix that
            // ParseMemory consumed before calling here.
            if (op.segment >= 0) {
                ScanError(s, "Duplicated segment register");
                return false;
            }
            op.segment = s.value;
            ScanToken(s, 0);
            if (!IsOperator(s, ':')) {
                if (s.kind != TokError) ScanError(s, "Semicolon expected");
                return false;
            }
        } else {
            break;
        }
        // One shared step past the token just handled: the bracket, the size keyword, or the colon
        // after a segment register.
        ScanToken(s, 0);
    }
    if (s.kind == TokError) return false;
    if (!bracket) {
        ScanError(s, "Address expression requires brackets");
        return false;
    }
    return true;
}

struct Terms {
    int counts[RegisterSlots] = {};
    int64_t displacement = 0;  // the sum of the number terms, held to a 32-bit field
    bool al = false;
    int vectorIndex = -1;  // a vector register as index (VSIB): its number
    int vectorBytes = 0;
    int vectorScale = 1;
    int written[2] = {-1, -1};  // the first two unscaled 32-bit registers, as written
    int writtenCount = 0;       // unscaled 32-bit register terms
    bool otherRegisters = false;  // a scaled register, LOCAL or ARG, a vector index
};

// The kind must be one of the three vector register tokens, as anything but XMM and YMM yields 64.
int VectorBytesOf(int32_t kind) { return kind == TokXmmReg ? 16 : kind == TokYmmReg ? 32 : 64; }

// A vector register as the index of a memory operand, optionally scaled.
bool ParseVectorIndexTerm(AsmScanner& s, int sign, Terms& t) {
    if (sign == '-') {
        ScanError(s, "Unable to subtract register");
        return false;
    }
    // A vector register can serve as index only, so a second one has no place to go.
    if (t.vectorIndex >= 0) {
        ScanError(s, "Too many registers");
        return false;
    }
    t.vectorIndex = s.value;
    t.vectorBytes = VectorBytesOf(s.kind);
    ScanToken(s, 0);
    if (!IsOperator(s, '*')) return s.kind != TokError;
    ScanToken(s, 0);
    if (!IsNumber(s)) {
        if (s.kind != TokError) ScanError(s, "Syntax error");
        return false;
    }
    // Stricter than IsBadScale: 3, 5 and 9 need the same register as base too, which a vector
    // register cannot be.
    if (s.value != 1 && s.value != 2 && s.value != 4 && s.value != 8) {
        ScanError(s, "Invalid scale");
        return false;
    }
    t.vectorScale = s.value;
    ScanToken(s, 0);
    return s.kind != TokError;
}

// A 32-bit register term, optionally scaled. The scanner holds the register.
bool ParseRegisterTerm(AsmScanner& s, int sign, Terms& t) {
    if (sign == '-') {
        ScanError(s, "Unable to subtract register");
        return false;
    }
    // The register number must be read before scanning on, because the next token decides whether
    // a scale follows.
    int reg = s.value;
    ScanToken(s, 0);
    if (!IsOperator(s, '*')) {
        t.counts[reg] += 1;
        // A third register is counted but not stored; PlaceRegisters then sees a writtenCount
        // other than 2 and ignores the written order.
        if (t.writtenCount < 2) t.written[t.writtenCount] = reg;
        ++t.writtenCount;
        return s.kind != TokError;
    }
    t.otherRegisters = true;
    ScanToken(s, 0);
    if (s.kind == TokConst) {
        ScanError(s, "Undefined scale is not allowed");
        return false;
    }
    if (!IsNumber(s)) {
        if (s.kind != TokError) ScanError(s, "Syntax error");
        return false;
    }
    if (IsBadScale(s.value)) {
        ScanError(s, "Invalid scale");
        return false;
    }
    // A scale of 0 adds nothing, so the register then drops out of the address as if it had not
    // been written.
    t.counts[reg] += s.value;
    ScanToken(s, 0);
    return s.kind != TokError;
}

// Adds to the displacement; false after the error at the term when the sum no longer fits.
bool AddDisplacement(AsmScanner& s, Terms& t, AsmOperand& op, int64_t term, const char* at) {
    t.displacement += term;
    if (t.displacement < LowestConstant || t.displacement > HighestConstant) {
        ConstantError(s, at);
        return false;
    }
    op.offset = static_cast<int32_t>(static_cast<uint32_t>(t.displacement));
    return true;
}

// A number term: a displacement, or the scale in front of a register.
bool ParseNumberTerm(AsmScanner& s, int sign, Terms& t, AsmOperand& op) {
    int32_t v = s.value;
    const char* at = s.start;
    ScanToken(s, 0);
    if (!IsOperator(s, '*')) {
        const int64_t term = static_cast<uint32_t>(v);
        if (!AddDisplacement(s, t, op, sign == '-' ? -term : term, at)) return false;
        return s.kind != TokError;
    }
    ScanToken(s, 0);
    if (s.kind == TokReg32) {
        if (sign == '-') {
            ScanError(s, "Unable to subtract register");
            return false;
        }
    } else if (s.kind == TokReg16) {
        ScanError(s, "Sorry, 16-bit addressing is not supported");
        return false;
    } else {
        if (s.kind != TokError) ScanError(s, "Syntax error");
        return false;
    }
    if (IsBadScale(v)) {
        ScanError(s, "Invalid scale");
        return false;
    }
    t.otherRegisters = true;
    t.counts[s.value] += v;
    ScanToken(s, 0);
    return s.kind != TokError;
}

// One term. Returns false on an error; sets *ended when the token is no term at all.
bool ParseTerm(AsmScanner& s, int sign, Terms& t, AsmOperand& op, bool* ended) {
    *ended = false;
    switch (s.kind) {
        case TokReg8:
            if (s.value != 0) break;
            if (sign == '-') {
                ScanError(s, "Unable to subtract register");
                return false;
            }
            if (t.al) {
                ScanError(s, "Too many registers");
                return false;
            }
            t.al = true;
            ScanToken(s, 0);
            return s.kind != TokError;
        case TokReg16:
            ScanError(s, "Sorry, 16-bit addressing is not supported");
            return false;
        case TokReg32:
            return ParseRegisterTerm(s, sign, t);
        case TokXmmReg:
        case TokYmmReg:
        case TokZmmReg:
            return ParseVectorIndexTerm(s, sign, t);
        case TokLocal:
        case TokArg: {
            const int64_t n = static_cast<uint32_t>(s.value);
            if (!AddDisplacement(s, t, op, s.kind == TokLocal ? -4 * n : 4 * n + 4, s.start)) {
                return false;
            }
            t.counts[RegEbp] += 1;
            t.otherRegisters = true;
            ScanToken(s, 0);
            return s.kind != TokError;
        }
        case TokInteger:
        case TokDecimal:
            return ParseNumberTerm(s, sign, t, op);
        case TokConst:
            ScanToken(s, 0);
            if (IsOperator(s, '*')) {
                ScanError(s, "Undefined scale is not allowed");
                return false;
            }
            op.anyConst = 1;
            return s.kind != TokError;
        default:
            break;
    }
    *ended = true;
    return true;
}

// Step 5 and 6: the terms up to the closing bracket.
bool ParseTerms(AsmScanner& s, Terms& t, AsmOperand& op) {
    // The first term may stand without a sign and then counts as added.
    int sign = '+';
    for (;;) {
        if (IsOperator(s, '+') || IsOperator(s, '-')) {
            sign = s.value;
            ScanToken(s, 0);
        }
        if (s.kind == TokError) return false;
        // No operator was read since the last term, so two terms stand side by side, as in [EAX
        // 4].
        if (sign == ExpectOperator) {
            ScanError(s, "Syntax error");
            return false;
        }
        bool ended = false;
        if (!ParseTerm(s, sign, t, op, &ended)) return false;
        // The closing bracket is left in the scanner, where the final scan in ParseOperand steps
        // over it.
        if (ended || IsOperator(s, ']')) break;
        sign = ExpectOperator;
    }
    if (s.kind == TokError) return false;
    if (!IsOperator(s, ']')) {
        ScanError(s, "Syntax error");
        return false;
    }
    return true;
}

// With a vector index, the general registers give the base only.
bool PlaceVectorIndex(AsmScanner& s, const Terms& t, AsmOperand& op) {
    for (int r = 0; r < RegisterSlots; ++r) {
        if (t.counts[r] == 0) continue;
        // The index is already taken, so one unscaled register at most remains: [EAX+XMM1*4]
        // passes, [EAX*2+XMM1] and [EAX+ECX+XMM1] do not.
        if (t.counts[r] != 1 || op.base >= 0) {
            ScanError(s, "Too many registers");
            return false;
        }
        op.base = r;
    }
    op.index = t.vectorIndex;
    op.scale = t.vectorScale;
    // This field receives the width in bytes (16, 32 or 64), not a register number; the number
    // went into op.index. Zero means that the index is not a vector.
    op.vectorIndex = t.vectorBytes;
    op.type = OpMemory;
    return true;
}

// Step 8: base, index and scale from the register counts.
bool PlaceRegisters(AsmScanner& s, const Terms& t, AsmOperand& op) {
    // Registers are placed in order of number, not as written: [EBX+EAX] gives base EAX and index
    // EBX. This needs base and index to be -1 on entry, and the written order survives only in
    // writtenBase and writtenIndex.
    if (t.vectorIndex >= 0) return PlaceVectorIndex(s, t, op);
    if (t.writtenCount == 2 && !t.otherRegisters) {
        op.writtenBase = t.written[0];
        op.writtenIndex = t.written[1];
    }
    int placed = 0;
    for (int r = 0; r < RegisterSlots; ++r) {
        int count = t.counts[r];
        if (count == 0) continue;
        // These counts use one register twice: EAX*5 becomes base EAX plus index EAX with scale 4,
        // so both places must still be free.
        if (count == 3 || count == 5 || count == 9) {
            if (op.base >= 0 || op.index >= 0) {
                ScanError(s, placed == 0 ? "Invalid scale" : "Too many registers");
                return false;
            }
            op.base = op.index = r;
            op.scale = count - 1;
        } else if (count == 2 || count == 4 || count == 8) {
            // With EAX*2+ECX*4, EAX already holds the index when ECX arrives, so the address
            // cannot be encoded.
            if (op.index >= 0) {
                ScanError(s, placed <= 1 ? "Only one register may be scaled" : "Too many registers");
                return false;
            }
            op.index = r;
            op.scale = count;
        } else if (count == 1) {
            // The base is filled first even if an index exists, so in [EAX*2+ECX] ECX becomes the
            // base; a second unscaled register becomes an index with scale 1.
            if (op.base < 0) {
                op.base = r;
            } else if (op.index < 0) {
                op.index = r;
                op.scale = 1;
            } else {
                ScanError(s, "Too many registers");
                return false;
            }
        } else {
            // The sum can be unusable although each scale was valid: EAX*4+EAX*2 counts 6.
            ScanError(s, "Invalid scale");
            return false;
        }
        ++placed;
    }
    op.type = OpMemory;
    return true;
}

// Steps 3 to 8: a memory reference or a segment register. Returns false on an error or when
// the operand is complete without the final scan (a plain segment register).
bool ParseMemory(AsmScanner& s, AsmOperand& op, bool* done) {
    *done = false;
    // A segment register has two meanings, and the next token settles it: with a colon it is a
    // prefix, otherwise it is the whole operand. In the second case the scanner already stands on
    // the following token, which done reports.
    if (s.kind == TokSegReg) {
        int32_t segment = s.value;
        ScanToken(s, 0);
        if (!IsOperator(s, ':')) {
            if (s.kind == TokError) return false;
            op.type = OpSegRegister;
            op.index = segment;
            *done = true;
            return true;
        }
        op.segment = segment;
        ScanToken(s, 0);
    }
    if (!ParseMemoryPrefixes(s, op)) return false;
    Terms t;
    if (!ParseTerms(s, t, op)) return false;
    if (t.al) {
        if (t.vectorIndex >= 0) {
            ScanError(s, "Invalid address");
            return false;
        }
        // XLAT has a fixed address, so the counts must be exactly one EBX and nothing else:
        // [EBX+AL] passes, [EBX*2+AL] and [ECX+AL] fail.
        for (int r = 0; r < RegisterSlots; ++r) {
            if (t.counts[r] != (r == RegEbx ? 1 : 0)) {
                ScanError(s, "Invalid address");
                return false;
            }
        }
        if (op.offset != 0 || op.anyConst != 0) {
            ScanError(s, "Invalid address");
            return false;
        }
        op.type = OpXlat;
        return true;
    }
    return PlaceRegisters(s, t, op);
}

// {Ki}, {Z} and {1TOn} after a vector, mask or memory operand, each at most once.
void ParseDecorations(AsmScanner& s, AsmOperand& op) {
    while (s.kind == TokDecoration) {
        // The token packs the kind above the low byte and its number, such as the mask register,
        // in that byte.
        int32_t kind = s.value >> 8;
        int32_t n = s.value & 0xFF;
        bool twice = false;
        if (kind == DecorationMask) {
            twice = op.mask >= 0;
            op.mask = n;
        } else if (kind == DecorationZeroing) {
            twice = op.zeroing != 0;
            op.zeroing = 1;
        } else if (kind == DecorationBroadcast) {
            twice = op.broadcast != 0;
            op.broadcast = n;
        } else {
            return;  // a rounding control is the next operand's
        }
        if (twice) {
            ScanError(s, "Duplicated decoration");
            return;
        }
        ScanToken(s, 0);
    }
}

}  // namespace

void ResetOperand(AsmOperand& op) {
    op.type = OpNone;
    op.size = 0;
    op.index = -1;
    op.scale = 0;
    op.base = -1;
    op.offset = 0;
    op.anyConst = 0;
    op.segment = -1;
    op.jumpMode = 0;
    op.negative = 0;
    op.vectorIndex = 0;
    op.mask = -1;
    op.zeroing = 0;
    op.broadcast = 0;
    op.writtenBase = -1;
    op.writtenIndex = -1;
}

void ParseOperand(AsmScanner& s, AsmOperand& op) {
    if (s.kind == TokEnd || s.kind == TokError) return;
    if (!ParseJumpModifiers(s, op)) return;
    switch (s.kind) {
        case TokReg8:
        case TokReg16:
        case TokReg32:
            op.type = OpRegister;
            op.index = s.value;
            op.size = s.kind == TokReg8 ? 1 : s.kind == TokReg16 ? 2 : 4;
            break;
        case TokFpuReg:
            op.type = OpFpuRegister;
            op.index = s.value;
            break;
        case TokMmxReg:
            op.type = OpMmxRegister;
            op.index = s.value;
            break;
        case TokCtrlReg:
            op.type = OpCtrlRegister;
            op.index = s.value;
            break;
        case TokDebugReg:
            op.type = OpDebugRegister;
            op.index = s.value;
            break;
        case TokXmmReg:
        case TokYmmReg:
        case TokZmmReg:
            op.type = OpVectorRegister;
            op.index = s.value;
            op.size = VectorBytesOf(s.kind);
            break;
        case TokMaskReg:
            op.type = OpMaskRegister;
            op.index = s.value;
            break;
        case TokDecoration:
            // A rounding control stands as an operand of its own.
            if ((s.value >> 8) == DecorationRounding || (s.value >> 8) == DecorationSae) {
                op.type = OpRounding;
                op.index = (s.value >> 8) == DecorationSae ? 4 : (s.value & 0xFF);
                break;
            }
            ScanError(s, "Unrecognized operand");
            return;
        case TokInteger:
        case TokDecimal:
        case TokConst:
            ParseNumberOperand(s, op);
            // A far pointer is complete with its second number; a plain number already has
            // the token after it in the scanner.
            if (s.kind == TokError || op.type == OpImmediate) return;
            break;
        case TokFloat:
            ScanError(s, "Floating-point numbers are not allowed in command");
            return;
        case TokSegReg:
        case TokSize: {
            bool done = false;
            if (!ParseMemory(s, op, &done) || done) return;
            break;
        }
        default:
            if (IsOperator(s, '-') || IsOperator(s, '+')) {
                bool negative = s.value == '-';
                ScanToken(s, 0);
                if (!IsNumber(s) && s.kind != TokConst) {
                    if (s.kind != TokError) ScanError(s, "Integer number expected");
                    return;
                }
                op.type = OpImmediate;
                uint32_t v = static_cast<uint32_t>(s.value);
                op.anyConst = s.kind == TokConst ? 1 : 0;
                if (negative && -int64_t{v} < LowestConstant) {
                    ConstantError(s, s.start);
                    return;
                }
                op.offset = static_cast<int32_t>(negative ? 0u - v : v);
                op.negative = negative && v != 0 ? 1 : 0;
                break;
            }
            if (IsOperator(s, '[')) {
                bool done = false;
                if (!ParseMemory(s, op, &done) || done) return;
                break;
            }
            ScanError(s, "Unrecognized operand");
            return;
    }
    if (op.jumpMode != 0 && op.type != OpImmediate && op.type != OpFarImmediate &&
        op.type != OpMemory) {
        ScanError(s, "Jump address modifier is not allowed");
        return;
    }
    ScanToken(s, 0);
    if (op.type == OpVectorRegister || op.type == OpMaskRegister || op.type == OpMemory) {
        ParseDecorations(s, op);
    }
}

}  // namespace stepwise::assembler
