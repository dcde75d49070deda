// The expression parser: a sum of products of terms, a term being a number, a name, a
// bracketed expression (the value stored there) or one in parentheses.
#include <cctype>
#include <cstdio>

#include "expressions/expressions.h"

namespace stepwise {

namespace {

bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '@' || c == '$' ||
           c == '?' || c == '.' || c == '#';
}

constexpr std::size_t MaxNumberDigits = 8;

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

    bool Sum(uint32_t& value, int depth) {
        if (!Product(value, depth)) return false;
        for (;;) {
            uint32_t next = 0;
            if (Take('+')) {
                if (!Product(next, depth)) return false;
                value += next;
            } else if (Take('-')) {
                if (!Product(next, depth)) return false;
                value -= next;
            } else {
                return true;
            }
        }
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

    // Signs before a term are counted, not nested: a run of them is bounded by its own limit.
    bool Unary(uint32_t& value, int depth) {
        bool negate = false;
        for (int signs = 0;; ++signs) {
            const bool minus = Take('-');
            if (!minus && !Take('+')) break;
            if (signs == MaxExpressionSigns) return Fail(SignsMessage);
            negate = negate != minus;
        }
        if (!Term(value, depth)) return false;
        if (negate) value = 0u - value;
        return true;
    }

    bool Term(uint32_t& value, int depth) {
        if (depth >= MaxExpressionDepth) return Fail(NestingMessage);
        if (Take('[')) {
            uint32_t address = 0;
            if (!Sum(address, depth + 1)) return false;
            if (!Take(']')) return Fail("missing ]");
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
        while (at_ < text_.size() && IsNameCharacter(text_[at_])) ++at_;
        if (at_ == start) {
            if (at_ >= text_.size()) return Fail("missing term at the end");
            return Fail("unexpected ", std::string(1, text_[at_]));
        }
        return Name(text_.substr(start, at_ - start), value);
    }

    // A number first, then a register or a module (by its name with or without extension),
    // then MODULE.function, the module named up to any of the dots (MSVCRT.printf,
    // MSVCRT.DLL.printf).
    bool Name(std::string_view name, uint32_t& value) {
        if (IsPlainNumber(name)) {
            if (name.size() > MaxNumberDigits) return Fail("number too long: ", name);
            value = 0;
            for (const char c : name) {
                const int digit = std::isdigit(static_cast<unsigned char>(c))
                                      ? c - '0'
                                      : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
                value = value * 16 + static_cast<uint32_t>(digit);
            }
            return true;
        }
        if (names_.Register(name, value) || names_.Module(name, value)) return true;
        const std::size_t firstDot = name.find('.');
        if (firstDot == 0 || firstDot == std::string_view::npos || firstDot + 1 == name.size()) {
            return Fail("unknown name ", name);
        }
        std::string why;
        bool moduleFound = false;
        for (std::size_t dot = firstDot; dot != std::string_view::npos && dot + 1 < name.size();
             dot = name.find('.', dot + 1)) {
            const std::string_view module = name.substr(0, dot);
            uint32_t base = 0;
            if (!names_.Module(module, base)) continue;
            std::string miss;
            if (names_.Export(module, name.substr(dot + 1), value, miss)) return true;
            // The first module found says why its function has no address.
            if (!moduleFound) why = miss;
            moduleFound = true;
        }
        if (!moduleFound) return Fail("unknown module ", name.substr(0, firstDot));
        if (!why.empty()) return Fail(why.c_str());
        return Fail("unknown function ", name);
    }

    std::string_view text_;
    ExpressionNames& names_;
    std::string& error_;
    std::size_t at_ = 0;
};

}  // namespace

std::string QuotedWord(std::string_view word) {
    if (word.size() <= MaxQuotedCharacters) return std::string(word);
    return std::string(word.substr(0, MaxQuotedCharacters)) + "...";
}

bool IsPlainNumber(std::string_view text) {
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
