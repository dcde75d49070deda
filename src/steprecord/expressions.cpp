// Address expressions: the register operand of a call (CALL EAX, CALL [ESI+8],
// CALL [EAX+ECX*4+10], CALL [EBP-8]) turned into a number with the registers of the current stop.
#include <cctype>
#include <cstdio>
#include <strings.h>

#include "expressions/expressions.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

namespace {

// One signed term of an expression: a register, a scaled register or a hexadecimal number.
struct Term {
    bool negative;
    std::string_view text;
};

// Characters an evaluated operand may hold: register names, hexadecimal digits and the joints.
bool IsExpressionCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '*';
}

bool IsEvaluatedForm(std::string_view operand) {
    if (operand.empty()) return false;
    for (const char c : operand) {
        if (!IsExpressionCharacter(c)) return false;
    }
    return true;
}

bool IsHexDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// Splits at every '+' and '-'; a sign at the start belongs to the first term. At most as many
// terms as the text has characters plus one.
template <std::size_t N>
std::size_t SplitTerms(std::string_view text, Term (&terms)[N]) {
    std::size_t count = 0;
    bool negative = false;
    std::size_t start = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    while (count < N) {
        const std::size_t joint = text.find_first_of("+-", start);
        const std::size_t end = joint == std::string_view::npos ? text.size() : joint;
        terms[count++] = Term{negative, text.substr(start, end - start)};
        if (joint == std::string_view::npos) break;
        negative = text[joint] == '-';
        start = joint + 1;
    }
    return count;
}

// The scale after the '*' of a scaled term: 2, 4 or 8, else 0.
uint32_t ScaleOf(std::string_view digits) {
    if (digits.size() != 1) return 0;
    switch (digits[0]) {
        case '2': return 2;
        case '4': return 4;
        case '8': return 8;
        default: return 0;
    }
}

uint32_t Signed(const Term& term, uint32_t value) { return term.negative ? 0u - value : value; }

// The value of a term that is not scaled: a hexadecimal displacement or a register. A lone
// term is a register unless it is a number other than 0.
uint32_t PlainTermValue(Session& session, std::string_view text, bool lone) {
    if (lone) {
        const uint32_t number = ParseHex(session, text, false);
        return number != 0 ? number : RegisterValue(session, text);
    }
    if (IsHexDigits(text)) return ParseHex(session, text, false);
    return RegisterValue(session, text);
}

constexpr std::size_t MaxTerms = 16;

}  // namespace

// The eight registers before EIP in the table of the context's registers.
uint32_t RegisterValue(Session& session, std::string_view name) {
    const ContextRegister* reg = FindContextRegister(name);
    if (reg != nullptr && reg->field != &ThreadContext::Eip) return session.context.*reg->field;
    session.Print("Register error!\r\n");
    return 0;
}

// Scaled terms are taken first, in their order; a scale other than 2, 4 or 8 ends the
// evaluation with 0. Then the other terms from left to right; '-' subtracts. All arithmetic
// wraps at 32 bits.
uint32_t EvaluateAddressExpression(Session& session, std::string_view text) {
    Term terms[MaxTerms];
    const std::size_t count = SplitTerms(text, terms);
    uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t star = terms[i].text.find('*');
        if (star == std::string_view::npos) continue;
        const uint32_t scale = ScaleOf(terms[i].text.substr(star + 1));
        if (scale == 0) {
            session.Print("invalid scale!\r\n");
            return 0;
        }
        value += Signed(terms[i], RegisterValue(session, terms[i].text.substr(0, star)) * scale);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (terms[i].text.find('*') != std::string_view::npos) continue;
        value += Signed(terms[i], PlainTermValue(session, terms[i].text, count == 1));
    }
    return value;
}

bool RewriteRegisterOperand(Session& session, std::string& text) {
    const std::size_t space = text.rfind(' ');
    std::string_view operand(text);
    if (space != std::string::npos) operand.remove_prefix(space + 1);
    const bool memory = operand.size() >= 2 && operand.front() == '[' && operand.back() == ']';
    if (memory) operand = operand.substr(1, operand.size() - 2);

    // A plain address stays as it is.
    if (ParseHex(session, operand, false) != 0) return true;
    if (!IsEvaluatedForm(operand)) return false;
    // A term for every character at most: longer texts are not a form the disassembler writes.
    if (operand.size() >= MaxTerms * 2) return false;

    const uint32_t value = EvaluateAddressExpression(session, operand);
    char rewritten[16];
    std::snprintf(rewritten, sizeof rewritten, memory ? "[%08X]" : "%08X", value);
    text = rewritten;
    return true;
}

}  // namespace stepwise
