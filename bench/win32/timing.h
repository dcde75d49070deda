// What the benchmarks of the win32 build time with: seconds since a moment, the median of the
// rounds, and a program's run on its own (from its creation to its end).
#pragma once

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace stepwise::bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The program with its argument (none when empty), not debugged; ends the benchmark when it
// cannot start.
inline double RunAlone(const std::string& program, const std::string& argument = {}) {
    std::string line = "\"" + program + "\"";
    if (!argument.empty()) line += " " + argument;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const Clock::time_point start = Clock::now();
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        std::printf("CreateProcess failed: %lu\n", GetLastError());
        std::exit(1);
    }
    WaitForSingleObject(info.hProcess, INFINITE);
    const double seconds = SecondsSince(start);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return seconds;
}

}  // namespace stepwise::bench
