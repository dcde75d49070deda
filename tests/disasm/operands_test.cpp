// The operand records of the decoder: the hard forms field by field (segments, 16-bit
// addressing, SIB without base, stack bases, moffs, far pointers, EVEX scaled displacements and
// decorations, vector indexes, string operands), the records against the text over random
// bytes in every mode, and the effective address computed from them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "operand_text.h"

namespace stepwise::disasm {
namespace {

constexpr uint32_t Bias = 0x10001000;

std::vector<uint8_t> Bytes(const char* hex) {
    std::vector<uint8_t> out;
    unsigned value = 0;
    int digits = 0;
    for (const char* p = hex; *p != 0; ++p) {
        if (*p == ' ') continue;
        value = value << 4 | static_cast<unsigned>(*p <= '9' ? *p - '0' : *p - 'A' + 10);
        if (++digits == 2) {
            out.push_back(static_cast<uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

std::string Register(uint8_t regClass, uint8_t number) {
    static const char* const classes[] = {"-", "general", "segment", "fpu", "mmx",
                                          "vector", "mask", "control", "debug"};
    return std::string(regClass <= RegisterDebug ? classes[regClass] : "?") + " " +
           std::to_string(number);
}

// One line for an operand record, every field that its type uses.
std::string Describe(const Operand& op) {
    char text[200];
    switch (op.type) {
    case OperandRegister:
        std::snprintf(text, sizeof text, "register %s size %u", Register(op.regClass, op.reg).c_str(),
                      op.size);
        break;
    case OperandMemory: {
        const std::string base = op.base == NoRegister ? "-" : std::to_string(op.base);
        const std::string index =
            op.index == NoRegister ? "-"
                                   : Register(op.indexClass, op.index) + "/" + std::to_string(op.indexSize);
        std::snprintf(text, sizeof text,
                      "memory %s%s base %s index %s scale %u disp %X size %u encoded %u address %u",
                      SegmentNames[op.segment & 7], op.segmentPrefix ? " prefix" : "", base.c_str(),
                      index.c_str(), op.scale, static_cast<uint32_t>(op.displacement), op.size,
                      op.encodedSize, op.addressSize);
        break;
    }
    case OperandImmediate:
        std::snprintf(text, sizeof text, "immediate %X size %u encoded %u", op.value, op.size,
                      op.encodedSize);
        break;
    case OperandRelative:
        std::snprintf(text, sizeof text, "relative %08X size %u encoded %u", op.value, op.size,
                      op.encodedSize);
        break;
    case OperandFarPointer:
        std::snprintf(text, sizeof text, "far %04X:%08X size %u", op.selector, op.value, op.size);
        break;
    case OperandRounding: std::snprintf(text, sizeof text, "rounding %u", op.value); break;
    default: std::snprintf(text, sizeof text, "type %u", op.type); break;
    }
    std::string out = text;
    if (op.broadcast != 0) out += " broadcast " + std::to_string(op.broadcast);
    if (op.mask != 0) out += " mask " + std::to_string(op.mask);
    if (op.zeroing != 0) out += " zeroing";
    return out;
}

struct Case {
    const char* bytes;
    const char* text;
    std::vector<const char*> operands;
};

TEST(OperandRecords, HardFormsFieldByField) {
    const std::vector<Case> cases = {
        // Segment prefixes, and the stack segment of EBP and ESP bases.
        {"64 A1 18 00 00 00", "MOV EAX,FS:[18]",
         {"register general 0 size 4", "memory FS prefix base - index - scale 1 disp 18 size 4 encoded 4 address 4"}},
        {"8B 45 F8", "MOV EAX,[EBP-8]",
         {"register general 0 size 4", "memory SS base 5 index - scale 1 disp FFFFFFF8 size 4 encoded 1 address 4"}},
        {"8B 44 24 04", "MOV EAX,[ESP+4]",
         {"register general 0 size 4", "memory SS base 4 index - scale 1 disp 4 size 4 encoded 1 address 4"}},
        {"3E 8B 45 00", "MOV EAX,DS:[EBP]",
         {"register general 0 size 4", "memory DS prefix base 5 index - scale 1 disp 0 size 4 encoded 1 address 4"}},
        {"26 88 1C 4E", "MOV ES:[ESI+ECX*2],BL",
         {"memory ES prefix base 6 index general 1/4 scale 2 disp 0 size 1 encoded 0 address 4", "register general 3 size 1"}},
        // SIB without base; the displacement without any register.
        {"8B 04 8D 00 10 40 00", "MOV EAX,[ECX*4+401000]",
         {"register general 0 size 4", "memory DS base - index general 1/4 scale 4 disp 401000 size 4 encoded 4 address 4"}},
        {"8B 05 00 10 40 00", "MOV EAX,[401000]",
         {"register general 0 size 4", "memory DS base - index - scale 1 disp 401000 size 4 encoded 4 address 4"}},
        // 16-bit addressing after 67.
        {"67 8B 42 08", "MOV EAX,[BP+SI+8]",
         {"register general 0 size 4", "memory SS base 5 index general 6/2 scale 1 disp 8 size 4 encoded 1 address 2"}},
        {"67 8B 47 FF", "MOV EAX,[BX+FFFF]",
         {"register general 0 size 4", "memory DS base 3 index - scale 1 disp FFFF size 4 encoded 1 address 2"}},
        {"67 8B 06 34 12", "MOV EAX,[1234]",
         {"register general 0 size 4", "memory DS base - index - scale 1 disp 1234 size 4 encoded 2 address 2"}},
        // moffs in both address sizes.
        {"A1 78 56 34 12", "MOV EAX,[12345678]",
         {"register general 0 size 4", "memory DS base - index - scale 1 disp 12345678 size 4 encoded 4 address 4"}},
        {"67 A2 34 12", "MOV [1234],AL",
         {"memory DS base - index - scale 1 disp 1234 size 1 encoded 2 address 2", "register general 0 size 1"}},
        // Relative and far transfers; indirect ones through memory and a register.
        {"E8 00 10 00 00", "CALL 10002005", {"relative 10002005 size 4 encoded 4"}},
        {"EB FE", "JMP SHORT 10001000", {"relative 10001000 size 4 encoded 1"}},
        {"EA 78 56 34 12 23 00", "JMP FAR 0023:12345678", {"far 0023:12345678 size 6"}},
        {"66 9A 34 12 1B 00", "CALL FAR 001B:00001234", {"far 001B:00001234 size 4"}},
        {"FF 15 00 20 40 00", "CALL [402000]",
         {"memory DS base - index - scale 1 disp 402000 size 4 encoded 4 address 4"}},
        {"FF 2C 85 00 20 40 00", "JMP FAR FWORD PTR [EAX*4+402000]",
         {"memory DS base - index general 0/4 scale 4 disp 402000 size 6 encoded 4 address 4"}},
        {"FF D6", "CALL ESI", {"register general 6 size 4"}},
        // Immediates: a sign-extended byte at the operand's width.
        {"83 C0 F8", "ADD EAX,-8", {"register general 0 size 4", "immediate FFFFFFF8 size 4 encoded 1"}},
        {"66 83 C0 F8", "ADD AX,FFF8", {"register general 0 size 2", "immediate FFF8 size 2 encoded 1"}},
        {"80 CC FF", "OR AH,FF", {"register general 4 size 1", "immediate FF size 1 encoded 1"}},
        {"D1 E0", "SHL EAX,1", {"register general 0 size 4", "immediate 1 size 1 encoded 0"}},
        {"C8 10 00 01", "ENTER 10,1", {"immediate 10 size 2 encoded 2", "immediate 1 size 1 encoded 1"}},
        // String operands: the destination is ES:EDI whatever the prefix; XLAT's index is AL.
        {"64 A4", "MOVS BYTE PTR ES:[EDI],BYTE PTR FS:[ESI]",
         {"memory ES base 7 index - scale 1 disp 0 size 1 encoded 0 address 4",
          "memory FS prefix base 6 index - scale 1 disp 0 size 1 encoded 0 address 4"}},
        {"D7", "XLAT BYTE PTR [EBX+AL]",
         {"memory DS base 3 index general 0/1 scale 1 disp 0 size 1 encoded 0 address 4"}},
        // Registers of the other classes.
        {"0F 20 C0", "MOV EAX,CR0", {"register general 0 size 4", "register control 0"
                                                                  " size 4"}},
        {"8C D8", "MOV AX,DS", {"register general 0 size 2", "register segment 3 size 2"}},
        {"D8 C1", "FADD ST(0),ST(1)", {"register fpu 0 size 10", "register fpu 1 size 10"}},
        {"0F FC C1", "PADDB MM0,MM1", {"register mmx 0 size 8", "register mmx 1 size 8"}},
        // EVEX: the byte displacement counts whole operands, or elements under broadcast.
        {"62 F1 7C 48 10 40 01", "VMOVUPS ZMM0,ZMMWORD PTR [EAX+40]",
         {"register vector 0 size 64", "memory DS base 0 index - scale 1 disp 40 size 64 encoded 1 address 4"}},
        {"62 F1 7C 58 58 40 01", "VADDPS ZMM0,ZMM0,DWORD PTR [EAX+4]{1TO16}",
         {"register vector 0 size 64", "register vector 0 size 64",
          "memory DS base 0 index - scale 1 disp 4 size 4 encoded 1 address 4 broadcast 16"}},
        {"62 F1 7C CC 58 C1", "VADDPS ZMM0{K4}{Z},ZMM0,ZMM1",
         {"register vector 0 size 64 mask 4 zeroing", "register vector 0 size 64", "register vector 1 size 64"}},
        {"62 F1 7C 78 58 C1", "VADDPS ZMM0,ZMM0,ZMM1,{RZ-SAE}",
         {"register vector 0 size 64", "register vector 0 size 64", "register vector 1 size 64", "rounding 3"}},
        {"F3 0F 10 CB", "MOVSS XMM1,XMM3", {"register vector 1 size 16", "register vector 3 size 16"}},
        // A vector index.
        {"C4 E2 79 90 04 88", "VPGATHERDD XMM0,DWORD PTR [EAX+XMM1*4],XMM0",
         {"register vector 0 size 16",
          "memory DS base 0 index vector 1/16 scale 4 disp 0 size 4 encoded 0 address 4",
          "register vector 0 size 16"}},
        // No operands: implied ones only, a bad command, a lone prefix.
        {"50", "PUSH EAX", {"register general 0 size 4"}},
        {"C3", "RETN", {}},
        {"F3 A5", "REP MOVS DWORD PTR ES:[EDI],DWORD PTR [ESI]",
         {"memory ES base 7 index - scale 1 disp 0 size 4 encoded 0 address 4",
          "memory DS base 6 index - scale 1 disp 0 size 4 encoded 0 address 4"}},
        {"0F FF", "???", {}},
        {"8B 45", "???", {}},
        {"66 66 90", "PREFIX DATASIZE:", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<uint8_t> bytes = Bytes(c.bytes);
        DisasmResult r;
        std::memset(&r, 0x55, sizeof r);
        Disassemble(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, &r, NamedText, Bias);
        EXPECT_STREQ(r.text, c.text);
        std::vector<std::string> got;
        for (uint32_t i = 0; i < r.operandCount && i < MaxOperands; ++i) got.push_back(Describe(r.operands[i]));
        EXPECT_EQ(got, std::vector<std::string>(c.operands.begin(), c.operands.end()));
        EXPECT_EQ(testing::OperandsDisagree(r), "");
    }
}

// Over random bytes at every offset: the records write the text, DataOnly records the same,
// SizeOnly records nothing.
TEST(OperandRecords, AgreeWithTheTextInEveryMode) {
    std::mt19937 random(21);
    std::vector<uint8_t> block(400000);
    for (uint8_t& b : block) b = static_cast<uint8_t>(random());
    uint64_t checked = 0;
    for (uint32_t offset = 0; offset + 16 < block.size(); ++offset) {
        const uint8_t* at = block.data() + offset;
        DisasmResult named, data, size;
        Disassemble(at, 16, offset, &named, NamedText, Bias);
        Disassemble(at, 16, offset, &data, DataOnly, Bias);
        Disassemble(at, 16, offset, &size, SizeOnly, Bias);
        const std::string fault = testing::OperandsDisagree(named);
        ASSERT_EQ(fault, "") << named.text << " at " << offset;
        ASSERT_TRUE(testing::SameOperands(data, named)) << named.text;
        ASSERT_EQ(size.operandCount, 0u) << named.text;
        checked += named.operandCount;
    }
    EXPECT_GT(checked, 300000u);
}

TEST(OperandRecords, EffectiveAddressAndRegisterValues) {
    //                                EAX         ECX         EDX  EBX         ESP         EBP         ESI  EDI
    const uint32_t registers[8] = {0x00001000, 0x00000003, 0, 0x00402000, 0x0012FF00, 0x0001FFF0, 0x20, 0x7};
    struct AddressCase {
        const char* bytes;
        int operand;
        bool ok;
        uint32_t address;
    };
    const std::vector<AddressCase> cases = {
        {"8B 44 88 10", 1, true, 0x1000 + 3 * 4 + 0x10},     // MOV EAX,[EAX+ECX*4+10]
        {"8B 45 F8", 1, true, 0x0001FFF0 - 8},               // MOV EAX,[EBP-8]
        {"8B 04 8D 00 10 40 00", 1, true, 0x401000 + 12},    // MOV EAX,[ECX*4+401000]
        {"67 8B 42 20", 1, true, (0xFFF0 + 0x20 + 0x20) & 0xFFFF},  // [BP+SI+20] wraps at 64 KB
        {"D7", 0, true, 0x00402000 + 0x00},                  // XLAT: EBX+AL
        {"FF 15 00 20 40 00", 0, true, 0x402000},            // CALL [402000]
        {"C4 E2 79 90 04 88", 1, false, 0},                  // a vector index: no one address
        {"FF D6", 0, false, 0},                              // CALL ESI: a register
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<uint8_t> bytes = Bytes(c.bytes);
        DisasmResult r;
        Disassemble(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, &r, DataOnly, 0);
        ASSERT_GT(r.operandCount, static_cast<uint32_t>(c.operand));
        uint32_t address = 0;
        EXPECT_EQ(EffectiveAddress(r.operands[c.operand], registers, &address), c.ok);
        if (c.ok) {
            EXPECT_EQ(address, c.address);
        }
    }
    // The source of each MOV from the full registers: AH, AL, SI, EDI; memory is no register.
    const uint32_t full[8] = {0x11223344, 0, 0, 0, 0, 0, 0xAABBCCDD, 0x55667788};
    const std::vector<AddressCase> values = {
        {"88 E0", 1, true, 0x33},        // MOV AL,AH
        {"88 C4", 1, true, 0x44},        // MOV AH,AL
        {"66 89 F0", 1, true, 0xCCDD},   // MOV AX,SI
        {"89 F8", 1, true, 0x55667788},  // MOV EAX,EDI
        {"8B 06", 1, false, 0},          // MOV EAX,[ESI]
    };
    for (const AddressCase& c : values) {
        SCOPED_TRACE(c.bytes);
        const std::vector<uint8_t> bytes = Bytes(c.bytes);
        DisasmResult r;
        Disassemble(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, &r, DataOnly, 0);
        ASSERT_EQ(r.operandCount, 2u);
        uint32_t value = 0;
        EXPECT_EQ(GeneralRegisterValue(r.operands[c.operand], full, &value), c.ok);
        EXPECT_EQ(value, c.address);
    }
}

}  // namespace
}  // namespace stepwise::disasm
