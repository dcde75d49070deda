// How the record by blocks grows with repeated code: calltable.exe (calls through a table of
// 100 small functions) recorded at 2 000 and at 20 000 calls, and crtprogram.exe recorded
// against its run alone and against its run under the debugger without a record, in
// interleaved rounds (each round runs every side once, in turn). The debugger's sides are
// timed from its start to its end, as the program alone is from its creation to its end.
// Prints each round, the medians, and the ratios of the medians with the range of the rounds'
// own ratios.
//
//   recordgrowth_bench.exe calltable.exe crtprogram.exe [rounds]
//
// The debugger's headers come before windows.h: its macros would replace the names of the
// platform's own constants.
#include "scripted_platform.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include "timing.h"

using stepwise::bench::Median;
using stepwise::bench::RunAlone;
using stepwise::bench::SecondsSince;

namespace {

using stepwise::bench::ScriptedPlatform;
using Clock = ScriptedPlatform::Clock;

// line: "SR\n" records the program, "G\n" runs it under the debugger without a record.
double Debugged(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& file, const char* line = "SR\n") {
    DeleteFileA(file.c_str());
    ScriptedPlatform platform(file, false, line);
    stepwise::Session session(platform);
    const Clock::time_point start = Clock::now();
    if (!stepwise::bench::RunDebuggerOver(session, program, arguments)) {
        std::printf("the debugger failed on %s\n", program.c_str());
        std::exit(1);
    }
    const double seconds = SecondsSince(start);
    DeleteFileA(file.c_str());
    return seconds;
}

void PrintRatio(const char* name, const std::vector<double>& over,
                const std::vector<double>& under, double target = 0) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < over.size(); ++i) ratios.push_back(over[i] / under[i]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("  %-34s %6.2fx (rounds %.2fx to %.2fx", name, Median(over) / Median(under),
                *low, *high);
    if (target > 0) std::printf("; target at most %.1fx", target);
    std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: recordgrowth_bench calltable.exe crtprogram.exe [rounds]\n");
        return 2;
    }
    const std::string table = argv[1];
    const std::string crt = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    const std::string file = std::string(folder) + "recordgrowth_bench.txt";

    std::vector<double> few, many, crtRecorded, crtDebugged, crtAlone;
    std::printf("round  table 2000  table 20000  crt recorded  crt debugged  crt alone\n");
    for (int round = 1; round <= rounds; ++round) {
        few.push_back(Debugged(table, {"2000"}, file));
        many.push_back(Debugged(table, {"20000"}, file));
        crtRecorded.push_back(Debugged(crt, {}, file));
        crtDebugged.push_back(Debugged(crt, {}, file, "G\n"));
        crtAlone.push_back(RunAlone(crt));
        std::printf("%5d  %9.3fs  %10.3fs  %11.3fs  %11.3fs  %8.3fs\n", round, few.back(),
                    many.back(), crtRecorded.back(), crtDebugged.back(), crtAlone.back());
    }
    std::printf("medians %8.3fs  %10.3fs  %11.3fs  %11.3fs  %8.3fs\n", Median(few),
                Median(many), Median(crtRecorded), Median(crtDebugged), Median(crtAlone));
    PrintRatio("table 20000 / table 2000:", many, few, 1.5);
    PrintRatio("crt recorded / crt alone:", crtRecorded, crtAlone, 5.0);
    // What any record starts from: the program under the debugger, its events and no stop.
    PrintRatio("crt debugged / crt alone:", crtDebugged, crtAlone);
    PrintRatio("crt recorded / crt debugged:", crtRecorded, crtDebugged);
    return 0;
}
