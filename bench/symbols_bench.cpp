// How long ReadImageSymbols takes on a large image: the generated program of about 10 MB with
// DWARF 5 (or the images named on the command line), read from memory five times; prints the
// median and the fastest run with what was read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "symbols/symbols.h"

namespace {

using namespace stepwise::symbols;

constexpr int Runs = 5;

bool Measure(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) {
        std::fprintf(stderr, "symbols_bench: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<double> seconds;
    ModuleSymbols symbols;
    for (int run = 0; run < Runs; ++run) {
        symbols = ModuleSymbols();
        ReadError error;
        auto start = std::chrono::steady_clock::now();
        bool ok = ReadImageSymbols(bytes, symbols, error);
        auto end = std::chrono::steady_clock::now();
        if (!ok) {
            std::fprintf(stderr, "symbols_bench: %s: %s\n", path.c_str(), error.text.c_str());
            return false;
        }
        seconds.push_back(std::chrono::duration<double>(end - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%s\n  %.1f MB, source %s, %zu symbols, %zu files\n", path.c_str(),
                bytes.size() / 1e6, SourceName(symbols.source), symbols.Symbols().size(),
                symbols.Files().size());
    std::printf("  ReadImageSymbols: median %.1f ms, fastest %.1f ms (%d runs), %.0f MB/s\n",
                seconds[Runs / 2] * 1e3, seconds[0] * 1e3, Runs,
                bytes.size() / 1e6 / seconds[Runs / 2]);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.empty()) paths.push_back(STEPWISE_SYMBOLS_IMAGE);
    bool ok = true;
    for (const std::string& path : paths) ok = Measure(path) && ok;
    return ok ? 0 : 1;
}
