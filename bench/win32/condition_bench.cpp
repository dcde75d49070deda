// The cost of a breakpoint hit whose condition is 0 next to a plain hit, in one run, over
// apicalls.exe (a loop calling KERNEL32.GetCurrentThreadId): the real debugger with a plain BP on
// the function and G typed at every stop, then with the same BP and a condition that is 0 at
// every hit (a memory read, a comparison and a register), which runs on without a stop; the
// program alone for the time it takes without the debugger. Each is timed from the G at the
// entry stop to the exit event; the console output is dropped.
//
//   condition_bench.exe apicalls.exe [calls] [rounds]
//
// The debugger's headers come before windows.h: its macros would replace the names of the
// platform's own constants.
#include "scripted_platform.h"
#include "session/session.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "timing.h"

using stepwise::bench::Median;
using stepwise::bench::RunAlone;
using stepwise::bench::SecondsSince;

namespace {

using Clock = std::chrono::steady_clock;

// The breakpoints, set by the startup commands (as -c gives them: a line longer than the
// prompt's 40 characters).
constexpr const char* PlainLine = "BP KERNEL32.GetCurrentThreadId";
constexpr const char* ConditionLine =
    "BP KERNEL32.GetCurrentThreadId IF [ESP+4]==12345678 && EAX!=0";

// The real platform with G typed at every prompt. The output is dropped; nothing is asked.
class TypingPlatform : public stepwise::Win32Platform {
public:

    Clock::time_point started{};
    Clock::time_point exited{};
    long prompts = 0;

    int ReadConsoleChar() override {
        static constexpr char Line[] = "G\n";
        if (at_ == sizeof Line - 1) at_ = 0;
        if (at_ == 0 && prompts++ == 0) started = Clock::now();
        return Line[at_++];
    }
    bool AskYesNo(const char*) override { return false; }
    void WriteOutput(const char*, std::size_t) override {}
    void FlushConsole() override {}
    void Pause() override {}
    bool WaitForDebugEvent(stepwise::DebugEvent& event) override {
        const bool got = Win32Platform::WaitForDebugEvent(event);
        if (got && event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) exited = Clock::now();
        return got;
    }

private:
    std::size_t at_ = 0;
};

struct Run {
    double seconds = 0;
    long prompts = 0;
};

Run Debugged(const char* program, const std::string& calls, const char* breakpoint) {
    TypingPlatform platform;
    stepwise::Session session(platform);
    session.options.startup.push_back({stepwise::cmdline::StartupItem::Commands, breakpoint});
    if (!stepwise::bench::RunDebuggerOver(session, program, {calls})) {
        std::printf("the debugger failed\n");
        std::exit(1);
    }
    return {std::chrono::duration<double>(platform.exited - platform.started).count(),
            platform.prompts};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: condition_bench apicalls.exe [calls] [rounds]\n");
        return 2;
    }
    const char* program = argv[1];
    const long calls = argc > 2 ? std::max(1L, std::atol(argv[2])) : 2000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const std::string count = std::to_string(calls);

    std::vector<double> plain, conditional, alone, ratios;
    for (int round = 0; round < rounds; ++round) {
        const Run stops = Debugged(program, count, PlainLine);
        const Run silent = Debugged(program, count, ConditionLine);
        const double bare = RunAlone(program, count);
        // Every call is a hit: the plain run stops at each (a prompt each, G typed).
        const double hits = static_cast<double>(stops.prompts - 1);
        const double plainHit = stops.seconds / hits;
        const double conditionHit = silent.seconds / hits;
        std::printf("round %d: %.0f hits; plain %.3f s (%.1f us a hit), condition 0 %.3f s "
                    "(%.1f us a hit, %ld prompts), alone %.3f s; ratio %.2f\n",
                    round + 1, hits, stops.seconds, 1e6 * plainHit, silent.seconds,
                    1e6 * conditionHit, silent.prompts, bare, conditionHit / plainHit);
        plain.push_back(plainHit);
        conditional.push_back(conditionHit);
        alone.push_back(bare);
        ratios.push_back(conditionHit / plainHit);
    }
    std::printf("\nmedians of %d rounds, %ld calls\n", rounds, calls);
    std::printf("plain hit (stop, G):      %.1f us\n", 1e6 * Median(plain));
    std::printf("hit with condition 0:     %.1f us\n", 1e6 * Median(conditional));
    std::printf("program alone:            %.3f s\n", Median(alone));
    std::printf("ratio condition / plain:  %.2f (target <= 1.2)\n", Median(ratios));
    return 0;
}
