// Throughput of the decoder beside two independent x86 decoders, on the same real code: the
// code sections of a fixed list of large Wine DLLs, swept linearly by each decoder. Google
// Benchmark prints each side's rate; the ratios come from rounds in which the two sides of each
// ratio sweep the corpus in turn (ABAB...), so that a change in the machine's load falls on both.
//
// Usage: disasm_bench [--rounds=N] [--no-table] [--peer=TEXT] [--sweep=SIDE/CORPUS]
//                     [benchmark options]
//   --rounds=N          rounds of each ratio; the medians of each side are compared (default 9;
//                       0: no ratios)
//   --no-table          the ratios alone, without Google Benchmark's table
//   --peer=TEXT         only the ratios whose peer's name contains TEXT (Minimal, Zydis, ...)
//   --sweep=SIDE/CORPUS one sweep of one side (Ours_SizeOnly/0, ...) and its count of commands,
//                       nothing else: for a profiler
#include <benchmark/benchmark.h>
#include <capstone/capstone.h>
#include <Zydis/Zydis.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "disasm/disasm.h"
#include "pe_image.h"

namespace {

// Large DLLs of varied origin (compiled C, C++, generated code).
const char* const CorpusFiles[] = {
    "mshtml.dll",   "wined3d.dll",  "shell32.dll",  "msxml3.dll",   "windowscodecs.dll",
    "kernelbase.dll", "msi.dll",    "user32.dll",   "opengl32.dll", "ole32.dll",
    "comctl32.dll", "oleaut32.dll", "d2d1.dll",     "quartz.dll",   "jscript.dll",
    "msvcr120.dll", "msvcp140.dll", "d3dx9_36.dll", "gdiplus.dll",  "ntdll.dll",
};

// Keeps `bytes` equal to the summed sizes of `sections` as long as sections enter through Add; the
// byte rate in SweepCorpus is worked out from that total.
struct Corpus {
    std::vector<CodeSection> sections;
    uint64_t bytes = 0;
    void Add(std::vector<CodeSection> more) {
        for (auto& section : more) {
            // The size has to be read before the move on the next line, which leaves the source
            // section without its bytes.
            bytes += section.bytes.size();
            sections.push_back(std::move(section));
        }
    }
};

// The SIMD-heavy corpus: compiled vector code and the assembled listing of every form.
const Corpus& SimdCorpus() {
    // Built once, on the first call, and shared by reference afterwards, so loading from disk is
    // not repeated for each benchmark.
    static const Corpus corpus = [] {
        Corpus c;
        std::vector<std::string> files;
        std::error_code error;
        // With the error_code overload a folder that can't be opened yields an empty range instead
        // of an exception, and the corpus simply gets no programs from it.
        for (const auto& entry : std::filesystem::directory_iterator(STEPWISE_SIMD_CORPUS, error))
            if (entry.path().extension() == ".exe") files.push_back(entry.path().string());
        // Directory order is unspecified; sorting gives the same sweep order on every run.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) c.Add(LoadCodeSections(file));
        // The path is joined by literal concatenation, so STEPWISE_SIMD_CORPUS must be a string
        // literal. If the file can't be opened, the listing is left out.
        if (std::FILE* f = std::fopen(STEPWISE_SIMD_CORPUS "/listing.bin", "rb")) {
            // The raw file is read without any address of its own, so its first byte is given this
            // fixed one, from which the sweep counts the address of each command.
            CodeSection listing{"listing", 0x10001000, {}};
            uint8_t buffer[65536];
            // Ends at the first read that returns nothing; a file of 150000 bytes arrives as
            // 65536, 65536 and 18928.
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                listing.bytes.insert(listing.bytes.end(), buffer, buffer + n);
            std::fclose(f);
            c.Add({std::move(listing)});
        }
        return c;
    }();
    return corpus;
}

// Wine's DLLs and the SIMD corpus.
const Corpus& TheCorpus() {
    static const Corpus corpus = [] {
        Corpus c;
        for (const char* name : CorpusFiles)
            c.Add(LoadCodeSections(std::string(stepwise::pe::WineDllFolder) + "/" + name));
        // Copies each section, as the SIMD corpus is const and is also swept alone; its bytes
        // therefore count in both totals.
        for (const auto& section : SimdCorpus().sections) c.Add({section});
        return c;
    }();
    return corpus;
}

// Sweeps the corpus once with `decodeOne(bytes, left, address) -> length` (0: skip one byte);
// returns the commands decoded.
template <typename DecodeOne>
uint64_t Sweep(const Corpus& corpus, DecodeOne&& decodeOne) {
    uint64_t commands = 0;
    for (const auto& section : corpus.sections) {
        const uint8_t* bytes = section.bytes.data();
        const size_t size = section.bytes.size();
        for (size_t offset = 0; offset < size; ++commands) {
            size_t length = decodeOne(bytes + offset, size - offset,
                                      section.address + static_cast<uint32_t>(offset));
            offset += length ? length : 1;
        }
    }
    return commands;
}

uint64_t SweepOurs(const Corpus& corpus, int mode) {
    stepwise::disasm::DisasmResult result;
    return Sweep(corpus, [&](const uint8_t* bytes, size_t left, uint32_t address) -> size_t {
        uint32_t length = stepwise::disasm::Disassemble(bytes, static_cast<uint32_t>(left),
                                                        address, &result, mode, 0);
        benchmark::DoNotOptimize(result.text[0]);
        return length;
    });
}

uint64_t SweepOursSizeOnly(const Corpus& corpus) {
    return SweepOurs(corpus, stepwise::disasm::SizeOnly);
}
uint64_t SweepOursNamedText(const Corpus& corpus) {
    return SweepOurs(corpus, stepwise::disasm::NamedText);
}

uint64_t SweepZydisMinimal(const Corpus& corpus) {
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    ZydisDecoderEnableMode(&decoder, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
    ZydisDecodedInstruction instruction;
    return Sweep(corpus, [&](const uint8_t* bytes, size_t left, uint32_t) -> size_t {
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, bytes, left,
                                                        &instruction)))
            return 0;
        return instruction.length;
    });
}

uint64_t SweepZydisFullFormat(const Corpus& corpus) {
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    ZydisFormatter formatter;
    ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    char text[256];
    return Sweep(corpus, [&](const uint8_t* bytes, size_t left, uint32_t address) -> size_t {
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes, left, &instruction, operands)))
            return 0;
        ZydisFormatterFormatInstruction(&formatter, &instruction, operands,
                                        instruction.operand_count_visible, text, sizeof text,
                                        address, nullptr);
        benchmark::DoNotOptimize(text[0]);
        return instruction.length;
    });
}

uint64_t SweepCapstoneText(const Corpus& corpus) {
    csh handle;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) return 0;
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_OFF);
    cs_insn* insn = cs_malloc(handle);
    const uint64_t commands =
        Sweep(corpus, [&](const uint8_t* bytes, size_t left, uint32_t address) -> size_t {
            const uint8_t* code = bytes;
            size_t size = left;
            uint64_t at = address;
            if (!cs_disasm_iter(handle, &code, &size, &at, insn)) return 0;
            benchmark::DoNotOptimize(insn->op_str[0]);
            return insn->size;
        });
    cs_free(insn, 1);
    cs_close(&handle);
    return commands;
}

struct Side {
    const char* name;
    uint64_t (*sweep)(const Corpus&);
};
const Side Sides[] = {
    {"Ours_SizeOnly", SweepOursSizeOnly},       {"Ours_NamedText", SweepOursNamedText},
    {"Zydis_Minimal", SweepZydisMinimal},       {"Zydis_FullFormat", SweepZydisFullFormat},
    {"Capstone_Text", SweepCapstoneText},
};

// Argument 0: Wine's DLLs with the SIMD corpus; 1: the SIMD corpus alone.
const Corpus& CorpusOf(int64_t argument) { return argument == 1 ? SimdCorpus() : TheCorpus(); }

// Google Benchmark's table: every iteration sweeps the corpus once.
void RunSide(benchmark::State& state, const Side* side) {
    const Corpus& corpus = CorpusOf(state.range(0));
    if (corpus.bytes == 0) {
        state.SkipWithError("no corpus: Wine's 32-bit DLLs are not installed");
        return;
    }
    uint64_t commands = 0;
    for (auto _ : state) commands += side->sweep(corpus);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
    state.counters["commands/s"] =
        benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}

// The ratios: our side against a peer, with the target of the whole corpus (0: none).
struct Ratio {
    const char* ours;
    const char* peer;
    double target;
};
const Ratio Ratios[] = {
    {"Ours_SizeOnly", "Zydis_Minimal", 3},
    {"Ours_NamedText", "Zydis_FullFormat", 4},
    {"Ours_NamedText", "Capstone_Text", 0},
};

const Side* FindSide(const char* name) {
    for (const Side& side : Sides)
        if (std::strcmp(side.name, name) == 0) return &side;
    return nullptr;
}

double SecondsOfSweep(const Side& side, const Corpus& corpus) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(side.sweep(corpus));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One ratio on one corpus: a warm-up sweep of each side, then `rounds` rounds in which our side
// and the peer sweep in turn. The ratio is that of the median times; its range is that of the
// rounds' own ratios.
void MeasureRatio(const Ratio& ratio, const Corpus& corpus, const char* corpusName, int rounds) {
    const Side& ours = *FindSide(ratio.ours);
    const Side& peer = *FindSide(ratio.peer);
    SecondsOfSweep(ours, corpus);
    SecondsOfSweep(peer, corpus);
    std::vector<double> ourTimes, peerTimes, roundRatios;
    for (int i = 0; i < rounds; ++i) {
        ourTimes.push_back(SecondsOfSweep(ours, corpus));
        peerTimes.push_back(SecondsOfSweep(peer, corpus));
        roundRatios.push_back(peerTimes.back() / ourTimes.back());
    }
    const double ourMedian = Median(ourTimes);
    const double peerMedian = Median(peerTimes);
    const double value = peerMedian / ourMedian;
    const auto [low, high] = std::minmax_element(roundRatios.begin(), roundRatios.end());
    std::printf("%-15s / %-17s %-5s %8.1f %8.1f MB/s  ratio %.2fx (range %.2f-%.2f)",
                ratio.ours, ratio.peer, corpusName, corpus.bytes / ourMedian / 1e6,
                corpus.bytes / peerMedian / 1e6, value, *low, *high);
    if (ratio.target > 0 && std::strcmp(corpusName, "all") == 0)
        std::printf("  target >= %.0fx: %s", ratio.target, value >= ratio.target ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

// The ratios whose peer's name contains `peerFilter` (all when it is null).
void MeasureRatios(int rounds, const char* peerFilter) {
    std::printf("\ninterleaved, %d rounds, medians        ours     peer\n", rounds);
    for (const Ratio& ratio : Ratios) {
        if (peerFilter != nullptr && std::strstr(ratio.peer, peerFilter) == nullptr) continue;
        if (TheCorpus().bytes > 0) MeasureRatio(ratio, TheCorpus(), "all", rounds);
        if (SimdCorpus().bytes > 0) MeasureRatio(ratio, SimdCorpus(), "SIMD", rounds);
    }
}

// --sweep=SIDE/CORPUS: one sweep and nothing else, for a profiler.
int SweepOnce(const char* what) {
    const char* slash = std::strchr(what, '/');
    const std::string name(what, slash != nullptr ? static_cast<size_t>(slash - what)
                                                  : std::strlen(what));
    const Side* side = FindSide(name.c_str());
    if (side == nullptr) {
        std::fprintf(stderr, "disasm_bench: no side '%s'\n", name.c_str());
        return 1;
    }
    const Corpus& corpus = CorpusOf(slash != nullptr ? std::atoi(slash + 1) : 0);
    const uint64_t commands = side->sweep(corpus);
    std::printf("%s: %llu bytes, %llu commands\n", what,
                static_cast<unsigned long long>(corpus.bytes),
                static_cast<unsigned long long>(commands));
    return 0;
}

// Takes `--NAME=VALUE` (or the bare `--NAME` when value is null) out of the arguments.
bool TakeOption(std::vector<char*>& args, const char* name, const char** value) {
    const size_t n = std::strlen(name);
    for (auto it = args.begin() + 1; it != args.end(); ++it) {
        if (std::strncmp(*it, name, n) != 0) continue;
        if (value == nullptr ? (*it)[n] != 0 : (*it)[n] != '=') continue;
        if (value != nullptr) *value = *it + n + 1;
        args.erase(it);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const char* sweep = nullptr;
    if (TakeOption(args, "--sweep", &sweep)) return SweepOnce(sweep);
    const char* roundsText = nullptr;
    const int rounds = TakeOption(args, "--rounds", &roundsText) ? std::atoi(roundsText) : 9;
    const bool table = !TakeOption(args, "--no-table", nullptr);
    const char* peerFilter = nullptr;
    TakeOption(args, "--peer", &peerFilter);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    std::printf("corpus /0: %zu code sections, %llu bytes (Wine's DLLs and the SIMD corpus)\n",
                TheCorpus().sections.size(), static_cast<unsigned long long>(TheCorpus().bytes));
    std::printf("corpus /1: %zu code sections, %llu bytes (the SIMD corpus alone)\n",
                SimdCorpus().sections.size(), static_cast<unsigned long long>(SimdCorpus().bytes));
    if (table) {
        for (const Side& side : Sides)
            benchmark::RegisterBenchmark(side.name, RunSide, &side)
                ->Arg(0)
                ->Arg(1)
                ->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
    }
    if (rounds > 0) MeasureRatios(rounds, peerFilter);
    benchmark::Shutdown();
    return 0;
}
