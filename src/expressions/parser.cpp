// The expression parser: C's binary operators by their precedence over products of terms, a term
// being a number, a name, a bracketed expression (the value stored there) or one in
// parentheses, with signs, '!' and '~' before it.
#include <cctype>
#include <cstdio>
#include <vector>

#include "expressions/expressions.h"

namespace stepwise {

namespace {

// The cast matters because isalnum is undefined for negative char values. A '-' is not a name
// character, so "a-b" is a subtraction of two names.
bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '@' || c == '$' ||
           c == '?' || c == '.' || c == '#';
}

constexpr std::size_t MaxNumberDigits = 8;
constexpr std::size_t MaxLineDigits = 9;

// A name or a word is quoted in a message by its first characters at most.
constexpr std::size_t MaxQuotedCharacters = 40;

static_assert(MaxExpressionDepth == 32 && MaxExpressionSigns == 32, "the messages name the limits");
constexpr const char* NestingMessage = "brackets nested more than 32 deep";
constexpr const char* SignsMessage = "more than 32 signs in a row";

class Parser {
public:
    Parser(std::string_view text, ExpressionNames& names, std::string& error)
        : text_(text), names_(names), error_(error) {}

    bool Whole(uint32_t& value) {
        if (!Sum(value, 0)) return false;
        SkipBlanks();
        // Sum stops at the first character it cannot use, so leftovers are caught here: "1 2"
        // parses 1, then fails on the 2.
        if (at_ < text_.size()) return Fail("unexpected ", std::string(1, text_[at_]));
        return true;
    }

private:
    bool Fail(const char* what, std::string_view detail = {}) {
        error_ = what;
        error_ += QuotedWord(detail);
        return false;
    }

    void SkipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
    }

    bool Take(char c) {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // The binary operators by level, loosest first, as C binds them; each level's operands are
    // expressions of the next level. A comparison or a logical operator gives 1 or 0.
    enum class Op { Or, And, BitOr, BitXor, BitAnd, Eq, Ne, Lt, Le, Gt, Ge, Shl, Shr, Add, Sub, Mul };
    struct Binary {
        const char* text;
        Op op;
    };
    static constexpr int LevelCount = 9;
    static constexpr Binary Levels[LevelCount][4] = {
        {{"||", Op::Or}},
        {{"&&", Op::And}},
        {{"|", Op::BitOr}},
        {{"^", Op::BitXor}},
        {{"&", Op::BitAnd}},
        {{"==", Op::Eq}, {"!=", Op::Ne}},
        {{"<=", Op::Le}, {">=", Op::Ge}, {"<", Op::Lt}, {">", Op::Gt}},
        {{"<<", Op::Shl}, {">>", Op::Shr}},
        {{"+", Op::Add}, {"-", Op::Sub}},
    };

    static uint32_t Apply(Op op, uint32_t a, uint32_t b) {
        switch (op) {
            case Op::Or: return (a != 0 || b != 0) ? 1 : 0;
            case Op::And: return (a != 0 && b != 0) ? 1 : 0;
            case Op::BitOr: return a | b;
            case Op::BitXor: return a ^ b;
            case Op::BitAnd: return a & b;
            case Op::Eq: return a == b ? 1 : 0;
            case Op::Ne: return a != b ? 1 : 0;
            case Op::Lt: return a < b ? 1 : 0;
            case Op::Le: return a <= b ? 1 : 0;
            case Op::Gt: return a > b ? 1 : 0;
            case Op::Ge: return a >= b ? 1 : 0;
            // A shift by 32 or more gives 0, as the value has only 32 bits.
            case Op::Shl: return b >= 32 ? 0 : a << b;
            case Op::Shr: return b >= 32 ? 0 : a >> b;
            case Op::Add: return a + b;
            case Op::Sub: return a - b;
            case Op::Mul: return a * b;
        }
        return 0;
    }

    // The operator of the level at the cursor, taken; none when the text there is not one. A
    // single '|', '&', '<', '>' or '=' is not taken where it begins a longer operator of another
    // level ("||" is not two '|').
    const Binary* TakeOperator(int level) {
        SkipBlanks();
        const std::string_view rest = text_.substr(at_);
        for (const Binary& binary : Levels[level]) {
            if (binary.text == nullptr) break;
            const std::string_view op = binary.text;
            if (rest.substr(0, op.size()) != op) continue;
            if (op.size() == 1 && rest.size() > 1) {
                const char next = rest[1];
                if ((op[0] == '|' || op[0] == '&') && next == op[0]) continue;
                if ((op[0] == '<' || op[0] == '>') && (next == op[0] || next == '=')) continue;
            }
            at_ += op.size();
            return &binary;
        }
        return nullptr;
    }

    bool Sum(uint32_t& value, int depth) { return Level(0, value, depth); }

    bool Level(int level, uint32_t& value, int depth) {
        if (level == LevelCount) return Product(value, depth);
        if (!Level(level + 1, value, depth)) return false;
        while (const Binary* binary = TakeOperator(level)) {
            // As in C, the right side of && and || is not evaluated where the left decides:
            // EAX && [EAX]==1 reads no memory when EAX is 0.
            const bool decided = (binary->op == Op::And && value == 0) ||
                                 (binary->op == Op::Or && value != 0);
            uint32_t next = 0;
            if (decided) ++skipping_;
            const bool parsed = Level(level + 1, next, depth);
            if (decided) --skipping_;
            if (!parsed) return false;
            value = decided ? (value != 0 ? 1 : 0) : Apply(binary->op, value, next);
        }
        return true;
    }

    bool Product(uint32_t& value, int depth) {
        if (!Unary(value, depth)) return false;
        while (Take('*')) {
            uint32_t next = 0;
            if (!Unary(next, depth)) return false;
            value *= next;
        }
        return true;
    }

    // Signs and the operators ! and ~ before a term are counted, not nested: a run of them is
    // bounded by its own limit. They apply from the term outwards.
    bool Unary(uint32_t& value, int depth) {
        char prefixes[MaxExpressionSigns];
        int count = 0;
        for (;;) {
            SkipBlanks();
            if (at_ >= text_.size()) break;
            const char c = text_[at_];
            if (c != '-' && c != '+' && c != '!' && c != '~') break;
            // "!=" after a term is taken by its level; here a '!' is always the negation.
            if (count == MaxExpressionSigns) return Fail(SignsMessage);
            prefixes[count++] = c;
            ++at_;
        }
        if (!Term(value, depth)) return false;
        while (count > 0) {
            switch (prefixes[--count]) {
                case '-': value = 0u - value; break;
                case '!': value = value == 0 ? 1 : 0; break;
                case '~': value = ~value; break;
                default: break;
            }
        }
        return true;
    }

    bool Term(uint32_t& value, int depth) {
        if (depth >= MaxExpressionDepth) return Fail(NestingMessage);
        if (Take('[')) {
            uint32_t address = 0;
            if (!Sum(address, depth + 1)) return false;
            if (!Take(']')) return Fail("missing ]");
            if (skipping_ > 0) {
                value = 0;
                return true;
            }
            if (!names_.ReadDword(address, value)) {
                char where[16];
                std::snprintf(where, sizeof where, "%08X", address);
                return Fail("unreadable memory at ", where);
            }
            return true;
        }
        if (Take('(')) {
            if (!Sum(value, depth + 1)) return false;
            if (!Take(')')) return Fail("missing )");
            return true;
        }
        SkipBlanks();
        const std::size_t start = at_;
        const std::size_t colon = SourceLineColon();
        if (colon != std::string_view::npos) return SourceLine(colon, value);
        at_ = NameEnd(at_);
        if (at_ == start) {
            if (at_ >= text_.size()) return Fail("missing term at the end");
            return Fail("unexpected ", std::string(1, text_[at_]));
        }
        const std::string_view word = text_.substr(start, at_ - start);
        // MODULE!function: a '!' right after a name and before one is no operator of C.
        if (at_ + 1 < text_.size() && text_[at_] == '!' && IsNameCharacter(text_[at_ + 1])) {
            const std::size_t function = ++at_;
            at_ = NameEnd(at_);
            return ModuleFunction(word, text_.substr(function, at_ - function), value);
        }
        return Name(word, value);
    }

    // The end of the name from at: name characters, and "::" between them as C++ qualifies a
    // name ("Counter::Add").
    std::size_t NameEnd(std::size_t at) const {
        while (at < text_.size()) {
            if (IsNameCharacter(text_[at])) {
                ++at;
            } else if (at > 0 && IsNameCharacter(text_[at - 1]) && at + 2 < text_.size() &&
                       text_[at] == ':' && text_[at + 1] == ':' && IsNameCharacter(text_[at + 2])) {
                at += 2;
            } else {
                break;
            }
        }
        return at;
    }

    // FILE:LINE at the cursor: a file name (name characters, '/' and '\\', after a drive such as
    // C:\ too) right before ':' and a decimal digit. The place of that ':', else npos.
    std::size_t SourceLineColon() const {
        std::size_t at = at_;
        if (at + 2 < text_.size() && std::isalpha(static_cast<unsigned char>(text_[at])) != 0 &&
            text_[at + 1] == ':' && (text_[at + 2] == '\\' || text_[at + 2] == '/')) {
            at += 3;
        }
        while (at < text_.size() && IsFileCharacter(text_[at])) ++at;
        const bool line = at > at_ && at + 1 < text_.size() && text_[at] == ':' &&
                          std::isdigit(static_cast<unsigned char>(text_[at + 1])) != 0;
        return line ? at : std::string_view::npos;
    }

    static bool IsFileCharacter(char c) { return IsNameCharacter(c) || c == '/' || c == '\\'; }

    // The first instruction of the line, decimal as source lines are counted.
    bool SourceLine(std::size_t colon, uint32_t& value) {
        const std::size_t start = at_;
        at_ = colon;
        const std::string_view file = text_.substr(start, at_ - start);
        const std::size_t digits = ++at_;
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])) != 0) {
            ++at_;
        }
        const std::string_view place = text_.substr(start, at_ - start);
        if (at_ - digits > MaxLineDigits) return Fail("number too long: ", place);
        uint32_t line = 0;
        for (std::size_t k = digits; k < at_; ++k) {
            line = line * 10 + static_cast<uint32_t>(text_[k] - '0');
        }
        if (names_.Line(file, line, value)) return true;
        return Fail("unknown line ", place);
    }

    // A plain number, or one after 0x.
    bool Number(std::string_view name, uint32_t& value, bool& number) {
        const bool prefixed = name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X') &&
                              IsPlainNumber(name.substr(2));
        number = prefixed || IsPlainNumber(name);
        if (!number) return false;
        const std::string_view digits = prefixed ? name.substr(2) : name;
        if (digits.size() > MaxNumberDigits) return Fail("number too long: ", name);
        value = 0;
        for (const char c : digits) {
            const int digit = std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }

    // A number first, then a register or a module (by its name with or without extension),
    // then MODULE.function, the module named up to any of the dots (MSVCRT.printf,
    // MSVCRT.DLL.printf): an export, else a symbol of the module's own. Last a name of the
    // program's own or an export in any module.
    bool Name(std::string_view name, uint32_t& value) {
        bool number = false;
        const bool read = Number(name, value, number);
        if (number) return read;
        if (names_.Register(name, value) || names_.Module(name, value)) return true;
        const std::size_t firstDot = name.find('.');
        if (firstDot == 0 || firstDot == std::string_view::npos || firstDot + 1 == name.size()) {
            bool chosen = false;
            if (AnyModule(name, value, chosen)) return true;
            return chosen ? false : Fail("unknown name ", name);
        }
        std::string why;
        std::string_view foundModule;
        for (std::size_t dot = firstDot; dot != std::string_view::npos && dot + 1 < name.size();
             dot = name.find('.', dot + 1)) {
            const std::string_view module = name.substr(0, dot);
            uint32_t base = 0;
            if (!names_.Module(module, base)) continue;
            std::string miss;
            if (names_.Export(module, name.substr(dot + 1), value, miss)) return true;
            // The first module found says why its function has no address.
            if (foundModule.empty()) {
                why = miss;
                foundModule = module;
            }
        }
        if (foundModule.empty()) {
            bool chosen = false;
            if (AnyModule(name, value, chosen)) return true;
            return chosen ? false : Fail("unknown module ", name.substr(0, firstDot));
        }
        if (!why.empty()) return Fail(why.c_str());
        const std::vector<NameMatch> own =
            names_.Places(foundModule, name.substr(foundModule.size() + 1));
        if (!own.empty()) {
            value = own.front().address;
            return true;
        }
        return Fail("unknown function ", name);
    }

    // MODULE!function: a symbol of the module's own, else its export (or #ordinal).
    bool ModuleFunction(std::string_view module, std::string_view function, uint32_t& value) {
        uint32_t base = 0;
        if (!names_.Module(module, base)) return Fail("unknown module ", module);
        const std::vector<NameMatch> places = names_.Places(module, function);
        if (!places.empty()) {
            value = places.front().address;
            return true;
        }
        std::string why;
        if (names_.Export(module, function, value, why)) return true;
        if (!why.empty()) return Fail(why.c_str());
        return Fail("unknown function ", std::string(module) + "!" + std::string(function));
    }

    // A name in every module: taken where one place has it (or several the same address, as a
    // forwarded export); several places fail with the modules named. chosen tells that the
    // name was found, so that a failure has its message.
    bool AnyModule(std::string_view name, uint32_t& value, bool& chosen) {
        const std::vector<NameMatch> places = names_.Places({}, name);
        chosen = !places.empty();
        if (!chosen) return false;
        bool one = true;
        for (const NameMatch& place : places) one = one && place.address == places.front().address;
        if (one) {
            value = places.front().address;
            return true;
        }
        std::string modules = "in several modules:";
        for (std::size_t k = 0; k < places.size(); ++k) {
            modules += k == 0 ? " " : ", ";
            modules += places[k].module;
        }
        return Fail(modules.c_str());
    }

    std::string_view text_;
    ExpressionNames& names_;
    std::string& error_;
    std::size_t at_ = 0;
    // Inside an operand that is not evaluated: its form is read, its memory is not.
    int skipping_ = 0;
};

}  // namespace

std::string QuotedWord(std::string_view word) {
    if (word.size() <= MaxQuotedCharacters) return std::string(word);
    return std::string(word.substr(0, MaxQuotedCharacters)) + "...";
}

bool IsPlainNumber(std::string_view text) {
    // Without this test the loop would accept empty text as a number.
    if (text.empty()) return false;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

bool ParseExpression(std::string_view text, ExpressionNames& names, uint32_t& value,
                     std::string& error) {
    value = 0;
    error.clear();
    Parser parser(text, names, error);
    return parser.Whole(value);
}

}  // namespace stepwise
