// The assembler's round trip on real code: every command that the decoder decodes without error
// in the code sections of Wine's 32-bit DLLs is assembled from its own text at its own address,
// form after form, until one form decodes back to the same text.
//
// Commands whose text the assembler's grammar does not take are expected failures (the table
// below, with the reason). Everything else that fails is a fault of the decoder or the
// assembler: it is printed with its bytes, its text and what the assembler produced, and the test
// fails.
//
// Usage: roundtrip_test [--examples N] [--only NAME] [DLL ...]
//   --examples N  failures printed per reason (default 12)
//   --only NAME   sweep only the DLLs whose file name contains NAME
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "asm/asm.h"
#include "disasm/disasm.h"
#include "pe_image.h"

namespace {

namespace da = stepwise::disasm;
namespace as = stepwise::assembler;

constexpr int MaxAttempts = 64;  // far more forms than any command has
constexpr int ShortForms = as::ShortDisplacements | as::ShortImmediates;

std::string Hex(const uint8_t* bytes, uint32_t length) {
    std::string text;
    char two[4];
    for (uint32_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
        text += two;
    }
    return text;
}

bool IsHexDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@'; }

// Where the operands begin: after the mnemonic and the prefix words written before it.
size_t OperandStart(const std::string& text) {
    static const char* const prefixes[] = {"LOCK ", "REP ", "REPE ", "REPNE "};
    size_t at = 0;
    for (bool again = true; again;) {
        again = false;
        for (const char* prefix : prefixes)
            if (text.compare(at, std::strlen(prefix), prefix) == 0) {
                at += std::strlen(prefix);
                again = true;
            }
    }
    const size_t blank = text.find(' ', at);
    return blank == std::string::npos ? text.size() : blank;
}

// The words of the operand text, with their positions.
std::vector<std::pair<size_t, std::string>> OperandWords(const std::string& text) {
    std::vector<std::pair<size_t, std::string>> words;
    for (size_t i = OperandStart(text); i < text.size();) {
        if (!IsWordChar(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsWordChar(text[end])) ++end;
        words.emplace_back(i, text.substr(i, end - i));
        i = end;
    }
    return words;
}

// A hexadecimal number that starts with a letter: the scanner takes it for a name. No register
// or keyword consists of hexadecimal digits only.
bool IsLetterNumber(const std::string& word) {
    return !std::isdigit(static_cast<unsigned char>(word[0])) &&
           std::all_of(word.begin(), word.end(), IsHexDigit);
}

bool HasLetterNumber(const std::string& text) {
    for (const auto& [at, word] : OperandWords(text))
        if (IsLetterNumber(word)) return true;
    return false;
}

// The text with a 0 before every number that starts with a letter.
std::string WithLeadingZeros(const std::string& text) {
    std::string out = text;
    const auto words = OperandWords(text);
    for (auto it = words.rbegin(); it != words.rend(); ++it)
        if (IsLetterNumber(it->second)) out.insert(it->first, "0");
    return out;
}

// A 16-bit register inside the brackets of a memory operand.
bool HasAddress16(const std::string& text) {
    static const char* const registers[] = {"BX", "BP", "SI", "DI"};
    bool inside = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') inside = true;
        if (text[i] == ']') inside = false;
        if (!inside || !IsWordChar(text[i]) || (i > 0 && IsWordChar(text[i - 1]))) continue;
        for (const char* name : registers)
            if (text.compare(i, 2, name) == 0 && (i + 2 >= text.size() || !IsWordChar(text[i + 2])))
                return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// One round trip
// ---------------------------------------------------------------------------------------------

struct Form {
    std::vector<uint8_t> bytes;
    std::string text;  // the decoder's text of the form, or its error
};

struct Trip {
    bool ok = false;
    std::string error;        // the assembler's message when no form was assembled at all
    std::vector<Form> forms;  // the forms assembled, when none decoded back
};

Trip RoundTrip(const std::string& line, uint32_t address, const std::string& expected) {
    Trip trip;
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        as::AsmResult result;
        char error[as::ErrorTextSize + 16] = {};
        const int32_t length = as::Assemble(line.c_str(), address, &result, attempt, ShortForms, error);
        if (length <= 0) {
            if (attempt == 0) trip.error = length == 0 && !error[0] ? "(nothing assembled)" : error;
            break;
        }
        da::DisasmResult decoded;
        const uint32_t back = da::Disassemble(result.codeBytes, static_cast<uint32_t>(length), address,
                                              &decoded, da::FullText, 0);
        if (decoded.errorCode == 0 && back == static_cast<uint32_t>(length) && expected == decoded.text) {
            trip.ok = true;
            return trip;
        }
        Form form{std::vector<uint8_t>(result.codeBytes, result.codeBytes + length), decoded.text};
        if (decoded.errorCode != 0) form.text += std::string(" (") + decoded.remark + ")";
        if (back != static_cast<uint32_t>(length))
            form.text += " (decodes as " + std::to_string(back) + " of " + std::to_string(length) + " bytes)";
        trip.forms.push_back(std::move(form));
    }
    return trip;
}

// ---------------------------------------------------------------------------------------------
// Expected failures: texts of the decoder that the assembler's grammar does not take
// ---------------------------------------------------------------------------------------------

struct Expectation {
    const char* name;
    const char* reason;
    bool (*applies)(const std::string& text);
};

const Expectation Expected[] = {
    {"lone prefix",
     "a repeated prefix is decoded as the first prefix alone, \"PREFIX name:\", which is no "
     "command",
     [](const std::string& text) { return text.rfind("PREFIX ", 0) == 0; }},
    {"16-bit address",
     "the operand parser understands only 32-bit addressing (\"Sorry, 16-bit addressing is not "
     "supported\"); the decoder writes [BX+SI] and the like after prefix 67",
     HasAddress16},
};

// Numbers that start with a letter are not an expected failure by themselves: the decoder writes
// hexadecimal numbers without a leading zero ("%lX"), the scanner starts a number only with a
// digit. Such a text is tried again with a 0 before those numbers, so that the encoder is still
// tested; it counts as expected when that form round-trips.
constexpr const char* LetterNumberReason =
    "the decoder writes hexadecimal numbers without a leading zero (FFFFC000), the scanner "
    "starts a number only with a digit and takes the word for an unknown identifier";

// ---------------------------------------------------------------------------------------------
// The sweep
// ---------------------------------------------------------------------------------------------

struct Failure {
    std::string dll;
    uint32_t address;
    std::vector<uint8_t> bytes;
    std::string text;
    std::string line;  // the line given to the assembler
    Trip trip;
};

struct Totals {
    uint64_t commands = 0;       // decoded without error
    uint64_t unique = 0;         // distinct assembler inputs among them
    uint64_t ok = 0;             // unique ones that round-tripped from their own text
    uint64_t okWithZeros = 0;    // ... after a 0 was put before letter numbers
    std::map<std::string, uint64_t> expected;        // by expectation name
    std::map<std::string, uint64_t> failedByReason;  // unexpected, by reason
    std::map<std::string, std::vector<Failure>> examples;
    uint64_t failed = 0;
};

// The key of an assembler input: the text, except that a relative destination is replaced by
// its distance from the command, since only the distance matters to the assembler.
uint64_t InputKey(const da::DisasmResult& result, uint32_t address) {
    std::string key = result.text;
    const uint32_t kind = result.commandKind & da::ClassMask;
    char destination[16];
    std::snprintf(destination, sizeof destination, "%08X", result.jumpTarget);
    if ((kind == da::ClassJump || kind == da::ClassCondJump || kind == da::ClassCall) &&
        key.size() >= 8 && key.compare(key.size() - 8, 8, destination) == 0) {
        key.resize(key.size() - 8);
        std::snprintf(destination, sizeof destination, "@%08X", result.jumpTarget - address);
        key += destination;
    }
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (char c : key) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    return hash;
}

// The reason of a failure, with the mnemonic, so that like failures are listed together.
std::string ReasonOf(const Trip& trip, const std::string& text) {
    const std::string mnemonic = text.substr(0, OperandStart(text));
    if (!trip.error.empty()) return "assembler error \"" + trip.error + "\" for " + mnemonic;
    return "no form decodes to the same text for " + mnemonic;
}

void Examine(const std::string& dll, const CodeSection& section, uint32_t offset, uint32_t length,
             const std::string& text, Totals& totals, size_t examples) {
    const uint32_t address = section.address + offset;
    Trip trip = RoundTrip(text, address, text);
    if (trip.ok) {
        ++totals.ok;
        return;
    }
    for (const Expectation& expectation : Expected)
        if (expectation.applies(text)) {
            ++totals.expected[expectation.name];
            return;
        }
    std::string line = text;
    if (HasLetterNumber(text)) {
        line = WithLeadingZeros(text);
        trip = RoundTrip(line, address, text);
        if (trip.ok) {
            ++totals.okWithZeros;
            return;
        }
    }
    ++totals.failed;
    const std::string reason = ReasonOf(trip, text);
    ++totals.failedByReason[reason];
    auto& list = totals.examples[reason];
    if (list.size() < examples)
        list.push_back({dll, address,
                        std::vector<uint8_t>(section.bytes.begin() + offset,
                                             section.bytes.begin() + offset + length),
                        text, line, std::move(trip)});
}

void Sweep(const std::string& path, Totals& totals, std::unordered_map<uint64_t, bool>& seen,
           size_t examples) {
    const std::string dll = path.substr(path.find_last_of('/') + 1);
    for (const CodeSection& section : LoadCodeSections(path)) {
        const auto size = static_cast<uint32_t>(section.bytes.size());
        for (uint32_t offset = 0; offset < size;) {
            da::DisasmResult result;
            const uint32_t address = section.address + offset;
            uint32_t length = da::Disassemble(section.bytes.data() + offset, size - offset, address,
                                              &result, da::FullText, 0);
            if (length == 0) length = 1;
            if (result.errorCode == 0) {
                ++totals.commands;
                if (seen.emplace(InputKey(result, address), true).second) {
                    ++totals.unique;
                    Examine(dll, section, offset, length, result.text, totals, examples);
                }
            }
            offset += length;
        }
    }
}

void PrintFailure(const Failure& failure) {
    std::printf("    %s %08X  %-24s  %s\n", failure.dll.c_str(), failure.address,
                Hex(failure.bytes.data(), static_cast<uint32_t>(failure.bytes.size())).c_str(),
                failure.text.c_str());
    if (failure.line != failure.text) std::printf("      assembled as: %s\n", failure.line.c_str());
    for (const Form& form : failure.trip.forms)
        std::printf("      form %-24s -> %s\n",
                    Hex(form.bytes.data(), static_cast<uint32_t>(form.bytes.size())).c_str(),
                    form.text.c_str());
}

double Percent(uint64_t part, uint64_t whole) { return whole ? 100.0 * part / whole : 0.0; }

}  // namespace

int main(int argc, char** argv) {
    size_t examples = 12;
    std::string only;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--examples" && i + 1 < argc) {
            examples = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.empty()) paths = WineDllPaths();
    if (!only.empty())
        std::erase_if(paths, [&](const std::string& p) {
            return p.substr(p.find_last_of('/') + 1).find(only) == std::string::npos;
        });
    if (paths.empty()) {
        std::printf("No Wine DLLs in %s: nothing to do\n", stepwise::pe::WineDllFolder);
        return 77;
    }

    const auto started = std::chrono::steady_clock::now();
    Totals totals;
    std::unordered_map<uint64_t, bool> seen;
    for (const std::string& path : paths) Sweep(path, totals, seen, examples);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf("Round trip over %zu files in %.1f s\n", paths.size(), seconds);
    std::printf("  commands decoded without error: %llu\n",
                static_cast<unsigned long long>(totals.commands));
    std::printf("  distinct assembler inputs:      %llu\n",
                static_cast<unsigned long long>(totals.unique));
    std::printf("  round-tripped from their text:  %llu (%.3f%%)\n",
                static_cast<unsigned long long>(totals.ok), Percent(totals.ok, totals.unique));
    std::printf("  round-tripped with a leading 0 before letter numbers: %llu (%.3f%%)\n",
                static_cast<unsigned long long>(totals.okWithZeros),
                Percent(totals.okWithZeros, totals.unique));
    std::printf("    expected: %s\n", LetterNumberReason);
    for (const Expectation& expectation : Expected) {
        const uint64_t count = totals.expected[expectation.name];
        std::printf("  expected, %s: %llu (%.3f%%)\n    %s\n", expectation.name,
                    static_cast<unsigned long long>(count), Percent(count, totals.unique),
                    expectation.reason);
    }
    std::printf("  unexpected failures: %llu (%.3f%%)\n", static_cast<unsigned long long>(totals.failed),
                Percent(totals.failed, totals.unique));
    for (const auto& [reason, count] : totals.failedByReason) {
        std::printf("  %llu x %s\n", static_cast<unsigned long long>(count), reason.c_str());
        for (const Failure& failure : totals.examples[reason]) PrintFailure(failure);
    }
    return totals.failed == 0 ? 0 : 1;
}
