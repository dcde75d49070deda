// The record by blocks against the single-stepping record and against no debugger, one run of
// each over each program: the program alone (CreateProcess to its end), SR without the console
// echo (by blocks) and SR with it (every step single-stepped; the echo itself is dropped), each
// timed from the SR command to the exit event (and the block record also from the debugger's
// start to its end, against the program alone). Prints the wall times, the ratios, and where the
// stops of the block record come from (by the role of the stop that was hit, and the single
// steps).
//
//   blockrecord_bench.exe PROGRAM.exe [ITERATIONS [STEPPED_ITERATIONS]]
//
// With ITERATIONS the program gets it as its argument (the loop programs take their count from
// it); the single-stepping SR then runs STEPPED_ITERATIONS instead and its time is scaled by
// ITERATIONS / STEPPED_ITERATIONS: its cost per iteration is constant, and a million iterations
// single-stepped take hours.
//
// The debugger's headers come before windows.h: its macros would replace the names of the
// platform's own constants.
#include "scripted_platform.h"
#include "steprecord/steprecord.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include "timing.h"

using stepwise::bench::Median;
using stepwise::bench::RunAlone;
using stepwise::bench::SecondsSince;

namespace {

using stepwise::bench::ScriptedPlatform;
using Clock = ScriptedPlatform::Clock;

// The stops of a record, by what was hit.
struct Stops {
    long frontier = 0, returns = 0, indirect = 0, namedCalls = 0, callReturns = 0, other = 0;
    long singleSteps = 0, exceptions = 0;
    long Total() const {
        return frontier + returns + indirect + namedCalls + callReturns + other + singleSteps;
    }
};

// Sorts a breakpoint event by the block stop at its address, before the debugger handles it;
// a transfer stop by what stands there, decoded once an address.
void CountStop(stepwise::Session& session, const stepwise::DebugEvent& event, Stops& stops,
               std::map<uint32_t, stepwise::BlockEnd>& transfers) {
    if (event.dwDebugEventCode != EXCEPTION_DEBUG_EVENT || session.stepRecordMode != 1) return;
    const uint32_t code = event.Exception.ExceptionRecord.ExceptionCode;
    if (code == EXCEPTION_SINGLE_STEP) {
        ++stops.singleSteps;
        return;
    }
    if (code != EXCEPTION_BREAKPOINT) {
        ++stops.exceptions;
        return;
    }
    const uint32_t address = event.Exception.ExceptionRecord.ExceptionAddress;
    const auto stop = session.blocks.stops.find(address);
    if (stop == session.blocks.stops.end()) {
        ++stops.other;
    } else if ((stop->second.roles & stepwise::FrontierRole) != 0) {
        ++stops.frontier;
    } else if ((stop->second.roles & stepwise::CallReturnRole) != 0) {
        ++stops.callReturns;
    } else {
        auto known = transfers.find(address);
        if (known == transfers.end()) {
            stepwise::CodeBlock block;
            stepwise::DecodeBlock(session, address, block);
            known = transfers.emplace(address, block.end).first;
        }
        if (known->second == stepwise::BlockEnd::Return) {
            ++stops.returns;
        } else if (known->second == stepwise::BlockEnd::Call) {
            ++stops.namedCalls;
        } else {
            ++stops.indirect;
        }
    }
}

struct Run {
    double seconds = 0;       // from the SR command to the exit event
    double wholeSeconds = 0;  // the debugger's whole run, the program's start-up included
    std::size_t lines = 0;
    Stops stops;
};

Run Record(const std::string& program, const std::string& argument, const std::string& file,
           bool echo) {
    DeleteFileA(file.c_str());
    ScriptedPlatform platform(file, echo);
    stepwise::Session session(platform);
    Run run;
    std::map<uint32_t, stepwise::BlockEnd> transfers;
    platform.onEvent = [&](const stepwise::DebugEvent& event) {
        CountStop(session, event, run.stops, transfers);
    };
    std::vector<std::string> arguments;
    if (!argument.empty()) arguments.push_back(argument);
    const Clock::time_point start = Clock::now();
    if (!stepwise::bench::RunDebuggerOver(session, program, arguments)) {
        std::printf("the debugger failed\n");
        std::exit(1);
    }
    run.wholeSeconds = SecondsSince(start);
    run.seconds = platform.RecordSeconds();
    run.lines = session.stepIndex.size();
    DeleteFileA(file.c_str());
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: blockrecord_bench PROGRAM.exe [ITERATIONS [STEPPED_ITERATIONS]]\n");
        return 2;
    }
    const std::string program = argv[1];
    const std::string iterations = argc > 2 ? argv[2] : "";
    const std::string stepped = argc > 3 ? argv[3] : iterations;
    const double scale =
        iterations.empty() ? 1.0 : std::atof(iterations.c_str()) / std::atof(stepped.c_str());
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    const std::string file = std::string(folder) + "blockrecord_bench.txt";

    const double alone = RunAlone(program, iterations);
    const Run blocks = Record(program, iterations, file, false);
    const Run steps = Record(program, stepped, file, true);
    const double steppedSeconds = steps.seconds * scale;

    std::printf("%s %s\n", program.c_str(), iterations.c_str());
    std::printf("  no debugger (start to end):     %10.3f s\n", alone);
    std::printf("  SR by blocks:                   %10.3f s  %zu lines (%.3f s start to end)\n",
                blocks.seconds, blocks.lines, blocks.wholeSeconds);
    std::printf("  SR single-stepping:             %10.3f s  %zu lines", steppedSeconds,
                steps.lines);
    if (scale != 1.0) {
        std::printf("  (%.3f s for %s iterations, x%.0f)", steps.seconds, stepped.c_str(),
                    scale);
    }
    std::printf("\n  single-stepping / blocks:       %10.1fx\n", steppedSeconds / blocks.seconds);
    std::printf("  blocks / no debugger:           %10.1fx (start to end)\n",
                blocks.wholeSeconds / alone);
    const Stops& s = blocks.stops;
    std::printf("  stops of the block record: %ld (frontier %ld, returns %ld, indirect jumps and "
                "calls %ld, named calls %ld and their returns %ld, other %ld; single steps %ld); "
                "exceptions %ld\n",
                s.Total(), s.frontier, s.returns, s.indirect, s.namedCalls, s.callReturns,
                s.other, s.singleSteps, s.exceptions);
    std::printf("  single steps of the single-stepping record: %ld\n", steps.stops.singleSteps);
    return 0;
}
