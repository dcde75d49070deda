// The assembler's operand parser: every operand form and every parser message.
#include <gtest/gtest.h>

#include <cstdint>

#include "asm/asm.h"

namespace {

using namespace stepwise::assembler;

// Pairs the operand with the scanner that read it, because the tests judge both: the operand's
// fields, and the scanner's final token and message, which show where parsing stopped and whether
// it failed.
struct Parsed {
    AsmOperand op;
    AsmScanner scan;
};

// Parses a single operand from the start of the line and hands back whatever state results, errors
// included, so each test decides for itself what counts as success.
Parsed Parse(const char* line) {
    Parsed p{};
    StartScan(p.scan, line);
    // ParseOperand starts from the current token, so the first one has to be scanned beforehand.
    ScanToken(p.scan, 0);
    // The zero fill above is not a blank operand: index 0 is EAX and segment 0 is ES, while -1
    // marks a field as unused. Without this reset, fields the parser leaves alone would name real
    // registers.
    ResetOperand(p.op);
    ParseOperand(p.scan, p.op);
    return p;
}

// A line and the operand it must produce. The expected values are positional, so reordering the
// fields of AsmOperand shifts the meaning of every row. Trailing fields a row omits take their
// member's default initializer, or zero if it has none.
struct FormCase {
    const char* line;
    AsmOperand expected;  // type, size, index, scale, base, offset, anyConst, segment, jumpMode,
                          // then vectorIndex, mask, zeroing, broadcast
};

// Scales with no direct encoding are split between base and index: EAX*3 becomes base 0, index 0,
// scale 2, and EDX*9 becomes base 2, index 2, scale 8. Plain numbers are hexadecimal and a
// trailing point makes them decimal, so [10+20-8] gives 0x28 but +10. gives 10. LOCAL.2 is EBP-8
// and ARG.1 is EBP+8. R32 and its kin stand for any register, numbered 8, one past the real ones.
TEST(AsmOperandParser, Forms) {
    const FormCase cases[] = {
        {"EAX", {OpRegister, 4, 0, 0, -1, 0, 0, -1, 0}},
        {"bl", {OpRegister, 1, 3, 0, -1, 0, 0, -1, 0}},
        {"SI", {OpRegister, 2, 6, 0, -1, 0, 0, -1, 0}},
        {"R32", {OpRegister, 4, 8, 0, -1, 0, 0, -1, 0}},
        {"ST(2)", {OpFpuRegister, 0, 2, 0, -1, 0, 0, -1, 0}},
        {"MM1", {OpMmxRegister, 0, 1, 0, -1, 0, 0, -1, 0}},
        {"CR0", {OpCtrlRegister, 0, 0, 0, -1, 0, 0, -1, 0}},
        {"DR7", {OpDebugRegister, 0, 7, 0, -1, 0, 0, -1, 0}},
        {"10", {OpImmediate, 0, -1, 0, -1, 0x10, 0, -1, 0}},
        {"-5", {OpImmediate, 0, -1, 0, -1, -5, 0, -1, 0}},
        {"+10.", {OpImmediate, 0, -1, 0, -1, 10, 0, -1, 0}},
        {"CONST", {OpImmediate, 0, -1, 0, -1, 0, 1, -1, 0}},
        {"-OFFSET", {OpImmediate, 0, -1, 0, -1, 0, 1, -1, 0}},
        {"SHORT 10", {OpImmediate, 0, -1, 0, -1, 0x10, 0, -1, 5}},
        {"LONG 10", {OpImmediate, 0, -1, 0, -1, 0x10, 0, -1, 6}},
        {"FAR 12:34", {OpFarImmediate, 0, -1, 0, -1, 0x34, 0, 0x12, 8}},
        {"12:34", {OpFarImmediate, 0, -1, 0, -1, 0x34, 0, 0x12, 0}},
        {"12:CONST", {OpFarImmediate, 0, -1, 0, -1, 0, 1, 0x12, 0}},
        {"ES", {OpSegRegister, 0, 0, 0, -1, 0, 0, -1, 0}},
        {"[EAX]", {OpMemory, 0, -1, 0, 0, 0, 0, -1, 0}},
        {"[EAX+EAX*2]", {OpMemory, 0, 0, 2, 0, 0, 0, -1, 0}},
        {"[EAX*3]", {OpMemory, 0, 0, 2, 0, 0, 0, -1, 0}},
        {"[EDX*9+1]", {OpMemory, 0, 2, 8, 2, 1, 0, -1, 0}},
        {"[4*ESI+EDI]", {OpMemory, 0, 6, 4, 7, 0, 0, -1, 0}},
        {"[ECX+EAX]", {OpMemory, 0, 1, 1, 0, 0, 0, -1, 0}},  // the lower number is the base
        {"[EAX][EBX]", {OpMemory, 0, 3, 1, 0, 0, 0, -1, 0}},
        {"[EBP-8]", {OpMemory, 0, -1, 0, 5, -8, 0, -1, 0}},
        {"[LOCAL.2]", {OpMemory, 0, -1, 0, 5, -8, 0, -1, 0}},
        {"[ARG.1]", {OpMemory, 0, -1, 0, 5, 8, 0, -1, 0}},
        {"[10+20-8]", {OpMemory, 0, -1, 0, -1, 0x28, 0, -1, 0}},
        {"[]", {OpMemory, 0, -1, 0, -1, 0, 0, -1, 0}},
        {"DWORD PTR FS:[EAX+4]", {OpMemory, 4, -1, 0, 0, 4, 0, 4, 0}},
        {"FS:DWORD PTR [EAX+4]", {OpMemory, 4, -1, 0, 0, 4, 0, 4, 0}},
        {"[FS:EAX+4]", {OpMemory, 0, -1, 0, 0, 4, 0, 4, 0}},
        {"BYTE [R32+R32*4]", {OpMemory, 1, 8, 4, 8, 0, 0, -1, 0}},
        {"[CONST+EAX]", {OpMemory, 0, -1, 0, 0, 0, 1, -1, 0}},
        {"[EBX+AL]", {OpXlat, 0, -1, 0, -1, 0, 0, -1, 0}},
        {"[AL+EBX]", {OpXlat, 0, -1, 0, -1, 0, 0, -1, 0}},
        {"NEAR [EAX]", {OpMemory, 0, -1, 0, 0, 0, 0, -1, 4}},
        {"LONG FAR [EAX]", {OpMemory, 0, -1, 0, 0, 0, 0, -1, 10}},
        {"FAR FWORD PTR [EAX]", {OpMemory, 6, -1, 0, 0, 0, 0, -1, 8}},
        {"XMM3", {OpVectorRegister, 16, 3, 0, -1, 0, 0, -1, 0}},
        {"ZMM7{K2}{Z}", {OpVectorRegister, 64, 7, 0, -1, 0, 0, -1, 0, 0, 2, 1, 0}},
        {"K1", {OpMaskRegister, 0, 1, 0, -1, 0, 0, -1, 0}},
        {"{RD-SAE}", {OpRounding, 0, 1, 0, -1, 0, 0, -1, 0}},
        {"{SAE}", {OpRounding, 0, 4, 0, -1, 0, 0, -1, 0}},
        // A vector index: the general register is the base whatever the order.
        {"DWORD PTR [YMM1*4+EAX+8]", {OpMemory, 4, 1, 4, 0, 8, 0, -1, 0, 32}},
        {"[ESP+XMM4]", {OpMemory, 0, 4, 1, 4, 0, 0, -1, 0, 16}},
        {"QWORD PTR [EDX]{1TO8}", {OpMemory, 8, -1, 0, 2, 0, 0, -1, 0, 0, -1, 0, 8}},
    };
    for (const FormCase& c : cases) {
        Parsed p = Parse(c.line);
        // ASSERT leaves the whole test at the first line that fails to parse, since its fields
        // would mean nothing; the EXPECT checks below let the remaining rows run.
        ASSERT_NE(p.scan.kind, TokError) << c.line << ": " << p.scan.message;
        // The operand must use up the line; otherwise a form parsed only in part could still match
        // its fields.
        EXPECT_EQ(p.scan.kind, TokEnd) << c.line;
        const AsmOperand& o = p.op;
        const AsmOperand& e = c.expected;
        EXPECT_EQ(o.type, e.type) << c.line;
        EXPECT_EQ(o.size, e.size) << c.line;
        EXPECT_EQ(o.index, e.index) << c.line;
        EXPECT_EQ(o.scale, e.scale) << c.line;
        EXPECT_EQ(o.base, e.base) << c.line;
        EXPECT_EQ(o.offset, e.offset) << c.line;
        EXPECT_EQ(o.anyConst, e.anyConst) << c.line;
        EXPECT_EQ(o.segment, e.segment) << c.line;
        EXPECT_EQ(o.jumpMode, e.jumpMode) << c.line;
        // Holds the width in bytes of a vector index, 16 for XMM and 32 for YMM, and is zero when
        // the index is a general register.
        EXPECT_EQ(o.vectorIndex, e.vectorIndex) << c.line;
        EXPECT_EQ(o.mask, e.mask) << c.line;
        EXPECT_EQ(o.zeroing, e.zeroing) << c.line;
        EXPECT_EQ(o.broadcast, e.broadcast) << c.line;
    }
}

// A number or segment register may be followed by a colon, so the parser has to look at the next
// token before it can finish. That token must stay current, or the caller would miss the comma
// between operands.
TEST(AsmOperandParser, LeavesTheTokenAfterTheOperand) {
    for (const char* line : {"EAX,1", "10,1", "[EAX],1", "ES,1", "12:34,1", "-1,1"}) {
        Parsed p = Parse(line);
        EXPECT_EQ(p.scan.kind, TokOperator) << line;
        EXPECT_EQ(p.scan.value, ',') << line;
    }
    Parsed p = Parse("");
    EXPECT_EQ(p.op.type, OpNone);  // nothing to parse: the record keeps its starting values
    EXPECT_EQ(p.op.index, -1);
}

// Some messages follow from the arithmetic: EAX*3 already fills both base and index, leaving no
// room for ECX, and EAX*2+EAX*4 adds up to the scale 6, which is refused just like EAX*6.
TEST(AsmOperandParser, EveryMessage) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"SHORT LONG 10", "Invalid combination of jump address modifiers"},
        {"NEAR FAR [EAX]", "Invalid combination of jump address modifiers"},
        {"SHORT FAR 1", "Invalid combination of jump address modifiers"},
        {"-EAX", "Integer number expected"},
        {"+", "Integer number expected"},
        {"12:EAX", "Integer address expected"},
        {"12:", "Integer address expected"},
        {"1.5", "Floating-point numbers are not allowed in command"},
        {",", "Unrecognized operand"},
        {"EIP", "Unrecognized operand"},
        {"PTR [EAX]", "Unrecognized operand"},
        {"[[EAX]", "Only one opening bracket allowed"},
        {"DWORD BYTE [EAX]", "Duplicated size modifier"},
        {"[EAX] DWORD", "Extra"},  // not a parser error: the caller sees the size keyword
        {"FS:GS:[EAX]", "Duplicated segment register"},
        {"DWORD PTR FS [EAX]", "Semicolon expected"},
        {"DWORD PTR EAX", "Address expression requires brackets"},
        {"ES:12", "Address expression requires brackets"},
        {"[EBP+-8]", "Syntax error"},
        {"[EAX EBX]", "Syntax error"},
        {"[EAX", "Syntax error"},
        {"[EAX*EBX]", "Syntax error"},
        {"[2*10]", "Syntax error"},
        {"[ECX]]", "Extra"},
        {"[EAX+CL]", "Syntax error"},
        {"[EAX-EBX]", "Unable to subtract register"},
        {"[EBX-AL]", "Unable to subtract register"},
        {"[-2*EAX]", "Unable to subtract register"},
        {"[EAX+EBX+ECX]", "Too many registers"},
        {"[EBX+AL+AL]", "Too many registers"},
        {"[EAX+ECX+EDX*2]", "Too many registers"},
        {"[EAX*3+ECX]", "Too many registers"},
        {"[AX]", "Sorry, 16-bit addressing is not supported"},
        {"[2*SI]", "Sorry, 16-bit addressing is not supported"},
        {"[CONST*EAX]", "Undefined scale is not allowed"},
        {"[EAX*CONST]", "Undefined scale is not allowed"},
        {"[EAX*6]", "Invalid scale"},
        {"[10*EAX]", "Invalid scale"},
        {"[EAX*2+EAX*4]", "Invalid scale"},
        {"[ESI*2+EDI*2]", "Only one register may be scaled"},
        {"[EBX+AL+1]", "Invalid address"},
        {"[ECX+AL]", "Invalid address"},
        {"[EBX+AL+CONST]", "Invalid address"},
        {"SHORT EAX", "Jump address modifier is not allowed"},
        {"FAR ST(1)", "Jump address modifier is not allowed"},
        {"NEAR [EBX+AL]", "Jump address modifier is not allowed"},
        {"[EAX+foo]", "Unknown identifier"},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.line);
        // "Extra" is a marker in this table, not a parser message: the operand itself is accepted
        // and a token is left over, such as the second bracket in [ECX]].
        if (std::string(c.message) == "Extra") {
            EXPECT_NE(p.scan.kind, TokError) << c.line;
            EXPECT_NE(p.scan.kind, TokEnd) << c.line;
            continue;
        }
        // Checked first because the message is only worth comparing once the scanner has stopped
        // on an error.
        ASSERT_EQ(p.scan.kind, TokError) << c.line;
        // Compares the text itself, so any change to a message's wording must be repeated in the
        // table.
        EXPECT_STREQ(p.scan.message, c.message) << c.line;
    }
}

}  // namespace

namespace {

// A constant is a value of -80000000..FFFFFFFF: a negated number, an address's terms summed up
// and a far pointer's 16-bit selector are held to their fields at the term that leaves them
// (the place of its number), and the values at the limits keep their bits.
TEST(AsmOperandParser, ConstantsWiderThanTheirFieldsAreRefusedAtTheirNumber) {
    const struct {
        const char* line;
        int position;     // of the refused number, -1 when the operand is read
        int32_t offset;   // when read
        int32_t negative;
    } cases[] = {
        {"-80000000", -1, INT32_MIN, 1},            {"-80000001", 1, 0, 0},
        {"-0", -1, 0, 0},                           {"FFFFFFFF", -1, -1, 0},
        {"[EAX+FFFFFFFF]", -1, -1, 0},              {"[EAX+FFFFFFFF+1]", 14, 0, 0},
        {"[EAX-80000000]", -1, INT32_MIN, 0},       {"[EAX-80000000-1]", 14, 0, 0},
        {"[EAX-7FFFFFFF-FFFFFFFF+FFFFFFFF]", 14, 0, 0},
        {"[LOCAL.536870912]", -1, INT32_MIN, 0},    {"[LOCAL.536870913]", 1, 0, 0},
        {"[ARG.1073741822]", -1, -4, 0},            {"[ARG.1073741823]", 1, 0, 0},
        {"FFFF:FFFFFFFF", -1, -1, 0},               {"10000:0", 0, 0, 0},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.line);
        if (c.position < 0) {
            ASSERT_NE(p.scan.kind, TokError) << c.line << ": " << p.scan.message;
            EXPECT_EQ(p.op.offset, c.offset) << c.line;
            EXPECT_EQ(p.op.negative, c.negative) << c.line;
            continue;
        }
        ASSERT_EQ(p.scan.kind, TokError) << c.line;
        EXPECT_STREQ(p.scan.message, "Constant does not fit into operand") << c.line;
        EXPECT_EQ(p.scan.position - c.line, c.position) << c.line;
    }
}

}  // namespace
