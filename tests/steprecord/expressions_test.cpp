/*
 * Checks how register expressions in operand text become addresses. Every test reads the registers
 * from the session's context, which the fixture fills with fixed values, so the expected results
 * are sums of those values. EvaluateAddressExpression gives the number and prints any complaint,
 * while RewriteRegisterOperand puts such a number back into the text of a CALL. Both the result
 * and the printed message are compared, since a failed term is visible only in the output.
 */
#include <gtest/gtest.h>

#include <string>

#include "FakePlatform.h"
#include "session/session.h"
#include "steprecord/steprecord.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

struct ExpressionTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};

    ExpressionTest() {
        // Expected values below are worked out from these registers, so a change here means
        // recalculating the tables.
        ThreadContext& c = session.context;
        c.Eax = 0x1000;
        c.Ebx = 0x2000;
        c.Ecx = 2;
        c.Edx = 0x30;
        c.Esi = 0x400000;
        c.Edi = 0x123;
        c.Esp = 0x12FF00;
        c.Ebp = 0x12FF80;
        c.Eip = 0x401000;
    }
};

TEST_F(ExpressionTest, ExpressionsGiveTheirValuesAndMessages) {
    struct Case {
        const char* text;
        uint32_t value;
        const char* printed;
    };
    // Numbers are hexadecimal: EAX+ECX*4+10 is 1000 + 2*4 + 10 = 1018, and the final "a" of
    // eax+ecx*2+a adds ten. A bad scale makes the whole result 0, but an unknown register only
    // counts as 0 itself, so EIP+10 still gives 10. A number standing alone is taken for a
    // register name and refused.
    const Case cases[] = {
        {"EAX", 0x1000, ""},
        {"EAX+ECX*4+10", 0x1018, ""},
        {"ECX*4+10", 0x18, ""},
        {"ECX*4", 8, ""},
        {"EAX+ECX*4", 0x1008, ""},
        {"ESI+EDI", 0x400123, ""},
        {"ESI+EDI+8", 0x40012B, ""},
        {"EAX+8", 0x1008, ""},
        {"ECX*8+402000", 0x402010, ""},
        {"eax+ecx*2+a", 0x100E, ""},
        {"esp", 0x12FF00, ""},
        {"ECX*3", 0, "invalid scale!\r\n"},
        {"EAX+ECX*3+10", 0, "invalid scale!\r\n"},
        {"ECX*", 0, "invalid scale!\r\n"},
        {"EIP", 0, "Register error!\r\n"},
        {"AX", 0, "Register error!\r\n"},
        {"EIP+10", 0x10, "Register error!\r\n"},
        {"EAX+EIP", 0x1000, "Register error!\r\n"},
        {"00000000", 0, "Register error!\r\n"},
        // '-' terms are subtracted.
        {"EBP-8", 0x12FF78, ""},
        {"EAX+ECX*4-10", 0xFF8, ""},
        {"ESP-4", 0x12FEFC, ""},
        {"ECX*4-10", 0xFFFFFFF8, ""},
        {"EDX-EDX", 0, ""},
        {"EAX+0", 0x1000, ""},
    };
    for (const Case& c : cases) {
        // The platform collects output across cases, so each one starts from an empty text.
        platform.output.clear();
        EXPECT_EQ(EvaluateAddressExpression(session, c.text), c.value) << c.text;
        EXPECT_EQ(platform.output, c.printed) << c.text;
    }
}

TEST_F(ExpressionTest, RegisterOperandsAreRewrittenToTheirAddress) {
    struct Case {
        const char* text;
        bool evaluated;
        const char* rewritten;
        const char* printed;
    };
    // A rewritten operand replaces the entire text, dropping CALL and DWORD PTR, and keeps its
    // brackets if it was a memory operand. True does not mean success: CALL [ECX*3] is evaluated,
    // prints its message and becomes [00000000]. Plain addresses also return true, with the text
    // unchanged. False marks forms left alone, such as a segment prefix or an unclosed bracket.
    const Case cases[] = {
        {"CALL EAX", true, "00001000", ""},
        {"CALL [EAX+8]", true, "[00001008]", ""},
        {"CALL DWORD PTR [EAX+ECX*4+10]", true, "[00001018]", ""},
        {"CALL [EBP-8]", true, "[0012FF78]", ""},
        {"call [esi+edi]", true, "[00400123]", ""},
        {"CALL [ECX*3]", true, "[00000000]", "invalid scale!\r\n"},
        {"CALL AX", true, "00000000", "Register error!\r\n"},
        // Plain addresses stay as they are.
        {"CALL 00401005", true, "CALL 00401005", ""},
        {"CALL [402000]", true, "CALL [402000]", ""},
        // Forms that are not evaluated: the text stays and nothing is printed.
        {"CALL FS:[0]", false, "CALL FS:[0]", ""},
        {"CALL FS:[EAX+8]", false, "CALL FS:[EAX+8]", ""},
        {"CALL FAR 0010:00401000", false, "CALL FAR 0010:00401000", ""},
        {"CALL []", false, "CALL []", ""},
        {"CALL [EAX", false, "CALL [EAX", ""},
        {"CALL [EAX+EAX+EAX+EAX+EAX+EAX+EAX+EAX+EAX]", false,
         "CALL [EAX+EAX+EAX+EAX+EAX+EAX+EAX+EAX+EAX]", ""},
    };
    for (const Case& c : cases) {
        platform.output.clear();
        // The function edits the string in place, so it gets a copy and the table's text stays
        // available for the failure messages.
        std::string text = c.text;
        EXPECT_EQ(RewriteRegisterOperand(session, text), c.evaluated) << c.text;
        EXPECT_EQ(text, c.rewritten) << c.text;
        EXPECT_EQ(platform.output, c.printed) << c.text;
    }
}

TEST_F(ExpressionTest, TheValueWrapsAt32Bits) {
    session.context.Eax = 0xFFFFFFF0;
    session.context.Ecx = 0x80000000;
    // FFFFFFF0 + 20 is 100000010, of which the low 32 bits, 10, remain.
    EXPECT_EQ(EvaluateAddressExpression(session, "EAX+20"), 0x10u);
    // 80000000 * 2 wraps to 0, so only EAX is left.
    EXPECT_EQ(EvaluateAddressExpression(session, "EAX+ECX*2"), 0xFFFFFFF0u);
}

}  // namespace
}  // namespace stepwise
