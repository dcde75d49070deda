// Breakpoint hits and single steps of the real debugger beside a minimal debugger loop that
// does the same through the debugging interface directly, in one run, the sides interleaved:
//   hits:  apicalls.exe calls KERNEL32.GetCurrentThreadId in a loop with an INT3 breakpoint on
//          it. The minimal loop takes each hit as every debugger must (the byte back, EIP back
//          over the INT3, the trap flag, on; at the step the INT3 again) and reads the code at
//          the stop, as a listing of it needs; the debugger has the BP set at its entry stop
//          and G typed at every stop.
//   steps: tight.exe stepped from its entry point. The minimal stepper reads the registers and
//          the code at each step and sets the trap flag again; the debugger has T typed at
//          every stop.
// Each round runs the four, the minimal side first; the figures are the medians of the rounds
// and the ratios (debugger / minimal) the medians of the rounds' ratios with their range. The
// console output of the debugger is dropped.
//
//   stop_bench.exe apicalls.exe tight.exe [hits] [steps] [rounds]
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
#include <map>
#include <string>
#include <vector>
#include "timing.h"

using stepwise::bench::Median;
using stepwise::bench::RunAlone;
using stepwise::bench::SecondsSince;

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD ContextFlags = 0x00010017;  // the debugger's: full, with the debug registers
constexpr DWORD TrapFlag = 0x100;
constexpr BYTE Int3 = 0xCC;
constexpr SIZE_T ListingBytes = 20;  // what the listing of a stop reads

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

[[noreturn]] void Fail(const char* what) {
    std::printf("%s failed: %lu\n", what, GetLastError());
    std::exit(1);
}

// --- The minimal debugger ---

// A debuggee under the debugging interface, with the handles of its threads; the code writes
// go through the interface as the page stands.
class MinimalDebugger {
public:
    MinimalDebugger(const char* program, const std::string& argument) {
        std::string line = std::string("\"") + program + "\" " + argument;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                            nullptr, nullptr, &startup, &info)) {
            Fail("CreateProcess");
        }
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }

    // The next event, its handles taken; false once the process has ended.
    bool Next(DEBUG_EVENT& event) {
        if (!WaitForDebugEvent(&event, INFINITE)) Fail("WaitForDebugEvent");
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                process_ = event.u.CreateProcessInfo.hProcess;
                threads_[event.dwThreadId] = event.u.CreateProcessInfo.hThread;
                startAddress = reinterpret_cast<DWORD_PTR>(event.u.CreateProcessInfo.lpStartAddress);
                if (event.u.CreateProcessInfo.hFile != nullptr) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case CREATE_THREAD_DEBUG_EVENT:
                threads_[event.dwThreadId] = event.u.CreateThread.hThread;
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                return false;
            default:
                break;
        }
        return true;
    }
    void Continue(const DEBUG_EVENT& event, DWORD status = DBG_CONTINUE) {
        if (!ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status)) Fail("ContinueDebugEvent");
    }
    void Finish(const DEBUG_EVENT& exitEvent) { Continue(exitEvent); }

    BYTE ReadByte(DWORD_PTR address) {
        BYTE byte = 0;
        if (!ReadProcessMemory(process_, reinterpret_cast<void*>(address), &byte, 1, nullptr)) {
            Fail("ReadProcessMemory");
        }
        return byte;
    }
    void ReadListing(DWORD_PTR address) {
        BYTE code[ListingBytes];
        ReadProcessMemory(process_, reinterpret_cast<void*>(address), code, sizeof code, nullptr);
    }
    void WriteByte(DWORD_PTR address, BYTE value) {
        if (!WriteProcessMemory(process_, reinterpret_cast<void*>(address), &value, 1, nullptr)) {
            Fail("WriteProcessMemory");
        }
    }
    CONTEXT Registers(DWORD threadId) {
        CONTEXT context{};
        context.ContextFlags = ContextFlags;
        if (!GetThreadContext(threads_.at(threadId), &context)) Fail("GetThreadContext");
        return context;
    }
    void SetRegisters(DWORD threadId, const CONTEXT& context) {
        if (!SetThreadContext(threads_.at(threadId), &context)) Fail("SetThreadContext");
    }
    // A hit of the INT3 at the address: its byte back, EIP over it, the trap flag for one step,
    // and the code of the listing read.
    void BackOverInt3(DWORD threadId, DWORD_PTR address, BYTE saved) {
        WriteByte(address, saved);
        CONTEXT context = Registers(threadId);
        context.Eip -= 1;
        context.EFlags |= TrapFlag;
        SetRegisters(threadId, context);
        ReadListing(context.Eip);
    }

    DWORD_PTR startAddress = 0;

private:
    HANDLE process_ = nullptr;
    std::map<DWORD, HANDLE> threads_;
};

struct Timed {
    double seconds = 0;
    long stops = 0;
    std::map<std::string, long> calls;  // the debugger's, over the timed stops
};

bool IsException(const DEBUG_EVENT& event, DWORD code) {
    return event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
           event.u.Exception.ExceptionRecord.ExceptionCode == code;
}

DWORD_PTR ExceptionAddress(const DEBUG_EVENT& event) {
    return reinterpret_cast<DWORD_PTR>(event.u.Exception.ExceptionRecord.ExceptionAddress);
}

// The breakpoint is set at the loader's breakpoint; from its first hit to the exit.
Timed MinimalHits(const char* program, const std::string& calls, DWORD_PTR address) {
    MinimalDebugger debuggee(program, calls);
    DEBUG_EVENT event{};
    BYTE saved = 0;
    bool armed = false;
    bool rearm = false;
    Timed timed;
    Clock::time_point first{};
    while (debuggee.Next(event)) {
        DWORD status = DBG_CONTINUE;
        if (IsException(event, EXCEPTION_BREAKPOINT) && ExceptionAddress(event) == address && armed) {
            if (timed.stops++ == 0) first = Clock::now();
            debuggee.BackOverInt3(event.dwThreadId, address, saved);
            rearm = true;
        } else if (IsException(event, EXCEPTION_BREAKPOINT) && !armed) {
            saved = debuggee.ReadByte(address);
            debuggee.WriteByte(address, Int3);
            armed = true;
        } else if (IsException(event, EXCEPTION_SINGLE_STEP) && rearm) {
            debuggee.WriteByte(address, Int3);
            rearm = false;
        } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            status = DBG_EXCEPTION_NOT_HANDLED;
        }
        debuggee.Continue(event, status);
    }
    timed.seconds = Seconds(first, Clock::now());
    debuggee.Finish(event);
    return timed;
}

// The entry breakpoint is set at the loader's breakpoint; from the entry on, the given number
// of steps, each with the registers and the code read and the trap flag set again.
Timed MinimalSteps(const char* program, const std::string& argument, long steps) {
    MinimalDebugger debuggee(program, argument);
    DEBUG_EVENT event{};
    BYTE saved = 0;
    bool armed = false;
    Timed timed;
    Clock::time_point first{};
    Clock::time_point last{};
    while (debuggee.Next(event)) {
        DWORD status = DBG_CONTINUE;
        const DWORD_PTR entry = debuggee.startAddress;
        if (IsException(event, EXCEPTION_BREAKPOINT) && armed && ExceptionAddress(event) == entry) {
            first = Clock::now();
            debuggee.BackOverInt3(event.dwThreadId, entry, saved);
        } else if (IsException(event, EXCEPTION_BREAKPOINT) && !armed) {
            saved = debuggee.ReadByte(entry);
            debuggee.WriteByte(entry, Int3);
            armed = true;
        } else if (IsException(event, EXCEPTION_SINGLE_STEP) && timed.stops < steps) {
            CONTEXT context = debuggee.Registers(event.dwThreadId);
            debuggee.ReadListing(context.Eip);
            if (++timed.stops < steps) {
                context.EFlags |= TrapFlag;
                debuggee.SetRegisters(event.dwThreadId, context);
            } else {
                last = Clock::now();
            }
        } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            status = DBG_EXCEPTION_NOT_HANDLED;
        }
        debuggee.Continue(event, status);
    }
    debuggee.Finish(event);
    timed.seconds = Seconds(first, last);
    return timed;
}

// --- The debugger ---

// The real platform with a command typed at every prompt (the first `typed` prompts get the
// command, the later ones G), the time of every prompt kept. The output is dropped; nothing is
// asked.
class TypingPlatform : public stepwise::Win32Platform {
public:
    TypingPlatform(const char* command, long typed) : command_(command), typed_(typed) {}

    std::vector<Clock::time_point> prompts;
    Clock::time_point exited{};

    int ReadConsoleChar() override {
        if (at_ == 0) prompts.push_back(Clock::now());
        const std::string& line = static_cast<long>(prompts.size()) <= typed_ ? command_ : go_;
        const char c = line[at_++];
        if (at_ == line.size()) at_ = 0;
        return c;
    }
    bool AskYesNo(const char*) override { return false; }
    void WriteOutput(const char*, std::size_t) override {}
    void FlushConsole() override {}
    void Pause() override {}
    bool WaitForDebugEvent(stepwise::DebugEvent& event) override {
        const bool got = Win32Platform::WaitForDebugEvent(event);
        if (got && event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) exited = Clock::now();
        Count("WaitForDebugEvent");
        return got;
    }

    // The platform calls from the prompt of the given number on, up to the end or the prompt
    // of the other number, by kind.
    std::size_t countFrom = 1;
    std::size_t countTo = ~std::size_t{0};
    std::map<std::string, long> calls;

    bool ContinueDebugEvent(uint32_t process, uint32_t thread, uint32_t status) override {
        Count("ContinueDebugEvent");
        return Win32Platform::ContinueDebugEvent(process, thread, status);
    }
    bool GetThreadContext(stepwise::Handle thread, stepwise::ThreadContext& context) override {
        Count("GetThreadContext");
        return Win32Platform::GetThreadContext(thread, context);
    }
    bool SetThreadContext(stepwise::Handle thread, const stepwise::ThreadContext& context) override {
        Count("SetThreadContext");
        return Win32Platform::SetThreadContext(thread, context);
    }
    bool ReadProcessMemory(stepwise::Handle process, uint32_t address, void* buffer,
                           uint32_t size) override {
        Count("ReadProcessMemory");
        return Win32Platform::ReadProcessMemory(process, address, buffer, size);
    }
    bool WriteProcessMemory(stepwise::Handle process, uint32_t address, const void* buffer,
                            uint32_t size) override {
        Count("WriteProcessMemory");
        return Win32Platform::WriteProcessMemory(process, address, buffer, size);
    }
    bool VirtualProtectEx(stepwise::Handle process, uint32_t address, uint32_t size,
                          uint32_t protection, uint32_t& old) override {
        Count("VirtualProtectEx");
        return Win32Platform::VirtualProtectEx(process, address, size, protection, old);
    }
    uint32_t VirtualQueryEx(stepwise::Handle process, uint32_t address,
                            stepwise::MemoryRegion& region) override {
        Count("VirtualQueryEx");
        return Win32Platform::VirtualQueryEx(process, address, region);
    }
    bool SuspendThread(stepwise::Handle thread) override {
        Count("SuspendThread");
        return Win32Platform::SuspendThread(thread);
    }
    bool ResumeThread(stepwise::Handle thread) override {
        Count("ResumeThread");
        return Win32Platform::ResumeThread(thread);
    }

private:
    void Count(const char* call) {
        if (prompts.size() > countFrom && prompts.size() <= countTo) ++calls[call];
    }

    std::string command_;
    std::string go_ = "G\n";
    long typed_;
    std::size_t at_ = 0;
};

void RunDebugger(TypingPlatform& platform, const char* program, const std::string& argument,
                 const std::string& startup) {
    stepwise::Session session(platform);
    if (!startup.empty()) {
        session.options.startup.push_back({stepwise::cmdline::StartupItem::Commands, startup});
    }
    if (!stepwise::bench::RunDebuggerOver(session, program, {argument})) {
        std::printf("the debugger failed\n");
        std::exit(1);
    }
}

// G at every stop; the first prompt is the entry stop, the second the first hit.
Timed DebuggerHits(const char* program, const std::string& calls, DWORD_PTR address) {
    char breakpoint[32];
    std::snprintf(breakpoint, sizeof breakpoint, "BP %08lX", static_cast<unsigned long>(address));
    TypingPlatform platform("G\n", 0);
    platform.countFrom = 1;
    RunDebugger(platform, program, calls, breakpoint);
    Timed timed;
    timed.calls = platform.calls;
    timed.stops = static_cast<long>(platform.prompts.size()) - 1;
    if (timed.stops > 0) timed.seconds = Seconds(platform.prompts[1], platform.exited);
    return timed;
}

// T at the entry stop and the stops of the first steps, G after the last.
Timed DebuggerSteps(const char* program, const std::string& argument, long steps) {
    TypingPlatform platform("T\n", steps);
    platform.countFrom = 0;
    platform.countTo = static_cast<std::size_t>(steps);
    RunDebugger(platform, program, argument, "");
    Timed timed;
    timed.calls = platform.calls;
    timed.stops = static_cast<long>(platform.prompts.size()) - 1;
    if (timed.stops >= steps) timed.seconds = Seconds(platform.prompts[0], platform.prompts[steps]);
    return timed;
}

// --- The rounds ---

struct Side {
    std::vector<double> minimal;   // seconds a stop
    std::vector<double> debugger;
    std::vector<double> ratios;

    void Add(const Timed& bare, const Timed& ours, long intervalsBare, long intervalsOurs) {
        minimal.push_back(bare.seconds / static_cast<double>(intervalsBare));
        debugger.push_back(ours.seconds / static_cast<double>(intervalsOurs));
        ratios.push_back(debugger.back() / minimal.back());
    }
    void Print(const char* what, double target) const {
        std::printf("%-6s minimal %7.1f us, stepwise %7.1f us: ratio %.2fx (range %.2f-%.2f), "
                    "target <= %.1fx\n",
                    what, 1e6 * Median(minimal), 1e6 * Median(debugger), Median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), target);
    }
};

void PrintCalls(const char* heading, const std::map<std::string, long>& calls, long stops) {
    std::printf("%s", heading);
    for (const auto& [call, count] : calls) {
        std::printf(" %s %.2f", call.c_str(), static_cast<double>(count) / static_cast<double>(stops));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: stop_bench apicalls.exe tight.exe [hits] [steps] [rounds]\n");
        return 2;
    }
    const char* hitProgram = argv[1];
    const char* stepProgram = argv[2];
    const long hits = argc > 3 ? std::max(2L, std::atol(argv[3])) : 2000;
    const long steps = argc > 4 ? std::max(2L, std::atol(argv[4])) : 2000;
    const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
    const std::string calls = std::to_string(hits);
    // The loop runs far longer than the steps taken in it.
    const std::string loops = std::to_string(1000000);

    // The system's DLLs sit at the same address in every process.
    const auto address = reinterpret_cast<DWORD_PTR>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetCurrentThreadId"));
    if (address == 0) Fail("GetProcAddress");

    Side hitSide;
    Side stepSide;
    std::map<std::string, long> lastHitCalls;
    std::map<std::string, long> lastStepCalls;
    for (int round = 0; round < rounds; ++round) {
        const Timed bareHits = MinimalHits(hitProgram, calls, address);
        const Timed ourHits = DebuggerHits(hitProgram, calls, address);
        const Timed bareSteps = MinimalSteps(stepProgram, loops, steps);
        const Timed ourSteps = DebuggerSteps(stepProgram, loops, steps);
        if (bareHits.stops != hits || ourHits.stops != hits || bareSteps.stops != steps ||
            ourSteps.stops < steps) {
            std::printf("round %d: the stops differ: hits %ld and %ld, steps %ld and %ld\n",
                        round + 1, bareHits.stops, ourHits.stops, bareSteps.stops,
                        ourSteps.stops);
            return 1;
        }
        // From the first hit to the exit: the hits after it; from the entry to the last step.
        hitSide.Add(bareHits, ourHits, hits - 1, hits - 1);
        lastHitCalls = ourHits.calls;
        lastStepCalls = ourSteps.calls;
        stepSide.Add(bareSteps, ourSteps, steps, steps);
        std::printf("round %d: hit %.1f / %.1f us (%.2fx), step %.1f / %.1f us (%.2fx)\n",
                    round + 1, 1e6 * hitSide.minimal.back(), 1e6 * hitSide.debugger.back(),
                    hitSide.ratios.back(), 1e6 * stepSide.minimal.back(),
                    1e6 * stepSide.debugger.back(), stepSide.ratios.back());
        std::fflush(stdout);
    }
    std::printf("\nmedians of %d rounds, %ld hits, %ld steps (minimal / stepwise)\n", rounds,
                hits, steps);
    hitSide.Print("hit+G", 1.2);
    stepSide.Print("T", 1.1);
    PrintCalls("stepwise's calls a hit (last round):", lastHitCalls, hits - 1);
    PrintCalls("stepwise's calls a step (last round):", lastStepCalls, steps);
    return 0;
}
