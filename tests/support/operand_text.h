// The operands of a decoded command checked against its text: each operand record is written
// back as text, the way the decoder writes it with the default options, and compared with the
// operand's part of the text. Shared by the decoder's unit tests and the sweeps over real code.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disasm/disasm.h"

namespace stepwise::testing {

namespace operand_text {

using namespace stepwise::disasm;

inline std::string Hex(uint32_t value, int digits = 1) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

inline std::string RegisterName(uint8_t regClass, uint8_t number, uint32_t size) {
    if (number > 7) return "?";
    switch (regClass) {
    case RegisterGeneral: return size == 1 ? RegisterNames[0][number]
                                 : size == 2 ? RegisterNames[1][number]
                                             : size == 4 ? RegisterNames[2][number] : "?";
    case RegisterSegment: return SegmentNames[number];
    case RegisterFpu: return "ST(" + std::to_string(number) + ")";
    case RegisterMmx: return MmxRegisterNames[number];
    case RegisterVector: return size == 16 ? VectorRegisterNames[0][number]
                                : size == 32 ? VectorRegisterNames[1][number]
                                             : size == 64 ? VectorRegisterNames[2][number] : "?";
    case RegisterMask: return MaskRegisterNames[number];
    case RegisterControl: return ControlRegisterNames[number];
    case RegisterDebug: return DebugRegisterNames[number];
    default: return "?";
    }
}

inline std::string SizeWord(uint32_t bytes) {
    if (bytes == 16) return "XMMWORD";
    if (bytes == 32) return "YMMWORD";
    if (bytes == 64) return "ZMMWORD";
    if (bytes >= 11) return "(" + std::to_string(bytes) + "-BYTE)";
    return SizeNames[bytes];
}

// The segment a memory operand has without a prefix: SS with EBP, ESP or BP as base.
inline uint8_t DefaultSegment(const Operand& op) {
    const bool stack = op.base == 5 || (op.addressSize == 4 && op.base == 4);
    return stack ? 2 : 3;
}

inline std::string Memory(const Operand& op) {
    std::string text;
    if (op.segment != DefaultSegment(op)) text += std::string(SegmentNames[op.segment & 7]) + ":";
    text += "[";
    std::string regs;
    if (op.base != NoRegister) regs += RegisterName(RegisterGeneral, op.base, op.addressSize);
    if (op.index != NoRegister) {
        if (!regs.empty()) regs += "+";
        regs += RegisterName(op.indexClass, op.index,
                             op.indexClass == RegisterVector ? op.indexSize
                                                             : op.indexSize == 1 ? 1 : op.addressSize);
        if (op.scale != 1) regs += "*" + std::to_string(op.scale);
    }
    text += regs;
    const int32_t d = op.displacement;
    if (d != 0) {
        if (!regs.empty() && d >= -0x3FFF && d <= -1)
            text += "-" + Hex(static_cast<uint32_t>(-d));
        else
            text += (regs.empty() ? "" : "+") + Hex(static_cast<uint32_t>(d));
    } else if (regs.empty()) {
        text += "0";
    }
    text += "]";
    if (op.broadcast != 0) text += "{1TO" + std::to_string(op.broadcast) + "}";
    return text;
}

// The operand's text without the keywords before it (size, FAR, SHORT); an immediate as the
// unsigned form (the signed one is taken in Matches).
inline std::string Core(const Operand& op) {
    static const char* const rounding[5] = {"{RN-SAE}", "{RD-SAE}", "{RU-SAE}", "{RZ-SAE}", "{SAE}"};
    std::string text;
    switch (op.type) {
    case OperandRegister: text = RegisterName(op.regClass, op.reg, op.size); break;
    case OperandMemory: text = Memory(op); break;
    case OperandImmediate: text = Hex(op.value); break;
    case OperandRelative: text = (op.encodedSize == 1 ? "SHORT " : "") + Hex(op.value, 8); break;
    case OperandFarPointer: text = "FAR " + Hex(op.selector, 4) + ":" + Hex(op.value, 8); break;
    case OperandRounding: text = op.value < 5 ? rounding[op.value] : "?"; break;
    default: return "?";
    }
    if (op.mask != 0) text += "{K" + std::to_string(op.mask) + "}";
    if (op.zeroing != 0) text += "{Z}";
    return text;
}

inline bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// True when `piece` ends with the operand's text; `rest` is what comes before it, keywords
// taken off.
inline bool Matches(const Operand& op, const std::string& piece, bool showsSize, std::string& rest) {
    std::string core = Core(op);
    if (op.type == OperandImmediate && !EndsWith(piece, core)) {
        const int32_t v = static_cast<int32_t>(op.value);
        if (v >= -0x4000 && v <= -1) core = "-" + Hex(static_cast<uint32_t>(-v));
    }
    if (!EndsWith(piece, core)) return false;
    rest = piece.substr(0, piece.size() - core.size());
    if (op.type == OperandMemory && showsSize) {
        const std::string size = SizeWord(op.size) + " PTR ";
        if (!EndsWith(rest, size)) return false;
        rest.resize(rest.size() - size.size());
    }
    if ((op.type == OperandMemory || op.type == OperandRegister) && EndsWith(rest, "FAR "))
        rest.resize(rest.size() - 4);
    return true;
}

inline bool IsOperandWord(const std::string& word) {
    if (word.empty()) return false;
    for (uint8_t c = RegisterGeneral; c <= RegisterDebug; ++c)
        for (uint8_t n = 0; n < 8; ++n)
            for (uint32_t size : {1u, 2u, 4u, 16u, 32u, 64u})
                if (word == RegisterName(c, n, size)) return true;
    // A number; one without a digit (DAA, ADD) is taken for a mnemonic.
    size_t from = word[0] == '-' ? 1 : 0;
    bool digit = false;
    for (size_t i = from; i < word.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(word[i])) || std::islower(word[i])) return false;
        digit = digit || std::isdigit(static_cast<unsigned char>(word[i]));
    }
    return digit;
}

}  // namespace operand_text

// The records of two decodes are the same, field by field.
inline bool SameOperands(const disasm::DisasmResult& a, const disasm::DisasmResult& b) {
    if (a.operandCount != b.operandCount) return false;
    for (uint32_t i = 0; i < a.operandCount && i < static_cast<uint32_t>(disasm::MaxOperands); ++i) {
        const disasm::Operand& x = a.operands[i];
        const disasm::Operand& y = b.operands[i];
        const bool same = x.type == y.type && x.encodedSize == y.encodedSize &&
                          x.regClass == y.regClass && x.reg == y.reg && x.segment == y.segment &&
                          x.segmentPrefix == y.segmentPrefix && x.addressSize == y.addressSize &&
                          x.base == y.base && x.index == y.index && x.indexClass == y.indexClass &&
                          x.indexSize == y.indexSize && x.scale == y.scale &&
                          x.broadcast == y.broadcast && x.mask == y.mask && x.zeroing == y.zeroing &&
                          x.size == y.size && x.selector == y.selector &&
                          x.displacement == y.displacement && x.value == y.value;
        if (!same) return false;
    }
    return true;
}

// Empty when the operand records of `r` write the operands of its text (default options, no
// names); otherwise what disagrees.
inline std::string OperandsDisagree(const disasm::DisasmResult& r) {
    using namespace operand_text;
    const std::string text = r.text;
    const uint32_t count = r.operandCount;
    if (count > static_cast<uint32_t>(MaxOperands)) return "operandCount " + std::to_string(count);
    if (text == "???" || text.starts_with("PREFIX ")) {
        return count == 0 ? "" : "operands recorded for an undecodable command";
    }
    if (count == 0) {
        if (text.find_first_of("[,") != std::string::npos) return "no operand recorded";
        const size_t space = text.rfind(' ');
        if (space != std::string::npos && IsOperandWord(text.substr(space + 1)))
            return "no operand recorded";
        return "";
    }
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t comma; (comma = text.find(',', from)) != std::string::npos; from = comma + 1)
        pieces.push_back(text.substr(from, comma - from));
    pieces.push_back(text.substr(from));
    if (pieces.size() != count)
        return std::to_string(count) + " operands recorded, " + std::to_string(pieces.size()) +
               " in the text";
    const uint32_t cls = r.commandKind & ClassMask;
    const bool showsSize = cls == ClassMmx || cls == ClassNow3D || cls == ClassSimd ||
                           (r.commandKind & ShowSize) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::string rest;
        if (!Matches(r.operands[i], pieces[i], showsSize, rest))
            return "operand " + std::to_string(i + 1) + " is written \"" + Core(r.operands[i]) +
                   "\"";
        if (i > 0 && !rest.empty()) return "operand " + std::to_string(i + 1) + " has \"" + rest + "\" before it";
        if (i == 0 && (rest.size() < 2 || rest.back() != ' ' ||
                       rest.find_first_of("[]:") != std::string::npos))
            return "the mnemonic before operand 1 is \"" + rest + "\"";
    }
    return "";
}

}  // namespace stepwise::testing
