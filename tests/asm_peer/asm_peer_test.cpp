// The assembler against an independent assembler (llvm-mc, with llvm-objdump to read back the
// bytes). Every line of the corpus is assembled by both; the results must be equal bytes or,
// where two encodings are both valid, decode to the same text with our decoder. A line marked
// "# differs: <reason>" is a known, accepted difference of this assembler's syntax or choice.
//
// Corpus lines: "<our line>" or "<our line> || <peer line>" when the peer spells it otherwise,
// optionally followed by "# differs: <reason>". A relative destination is written "{+N}" or
// "{-N}" (N hexadecimal with 0x): the command's own address plus N, given to our assembler as
// the place address and to the peer as a label at the command.
//
// Accepted differences (each marked in the corpus with its reason):
// - LOOP, LOOPE, LOOPNE and JCXZ without a size letter use the 16-bit address size (prefix 67)
//   while the default size letter style is in force; the peer takes the 32-bit forms.
// - PUSHA, POPA, PUSHF, POPF, IRET without a letter are the 16-bit forms (prefix 66) for the
//   same reason.
// - [reg*2] with a small displacement is written [reg+reg+disp] (no 32-bit displacement).
// - [EBP+reg] is written with reg as base and EBP as index, saving the zero displacement; the
//   default segment is then DS instead of SS, which is the same segment in a flat program.
// - A DS: override that names the default segment is left out; the peer writes 3E.
// - Commands whose operand size plays no part in the encoding (ARPL) still get 66 for a 16-bit
//   register, since the operand size comes from the registers.
// - Of two unscaled registers the lower-numbered one is the base ([EDI+ESI] is [ESI+EDI]); a
//   scale of 1 counts as unscaled.
// - Moves of segment registers are 16-bit forms (MOV AX,ES); MOV EAX,ES is refused.
// - XCHG with memory takes the memory operand first; far pointer loads take 32-bit registers.
// - The peer reads JMP DWORD PTR [absolute] as a direct jump to that address.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "disasm/disasm.h"
#include "hex_text.h"

using stepwise::testing::HexBytes;

namespace {

using stepwise::assembler::Assemble;
using stepwise::assembler::AsmResult;
using stepwise::assembler::ErrorTextSize;

constexpr int SkipCode = 77;

struct Entry {
    int lineNumber;
    std::string ours;
    std::string peer;
    std::string differs;  // reason of an accepted difference, empty if none
    uint32_t address = 0;
    std::vector<uint8_t> peerBytes;
};

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ReadCorpus(const char* path, std::vector<Entry>& entries) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        Entry e;
        e.lineNumber = number;
        size_t mark = t.find("# differs:");
        if (mark != std::string::npos) {
            e.differs = Trim(t.substr(mark + 10));
            t = Trim(t.substr(0, mark));
        }
        size_t bar = t.find("||");
        e.ours = Trim(t.substr(0, bar));
        if (bar == std::string::npos) {
            e.peer = e.ours;
            for (char& c : e.peer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            e.peer = Trim(t.substr(bar + 2));
        }
        entries.push_back(e);
    }
    return true;
}

// Replaces "{+N}" / "{-N}" with what the callback makes of the signed N.
template <typename F>
std::string Substitute(const std::string& s, F make) {
    // Only a brace with a sign: {K1}, {Z}, {1TO16} and {RN-SAE} are decorations of the command.
    size_t open = s.find("{+");
    if (open == std::string::npos) open = s.find("{-");
    if (open == std::string::npos) return s;
    size_t close = s.find('}', open);
    if (close == std::string::npos) return s;
    std::string inner = s.substr(open + 1, close - open - 1);
    long long n = std::strtoll(inner.c_str() + 1, nullptr, 16);
    if (inner[0] == '-') n = -n;
    std::string result = s.substr(0, open);
    result.append(make(n));
    result.append(s, close + 1, std::string::npos);
    return result;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool HaveTool(const char* name) {
    return Run(std::string("command -v ") + name + " >/dev/null 2>&1");
}

// Reads the bytes of each labelled line back from the disassembly of the peer's object.
bool ReadPeerBytes(const std::string& dumpPath, std::vector<Entry>& entries) {
    std::ifstream in(dumpPath);
    if (!in) return false;
    std::string line;
    Entry* current = nullptr;
    while (std::getline(in, line)) {
        unsigned long address = 0;
        int k = -1;
        char tail = 0;
        if (std::sscanf(line.c_str(), "%lx <L%d>%c", &address, &k, &tail) == 3 && tail == ':') {
            current = (k >= 0 && k < static_cast<int>(entries.size())) ? &entries[k] : nullptr;
            if (current) current->address = static_cast<uint32_t>(address);
            continue;
        }
        if (std::sscanf(line.c_str(), "%lx <%c", &address, &tail) == 2) {
            current = nullptr;  // another symbol
            continue;
        }
        size_t colon = line.find(':');
        if (current == nullptr || colon == std::string::npos) continue;
        // "   1c: e2 03      <tab>loop ..."
        std::string head = Trim(line.substr(0, colon));
        if (head.empty() || head.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        size_t tab = line.find('\t', colon);
        std::istringstream bytes(line.substr(colon + 1, tab == std::string::npos ? std::string::npos
                                                                                 : tab - colon - 1));
        std::string b;
        while (bytes >> b) {
            if (b.size() != 2 || b.find_first_not_of("0123456789abcdef") != std::string::npos) break;
            current->peerBytes.push_back(static_cast<uint8_t>(std::strtoul(b.c_str(), nullptr, 16)));
        }
    }
    return true;
}


// Our decoder's text of a byte string, or "" when it does not decode as exactly one command.
std::string Decoded(const uint8_t* bytes, size_t n, uint32_t address) {
    stepwise::disasm::DisasmResult r;
    uint8_t buffer[32] = {};
    std::memcpy(buffer, bytes, n);
    uint32_t length = stepwise::disasm::Disassemble(buffer, static_cast<uint32_t>(n), address, &r,
                                                    stepwise::disasm::FullText, 0);
    if (length != n || r.errorCode != 0) return "";
    return r.text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: asm_peer_test CORPUS WORKDIR\n";
        return 2;
    }
    if (!HaveTool("llvm-mc") || !HaveTool("llvm-objdump")) {
        std::cout << "SKIPPED: llvm-mc or llvm-objdump is not installed (the peer assembler)\n";
        return SkipCode;
    }
    std::vector<Entry> entries;
    if (!ReadCorpus(argv[1], entries)) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    const std::string dir = argv[2];
    const std::string source = dir + "/asm_peer.s";
    const std::string object = dir + "/asm_peer.o";
    const std::string dump = dir + "/asm_peer.dump";
    {
        std::ofstream out(source);
        out << ".intel_syntax noprefix\n.text\nnop\n";  // no command stands at address 0
        for (size_t k = 0; k < entries.size(); ++k) {
            std::string label("L");
            label += std::to_string(k);
            out << label << ": " << Substitute(entries[k].peer, [&](long long n) {
                std::ostringstream target;
                target << label << (n < 0 ? '-' : '+') << (n < 0 ? -n : n);
                return target.str();
            }) << "\n";
        }
    }
    if (!Run("llvm-mc -triple=i386 -filetype=obj -o '" + object + "' '" + source + "'")) {
        std::cerr << "FAILED: the peer did not assemble the corpus (" << source << ")\n";
        return 1;
    }
    if (!Run("llvm-objdump -d '" + object + "' > '" + dump + "'") ||
        !ReadPeerBytes(dump, entries)) {
        std::cerr << "FAILED: cannot read the peer's bytes back\n";
        return 1;
    }

    int equal = 0, sameText = 0, accepted = 0, failures = 0;
    for (const Entry& e : entries) {
        std::string ours = Substitute(e.ours, [&](long long n) {
            char b[16];
            std::snprintf(b, sizeof b, "0x%X", static_cast<uint32_t>(e.address + n));
            return std::string(b);
        });
        AsmResult r;
        char error[ErrorTextSize];
        int32_t n = Assemble(ours.c_str(), e.address, &r, 0, 3, error);
        std::string where = "corpus line " + std::to_string(e.lineNumber) + " \"" + ours + "\"";
        if (n <= 0) {
            std::cout << (e.differs.empty() ? "FAIL " : "accepted ") << where << ": " << error
                      << "\n";
            (e.differs.empty() ? failures : accepted)++;
            continue;
        }
        const std::vector<uint8_t>& p = e.peerBytes;
        if (p.size() == static_cast<size_t>(n) && std::memcmp(p.data(), r.codeBytes, p.size()) == 0) {
            if (!e.differs.empty()) std::cout << "note: " << where << " is now equal to the peer\n";
            ++equal;
            continue;
        }
        std::string ourText = Decoded(r.codeBytes, static_cast<size_t>(n), e.address);
        std::string peerText = Decoded(p.data(), p.size(), e.address);
        if (!ourText.empty() && ourText == peerText) {
            std::cout << "alternative " << where << ": ours "
                      << HexBytes(r.codeBytes, static_cast<size_t>(n))
                      << ", peer " << HexBytes(p.data(), p.size()) << " (" << ourText << ")\n";
            ++sameText;
            continue;
        }
        std::string detail =
            "ours " + HexBytes(r.codeBytes, static_cast<size_t>(n)) + " (" + ourText +
            "), peer " + HexBytes(p.data(), p.size()) + " (" + peerText + ")";
        if (!e.differs.empty()) {
            std::cout << "accepted " << where << ": " << detail << " -- " << e.differs << "\n";
            ++accepted;
        } else {
            std::cout << "FAIL " << where << ": " << detail << "\n";
            ++failures;
        }
    }
    std::cout << entries.size() << " lines: " << equal << " equal bytes, " << sameText
              << " other encoding with the same text, " << accepted << " accepted differences, "
              << failures << " failures\n";
    return failures == 0 ? 0 : 1;
}
