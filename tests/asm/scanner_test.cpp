// The assembler's scanner: token kinds, values, priorities and every scanner message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "asm/asm.h"

namespace {

using namespace stepwise::assembler;

// Runs a fresh, zeroed scanner over the line for exactly one token and returns it by value, so a
// test can read kind, value, text, message and position together. StartScan has to come before
// ScanToken, as it gives the scanner its line. The position points into the caller's string, which
// must outlive the returned scanner. A null line may be passed too: the error then shows as the
// token's kind.
AsmScanner ScanFirst(const char* line, int flags = 0) {
    AsmScanner s{};
    StartScan(s, line);
    ScanToken(s, flags);
    return s;
}

// One line and the token expected from its start. What the value holds depends on the kind: the
// number itself, a register's index, a size in bytes, the length of a name, or the character codes
// of an operator.
struct TokenCase {
    const char* line;
    int flags;
    int32_t kind;
    int32_t value;
};

TEST(AsmScanner, ClassifiesTheFirstToken) {
    const TokenCase cases[] = {
        {"10", 0, TokInteger, 0x10},
        {"10h", 0, TokInteger, 0x10},
        {"0x10", 0, TokInteger, 0x10},
        {"0XfF", 0, TokInteger, 0xFF},
        {"10.", 0, TokDecimal, 10},
        {"1E3", 0, TokInteger, 0x1E3},
        {"FFFFFFFFF", AllowNames, TokName, 9},  // a letter starts an identifier, not a number
        // Where no name is allowed, a word of hexadecimal digits is the number the listing
        // wrote without a leading 0, with or without the suffix H.
        {"FFFFFFFF", 0, TokInteger, -1},
        {"ffc", 0, TokInteger, 0xFFC},
        {"C", 0, TokInteger, 0xC},
        {"Eh", 0, TokInteger, 0xE},
        {"FADDh", 0, TokInteger, 0xFADD},
        {"dec", 0, TokInteger, 0xDEC},  // the words of mnemonics too: no operand is a command
        {"ADD", AllowNames, TokName, 3},
        {"CH", 0, TokReg8, 5},  // the register names stay registers
        {"AH", 0, TokReg8, 4},
        {"DL", 0, TokReg8, 2},
        {"0FFFFFFFF", 0, TokInteger, -1},  // leading zeros take no bits
        {"'A'", 0, TokInteger, 65},
        {"'\\''", 0, TokInteger, 39},
        {"'\\n'", 0, TokInteger, 'n'},
        {"'\xE9'", 0, TokInteger, 0xE9},
        {"st(3)", 0, TokFpuReg, 3},
        {"ST ( 7 )", 0, TokFpuReg, 7},
        {"ST", 0, TokFpuReg, 0},
        {"ST,ST(1)", 0, TokFpuReg, 0},
        {"ST5", 0, TokFpuReg, 5},
        {"FPU", 0, TokFpuReg, 8},
        {"mm3", 0, TokMmxReg, 3},
        {"MMX", 0, TokMmxReg, 8},
        {"CR4", 0, TokCtrlReg, 4},
        {"CRX", 0, TokCtrlReg, 8},
        {"DR7", 0, TokDebugReg, 7},
        {"DRX", 0, TokDebugReg, 8},
        {"eax", 0, TokReg32, 0},
        {"EDI", 0, TokReg32, 7},
        {"R32", 0, TokReg32, 8},
        {"bh", 0, TokReg8, 7},
        {"R8", 0, TokReg8, 8},
        {"SP", 0, TokReg16, 4},
        {"R16", 0, TokReg16, 8},
        {"GS", 0, TokSegReg, 5},
        {"dword ptr", 0, TokSize, 4},
        {"xmmword ptr", 0, TokSize, 16},
        {"ZMMWORD", 0, TokSize, 64},
        {"xmm3", 0, TokXmmReg, 3},
        {"YMM7", 0, TokYmmReg, 7},
        {"ZMM", 0, TokZmmReg, 8},
        {"k5", 0, TokMaskReg, 5},
        {"{k1}", 0, TokDecoration, DecorationMask << 8 | 1},
        {"{Z}", 0, TokDecoration, DecorationZeroing << 8},
        {"{1to16}", 0, TokDecoration, DecorationBroadcast << 8 | 16},
        {"{RZ-SAE}", 0, TokDecoration, DecorationRounding << 8 | 3},
        {"{sae}", 0, TokDecoration, DecorationSae << 8},
        {"{K8}", 0, TokOperator, '{'},  // no decoration: the brace is an operator
        {"TBYTE", 0, TokSize, 10},
        {"FWORD PTR", 0, TokSize, 6},
        {"PTR", 0, TokPtr, 0},
        {"SHORT", 0, TokJumpMod, 1},
        {"LONG", 0, TokJumpMod, 2},
        {"NEAR", 0, TokJumpMod, 4},
        {"FAR", 0, TokJumpMod, 8},
        {"LOCAL.2", 0, TokLocal, 2},
        {"ARG . 10", 0, TokArg, 10},  // decimal
        {"LOCAL", AllowNames, TokName, 5},  // without the point it is no keyword
        {"EIP", 0, TokEip, 0},
        {"REP", 0, TokRep, 0},
        {"REPZ", 0, TokRepe, 0},
        {"REPNZ", 0, TokRepne, 0},
        {"LOCK", 0, TokLock, 0},
        {"OFFSET", 0, TokConst, 0},
        {"CONST", 0, TokConst, 0},
        {"SIGNED", 0, TokSigned, 0},
        {"FLOAT10", 0, TokFloat10, 0},
        {"MSG", 0, TokMsg, 0},
        {"_x@1", AllowNames, TokName, 4},
        {"", 0, TokEnd, 0},
        {" \t ", 0, TokEnd, 0},
        {"; MOV EAX,1", 0, TokEnd, 0},
        {"<=", 0, TokOperator, 0x3C3D},
        {"||", 0, TokOperator, 0x7C7C},
        {"!=", 0, TokOperator, 0x213D},
        {">>", 0, TokOperator, 0x3E3E},
        {"]", 0, TokOperator, ']'},
        {"~", 0, TokOperator, '~'},
    };
    for (const TokenCase& c : cases) {
        AsmScanner s = ScanFirst(c.line, c.flags);
        EXPECT_EQ(s.kind, c.kind) << c.line << " : " << (s.kind == TokError ? s.message : "");
        EXPECT_EQ(s.value, c.value) << c.line;
    }
}

// Keywords match in any case, but the text keeps the spelling of the input. The position shows how
// far the scan read, which decides where the next token starts.
TEST(AsmScanner, KeepsTheIdentifierAsTypedAndSkipsTrailingBlanks) {
    AsmScanner s = ScanFirst("eAx  ,", 0);
    EXPECT_EQ(s.kind, TokReg32);
    EXPECT_STREQ(s.text, "eAx");
    // Both blanks after the word are consumed, so the position is at offset 5 and not 3.
    EXPECT_EQ(*s.position, ',');
    s = ScanFirst("dword ptr [", 0);
    EXPECT_EQ(*s.position, '[');  // PTR belongs to the size token
    s = ScanFirst("dword eax", 0);
    EXPECT_EQ(s.kind, TokSize);
    EXPECT_EQ(*s.position, 'e');  // no PTR: the lookahead is put back
    s = ScanFirst("BYTE PTRX", 0);
    // PTR counts only as a whole word. PTRX is another identifier, so the position stays at its P
    // for the next scan.
    EXPECT_EQ(*s.position, 'P');
}

TEST(AsmScanner, FpuRegisterEndsAtItsParenthesis) {
    // As after any operator, the blanks after ")" are left for the next token.
    AsmScanner s = ScanFirst("ST(1)  ,", 0);
    EXPECT_EQ(s.kind, TokFpuReg);
    EXPECT_EQ(s.value, 1);
    // The text holds the name alone, although the index and both parentheses were consumed as part
    // of this token.
    EXPECT_STREQ(s.text, "ST");
    EXPECT_EQ(*s.position, ' ');
}

// A lower number binds tighter, in the order of C: 1 for multiplication down to 10 for "||".
// Priority 0 marks operators that do not join two operands, so "=" and "!" have 0 while "==" and
// "!=" have 5.
TEST(AsmScanner, OperatorPriorities) {
    const struct {
        const char* line;
        int32_t priority;
    } cases[] = {
        {"*", 1}, {"/", 1}, {"%", 1}, {"+", 2}, {"-", 2}, {"<<", 3}, {">>", 3}, {"<", 4},
        {">=", 4}, {"==", 5}, {"!=", 5}, {"&", 6}, {"^", 7}, {"|", 8}, {"&&", 9}, {"||", 10},
        {",", 0}, {":", 0}, {"[", 0}, {"]", 0}, {"(", 0}, {"=", 0}, {"!", 0},
    };
    for (const auto& c : cases) {
        AsmScanner s = ScanFirst(c.line);
        EXPECT_EQ(s.kind, TokOperator) << c.line;
        EXPECT_EQ(s.priority, c.priority) << c.line;
        // Equal text proves that a two-character operator was taken whole: "<<" must not come back
        // as "<" with another "<" left over.
        EXPECT_STREQ(s.text, c.line);
    }
}

// The point makes the number decimal and lets E start an exponent: "1.E2" is 100.0, whereas "1E3"
// without a point is the hexadecimal integer 0x1E3.
TEST(AsmScanner, FloatingPointNumbers) {
    const struct {
        const char* line;
        double value;
    } cases[] = {
        {"1.5E3", 1500.0}, {"1.5", 1.5}, {"2.5e-1", 0.25}, {"1.E2", 100.0}, {"0.125", 0.125},
    };
    for (const auto& c : cases) {
        AsmScanner s = ScanFirst(c.line);
        // The float value is compared only once the kind is known to be a float. A failure here
        // leaves the whole test, the exponent checks below included.
        ASSERT_EQ(s.kind, TokFloat) << c.line;
        EXPECT_DOUBLE_EQ(s.floatValue, c.value) << c.line;
    }
    // An exponent with many digits ends, the digits after it has passed 65535 are ignored.
    AsmScanner s = ScanFirst("1.0E1234567");
    EXPECT_EQ(s.kind, TokFloat);
    // An exponent too large for a double gives infinity and still counts as a float token, not as
    // an error.
    EXPECT_TRUE(std::isinf(s.floatValue));
    // The ignored digits are consumed as well; left behind, they would be scanned as a separate
    // integer.
    EXPECT_EQ(*s.position, '\0');
    s = ScanFirst("1.0E-99999999999999");
    EXPECT_EQ(s.kind, TokFloat);
    // The opposite extreme underflows to exactly zero, again without an error.
    EXPECT_EQ(s.floatValue, 0.0);
}

// Checks what one call leaves for the next. A closing bracket followed by an opening one, with or
// without blanks between, becomes a single "+", so "[eax][ecx*4]" reads as [eax+ecx*4]. A comma
// between them keeps both brackets.
TEST(AsmScanner, TokenSequences) {
    struct Expected {
        int32_t kind;
        int32_t value;
        int32_t priority;
    };
    const struct {
        const char* line;
        std::vector<Expected> tokens;
    } cases[] = {
        {"[eax][ecx*4]",
         {{TokOperator, '[', 0}, {TokReg32, 0, 0}, {TokOperator, '+', 2}, {TokReg32, 1, 0},
          {TokOperator, '*', 1}, {TokInteger, 4, 0}, {TokOperator, ']', 0}}},
        {"] [", {{TokOperator, '+', 2}}},
        {"] ,[", {{TokOperator, ']', 0}, {TokOperator, ',', 0}, {TokOperator, '[', 0}}},
        {"ST ST(2) ST", {{TokFpuReg, 0, 0}, {TokFpuReg, 2, 0}, {TokFpuReg, 0, 0}}},
        {"10 ;20", {{TokInteger, 0x10, 0}}},
    };
    for (const auto& c : cases) {
        // One scanner serves the whole line, since ScanFirst would start again at the first token.
        AsmScanner s{};
        StartScan(s, c.line);
        for (const Expected& e : c.tokens) {
            ScanToken(s, 0);
            EXPECT_EQ(s.kind, e.kind) << c.line;
            EXPECT_EQ(s.value, e.value) << c.line;
            // Checked for operands too: ECX after the "+" of priority 2 must report 0, not the
            // value left by the operator.
            EXPECT_EQ(s.priority, e.priority) << c.line;
        }
        // The line must hold nothing beyond the expected tokens.
        ScanToken(s, 0);
        EXPECT_EQ(s.kind, TokEnd) << c.line;
        ScanToken(s, 0);
        EXPECT_EQ(s.kind, TokEnd) << c.line;  // the end repeats
    }
}

TEST(AsmScanner, EveryMessage) {
    const std::string longName(256, 'A');
    const std::string longestName(255, 'A');
    const struct {
        const char* line;
        int flags;
        const char* message;
        int position;  // where the scan stopped, -1 to skip the check
    } cases[] = {
        {nullptr, 0, "NULL input line", -1},
        {longName.c_str(), AllowNames, "Too long identifier", 255},
        // The index and the parenthesis are tokens: the error names the place after the
        // token that does not fit.
        {"ST(8)", 0, "FPU registers have indexes 0 to 7", 4},
        {"ST( 8 )", 0, "FPU registers have indexes 0 to 7", 6},
        {"ST(EAX)", 0, "FPU registers have indexes 0 to 7", 6},
        {"ST(-1)", 0, "FPU registers have indexes 0 to 7", 4},
        {"ST()", 0, "FPU registers have indexes 0 to 7", 4},
        {"ST(0x)", 0, "FPU registers have indexes 0 to 7", 5},
        {"ST(ST(1))", 0, "FPU registers have indexes 0 to 7", 5},
        {"ST(100000007)", 0, "FPU registers have indexes 0 to 7", 3},  // not ST(7)
        {"ST(3", 0, "Closing parenthesis expected", 4},
        {"ST(3]", 0, "Closing parenthesis expected", 5},
        {"ST(3 x)", 0, "Closing parenthesis expected", 6},
        {"LOCAL.x", 0, "Integer number expected", 6},
        {"ARG.", 0, "Integer number expected", 4},
        {"foo", 0, "Unknown identifier", 3},
        {"AHB", 0, "Unknown identifier", 3},  // H is no digit inside
        {"ABCG", 0, "Unknown identifier", 4},
        {"H", 0, "Unknown identifier", 1},
        {"0x", 0, "Hexadecimal digits after 0x... expected", 2},
        {"0xg", 0, "Hexadecimal digits after 0x... expected", 2},
        {"0x10h", 0, "Please don't mix 0xXXXX and XXXXh forms", 4},
        {"1A.", 0, "Not a decimal number", 2},
        {"0x10.", 0, "Not a decimal number", 4},
        {"1.5E+3", 0, "Invalid exponent", 4},
        {"1.5E", 0, "Invalid exponent", 4},
        {"1.5E-", 0, "Invalid exponent", 5},
        {"''", 0, "Empty character constant", 1},
        {"'", 0, "Unterminated character constant", 1},
        {"'\\", 0, "Unterminated character constant", 2},
        {"'A", 0, "Unterminated character constant", 2},
        {"'AB'", 0, "Unterminated character constant", 2},
        {"<&", 0, "Syntax error", 1},
    };
    for (const auto& c : cases) {
        AsmScanner s = ScanFirst(c.line, c.flags);
        ASSERT_EQ(s.kind, TokError) << (c.line ? c.line : "(null)");
        EXPECT_STREQ(s.message, c.message) << (c.line ? c.line : "(null)");
        if (c.position >= 0) {
            EXPECT_EQ(s.position - c.line, c.position) << c.line;
        }
    }
    AsmScanner s = ScanFirst(longestName.c_str(), AllowNames);
    EXPECT_EQ(s.kind, TokName);
    EXPECT_EQ(s.value, 255);
}

// Every form of a number holds at most 32 bits: the largest is read, one more is refused at the
// number's first character, never cut to its low bits.
TEST(AsmScanner, NumbersWiderThan32BitsAreRefusedWhereTheyStart) {
    const struct {
        const char* line;
        int32_t kind;      // of the largest number, TokError for the one past it
        int32_t value;
        int position;      // where a refused scan stopped
    } cases[] = {
        {"FFFFFFFF", TokInteger, -1, 0},          {"100000000", TokError, 0, 0},
        {"0xFFFFFFFF", TokInteger, -1, 0},        {"0x100000000", TokError, 0, 0},
        {"FFFFFFFFh", TokInteger, -1, 0},         {"100000000h", TokError, 0, 0},
        {"0000FFFFFFFF", TokInteger, -1, 0},      {"FFFFFFFFF", TokError, 0, 0},
        {"4294967295.", TokDecimal, -1, 0},       {"4294967296.", TokError, 0, 0},
        {"LOCAL.4294967295", TokLocal, -1, 0},    {"LOCAL. 4294967296", TokError, 0, 7},
        {"  123456789 ,", TokError, 0, 2},
    };
    for (const auto& c : cases) {
        AsmScanner s = ScanFirst(c.line, 0);
        ASSERT_EQ(s.kind, c.kind) << c.line << " : " << (s.kind == TokError ? s.message : "");
        if (c.kind != TokError) {
            EXPECT_EQ(s.value, c.value) << c.line;
            continue;
        }
        EXPECT_STREQ(s.message, "Constant does not fit into operand") << c.line;
        EXPECT_EQ(s.position - c.line, c.position) << c.line;
    }
    // A float is no integer field: its digits may be as many as they come.
    AsmScanner s = ScanFirst("123456789012.5");
    EXPECT_EQ(s.kind, TokFloat);
}

}  // namespace
