// stepwise-asm: assembles each line given as an argument, or each line of standard input, and
// prints the code bytes and the mask bytes in hexadecimal (or, with --json, every field of the
// result). An error prints the message and the line with a caret under the place it names.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asm/asm.h"
#include "disasm/disasm.h"

namespace {

using namespace stepwise::assembler;

struct Options {
    uint32_t address = 0;
    int attempt = 0;
    int shortForms = 3;
    bool all = false;
    bool json = false;
};

const char Usage[] =
    "usage: stepwise-asm [--address A] [--attempt N] [--short-forms N] [--all] [--json] [LINE...]\n"
    "  Assembles each LINE (or each line of standard input) as one 32-bit x86 command.\n"
    "  --address A      the address the command will stand at, hexadecimal (default 0)\n"
    "  --attempt N      take the N-th fitting form (default 0)\n"
    "  --short-forms N  bit 0: 8-bit displacements, bit 1: 8-bit immediates (default 3)\n"
    "  --all            every fitting form: attempts 0, 1, 2 ... until none is left\n"
    "  --json           one JSON object per result with every field\n";

// Checks the digits itself because strtoull would also accept leading blanks and a sign. A bare 0x
// is refused, as no digit is left after the prefix, and *value changes only on success.
bool ParseAddress(const char* text, uint32_t* value) {
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (*p == '\0') return false;
    for (const char* q = p; *q != '\0'; ++q) {
        if (!std::strchr("0123456789abcdefABCDEF", *q)) return false;
    }
    // strtoull reports overflow through errno and doesn't reset it, so an old error must be
    // cleared first.
    errno = 0;
    unsigned long long v = std::strtoull(p, nullptr, 16);
    // A value such as 100000000 fits 64 bits but not the 32 of an address, so the range needs a
    // check of its own.
    if (errno != 0 || v > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

bool ParseCount(const char* text, int* value) {
    char* end = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose the base: 10 is ten, 0x10 is sixteen and 010 is eight. The
    // checks below refuse text without digits, trailing characters and negative numbers.
    long v = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 0xFFFFFF) return false;
    *value = static_cast<int>(v);
    return true;
}

void PrintHex(const uint8_t* bytes, int length) {
    for (int i = 0; i < length; ++i) std::printf(i == 0 ? "%02X" : " %02X", bytes[i]);
}

void PrintJsonString(const char* s) {
    std::putchar('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p != 0; ++p) {
        if (*p == '"' || *p == '\\') {
            std::printf("\\%c", *p);
        } else if (*p < 0x20 || *p >= 0x7F) {
            std::printf("\\u%04x", *p);
        } else {
            std::putchar(*p);
        }
    }
    std::putchar('"');
}

void PrintJsonBytes(const char* key, const uint8_t* bytes, int length) {
    std::printf("\"%s\":\"", key);
    PrintHex(bytes, length);
    std::printf("\"");
}

void PrintJson(const char* line, int attempt, int32_t status, const AsmResult& r,
               const char* message) {
    std::printf("{\"line\":");
    PrintJsonString(line);
    std::printf(",\"attempt\":%d,\"result\":%d,\"error\":", attempt, status);
    PrintJsonString(message);
    // A negative status carries the place of the error, so -5 is printed as position 5; any other
    // status gives 0.
    std::printf(",\"errorPosition\":%d,", status < 0 ? -status : 0);
    PrintJsonBytes("codeBytes", r.codeBytes, r.totalLength);
    std::printf(",");
    PrintJsonBytes("maskBytes", r.maskBytes, r.totalLength);
    std::printf(",\"totalLength\":%d,\"jumpSize\":%d,\"jumpOffset\":%d,\"jumpPosition\":%d}\n",
                r.totalLength, r.jumpSize, r.jumpOffset, r.jumpPosition);
}

// The message, the line, and a caret under the character at position.
void PrintError(const char* line, int position, const char* message) {
    std::fprintf(stderr, "error: %s\n  %s\n  ", message, line);
    int length = static_cast<int>(std::strlen(line));
    // Keeps the loop below inside the line; the caret then stands at most one place behind its
    // last character.
    if (position > length) position = length;
    // Tabs are repeated as tabs, so the caret lines up with the text above whatever the tab width.
    for (int i = 0; i < position; ++i) std::fputc(line[i] == '\t' ? '\t' : ' ', stderr);
    std::fputs("^\n", stderr);
}

void PrintCode(const AsmResult& r, bool withAttempt, int attempt) {
    if (withAttempt) std::printf("%d: ", attempt);
    PrintHex(r.codeBytes, r.totalLength);
    std::printf(" / ");
    PrintHex(r.maskBytes, r.totalLength);
    std::printf("\n");
}

// Assembles one line; returns false when it holds an error. With --all the attempts go on
// until one fails: the search has then no fitting form left.
bool AssembleOne(const char* line, const Options& o) {
    // The row count of the instruction table bounds the search under --all, so the loop ends even
    // if no attempt fails. Without --all, last equals the first attempt and the loop runs once.
    int last = o.all ? o.attempt + stepwise::disasm::InstructionRowCount : o.attempt;
    for (int attempt = o.attempt; attempt <= last; ++attempt) {
        AsmResult r;
        char message[ErrorTextSize];
        int32_t status = Assemble(line, o.address, &r, attempt, o.shortForms, message);
        // The message decides, not the status: an error at position 0 has status 0, just as a line
        // with nothing on it has.
        bool failed = message[0] != '\0';
        if (status == 0 && !failed) return true;  // nothing on the line
        // A failure after the first attempt means that the forms have run out, which ends --all
        // with success. A failure of the first attempt is a real error and is reported below.
        if (failed && attempt > o.attempt) return true;
        if (o.json) {
            PrintJson(line, attempt, status, r, message);
        } else if (failed) {
            // Sends earlier results out before the message, so the order holds when both streams
            // go to the same place.
            std::fflush(stdout);
            PrintError(line, -status, message);
        } else {
            PrintCode(r, o.all, attempt);
        }
        if (failed) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Stays at argc when no LINE is given, which selects standard input further down.
    int firstLine = argc;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool needsValue = std::strcmp(a, "--address") == 0 || std::strcmp(a, "--attempt") == 0 ||
                          std::strcmp(a, "--short-forms") == 0;
        if (needsValue && i + 1 >= argc) {
            std::fprintf(stderr, "stepwise-asm: %s needs a value\n%s", a, Usage);
            return 2;
        }
        if (std::strcmp(a, "--address") == 0) {
            if (!ParseAddress(argv[++i], &o.address)) {
                std::fprintf(stderr, "stepwise-asm: invalid address '%s'\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(a, "--attempt") == 0 || std::strcmp(a, "--short-forms") == 0) {
            // The third character tells the two options apart: 'a' in --attempt, 's' in
            // --short-forms.
            int* target = a[2] == 'a' ? &o.attempt : &o.shortForms;
            if (!ParseCount(argv[++i], target)) {
                std::fprintf(stderr, "stepwise-asm: invalid number '%s'\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(a, "--all") == 0) {
            o.all = true;
        } else if (std::strcmp(a, "--json") == 0) {
            o.json = true;
        } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        } else if (std::strcmp(a, "--") == 0) {
            // What follows -- is taken as lines, even if it begins with two dashes. With nothing
            // after it, standard input is read.
            firstLine = i + 1;
            break;
        } else if (a[0] == '-' && a[1] == '-') {
            std::fprintf(stderr, "stepwise-asm: unknown option '%s'\n%s", a, Usage);
            return 2;
        } else {
            // The first LINE ends the options, so an option placed after it would be assembled as
            // a line. An argument with a single dash, other than -h, also lands here.
            firstLine = i;
            break;
        }
    }
    bool ok = true;
    if (firstLine < argc) {
        // The call stands before && ok so that the remaining lines are still assembled after one
        // has failed.
        for (int i = firstLine; i < argc; ++i) ok = AssembleOne(argv[i], o) && ok;
    } else {
        std::string line;
        int c;
        while ((c = std::getchar()) != EOF) {
            if (c != '\n') {
                line.push_back(static_cast<char>(c));
                continue;
            }
            // Input with CR LF line ends leaves a carriage return here, which is not part of the
            // command.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ok = AssembleOne(line.c_str(), o) && ok;
            line.clear();
        }
        // Handles a last line that ends without a newline.
        if (!line.empty()) ok = AssembleOne(line.c_str(), o) && ok;
    }
    // 0 means that every line succeeded and 1 that at least one held an error; wrong usage has
    // already returned 2.
    return ok ? 0 : 1;
}
