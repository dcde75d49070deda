// The start-up of the debugger with a large program's symbols: the whole run of
// "stepwise --batch PROGRAM" with Q typed at the first stop (the entry point), timed for the
// program with its DWARF and for the same program stripped, interleaved round by round; and
// the reading of the program's symbols alone (LoadModuleSymbols over its file, no debuggee).
// The cost of the symbols is the difference of the medians; the target is at most a second.
//
// Usage: startup_bench.exe <program with symbols> <the same stripped> [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "naming/naming.h"
#include "platform/win32/Win32Platform.h"
#include "session/session.h"
#include "timing.h"

using stepwise::bench::Median;
using stepwise::bench::RunAlone;
using stepwise::bench::SecondsSince;

namespace {

using namespace stepwise;
using Clock = std::chrono::steady_clock;

// The real platform whose console gets Q and keeps the output aside.
class QuittingPlatform : public Win32Platform {
public:
    int ReadConsoleChar() override {
        return typed_ < Typed.size() ? static_cast<unsigned char>(Typed[typed_++]) : -1;
    }
    void WriteOutput(const char* bytes, std::size_t size) override { output.append(bytes, size); }
    std::string output;

private:
    static constexpr std::string_view Typed = "q\n";
    std::size_t typed_ = 0;
};

double TimeRun(const std::string& program) {
    QuittingPlatform platform;
    Session session(platform);
    const Clock::time_point start = Clock::now();
    RunFromCommandLine(session, {"--batch", "--no-pause", "--no-export", program});
    const double seconds = SecondsSince(start);
    if (platform.output.find("COMMAND:") == std::string::npos) {
        std::fprintf(stderr, "startup_bench: no stop in the run of %s\n", program.c_str());
        std::exit(1);
    }
    return seconds;
}

// The symbols of the program read as at its load event, from its path; the count of names.
double TimeLoad(const std::string& program, std::size_t& names) {
    QuittingPlatform platform;
    Session session(platform);
    const Clock::time_point start = Clock::now();
    LoadModuleSymbols(session, 0x400000, 0, program);
    const double seconds = SecondsSince(start);
    names = session.loadedSymbols.empty() ? 0 : session.loadedSymbols.front().symbols.Symbols().size();
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench.exe <with symbols.exe> <stripped.exe> [rounds]\n");
        return 2;
    }
    const std::string with = argv[1], without = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<double> withTimes, withoutTimes, loadTimes;
    std::size_t names = 0;
    for (int round = 0; round < rounds; ++round) {
        // The order changes every round, so that a change of the machine's load falls on both.
        if (round % 2 == 0) {
            withTimes.push_back(TimeRun(with));
            withoutTimes.push_back(TimeRun(without));
        } else {
            withoutTimes.push_back(TimeRun(without));
            withTimes.push_back(TimeRun(with));
        }
        loadTimes.push_back(TimeLoad(with, names));
    }
    const double withMedian = Median(withTimes), withoutMedian = Median(withoutTimes);
    std::printf("start to the first stop and Q, medians of %d rounds:\n", rounds);
    std::printf("  with symbols     %8.3f s\n", withMedian);
    std::printf("  without symbols  %8.3f s\n", withoutMedian);
    std::printf("  the symbols cost %8.3f s (target: at most 1 s)\n", withMedian - withoutMedian);
    std::printf("reading the program's symbols alone: %.3f s, %zu names\n", Median(loadTimes),
                names);
    return withMedian - withoutMedian <= 1.0 ? 0 : 1;
}
