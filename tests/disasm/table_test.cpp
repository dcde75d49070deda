// Fidelity of the instruction table: its size, the order of its first rows, the overlaps whose
// order decides which row wins, and the well-formedness of every row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disasm/disasm.h"

namespace stepwise::disasm {
namespace {

bool Matches(const InstructionRow& row, uint32_t codeWord) {
    return ((codeWord ^ row.code) & row.mask) == 0;
}

bool IsStringRow(const InstructionRow& row) {
    return row.operand1 == StringSource || row.operand1 == StringDest ||
           row.operand2 == StringSource || row.operand2 == StringDest;
}

// A plain first-match scan; -1 when the search reaches the terminating row.
int FirstMatch(uint32_t codeWord, bool skipStringRows = false) {
    for (int i = 0; InstructionTable[i].mask != 0; ++i) {
        if (skipStringRows && IsStringRow(InstructionTable[i])) continue;
        if (Matches(InstructionTable[i], codeWord)) return i;
    }
    return -1;
}

int IndexOfFirstNow3D() {
    for (int i = 0; i < InstructionRowCount; ++i)
        if ((InstructionTable[i].commandKind & ClassMask) == ClassNow3D) return i;
    return -1;
}

int IndexOfLastNow3D() {
    int last = -1;
    for (int i = 0; i < InstructionRowCount; ++i)
        if ((InstructionTable[i].commandKind & ClassMask) == ClassNow3D) last = i;
    return last;
}

TEST(InstructionTable, HasExactlyTheRowCountThenTheTerminator) {
    int count = 0;
    while (InstructionTable[count].mask != 0) ++count;
    EXPECT_EQ(count, InstructionRowCount);
    EXPECT_EQ(InstructionRowCount, 585);
    EXPECT_STREQ(InstructionTable[InstructionRowCount].mnemonic, "");
}

TEST(InstructionTable, BeginsWithTheFrequentRowsInOrder) {
    struct Expected {
        const char* mnemonic;
        uint32_t code;
    };
    static const Expected first[] = {
        {"NOP", 0x90},       {"MOV", 0x8A},       {"PUSH", 0x50},      {"MOV", 0x88},
        {"CALL", 0xE8},      {"PUSH", 0x68},      {"LEA", 0x8D},       {"JE,JZ", 0x74},
        {"POP", 0x58},       {"ADD", 0x0080},     {"JNZ,JNE", 0x75},   {"JMP", 0xEB},
        {"JMP", 0xE9},       {"TEST", 0x84},      {"MOV", 0x00C6},     {"XOR", 0x32},
        {"CMP", 0x3A},       {"CMP", 0x3880},     {"CALL", 0x10FF},    {"RETN,RET", 0xC3},
        {"MOV", 0xB0},       {"MOV", 0xA0},       {"JE,JZ", 0x840F},   {"INC", 0x40},
        {"TEST", 0x00F6},    {"MOV", 0xA2},       {"SUB", 0x2A},       {"JLE,JNG", 0x7E},
        {"JNZ,JNE", 0x850F}, {"RETN", 0xC2},      {"PUSH", 0x30FF},    {"OR", 0x0880},
        {"SUB", 0x2880},     {"DEC", 0x48},       {"MOVSX", 0xBF0F},   {"JL,JNGE", 0x7C},
        {"ADD", 0x02},       {"AND", 0x2080},     {"CMP", 0x3C},       {"JMP", 0x20FF},
        {"NOT", 0x10F6},     {"SHR", 0x28C0},     {"CMP", 0x38},       {"JGE,JNL", 0x7D},
        {"JG,JNLE", 0x7F},   {"SHL", 0x20C0},     {"SBB", 0x1A},       {"NEG", 0x18F6},
        {"LEAVE", 0xC9},
    };
    static_assert(sizeof(first) / sizeof(first[0]) == 49);
    for (int i = 0; i < 49; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(InstructionTable[i].mnemonic, first[i].mnemonic);
        EXPECT_EQ(InstructionTable[i].code, first[i].code);
    }
}

// Code words (first byte lowest) against the row a first-match scan must find.
TEST(InstructionTable, OverlappingPatternsBindToTheRightRow) {
    struct Case {
        uint32_t codeWord;
        const char* mnemonic;
        uint8_t operand1;
        uint8_t operand2;
    };
    static const Case cases[] = {
        {0x000090, "NOP", OperandNone, OperandNone},             // 90 before XCHG 90/F8
        {0x000091, "XCHG", Accumulator, RegInOpcode},            // 91
        {0x00C087, "XCHG", ModrmSized, RegField},                // 87 C0
        {0x000AD4, "AAM", OperandNone, OperandNone},             // D4 0A
        {0x0008D4, "AAM", ImmByte, OperandNone},                 // D4 08
        {0x000AD5, "AAD", OperandNone, OperandNone},             // D5 0A
        {0x00C1D8, "FADD", FpuTop, FpuRegInOpcode},              // D8 C1: register form
        {0x0001D8, "FADD", MemFloat32, HiddenST0},               // D8 01: memory form
        {0x00D9DD, "FSTP", FpuRegInOpcode, HiddenST0},           // DD D9
        {0x00E0DF, "FSTSW", RegAX, OperandNone},                 // DF E0
        {0x00E9DB, "FUCOMI", FpuTop, FpuRegInOpcode},            // DB E9, not FLD m80
        {0xC0200F, "MOV", Reg32Only, ControlRegField},           // 0F 20 C0
        {0xF8AE0F, "SFENCE", OperandNone, OperandNone},          // 0F AE F8
        {0x00AE0F, "FXSAVE", MemFxState, OperandNone},           // 0F AE 00
        {0xFFC882, "OR", ModrmSized, ImmUnsigned},               // 82 C8 FF
        {0x0020CD, "INT", ImmByte, OperandNone},                 // CD 20: not the VxD row
        {0x00009B, "WAIT", OperandNone, OperandNone},            // not FWAIT
        {0x0000E1, "$LOOP*E", RelShort, HiddenCounter},          // not $LOOP*Z
        {0x0000D7, "XLAT", XlatSource, OperandNone},             // not XLATB
        {0x00C40F, "PINSRW", MmxRegField, Modrm16},              // the first PINSRW
        {0x000074, "JE,JZ", RelShort, OperandNone},              // not JCC
        {0x00A5F3, "REP MOVS", StringDest, StringSource},        // REP byte in the low byte
        {0xB4C10F0F, "PAVGUSB", MmxRegField, ModrmMmx},          // every 0F 0F command
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mnemonic);
        const int index = FirstMatch(c.codeWord);
        ASSERT_GE(index, 0);
        EXPECT_STREQ(InstructionTable[index].mnemonic, c.mnemonic);
        EXPECT_EQ(InstructionTable[index].operand1, c.operand1);
        EXPECT_EQ(InstructionTable[index].operand2, c.operand2);
    }
}

TEST(InstructionTable, PatternsOutsideEveryRowFindNothing) {
    EXPECT_EQ(FirstMatch(0x00200F), -1);  // 0F 20 00: the register form is part of the mask
    EXPECT_EQ(FirstMatch(0x38AE0F), -1);  // 0F AE 38
    EXPECT_EQ(FirstMatch(0x00C3F3), -1);  // F3 C3: no REP row for RETN
    EXPECT_EQ(FirstMatch(0x00FF0F), -1);  // 0F FF
}

TEST(InstructionTable, ShortStringFormsFollowWhenStringRowsArePassedOver) {
    const int movsd = FirstMatch(0x0000A5, true);
    ASSERT_GE(movsd, 0);
    EXPECT_STREQ(InstructionTable[movsd].mnemonic, "MOVSD");
    const int repStosb = FirstMatch(0x00AAF3, true);
    ASSERT_GE(repStosb, 0);
    EXPECT_STREQ(InstructionTable[repStosb].mnemonic, "REP STOSB");
    EXPECT_GT(movsd, IndexOfLastNow3D());
}

// The suffix search goes on from the first 3DNow! row; each suffix must name one row only.
TEST(InstructionTable, Now3DRowsShareOnePatternAndHaveDistinctSuffixes) {
    const int first = IndexOfFirstNow3D();
    const int last = IndexOfLastNow3D();
    ASSERT_GE(first, 0);
    EXPECT_STREQ(InstructionTable[first].mnemonic, "PAVGUSB");
    bool seen[256] = {};
    for (int i = first; i <= last; ++i) {
        const InstructionRow& row = InstructionTable[i];
        SCOPED_TRACE(row.mnemonic);
        ASSERT_EQ(row.commandKind & ClassMask, ClassNow3D);
        EXPECT_EQ(row.mask, 0xFFFFu);
        EXPECT_EQ(row.code & 0xFFFFu, 0x0F0Fu);
        EXPECT_EQ(row.code >> 24, 0u);
        const uint32_t suffix = (row.code >> 16) & 0xFF;
        EXPECT_FALSE(seen[suffix]);
        seen[suffix] = true;
    }
    int pfmul = -1;
    for (int i = first; i <= last && pfmul < 0; ++i)
        if (((InstructionTable[i].code >> 16) & 0xFF) == 0xB4) pfmul = i;
    ASSERT_GE(pfmul, 0);
    EXPECT_STREQ(InstructionTable[pfmul].mnemonic, "PFMUL");
}

// Up to the 3DNow! rows no row may be hidden whole behind an earlier one: that would mean two
// overlapping rows in the wrong order. Only the rows after the 3DNow! rows repeat patterns.
TEST(InstructionTable, NoDecoderRowIsShadowedByAnEarlierRow) {
    const int firstNow3D = IndexOfFirstNow3D();
    for (int i = 1; i <= firstNow3D; ++i) {
        const InstructionRow& row = InstructionTable[i];
        for (int j = 0; j < i; ++j) {
            const InstructionRow& earlier = InstructionTable[j];
            const bool covers = (earlier.mask & ~row.mask) == 0 && Matches(earlier, row.code);
            EXPECT_FALSE(covers) << row.mnemonic << " (row " << i << ") is hidden by "
                                 << earlier.mnemonic << " (row " << j << ")";
        }
    }
}

bool IsKnownKind(uint8_t kind) {
    return (kind >= RegField && kind <= DebugRegField) ||
           (kind >= HiddenNearReturn && kind <= HiddenEDI);
}

TEST(InstructionTable, EveryRowIsWellFormed) {
    static const uint8_t knownFlags[] = {0x00, 0x01, 0x02, 0x03, 0x08, 0x10, 0x20, 0x40, 0x80, 0x81};
    for (int i = 0; i < InstructionRowCount; ++i) {
        const InstructionRow& row = InstructionTable[i];
        SCOPED_TRACE(std::to_string(i) + " " + (row.mnemonic ? row.mnemonic : "(null)"));
        ASSERT_NE(row.mnemonic, nullptr);
        EXPECT_GT(std::strlen(row.mnemonic), 0u);
        EXPECT_NE(row.mask, 0u);
        const bool now3D = (row.commandKind & ClassMask) == ClassNow3D;
        EXPECT_EQ(row.code & ~row.mask, now3D ? (row.code & 0x00FF0000u) : 0u);
        EXPECT_TRUE(row.length == 1 || row.length == 2);
        EXPECT_NE(std::memchr(knownFlags, row.flags, sizeof knownFlags), nullptr);
        const uint8_t kinds[] = {row.operand1, row.operand2, row.operand3};
        bool ended = false;
        for (uint8_t kind : kinds) {
            if (kind == OperandNone) {
                ended = true;
                continue;
            }
            EXPECT_FALSE(ended) << "operand after an empty one";
            EXPECT_TRUE(IsKnownKind(kind)) << int(kind);
        }
        const uint32_t commandClass = row.commandKind & ClassMask;
        EXPECT_TRUE(commandClass != 0xD0 && commandClass != ClassBad) << commandClass;
    }
}

// The extension table: every row names a known encoding, map, prefix, form, length and width,
// its operands are known codes without gaps, and the attributes fit the encoding.
const SimdRow& ExtensionRow(int i) {
    return i < SimdRowCount ? SimdTable[i] : XopTable[i - SimdRowCount];
}

TEST(SimdTable, EveryRowIsWellFormed) {
    ASSERT_GT(SimdRowCount, 1000);
    for (int i = 0; i < SimdRowCount + XopRowCount; ++i) {
        const SimdRow& row = ExtensionRow(i);
        EXPECT_EQ(row.encoding == EncodingXop, i >= SimdRowCount);
        SCOPED_TRACE(std::to_string(i) + " " + row.mnemonic);
        ASSERT_GT(std::strlen(row.mnemonic), 0u);
        for (const char* c = row.mnemonic; *c != 0; ++c)
            EXPECT_TRUE((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) << *c;
        EXPECT_LE(row.encoding, EncodingXop);
        if (row.encoding == EncodingXop) {
            EXPECT_LE(row.map, MapXopA);
        }
        EXPECT_LE(row.map, Map0F3A);
        EXPECT_LE(row.prefix, SimdF2);
        EXPECT_LE(row.form, FormRegister);
        EXPECT_EQ(row.lengths & ~(VL128 | VL256 | VL512), 0);
        EXPECT_LE(row.width, W1);
        EXPECT_EQ(row.modrmCode & ~row.modrmMask, 0);
        if (row.encoding == EncodingLegacy) {
            EXPECT_EQ(row.lengths, VLIgnored);
            EXPECT_EQ(row.width, WAny);
        }
        if (row.encoding != EncodingEvex) {
            EXPECT_EQ(row.evex, 0);
        }
        if (row.encoding == EncodingVex) {
            EXPECT_EQ(row.lengths & VL512, 0);
        }
        if (row.encoding == EncodingVex || row.encoding == EncodingEvex) {
            EXPECT_NE(row.map, MapOneByte);
        }
        bool ended = false;
        for (uint8_t code : row.operands) {
            if (code == 0) {
                ended = true;
                continue;
            }
            EXPECT_FALSE(ended) << "operand after an empty one";
            const uint8_t place = code >> 4;
            EXPECT_GE(place, PlaceVecReg);
            if (place == PlaceSpecial) {
                EXPECT_LE(code & 15, SpecialVsibHalf8);
            }
        }
        EXPECT_TRUE(row.flags == 0 || row.flags == FlagPrivileged);
    }
}

// A row that an earlier row of the same encoding, map, prefix and opcode matches in every case
// could never be found.
TEST(SimdTable, NoRowIsShadowedByAnEarlierRow) {
    auto covers = [](const SimdRow& a, const SimdRow& b) {
        if (a.encoding != b.encoding || a.map != b.map || a.prefix != b.prefix ||
            a.opcode != b.opcode)
            return false;
        const bool width = a.width == WAny || a.width == b.width;
        const bool lengths = a.lengths == VLIgnored ||
                             (b.lengths != VLIgnored && (b.lengths & ~a.lengths) == 0);
        const bool modrm = (a.modrmMask & ~b.modrmMask) == 0 &&
                           (b.modrmCode & a.modrmMask) == a.modrmCode;
        const bool form = a.form == FormAny || a.form == b.form;
        return width && lengths && modrm && form;
    };
    const int total = SimdRowCount + XopRowCount;
    for (int j = 0; j < total; ++j)
        for (int i = 0; i < j; ++i)
            EXPECT_FALSE(covers(ExtensionRow(i), ExtensionRow(j)))
                << ExtensionRow(j).mnemonic << " (row " << j << ") is shadowed by "
                << ExtensionRow(i).mnemonic << " (row " << i << ")";
}

TEST(SupplementTable, RowsAreWellFormedAndEndWithAZeroMask) {
    int count = 0;
    for (; SupplementTable[count].mask != 0; ++count) {
        const InstructionRow& row = SupplementTable[count];
        SCOPED_TRACE(row.mnemonic);
        EXPECT_EQ(row.code & ~row.mask, 0u);
        EXPECT_TRUE(row.length == 1 || row.length == 2);
        for (uint8_t kind : {row.operand1, row.operand2, row.operand3})
            EXPECT_TRUE(kind == OperandNone || IsKnownKind(kind)) << int(kind);
        // Each supplements the instruction table: no row of it takes the same code word, or only
        // a memory row that would take this register form.
        const int main = FirstMatch(row.code);
        if (main >= 0) {
            EXPECT_EQ((row.code >> 14) & 3, 3u) << std::hex << row.code;
            EXPECT_GE(InstructionTable[main].operand1, AddressOnly) << InstructionTable[main].mnemonic;
            EXPECT_LE(InstructionTable[main].operand1, MemFxState) << InstructionTable[main].mnemonic;
        }
    }
    EXPECT_GT(count, 10);
}

TEST(NameTables, DangerTableEndsWithAZeroMaskAndMatchesTheKnownHazards) {
    int count = 0;
    while (DangerTable[count].mask != 0) ++count;
    ASSERT_EQ(count, 4);
    auto typeOf = [](uint32_t codeWord) -> int {
        for (int i = 0; DangerTable[i].mask != 0; ++i)
            if (((codeWord ^ DangerTable[i].code) & DangerTable[i].mask) == 0)
                return DangerTable[i].commandKind;
        return 0;
    };
    EXPECT_EQ(typeOf(0x00DCF7), 1);  // NEG ESP
    EXPECT_EQ(typeOf(0x00D4F7), 1);  // NOT ESP
    EXPECT_EQ(typeOf(0x0020CD), 1);  // CD 20
    EXPECT_EQ(typeOf(0xC8C70F), 7);  // CMPXCHG8B EAX
    EXPECT_EQ(typeOf(0xCFC70F), 7);
    EXPECT_EQ(typeOf(0xC0C70F), 0);
    EXPECT_EQ(typeOf(0x00D8F7), 0);  // NEG EAX
    EXPECT_TRUE(Matches(VxdCallRow, 0x0020CD));
    EXPECT_EQ(VxdCallRow.operand1, VxdService);
}

}  // namespace
}  // namespace stepwise::disasm
