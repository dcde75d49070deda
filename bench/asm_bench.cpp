// Throughput of the assembler beside two independent assemblers, on the same lines of real code
// text: the listing of Wine's DLLs (the commands the decoder decodes, in order, each written as
// the decoder writes it). Our side is Assemble in this process; the peers (llvm-mc and GNU as)
// run as whole processes over a file of the same lines, and the time of a run over a one-line
// file, their start-up, is taken off. All in one run, so the ratios are measured side by side.
//
// Usage: asm_bench [--lines N] [--rounds N] [--keep DIR]
//   --lines N   lines of listing (default 200000)
//   --rounds N  timed runs of each side; the medians are compared (default 5)
//   --keep DIR  write the peers' input files into DIR and keep them, with listing.s, every line
//               before the peers' refusals are taken out (default: a temporary folder)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "asm/asm.h"
#include "disasm/disasm.h"
#include "pe_image.h"

extern char** environ;

namespace {

namespace da = stepwise::disasm;
namespace as = stepwise::assembler;

// DLLs of varied origin, listed in this order until the line count is reached.
const char* const CorpusFiles[] = {
    "kernelbase.dll", "user32.dll", "msvcrt.dll", "shell32.dll", "ole32.dll",
    "comctl32.dll",   "gdi32.dll",  "msi.dll",    "wined3d.dll", "mshtml.dll",
};

struct Line {
    uint32_t address;
    std::string text;  // as the decoder writes it, and as our assembler reads it
    std::string peer;  // the same command in the peers' syntax
};

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@'; }
bool IsHexWord(const std::string& w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    });
}

// The peers' spelling: numbers get "0x" (the listing's are hexadecimal without a mark), a
// relative destination becomes the label S at the start of the file plus the address (the
// peers take no bare address as a destination), SHORT goes (the peers choose the jump size
// themselves), and RETN is RET. The prefix words and the other mnemonics are kept.
std::string PeerLine(const std::string& text, bool relative) {
    size_t at = 0;
    for (const char* prefix : {"LOCK ", "REP ", "REPE ", "REPNE "})
        if (text.compare(at, std::strlen(prefix), prefix) == 0) at += std::strlen(prefix);
    const size_t mnemonicEnd = std::min(text.find(' ', at), text.size());
    std::string out = text.substr(0, at);
    const std::string mnemonic = text.substr(at, mnemonicEnd - at);
    out += mnemonic == "RETN" ? "RET" : mnemonic;
    for (size_t i = mnemonicEnd; i < text.size();) {
        if (!IsWordChar(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsWordChar(text[end])) ++end;
        const std::string word = text.substr(i, end - i);
        i = end;
        if (word == "SHORT") {
            while (i < text.size() && text[i] == ' ') ++i;
            continue;
        }
        if (!IsHexWord(word)) {
            out += word;
        } else {
            out += (relative && end == text.size() ? "S+0x" : "0x") + word;
        }
    }
    return out;
}

// Whether the text ends with the relative destination of a jump or call.
bool HasRelativeDestination(const da::DisasmResult& result) {
    const uint32_t kind = result.commandKind & da::ClassMask;
    if (kind != da::ClassJump && kind != da::ClassCondJump && kind != da::ClassCall) return false;
    char destination[16];
    std::snprintf(destination, sizeof destination, " %08X", result.jumpTarget);
    const std::string text = result.text;
    return text.size() > 9 && text.compare(text.size() - 9, 9, destination) == 0;
}

// The listing of the corpus files, command by command, up to `count` lines that our assembler
// takes back.
std::vector<Line> Listing(size_t count) {
    std::vector<Line> lines;
    for (const char* name : CorpusFiles) {
        for (const CodeSection& section :
             LoadCodeSections(std::string(stepwise::pe::WineDllFolder) + "/" + name)) {
            const auto size = static_cast<uint32_t>(section.bytes.size());
            for (uint32_t offset = 0; offset < size && lines.size() < count;) {
                da::DisasmResult result;
                const uint32_t address = section.address + offset;
                uint32_t length = da::Disassemble(section.bytes.data() + offset, size - offset,
                                                  address, &result, da::FullText, 0);
                offset += length == 0 ? 1 : length;
                if (result.errorCode != 0) continue;
                as::AsmResult code;
                char error[as::ErrorTextSize];
                if (as::Assemble(result.text, address, &code, 0, 3, error) <= 0) continue;
                lines.push_back({address, result.text,
                                 PeerLine(result.text, HasRelativeDestination(result))});
            }
        }
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// The peers
// ---------------------------------------------------------------------------------------------

struct Peer {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;  // before the output and input paths
    const char* outputOption;
};

const Peer Peers[] = {
    {"llvm-mc", "llvm-mc", {"-triple=i386", "-filetype=obj"}, "-o"},
    {"GNU as", "as", {"--32"}, "-o"},
};

bool HaveProgram(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

void WriteSource(const std::string& path, const std::vector<Line>& lines, size_t count) {
    std::ofstream out(path);
    out << ".intel_syntax noprefix\n.text\nS:\n";
    for (size_t i = 0; i < count; ++i) out << lines[i].peer << "\n";
}

// Runs the peer over the file; with errorPath, its messages go there, else nowhere.
// Returns the seconds of the whole process, or a negative number when it failed.
double RunPeer(const Peer& peer, const std::string& source, const std::string& object,
               const char* errorPath) {
    std::vector<std::string> words = {peer.program};
    words.insert(words.end(), peer.arguments.begin(), peer.arguments.end());
    words.insert(words.end(), {peer.outputOption, object, source});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorPath ? errorPath : "/dev/null",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    const bool spawned =
        posix_spawnp(&pid, peer.program, &actions, nullptr, argv.data(), environ) == 0;
    if (spawned) waitpid(pid, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned || !WIFEXITED(status)) return -1.0;
    return WEXITSTATUS(status) == 0 ? seconds : -seconds;
}

// The line numbers (1-based, of the source file) that the peer names in its messages
// ("file:LINE: Error" from GNU as, "file:LINE:COLUMN: error" from llvm-mc).
std::set<size_t> RefusedLines(const std::string& errorPath, const std::string& source) {
    std::set<size_t> refused;
    std::ifstream in(errorPath);
    std::string message;
    const std::string head = source + ":";
    while (std::getline(in, message)) {
        if (message.compare(0, head.size(), head) != 0) continue;
        const size_t number = std::strtoul(message.c_str() + head.size(), nullptr, 10);
        if (number > 0) refused.insert(number);
    }
    return refused;
}

// Drops the lines that a peer refuses, until every available peer takes all of them.
struct Refusal {
    const char* peer;
    size_t lines;
};

bool KeepCommonLines(std::vector<Line>& lines, const std::vector<const Peer*>& peers,
                     const std::string& dir, std::vector<Refusal>& refusedCounts) {
    const std::string source = dir + "/filter.s";
    const std::string object = dir + "/filter.o";
    constexpr size_t FirstLine = 4;  // the directives and the label come first
    for (int pass = 0; pass < 8; ++pass) {
        bool clean = true;
        for (const Peer* peer : peers) {
            const std::string errors = dir + "/filter-" + peer->program + ".err";
            WriteSource(source, lines, lines.size());
            if (RunPeer(*peer, source, object, errors.c_str()) > 0) continue;
            const std::set<size_t> refused = RefusedLines(errors, source);
            if (refused.empty()) {
                std::fprintf(stderr, "%s fails without naming a line (%s)\n", peer->name,
                             errors.c_str());
                return false;
            }
            clean = false;
            if (pass == 0) refusedCounts.push_back({peer->name, refused.size()});
            std::vector<Line> kept;
            for (size_t i = 0; i < lines.size(); ++i)
                if (!refused.count(i + FirstLine)) kept.push_back(std::move(lines[i]));
            lines = std::move(kept);
        }
        if (clean) return true;
    }
    return false;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Our side: every line through Assemble at its own address, first form, short forms on.
double TimeOurs(const std::vector<Line>& lines, size_t* assembled) {
    const auto started = std::chrono::steady_clock::now();
    size_t ok = 0;
    for (const Line& line : lines) {
        as::AsmResult result;
        char error[as::ErrorTextSize];
        ok += as::Assemble(line.text.c_str(), line.address, &result, 0, 3, error) > 0;
    }
    *assembled = ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
    size_t count = 200000;
    int rounds = 5;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--lines" && i + 1 < argc) {
            count = std::strtoul(argv[++i], nullptr, 10);
        } else if (argument == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--keep" && i + 1 < argc) {
            keep = argv[++i];
        } else {
            std::fprintf(stderr, "usage: asm_bench [--lines N] [--rounds N] [--keep DIR]\n");
            return 2;
        }
    }
    std::vector<Line> lines = Listing(count);
    if (lines.empty()) {
        std::printf("no corpus: Wine's 32-bit DLLs are not installed in %s\n",
                    stepwise::pe::WineDllFolder);
        return 77;
    }
    std::vector<const Peer*> peers;
    for (const Peer& peer : Peers) {
        if (HaveProgram(peer.program)) {
            peers.push_back(&peer);
        } else {
            std::printf("%s: not installed, not measured\n", peer.name);
        }
    }
    std::string dir = keep;
    if (!dir.empty()) {
        mkdir(dir.c_str(), 0755);
    } else {
        char pattern[] = "/tmp/asm_bench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
    }
    const size_t listed = lines.size();
    if (!keep.empty()) WriteSource(dir + "/listing.s", lines, lines.size());
    std::vector<Refusal> refusals;
    if (!KeepCommonLines(lines, peers, dir, refusals)) return 1;
    std::printf("%zu lines of listing from Wine's DLLs, %zu of them taken by every peer\n", listed,
                lines.size());
    for (const Refusal& r : refusals)
        std::printf("  %zu lines refused by %s at the first try\n", r.lines, r.peer);

    const std::string source = dir + "/corpus.s";
    const std::string tiny = dir + "/tiny.s";
    WriteSource(source, lines, lines.size());
    WriteSource(tiny, lines, 1);
    std::vector<double> ours;
    std::vector<std::vector<double>> whole(peers.size()), startup(peers.size());
    size_t assembled = 0;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(TimeOurs(lines, &assembled));
        for (size_t p = 0; p < peers.size(); ++p) {
            whole[p].push_back(RunPeer(*peers[p], source, dir + "/corpus.o", nullptr));
            startup[p].push_back(RunPeer(*peers[p], tiny, dir + "/tiny.o", nullptr));
        }
    }
    const double n = static_cast<double>(lines.size());
    const double ourRate = n / Median(ours);
    std::printf("medians of %d rounds:\n", rounds);
    std::printf("  %-26s %10.3f ms %12.0f lines/s\n", "stepwise Assemble", Median(ours) * 1e3,
                ourRate);
    const double targets[] = {5.0, 3.0};
    for (size_t p = 0; p < peers.size(); ++p) {
        const double net = Median(whole[p]) - Median(startup[p]);
        if (Median(whole[p]) <= 0 || Median(startup[p]) <= 0 || net <= 0) {
            std::printf("  %-26s failed\n", peers[p]->name);
            continue;
        }
        std::printf("  %-26s %10.3f ms %12.0f lines/s (whole run %.3f ms, start-up %.3f ms)\n",
                    peers[p]->name, net * 1e3, n / net, Median(whole[p]) * 1e3,
                    Median(startup[p]) * 1e3);
    }
    for (size_t p = 0; p < peers.size(); ++p) {
        const double net = Median(whole[p]) - Median(startup[p]);
        if (net <= 0) continue;
        const size_t t = static_cast<size_t>(peers[p] - Peers);
        std::printf("ratio stepwise / %-10s %6.2fx (target >= %.0fx)\n", peers[p]->name,
                    ourRate / (n / net), targets[t]);
    }
    if (assembled != lines.size()) {
        std::printf("%zu lines failed to assemble\n", lines.size() - assembled);
        return 1;
    }
    if (keep.empty()) {
        for (const char* file : {"/corpus.s", "/corpus.o", "/tiny.s", "/tiny.o", "/filter.s",
                                 "/filter.o"})
            std::remove((dir + file).c_str());
        for (const Peer& peer : Peers)
            std::remove((dir + "/filter-" + peer.program + ".err").c_str());
        rmdir(dir.c_str());
    }
    return 0;
}
