// The assembler's scanner: one token of an assembly line per call. Register and size names come
// from the name tables the decoder prints with; every reserved word is found with one hash
// lookup. Where no name is allowed, a word of hexadecimal digits is a number, as the listing
// writes numbers that start with a letter. The lookaheads "PTR" after a size and "]["
// only peek at the characters that follow; ST(i) scans its index and parenthesis as tokens, with
// no further ST lookahead inside, so no input makes the scanner recurse more than one level.
#include "asm/asm.h"

#include <cmath>
#include <cstring>

#include "asm/lookup.h"
#include "disasm/disasm.h"

namespace stepwise::assembler {
namespace {

namespace da = stepwise::disasm;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentifierStart(char c) { return IsLetter(c) || c == '_' || c == '@'; }
bool IsIdentifierChar(char c) { return IsIdentifierStart(c) || IsDigit(c); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

int HexDigitValue(char c) {
    if (IsDigit(c)) return c - '0';
    char u = Upper(c);
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

void SetToken(AsmScanner& s, int32_t kind, int32_t value) {
    s.kind = kind;
    s.value = value;
}

// Every number the assembler reads fits 32 bits: a wider one is refused where it starts, not
// cut to its low bits.
void RefuseWideNumber(AsmScanner& s, const char* start) {
    s.position = start;
    ScanError(s, "Constant does not fit into operand");
}

// number = number * base + digit; false (and number left as it was) when that needs more than
// 32 bits.
bool AddDigit(uint32_t& number, uint32_t base, int digit) {
    const uint64_t next = uint64_t{number} * base + static_cast<uint32_t>(digit);
    if (next > 0xFFFFFFFFu) return false;
    number = static_cast<uint32_t>(next);
    return true;
}

// An integer token whose digits end at end; one wider than 32 bits is the error at its start.
void SetInteger(AsmScanner& s, int32_t kind, uint32_t value, bool wide, const char* end) {
    if (wide) {
        RefuseWideNumber(s, s.start);
        return;
    }
    s.position = SkipBlanks(end);
    SetToken(s, kind, static_cast<int32_t>(value));
}

// What a reserved word does: give its token, or read on as ST, a size or a frame slot.
enum class WordAction : uint8_t { Token, FpuStack, Size, FrameSlot };

struct Keyword {
    const char* name;
    int32_t kind;
    int32_t value;
};

// The keywords after the register and size names (the order of the lists is the order of the
// checks: the first list that holds a word decides).
constexpr Keyword JumpKeywords[] = {
    {"EIP", TokEip, 0},         {"SHORT", TokJumpMod, JumpShort}, {"LONG", TokJumpMod, JumpLong},
    {"NEAR", TokJumpMod, JumpNear}, {"FAR", TokJumpMod, JumpFar},
};
constexpr Keyword FrameKeywords[] = {{"LOCAL", TokLocal, 0}, {"ARG", TokArg, 0}};
constexpr Keyword PlainKeywords[] = {
    {"REP", TokRep, 0},           {"REPE", TokRepe, 0},       {"REPZ", TokRepe, 0},
    {"REPNE", TokRepne, 0},       {"REPNZ", TokRepne, 0},     {"LOCK", TokLock, 0},
    {"PTR", TokPtr, 0},           {"CONST", TokConst, 0},     {"OFFSET", TokConst, 0},
    {"SIGNED", TokSigned, 0},     {"UNSIGNED", TokUnsigned, 0}, {"CHAR", TokChar, 0},
    {"FLOAT", TokFloatKw, 0},     {"DOUBLE", TokDouble, 0},   {"FLOAT10", TokFloat10, 0},
    {"STRING", TokString, 0},     {"UNICODE", TokUnicode, 0}, {"MSG", TokMsg, 0},
};
// The sizes that can be typed as one identifier.
constexpr int TypedSizes[] = {1, 2, 4, 6, 8, 10};
// The sizes of vector memory operands, as the decoder writes them.
constexpr Keyword VectorSizes[] = {{"XMMWORD", TokSize, 16}, {"YMMWORD", TokSize, 32},
                                   {"ZMMWORD", TokSize, 64}};

// Every reserved word in one hash table, built once from the name tables in the order of the
// checks, so that a word already entered keeps its first meaning.
struct ReservedWords {
    struct Entry {
        const char* name;  // null: a free slot
        uint32_t hash;
        WordAction action;
        int32_t kind;
        int32_t value;
    };
    static constexpr int SlotCount = 256;
    Entry slots[SlotCount];

    const Entry* Find(const char* upper, uint32_t hash) const {
        for (uint32_t i = hash & (SlotCount - 1);; i = (i + 1) & (SlotCount - 1)) {
            const Entry& e = slots[i];
            if (e.name == nullptr) return nullptr;
            if (e.hash == hash && std::strcmp(e.name, upper) == 0) return &e;
        }
    }

    void Add(const char* name, WordAction action, int32_t kind, int32_t value) {
        uint32_t hash = WordHash(name);
        if (Find(name, hash) != nullptr) return;
        uint32_t i = hash & (SlotCount - 1);
        while (slots[i].name != nullptr) i = (i + 1) & (SlotCount - 1);
        slots[i] = {name, hash, action, kind, value};
    }

    void AddNames(const char* const* names, int count, int32_t kind) {
        for (int i = 0; i < count; ++i) Add(names[i], WordAction::Token, kind, i);
    }

    void AddKeywords(const Keyword* list, int count, WordAction action) {
        for (int i = 0; i < count; ++i) Add(list[i].name, action, list[i].kind, list[i].value);
    }

    void Build() {
        AddNames(da::RegisterNames[0], 9, TokReg8);
        AddNames(da::RegisterNames[1], 9, TokReg16);
        AddNames(da::RegisterNames[2], 9, TokReg32);
        AddNames(da::SegmentNames, 6, TokSegReg);
        Add("ST", WordAction::FpuStack, TokFpuReg, 0);
        AddNames(da::FpuRegisterNames, 9, TokFpuReg);
        AddNames(da::MmxRegisterNames, 9, TokMmxReg);
        AddNames(da::ControlRegisterNames, 9, TokCtrlReg);
        AddNames(da::DebugRegisterNames, 9, TokDebugReg);
        for (int size : TypedSizes) Add(da::SizeNames[size], WordAction::Size, TokSize, size);
        AddKeywords(VectorSizes, 3, WordAction::Size);
        AddNames(da::VectorRegisterNames[0], 9, TokXmmReg);
        AddNames(da::VectorRegisterNames[1], 9, TokYmmReg);
        AddNames(da::VectorRegisterNames[2], 9, TokZmmReg);
        AddNames(da::MaskRegisterNames, 9, TokMaskReg);
        AddKeywords(JumpKeywords, sizeof JumpKeywords / sizeof JumpKeywords[0], WordAction::Token);
        AddKeywords(FrameKeywords, 2, WordAction::FrameSlot);
        AddKeywords(PlainKeywords, sizeof PlainKeywords / sizeof PlainKeywords[0],
                    WordAction::Token);
    }
};

const ReservedWords& TheReservedWords() {
    static const ReservedWords* const words = [] {
        static ReservedWords built{};
        built.Build();
        return &built;
    }();
    return *words;
}

void ScanNext(AsmScanner& s, int flags, bool fpuLookahead);

// ST on its own is ST(0); ST followed by "(" needs an index 0..7 and ")". The index and the
// parenthesis are whole tokens, so an error names the place after the token that does not fit.
// A nested ST is not looked into again, so no input makes the scanner recurse deeper.
void ScanFpuStack(AsmScanner& s) {
    if (*s.position != '(') {
        SetToken(s, TokFpuReg, 0);
        return;
    }
    AsmScanner inner{};
    inner.position = s.position + 1;
    ScanNext(inner, AllowNames, false);
    if ((inner.kind != TokInteger && inner.kind != TokDecimal) || inner.value < 0 ||
        inner.value > 7) {
        s.position = inner.position;
        ScanError(s, "FPU registers have indexes 0 to 7");
        return;
    }
    int32_t index = inner.value;
    ScanNext(inner, AllowNames, false);
    s.position = inner.position;
    if (inner.kind != TokOperator || inner.value != ')') {
        ScanError(s, "Closing parenthesis expected");
        return;
    }
    SetToken(s, TokFpuReg, index);
}

// A size name takes a following PTR into the same token.
void ScanSize(AsmScanner& s, int32_t size) {
    const char* p = s.position;
    char word[4];
    int length = 0;
    while (IsIdentifierChar(p[length]) && length < 4) {
        word[length] = Upper(p[length]);
        ++length;
    }
    if (length == 3 && !IsIdentifierChar(p[3]) && word[0] == 'P' && word[1] == 'T' &&
        word[2] == 'R') {
        s.position = SkipBlanks(p + 3);
    }
    SetToken(s, TokSize, size);
}

// LOCAL.n and ARG.n: the point is already under the position.
void ScanFrameSlot(AsmScanner& s, int32_t kind) {
    const char* p = SkipBlanks(s.position + 1);
    if (!IsDigit(*p)) {
        s.position = p;
        ScanError(s, "Integer number expected");
        return;
    }
    const char* digits = p;
    uint32_t n = 0;
    bool wide = false;
    while (IsDigit(*p)) {
        wide = wide || !AddDigit(n, 10, *p - '0');
        ++p;
    }
    if (wide) {
        RefuseWideNumber(s, digits);
        return;
    }
    s.position = SkipBlanks(p);
    SetToken(s, kind, static_cast<int32_t>(n));
}

// A word of hexadecimal digits that starts with a letter, as the listing writes numbers
// ("FFC"), optionally with the suffix "H": its value; *wide when it needs more than 32 bits.
bool ReadLetterNumber(const char* upper, int length, uint32_t* value, bool* wide) {
    if (length > 1 && upper[length - 1] == 'H') --length;
    uint32_t number = 0;
    *wide = false;
    for (int i = 0; i < length; ++i) {
        int digit = HexDigitValue(upper[i]);
        if (digit < 0) return false;
        *wide = *wide || !AddDigit(number, 16, digit);
    }
    *value = number;
    return true;
}

void ClassifyIdentifier(AsmScanner& s, const char* upper, uint32_t hash, int length, int flags,
                        bool fpuLookahead) {
    const ReservedWords::Entry* word = TheReservedWords().Find(upper, hash);
    if (word != nullptr) {
        switch (word->action) {
            case WordAction::Token:
                SetToken(s, word->kind, word->value);
                return;
            case WordAction::FpuStack:
                if (fpuLookahead) {
                    ScanFpuStack(s);
                } else {
                    SetToken(s, TokFpuReg, 0);
                }
                return;
            case WordAction::Size:
                ScanSize(s, word->value);
                return;
            case WordAction::FrameSlot:
                // Without the point the word is no keyword.
                if (*s.position == '.') {
                    ScanFrameSlot(s, word->kind);
                    return;
                }
                break;
        }
    }
    if (flags & AllowNames) {
        SetToken(s, TokName, length);
        return;
    }
    uint32_t number = 0;
    bool wide = false;
    if (ReadLetterNumber(upper, length, &number, &wide)) {
        if (wide) {
            RefuseWideNumber(s, s.start);
            return;
        }
        s.text[0] = '\0';
        SetToken(s, TokInteger, static_cast<int32_t>(number));
        return;
    }
    ScanError(s, "Unknown identifier");
}

void ScanIdentifier(AsmScanner& s, int flags, bool fpuLookahead) {
    const char* p = s.position;
    char upper[IdentifierSize];
    uint32_t hash = WordHashStart;
    int length = 0;
    while (IsIdentifierChar(p[length])) {
        if (length == IdentifierSize - 1) {
            s.position = p + length;
            ScanError(s, "Too long identifier");
            return;
        }
        s.text[length] = p[length];
        upper[length] = Upper(p[length]);
        hash = HashStep(hash, upper[length]);
        ++length;
    }
    s.text[length] = '\0';
    upper[length] = '\0';
    s.position = SkipBlanks(p + length);
    ClassifyIdentifier(s, upper, hash, length, flags, fpuLookahead);
}

// The fraction and exponent of a floating-point number; the position is after the point.
void ScanFloat(AsmScanner& s, const char* p, double value) {
    double weight = 1.0;
    while (IsDigit(*p)) {
        weight /= 10.0;
        value += (*p - '0') * weight;
        ++p;
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negative = false;
        if (*p == '-') {
            negative = true;
            ++p;
        }
        if (!IsDigit(*p)) {
            s.position = p;
            ScanError(s, "Invalid exponent");
            return;
        }
        int exponent = 0;
        while (IsDigit(*p)) {
            if (exponent < 0x10000) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        value *= std::pow(10.0, negative ? -exponent : exponent);
    }
    s.position = p;
    s.floatValue = value;
    SetToken(s, TokFloat, 0);
}

void ScanNumber(AsmScanner& s) {
    const char* p = s.position;
    bool hexForm = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        hexForm = true;
        p += 2;
    }
    const char* first = p;
    uint32_t decimal = 0;
    uint32_t hex = 0;
    bool decimalWide = false;
    bool hexWide = false;
    bool hexLetters = false;
    int digits = 0;
    for (int d = HexDigitValue(*p); d >= 0; d = HexDigitValue(*++p)) {
        if (d < 10) {
            decimalWide = decimalWide || !AddDigit(decimal, 10, d);
        } else {
            hexLetters = true;
        }
        hexWide = hexWide || !AddDigit(hex, 16, d);
        ++digits;
    }
    s.position = p;
    if (digits == 0) {
        ScanError(s, "Hexadecimal digits after 0x... expected");
        return;
    }
    if (*p == 'h' || *p == 'H') {
        if (hexForm) {
            ScanError(s, "Please don't mix 0xXXXX and XXXXh forms");
            return;
        }
        SetInteger(s, TokInteger, hex, hexWide, p + 1);
        return;
    }
    if (*p != '.') {
        SetInteger(s, TokInteger, hex, hexWide, p);
        return;
    }
    if (hexForm || hexLetters) {
        ScanError(s, "Not a decimal number");
        return;
    }
    ++p;
    if (!IsDigit(*p) && *p != 'e' && *p != 'E') {
        SetInteger(s, TokDecimal, decimal, decimalWide, p);
        return;
    }
    // The floating value of the digits before the point, read again only for a float: they
    // are all decimal digits here.
    double floating = 0.0;
    for (const char* q = first; IsDigit(*q); ++q) floating = floating * 10.0 + (*q - '0');
    ScanFloat(s, p, floating);
}

void ScanCharacter(AsmScanner& s) {
    const char* p = s.position + 1;
    if (*p == '\0') {
        s.position = p;
        ScanError(s, "Unterminated character constant");
        return;
    }
    if (*p == '\'') {
        s.position = p;
        ScanError(s, "Empty character constant");
        return;
    }
    if (*p == '\\') {
        ++p;
        if (*p == '\0') {
            s.position = p;
            ScanError(s, "Unterminated character constant");
            return;
        }
    }
    int32_t value = static_cast<unsigned char>(*p);
    ++p;
    if (*p != '\'') {
        s.position = p;
        ScanError(s, "Unterminated character constant");
        return;
    }
    s.position = SkipBlanks(p + 1);
    SetToken(s, TokInteger, value);
}

// The priority of a two-character operator that starts with c and goes on with next, 0 when
// the two characters form none: "||" 10, "&&" 9, "==" and "!=" 5, "<=" and ">=" 4, "<<" and ">>" 3.
int32_t TwoCharPriority(char c, char next) {
    switch (c) {
        case '|': return next == '|' ? 10 : 0;
        case '&': return next == '&' ? 9 : 0;
        case '=':
        case '!': return next == '=' ? 5 : 0;
        case '<':
        case '>': return next == '=' ? 4 : next == c ? 3 : 0;
        default: return 0;
    }
}

int32_t SingleCharPriority(char c) {
    switch (c) {
        case '*': case '/': case '%': return 1;
        case '+': case '-': return 2;
        case '<': case '>': return 4;
        case '&': return 6;
        case '^': return 7;
        case '|': return 8;
        default: return 0;
    }
}

// A decoration in braces: {K1}, {Z}, {1TO16}, {RN-SAE}, {SAE}. Its kind and number, or 0 when
// the braces hold none (the "{" is then an operator as any other character).
int32_t ReadDecoration(const char* p, const char** end) {
    char word[8];
    int n = 0;
    for (++p; *p != '}'; ++p) {
        if (*p == '\0' || n == 7) return 0;
        word[n++] = Upper(*p);
    }
    word[n] = '\0';
    *end = p + 1;
    if (n == 2 && word[0] == 'K' && word[1] >= '0' && word[1] <= '7') {
        return DecorationMask << 8 | (word[1] - '0');
    }
    if (std::strcmp(word, "Z") == 0) return DecorationZeroing << 8;
    static constexpr const char* Broadcasts[] = {"1TO2", "1TO4", "1TO8", "1TO16"};
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(word, Broadcasts[i]) == 0) return DecorationBroadcast << 8 | (2 << i);
    }
    static constexpr const char* Roundings[] = {"RN-SAE", "RD-SAE", "RU-SAE", "RZ-SAE"};
    for (int i = 0; i < 4; ++i) {
        if (std::strcmp(word, Roundings[i]) == 0) return DecorationRounding << 8 | i;
    }
    if (std::strcmp(word, "SAE") == 0) return DecorationSae << 8;
    return 0;
}

void ScanOperator(AsmScanner& s) {
    const char* p = s.position;
    char c = *p;
    if (c == '{') {
        const char* end = nullptr;
        if (int32_t decoration = ReadDecoration(p, &end); decoration != 0) {
            s.position = SkipBlanks(end);
            SetToken(s, TokDecoration, decoration);
            return;
        }
    }
    if (int32_t priority = TwoCharPriority(c, p[1]); priority != 0) {
        s.text[0] = c;
        s.text[1] = p[1];
        s.text[2] = '\0';
        s.position = p + 2;
        s.priority = priority;
        SetToken(s, TokOperator,
                 (static_cast<unsigned char>(c) << 8) | static_cast<unsigned char>(p[1]));
        return;
    }
    if (c == '<' && p[1] == '&') {
        s.position = p + 1;
        ScanError(s, "Syntax error");
        return;
    }
    if (c == ']') {
        const char* next = SkipBlanks(p + 1);
        if (*next == '[') {
            // "][" reads as "+", so that [EAX][ECX] is [EAX+ECX].
            s.text[0] = '+';
            s.text[1] = '\0';
            s.position = next + 1;
            s.priority = 2;
            SetToken(s, TokOperator, '+');
            return;
        }
    }
    s.text[0] = c;
    s.text[1] = '\0';
    s.position = p + 1;
    s.priority = SingleCharPriority(c);
    SetToken(s, TokOperator, static_cast<unsigned char>(c));
}

void ScanNext(AsmScanner& s, int flags, bool fpuLookahead) {
    s.text[0] = '\0';
    s.value = 0;
    s.priority = 0;
    if (s.position == nullptr) {
        ScanError(s, "NULL input line");
        return;
    }
    s.position = SkipBlanks(s.position);
    s.start = s.position;
    char c = *s.position;
    if (c == '\0' || c == ';') {
        SetToken(s, TokEnd, 0);
        return;
    }
    if (IsIdentifierStart(c)) {
        ScanIdentifier(s, flags, fpuLookahead);
    } else if (IsDigit(c)) {
        ScanNumber(s);
    } else if (c == '\'') {
        ScanCharacter(s);
    } else {
        ScanOperator(s);
    }
}

}  // namespace

void StartScan(AsmScanner& scanner, const char* line) {
    scanner.position = line;
    scanner.start = line;
    scanner.kind = TokEnd;
    scanner.value = 0;
    scanner.floatValue = 0.0;
    scanner.text[0] = '\0';
    scanner.priority = 0;
    scanner.message = "";
}

void ScanError(AsmScanner& scanner, const char* message) {
    scanner.kind = TokError;
    scanner.message = message;
}

void ScanToken(AsmScanner& s, int flags) { ScanNext(s, flags, true); }

}  // namespace stepwise::assembler
