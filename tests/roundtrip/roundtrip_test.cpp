// The assembler's round trip on real code: every command that the decoder decodes without error
// in the code sections of Wine's 32-bit DLLs (or in pseudo-random bytes) is assembled from its
// own text at its own address, form after form, until one form decodes back to the same text;
// with the short forms allowed and again without them.
//
// Commands whose text the assembler's rules take otherwise or not at all are expected failures
// (the table below, with the reason). Everything else that fails is a fault of the decoder or the
// assembler: it is printed with its bytes, its text and what the assembler produced, and the test
// fails.
//
// Usage: roundtrip_test [--examples N] [--expected N] [--only NAME] [--random N] [FILE ...]
//   --examples N  failures printed per reason (default 12)
//   --expected N  expected failures printed per expectation (default 0)
//   --only NAME   sweep only the DLLs whose file name contains NAME
//   --random N    sweep N pseudo-random bytes (fixed seed) in place of the files
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "asm/asm.h"
#include "disasm/disasm.h"
#include "pe_image.h"
#include "hex_text.h"

using stepwise::testing::HexBytes;

namespace {

namespace da = stepwise::disasm;
namespace as = stepwise::assembler;

constexpr int MaxAttempts = 64;  // far more forms than any command has
constexpr int AllShortForms = as::ShortDisplacements | as::ShortImmediates;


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

// A hexadecimal number that starts with a letter, as the decoder writes them ("FFC").
bool IsLetterNumber(const std::string& word) {
    return !std::isdigit(static_cast<unsigned char>(word[0])) &&
           std::all_of(word.begin(), word.end(), IsHexDigit);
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
    int shortForms = 0;       // the setting under which no form decoded back
    std::string error;        // the assembler's message when no form was assembled at all
    std::vector<Form> forms;  // the forms assembled, when none decoded back
};

// Assembles the line form after form under one shortForms setting until a form decodes back to
// the expected text.
Trip FormsBack(const std::string& line, uint32_t address, const std::string& expected, int shortForms) {
    Trip trip;
    trip.shortForms = shortForms;
    for (int attempt = 0; attempt < MaxAttempts; ++attempt) {
        as::AsmResult result;
        char error[as::ErrorTextSize + 16] = {};
        const int32_t length = as::Assemble(line.c_str(), address, &result, attempt, shortForms, error);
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

// The round trip holds when a form decodes back both with the short forms allowed and with the
// 32-bit displacements and immediates only.
Trip RoundTrip(const std::string& line, uint32_t address, const std::string& expected) {
    Trip trip = FormsBack(line, address, expected, AllShortForms);
    if (!trip.ok) return trip;
    return FormsBack(line, address, expected, 0);
}

// ---------------------------------------------------------------------------------------------
// Expected failures: texts of the decoder that the assembler's rules write back otherwise
// ---------------------------------------------------------------------------------------------

// The text with the inside of every [...] written in a fixed form: the registers with their
// scales, then the displacement. With `byRegister` the scales of one register are added up
// ([EDX+EDX] and [EDX*2] agree); without it each register term is kept as written, only their
// order is fixed ([EDI+EAX] and [EAX+EDI] agree). A DS: or SS: before the bracket is left out.
// Empty when an address holds anything else.
std::string FixedAddresses(const std::string& text, bool byRegister) {
    std::string out;
    size_t at = 0;
    for (size_t open; (open = text.find('[', at)) != std::string::npos;) {
        const size_t close = text.find(']', open);
        if (close == std::string::npos) return {};
        // DS and SS are the default segments of the two registers, and the one written changes
        // with the base.
        size_t before = open;
        if (open >= at + 3 && (text.compare(open - 3, 3, "DS:") == 0 || text.compare(open - 3, 3, "SS:") == 0))
            before = open - 3;
        out += text.substr(at, before - at) + "[";
        std::vector<std::string> terms;
        std::map<std::string, int> counts;
        uint32_t displacement = 0;
        for (size_t i = open + 1; i < close;) {
            const char sign = (text[i] == '+' || text[i] == '-') ? text[i++] : '+';
            size_t end = i;
            while (end < close && text[end] != '+' && text[end] != '-') ++end;
            const std::string term = text.substr(i, end - i);
            i = end;
            if (term.empty()) return {};
            if (term.size() >= 3 && term[0] == 'E' && !std::isdigit(static_cast<unsigned char>(term[1])) &&
                !IsLetterNumber(term)) {
                const size_t star = term.find('*');
                const std::string reg = term.substr(0, star);
                if (reg.size() != 3 || sign == '-') return {};
                counts[reg] += star == std::string::npos ? 1 : std::atoi(term.c_str() + star + 1);
                terms.push_back(term);
            } else {
                if (!std::all_of(term.begin(), term.end(), IsHexDigit)) return {};
                const auto value = static_cast<uint32_t>(std::strtoul(term.c_str(), nullptr, 16));
                displacement += sign == '-' ? 0u - value : value;
            }
        }
        if (byRegister) {
            terms.clear();
            for (const auto& [reg, count] : counts) terms.push_back(reg + "*" + std::to_string(count));
        }
        std::sort(terms.begin(), terms.end());
        for (const std::string& term : terms) out += term + "+";
        char number[16];
        std::snprintf(number, sizeof number, "%X]", displacement);
        out += number;
        at = close + 1;
    }
    return out + text.substr(at);
}

// Whether a form decodes to the text's address in another register order (or, with
// `byRegister`, with a doubled register written as a scale).
bool FormWithSameAddress(const std::string& text, const Trip& trip, bool byRegister) {
    if (text.find('[') == std::string::npos) return false;
    const std::string fixed = FixedAddresses(text, byRegister);
    if (fixed.empty()) return false;
    for (const Form& form : trip.forms)
        if (form.text != text && FixedAddresses(form.text, byRegister) == fixed) return true;
    return false;
}

// A command that did not round-trip: its bytes, its text and the forms the assembler made.
struct Attempted {
    const uint8_t* bytes;
    uint32_t length;
    const std::string& text;
    const Trip& trip;
};

// The opcode bytes after the prefixes, and whether an operand-size prefix was among them.
struct Opcode {
    uint8_t first = 0;
    uint8_t second = 0;
    bool dataSize = false;
};

Opcode OpcodeOf(const Attempted& command) {
    Opcode opcode;
    uint32_t at = 0;
    for (; at < command.length; ++at) {
        const uint8_t byte = command.bytes[at];
        if (byte == 0x66) opcode.dataSize = true;
        const bool prefix = byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E ||
                            byte == 0x64 || byte == 0x65 || byte == 0x66 || byte == 0x67 ||
                            byte == 0xF0 || byte == 0xF2 || byte == 0xF3;
        if (!prefix) break;
    }
    if (at < command.length) opcode.first = command.bytes[at];
    if (at + 1 < command.length) opcode.second = command.bytes[at + 1];
    return opcode;
}

bool IsTransfer16(const Attempted& command) {
    const Opcode op = OpcodeOf(command);
    if (!op.dataSize) return false;
    const int reg = (op.second >> 3) & 7;
    return (op.first >= 0x70 && op.first <= 0x7F) || (op.first >= 0xE0 && op.first <= 0xE3) ||
           op.first == 0xE8 || op.first == 0xE9 || op.first == 0xEB ||
           (op.first == 0x0F && op.second >= 0x80 && op.second <= 0x8F) ||
           (op.first == 0xFF && reg >= 2 && reg <= 5);
}

// A short jump after a segment, REP or address-size prefix, which the text does not show and the
// assembler does not write, that no longer reaches its destination from the shorter command.
bool IsPrefixedShortJump(const Attempted& command) {
    const Opcode op = OpcodeOf(command);
    const bool shortJump = (op.first >= 0x70 && op.first <= 0x7F) ||
                           (op.first >= 0xE0 && op.first <= 0xE3) || op.first == 0xEB;
    int unwritten = 0;
    for (uint32_t at = 0; at < command.length && command.bytes[at] != op.first; ++at) {
        const uint8_t byte = command.bytes[at];
        unwritten += byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E ||
                     byte == 0x64 || byte == 0x65 || byte == 0xF2 || byte == 0xF3 ||
                     (byte == 0x67 && op.first < 0xE0);  // the LOOP and JCXZ words show it
    }
    return shortJump && op.second <= 0x7F && op.second + unwritten > 0x7F &&
           command.trip.error.rfind("Relative jump out of range", 0) == 0;
}

bool IsFarLoad16(const Attempted& command) {
    const Opcode op = OpcodeOf(command);
    return op.dataSize && (op.first == 0xC4 || op.first == 0xC5 ||
                           (op.first == 0x0F && (op.second == 0xB2 || op.second == 0xB4 ||
                                                 op.second == 0xB5)));
}

// A mask or zeroing decoration on an EVEX command that the extension table gives no masking or
// zeroing, refused by the assembler (after a general register, a decoration is no part of the
// operand at all).
bool IsDecorationNotTaken(const Attempted& command) {
    return (command.text.find("{K") != std::string::npos ||
            command.text.find("{Z}") != std::string::npos) &&
           (command.trip.error == "Command does not support given operands" ||
            command.trip.error == "Extra input after operand");
}

// A gather or scatter whose address has no vector index: its ModRM byte names no SIB byte.
bool IsGatherWithoutIndex(const Attempted& command) {
    const std::string mnemonic = command.text.substr(0, OperandStart(command.text));
    if (mnemonic.find("GATHER") == std::string::npos && mnemonic.find("SCATTER") == std::string::npos)
        return false;
    const size_t open = command.text.find('[');
    const size_t close = command.text.find(']', open);
    return open != std::string::npos && close != std::string::npos &&
           command.text.substr(open, close - open).find("MM") == std::string::npos;
}

struct Expectation {
    const char* name;
    const char* reason;
    bool (*applies)(const Attempted& command);
};

const Expectation Expected[] = {
    {"register order",
     "the operand parser counts the registers of an address and places two unscaled ones by "
     "register number; the encoder offers the order as written after the forms of the rules, "
     "but an address whose one register is an index without base ([EBP*1+disp], written "
     "[EBP+disp]) comes back with that register as base, and the SS: or DS: the decoder wrote "
     "for it goes (random bytes only)",
     [](const Attempted& c) { return FormWithSameAddress(c.text, c.trip, false); }},
    {"doubled register",
     "the operand parser adds up the counts of a register, so [EBP*2] and [EBP+EBP] are one "
     "address; with a byte displacement or none the rules code it as base and index "
     "([EBP+EBP]), and a scaled index written alone has no form of its own",
     [](const Attempted& c) { return FormWithSameAddress(c.text, c.trip, true); }},
    {"lone prefix",
     "a repeated prefix is decoded as the first prefix alone, \"PREFIX name:\", which is no "
     "command",
     [](const Attempted& c) { return c.text.rfind("PREFIX ", 0) == 0; }},
    {"16-bit address",
     "the operand parser understands only 32-bit addressing (\"Sorry, 16-bit addressing is not "
     "supported\"); the decoder writes [BX+SI] and the like after prefix 67",
     [](const Attempted& c) { return HasAddress16(c.text); }},
    {"16-bit transfer",
     "with prefix 66 a jump, call or loop has a 16-bit operand size: a relative destination "
     "keeps only its low 16 bits (JG SHORT 00001CAF at 10011C9B) and an indirect target is a "
     "16-bit register or a DWORD far pointer; the assembler has no 16-bit form of them (a near "
     "target must have 32 bits, a far target 6 bytes, and the offset goes to the full "
     "destination)",
     IsTransfer16},
    {"16-bit far pointer load",
     "LDS, LES, LSS, LFS and LGS with prefix 66 load a 16-bit register; the encoder takes them "
     "with a 32-bit register only (another form size is \"Different size of operands\")",
     IsFarLoad16},
    {"prefixed short jump",
     "a segment, REP or address-size prefix before a short jump (other than LOOP and JCXZ) "
     "leaves no word in the text, so the assembler "
     "writes the jump without it, shorter by the prefix bytes, and a destination at the forward "
     "edge of the short range (offset 7F) is out of range from there",
     IsPrefixedShortJump},
    {"decoration not taken",
     "the decoder writes the EVEX mask and zeroing fields of every command ({K5}, {Z}); the "
     "assembler takes them only where the extension table allows masking or zeroing, and "
     "never after a general register (random bytes only)",
     IsDecorationNotTaken},
    {"gather without vector index",
     "a gather or scatter needs a SIB byte for its vector index; when the ModRM byte names none, "
     "the decoder writes a plain address, which the assembler does not take for these "
     "commands (random bytes only)",
     IsGatherWithoutIndex},
};
constexpr int ExpectedCount = sizeof Expected / sizeof Expected[0];

// ---------------------------------------------------------------------------------------------
// The sweep
// ---------------------------------------------------------------------------------------------

// What became of one assembler input; the expected failures follow as Expectations + index.
enum Outcome : uint8_t {
    RoundTripped,
    Failed,
    Expectations,
};
constexpr int OutcomeCount = Expectations + ExpectedCount;

struct Failure {
    std::string dll;
    uint32_t address;
    std::vector<uint8_t> bytes;
    std::string text;
    Trip trip;
};

struct Totals {
    uint64_t commands = 0;                // decoded without error
    uint64_t distinct = 0;                // distinct assembler inputs among them
    uint64_t distinctBy[OutcomeCount] = {};
    uint64_t commandsBy[OutcomeCount] = {};
    std::map<std::string, uint64_t> mnemonics;       // distinct inputs, by mnemonic
    std::map<std::string, uint64_t> failedByReason;  // distinct inputs, by reason
    std::map<std::string, std::vector<Failure>> examples;  // by reason or expectation
    size_t expectedExamples = 0;                           // examples kept per expectation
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
    const std::string what = text.substr(0, OperandStart(text)) +
                             (trip.shortForms ? "" : " (short forms off)");
    if (!trip.error.empty()) return "assembler error \"" + trip.error + "\" for " + what;
    return "no form decodes to the same text for " + what;
}

int Examine(const std::string& dll, const CodeSection& section, uint32_t offset, uint32_t length,
            const std::string& text, Totals& totals, size_t examples) {
    const uint32_t address = section.address + offset;
    Trip trip = RoundTrip(text, address, text);
    if (trip.ok) return RoundTripped;
    const Attempted command{section.bytes.data() + offset, length, text, trip};
    int outcome = Failed;
    std::string reason;
    for (int i = 0; i < ExpectedCount && outcome == Failed; ++i)
        if (Expected[i].applies(command)) {
            outcome = Expectations + i;
            reason = std::string("expected: ") + Expected[i].name;
        }
    if (outcome == Failed) {
        reason = ReasonOf(trip, text);
        ++totals.failedByReason[reason];
    }
    auto& list = totals.examples[reason];
    if (list.size() < (outcome == Failed ? examples : totals.expectedExamples))
        list.push_back({dll, address,
                        std::vector<uint8_t>(section.bytes.begin() + offset,
                                             section.bytes.begin() + offset + length),
                        text, std::move(trip)});
    return outcome;
}

void Sweep(const std::string& dll, const std::vector<CodeSection>& sections, Totals& totals,
           std::unordered_map<uint64_t, uint8_t>& seen, size_t examples) {
    for (const CodeSection& section : sections) {
        const auto size = static_cast<uint32_t>(section.bytes.size());
        for (uint32_t offset = 0; offset < size;) {
            da::DisasmResult result;
            const uint32_t address = section.address + offset;
            uint32_t length = da::Disassemble(section.bytes.data() + offset, size - offset, address,
                                              &result, da::FullText, 0);
            if (length == 0) length = 1;
            if (result.errorCode == 0) {
                ++totals.commands;
                const auto [entry, fresh] = seen.emplace(InputKey(result, address), 0);
                if (fresh) {
                    ++totals.distinct;
                    ++totals.mnemonics[std::string(result.text, OperandStart(result.text))];
                    entry->second = static_cast<uint8_t>(
                        Examine(dll, section, offset, length, result.text, totals, examples));
                    ++totals.distinctBy[entry->second];
                }
                ++totals.commandsBy[entry->second];
            }
            offset += length;
        }
    }
}

// Pseudo-random bytes as one section, the same on every run: they reach the commands that
// compilers never write.
CodeSection RandomSection(size_t size) {
    CodeSection section{"random", 0x10001000, std::vector<uint8_t>(size)};
    std::mt19937 generator(20240601);
    for (auto& byte : section.bytes) byte = static_cast<uint8_t>(generator());
    return section;
}

void PrintFailure(const Failure& failure) {
    std::printf("    %s %08X  %-24s  %s\n", failure.dll.c_str(), failure.address,
                HexBytes(failure.bytes.data(), static_cast<uint32_t>(failure.bytes.size())).c_str(),
                failure.text.c_str());
    for (const Form& form : failure.trip.forms)
        std::printf("      form %-24s -> %s\n",
                    HexBytes(form.bytes.data(), static_cast<uint32_t>(form.bytes.size())).c_str(),
                    form.text.c_str());
}

void PrintFigure(const char* what, const Totals& totals, int outcome) {
    const auto percent = [](uint64_t part, uint64_t whole) {
        return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
    };
    std::printf("  %-44s %9llu (%7.3f%%) %11llu (%7.3f%%)\n", what,
                static_cast<unsigned long long>(totals.distinctBy[outcome]),
                percent(totals.distinctBy[outcome], totals.distinct),
                static_cast<unsigned long long>(totals.commandsBy[outcome]),
                percent(totals.commandsBy[outcome], totals.commands));
}

}  // namespace

int main(int argc, char** argv) {
    size_t examples = 12;
    size_t randomBytes = 0;
    size_t expectedExamples = 0;
    std::string only;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--examples" && i + 1 < argc) {
            examples = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--expected" && i + 1 < argc) {
            expectedExamples = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--random" && i + 1 < argc) {
            randomBytes = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            paths.push_back(argument);
        }
    }
    if (paths.empty() && randomBytes == 0) paths = WineDllPaths();
    if (!only.empty())
        std::erase_if(paths, [&](const std::string& p) {
            return p.substr(p.find_last_of('/') + 1).find(only) == std::string::npos;
        });
    if (paths.empty() && randomBytes == 0) {
        std::printf("No Wine DLLs in %s: nothing to do\n", stepwise::pe::WineDllFolder);
        return 77;
    }

    const auto started = std::chrono::steady_clock::now();
    Totals totals;
    totals.expectedExamples = expectedExamples;
    std::unordered_map<uint64_t, uint8_t> seen;
    if (randomBytes) Sweep("random", {RandomSection(randomBytes)}, totals, seen, examples);
    for (const std::string& path : paths)
        Sweep(path.substr(path.find_last_of('/') + 1), LoadCodeSections(path), totals, seen, examples);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf("Round trip over %zu files%s in %.1f s: %llu commands decoded without error, "
                "%llu distinct assembler inputs\n",
                paths.size(), randomBytes ? " and pseudo-random bytes" : "", seconds, static_cast<unsigned long long>(totals.commands),
                static_cast<unsigned long long>(totals.distinct));
    std::printf("  %zu distinct mnemonics (with their prefix words)\n", totals.mnemonics.size());
    std::printf("  %-44s %9s %10s %11s %10s\n", "", "distinct", "", "commands", "");
    PrintFigure("round-tripped", totals, RoundTripped);
    for (int i = 0; i < ExpectedCount; ++i)
        PrintFigure((std::string("expected: ") + Expected[i].name).c_str(), totals, Expectations + i);
    PrintFigure("UNEXPECTED failures", totals, Failed);
    for (const Expectation& expectation : Expected) {
        std::printf("Expected, %s: %s\n", expectation.name, expectation.reason);
        for (const Failure& failure : totals.examples[std::string("expected: ") + expectation.name])
            PrintFailure(failure);
    }
    for (const auto& [reason, count] : totals.failedByReason) {
        std::printf("%llu x %s\n", static_cast<unsigned long long>(count), reason.c_str());
        for (const Failure& failure : totals.examples[reason]) PrintFailure(failure);
    }
    return totals.distinctBy[Failed] == 0 ? 0 : 1;
}
