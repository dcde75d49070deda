// Throughput of the decoder beside two independent x86 decoders, on the same real code: the
// code sections of a fixed list of large Wine DLLs, swept linearly by each decoder. All in one
// run, so the ratios at the end are measured side by side.
#include <benchmark/benchmark.h>
#include <capstone/capstone.h>
#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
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

struct Corpus {
    std::vector<CodeSection> sections;
    uint64_t bytes = 0;
    void Add(std::vector<CodeSection> more) {
        for (auto& section : more) {
            bytes += section.bytes.size();
            sections.push_back(std::move(section));
        }
    }
};

// The SIMD-heavy corpus: compiled vector code and the assembled listing of every form.
const Corpus& SimdCorpus() {
    static const Corpus corpus = [] {
        Corpus c;
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(STEPWISE_SIMD_CORPUS, error))
            if (entry.path().extension() == ".exe") files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) c.Add(LoadCodeSections(file));
        if (std::FILE* f = std::fopen(STEPWISE_SIMD_CORPUS "/listing.bin", "rb")) {
            CodeSection listing{"listing", 0x10001000, {}};
            uint8_t buffer[65536];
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
        for (const auto& section : SimdCorpus().sections) c.Add({section});
        return c;
    }();
    return corpus;
}

// Runs the sweep `decodeOne(bytes, left, address) -> length (0: skip one byte)` over the corpus
// for every iteration and reports bytes and commands per second.
template <typename DecodeOne>
void SweepCorpus(benchmark::State& state, DecodeOne decodeOne) {
    const Corpus& corpus = state.range(0) == 1 ? SimdCorpus() : TheCorpus();
    if (corpus.bytes == 0) {
        state.SkipWithError("no corpus: Wine's 32-bit DLLs are not installed");
        return;
    }
    uint64_t commands = 0;
    for (auto _ : state) {
        for (const auto& section : corpus.sections) {
            const uint8_t* bytes = section.bytes.data();
            const size_t size = section.bytes.size();
            for (size_t offset = 0; offset < size; ++commands) {
                size_t length = decodeOne(bytes + offset, size - offset,
                                          section.address + static_cast<uint32_t>(offset));
                offset += length ? length : 1;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
    state.counters["commands/s"] =
        benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& state, int mode) {
    stepwise::disasm::DisasmResult result;
    SweepCorpus(state, [&](const uint8_t* bytes, size_t left, uint32_t address) -> size_t {
        uint32_t length = stepwise::disasm::Disassemble(bytes, static_cast<uint32_t>(left),
                                                        address, &result, mode, 0);
        benchmark::DoNotOptimize(result.text[0]);
        return length;
    });
}

void Ours_SizeOnly(benchmark::State& state) { Ours(state, stepwise::disasm::SizeOnly); }
void Ours_NamedText(benchmark::State& state) { Ours(state, stepwise::disasm::NamedText); }

void Zydis_Minimal(benchmark::State& state) {
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    ZydisDecoderEnableMode(&decoder, ZYDIS_DECODER_MODE_MINIMAL, ZYAN_TRUE);
    ZydisDecodedInstruction instruction;
    SweepCorpus(state, [&](const uint8_t* bytes, size_t left, uint32_t) -> size_t {
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, bytes, left,
                                                        &instruction)))
            return 0;
        return instruction.length;
    });
}

void Zydis_FullFormat(benchmark::State& state) {
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
    ZydisFormatter formatter;
    ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    char text[256];
    SweepCorpus(state, [&](const uint8_t* bytes, size_t left, uint32_t address) -> size_t {
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes, left, &instruction, operands)))
            return 0;
        ZydisFormatterFormatInstruction(&formatter, &instruction, operands,
                                        instruction.operand_count_visible, text, sizeof text,
                                        address, nullptr);
        benchmark::DoNotOptimize(text[0]);
        return instruction.length;
    });
}

void Capstone_Text(benchmark::State& state) {
    csh handle;
    if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) {
        state.SkipWithError("cs_open failed");
        return;
    }
    cs_option(handle, CS_OPT_DETAIL, CS_OPT_OFF);
    cs_insn* insn = cs_malloc(handle);
    SweepCorpus(state, [&](const uint8_t* bytes, size_t left, uint32_t address) -> size_t {
        const uint8_t* code = bytes;
        size_t size = left;
        uint64_t at = address;
        if (!cs_disasm_iter(handle, &code, &size, &at, insn)) return 0;
        benchmark::DoNotOptimize(insn->op_str[0]);
        return insn->size;
    });
    cs_free(insn, 1);
    cs_close(&handle);
}

// Argument 0: Wine's DLLs with the SIMD corpus; 1: the SIMD corpus alone.
BENCHMARK(Ours_SizeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_NamedText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Zydis_Minimal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Zydis_FullFormat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Capstone_Text)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's bytes per second for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            // With repetitions the median stands for the benchmark.
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                rates[name] = it->second.value;
                medians[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !medians[name]) {
                rates[name] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
    std::map<std::string, bool> medians;
};

void PrintRatio(const RatioReporter& reporter, const char* ours, const char* peer,
                double target) {
    for (const char* corpus : {"0", "1"}) {
        auto a = reporter.rates.find(std::string(ours) + "/" + corpus);
        auto b = reporter.rates.find(std::string(peer) + "/" + corpus);
        if (a == reporter.rates.end() || b == reporter.rates.end() || b->second <= 0) continue;
        double ratio = a->second / b->second;
        std::printf("%-15s / %-17s %-6s %6.2fx  (target >= %.0fx: %s)\n", ours, peer,
                    corpus[0] == '0' ? "all" : "SIMD", ratio, target,
                    ratio >= target ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The sides run interleaved, in rounds in a random order, so that a change in the machine's
    // load falls on all of them; the medians are compared. Options given override these.
    std::vector<char*> args{argv[0]};
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {repetitions, interleaving, aggregates});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    argc = count;
    argv = args.data();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("corpus /0: %zu code sections, %llu bytes (Wine's DLLs and the SIMD corpus)\n",
                TheCorpus().sections.size(), static_cast<unsigned long long>(TheCorpus().bytes));
    std::printf("corpus /1: %zu code sections, %llu bytes (the SIMD corpus alone)\n",
                SimdCorpus().sections.size(), static_cast<unsigned long long>(SimdCorpus().bytes));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "Ours_SizeOnly", "Zydis_Minimal", 2);
    PrintRatio(reporter, "Ours_NamedText", "Zydis_FullFormat", 3);
    PrintRatio(reporter, "Ours_NamedText", "Capstone_Text", 1);
    benchmark::Shutdown();
    return 0;
}
