// Fuzz target of the assembler: arbitrary text, attempts, short forms and place addresses.
// The text is copied to an exactly-sized, zero-terminated heap buffer so that a read past its
// end is caught; guard bytes around the result and the message catch writes outside them.
// Words are looked up without regard to case (registers, keywords, mnemonics, the numbers that
// start with a letter): the same text in upper case must give the same result, unless it holds
// a character constant, whose character keeps its case.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "asm/asm.h"

namespace {

using namespace stepwise::assembler;

constexpr uint8_t Guard = 0xA5;

struct Guarded {
    uint8_t before[64];
    AsmResult result;
    uint8_t between[64];
    char error[ErrorTextSize];
    uint8_t after[64];
};

void CheckGuards(const Guarded& g) {
    for (int i = 0; i < 64; ++i) {
        if (g.before[i] != Guard || g.between[i] != Guard || g.after[i] != Guard) std::abort();
    }
}

// Assembles the text in upper case and compares every field with the first result.
void CheckUpperCase(const char* text, size_t length, uint32_t place, int attempt, int shortForms,
                    int32_t n, const Guarded& first) {
    if (std::memchr(text, '\'', length) != nullptr) return;
    char* upper = new char[length + 1];
    for (size_t i = 0; i <= length; ++i) {
        char c = text[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    Guarded* g = new Guarded;
    int32_t m = Assemble(upper, place, &g->result, attempt, shortForms, g->error);
    const AsmResult& a = first.result;
    const AsmResult& b = g->result;
    if (m != n || a.totalLength != b.totalLength || a.jumpSize != b.jumpSize ||
        a.jumpOffset != b.jumpOffset || a.jumpPosition != b.jumpPosition ||
        std::memcmp(a.codeBytes, b.codeBytes, static_cast<size_t>(a.totalLength)) != 0 ||
        std::memcmp(a.maskBytes, b.maskBytes, static_cast<size_t>(a.totalLength)) != 0 ||
        std::strcmp(first.error, g->error) != 0) {
        std::abort();
    }
    delete g;
    delete[] upper;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    int attempt = data[0] % 16;
    int shortForms = data[1] & 3;
    uint32_t place = 0;
    std::memcpy(&place, data + 2, 4);
    if (data[1] & 0x80) place = 0;  // half the runs without a place address
    size_t length = size - 6;
    char* text = new char[length + 1];
    std::memcpy(text, data + 6, length);
    text[length] = '\0';

    Guarded* g = new Guarded;
    std::memset(g, Guard, sizeof *g);
    int32_t n = Assemble(text, place, &g->result, attempt, shortForms, g->error);
    CheckGuards(*g);
    if (std::memchr(g->error, '\0', ErrorTextSize) == nullptr) std::abort();
    if (n > 0) {
        if (n != g->result.totalLength || n > MaxCommandSize || g->error[0] != '\0') std::abort();
        if (g->result.jumpSize != 0 &&
            g->result.jumpPosition + g->result.jumpSize != g->result.totalLength) {
            std::abort();
        }
    } else {
        if (g->result.totalLength != 0) std::abort();
        if (-static_cast<int64_t>(n) > static_cast<int64_t>(length)) std::abort();
    }
    CheckUpperCase(text, length, place, attempt, shortForms, n, *g);
    delete g;
    delete[] text;
    return 0;
}
