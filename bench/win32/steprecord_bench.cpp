// The step record next to the platform's own limit, in one run: a minimal single-stepper of its
// own (at each step the thread context, 24 bytes at EIP, the context back with the trap flag)
// and the real debugger in step-record mode with the console echo (which single-steps every
// instruction; the echo itself is dropped), both over looper.exe.
// Prints the steps per second of each, their ratio, and the platform calls SR makes per step.
//
//   steprecord_bench.exe looper.exe [rounds]
//
// The debugger's headers come before windows.h: its macros would replace the names of the
// platform's own constants.
#include "driver/driver.h"
#include "platform/win32/Win32Platform.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "timing.h"

using stepwise::bench::Median;

namespace {

using Clock = std::chrono::steady_clock;

// Bit 8 of EFLAGS. The processor raises a single-step exception after one instruction and clears
// the flag on delivery, so it has to be set again for every further step.
constexpr DWORD TrapFlagBit = 0x100;
// An x86 instruction is at most 15 bytes long, so this always spans the whole instruction at EIP.
constexpr SIZE_T CodeWindow = 24;

// Steps are a double so that the division isn't an integer one. A run with no measured time gives
// a rate of 0 instead of a division by zero.
struct Rate {
    double steps = 0;
    double seconds = 0;
    double PerSecond() const { return seconds > 0 ? steps / seconds : 0; }
};

// Follows the headers in the debuggee's memory: the DOS header at the base, then the NT headers at
// base + e_lfanew. With a base of 0x400000 and e_lfanew of 0x80 they are read at 0x400080. A
// failed read gives 0, and then no EIP passes the range check in MinimalStepper, so nothing is
// counted as a step.
uint32_t ImageSizeOf(HANDLE process, uint32_t base) {
    IMAGE_DOS_HEADER dos{};
    IMAGE_NT_HEADERS32 nt{};
    SIZE_T done = 0;
    // An address in the other process, to be passed to ReadProcessMemory and not dereferenced
    // here. The char type makes adding e_lfanew move by bytes.
    auto* image = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(base));
    if (!ReadProcessMemory(process, image, &dos, sizeof dos, &done)) return 0;
    if (!ReadProcessMemory(process, image + dos.e_lfanew, &nt, sizeof nt, &done)) return 0;
    return nt.OptionalHeader.SizeOfImage;
}

// Single-steps the debuggee from its entry point for as long as it runs inside its own image,
// then lets it run to its exit. Timed from the entry stop to the exit event.
Rate MinimalStepper(const char* path) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The thread that creates the debuggee becomes its debugger, and WaitForDebugEvent has to be
    // called from that same thread.
    if (!CreateProcessA(path, nullptr, nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr, nullptr,
                        &startup, &info)) {
        std::printf("CreateProcess failed: %lu\n", GetLastError());
        std::exit(1);
    }
    // The loop works with the handles that come with the create-process event, so these two aren't
    // needed. The event's process and thread handles are closed by the system when the exit event
    // is continued.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    HANDLE process = nullptr;
    HANDLE thread = nullptr;
    DWORD mainThread = 0;
    uint32_t entry = 0, imageBase = 0, imageSize = 0;
    BYTE savedByte = 0;
    bool stepping = false;
    Rate rate;
    Clock::time_point start{};
    for (;;) {
        DEBUG_EVENT event{};
        // A failed wait ends the loop with seconds still 0, which PerSecond turns into a rate of
        // 0.
        if (!WaitForDebugEvent(&event, INFINITE)) break;
        DWORD status = DBG_CONTINUE;
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
            const CREATE_PROCESS_DEBUG_INFO& created = event.u.CreateProcessInfo;
            process = created.hProcess;
            thread = created.hThread;
            mainThread = event.dwThreadId;
            entry = static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(created.lpStartAddress));
            imageBase = static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(created.lpBaseOfImage));
            imageSize = ImageSizeOf(process, imageBase);
            // The file handle of this event, unlike its process and thread handles, is the
            // debugger's to close.
            if (created.hFile != nullptr) CloseHandle(created.hFile);
            void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(entry));
            DWORD old = 0;
            SIZE_T done = 0;
            const BYTE int3 = 0xCC;
            // The code page isn't normally writable, so it is opened for one byte and then given
            // its old protection back. The debuggee stands still until ContinueDebugEvent, so it
            // doesn't run while the page lacks execute rights. The original byte must be read
            // before the INT3 goes in, or 0xCC itself would be saved.
            VirtualProtectEx(process, at, 1, PAGE_READWRITE, &old);
            ReadProcessMemory(process, at, &savedByte, 1, &done);
            WriteProcessMemory(process, at, &int3, 1, &done);
            VirtualProtectEx(process, at, 1, old, &old);
        } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
            if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
        } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            // The clock is read before the event is continued, which keeps the final teardown of
            // the process out of the time.
            rate.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            break;
        } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            const auto address =
                static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress));
            // The loader's own breakpoint comes earlier and at another address; it matches no
            // branch here and is simply continued. Testing stepping makes the set-up below happen
            // once.
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && address == entry && !stepping) {
                void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(entry));
                DWORD old = 0;
                SIZE_T done = 0;
                VirtualProtectEx(process, at, 1, PAGE_READWRITE, &old);
                WriteProcessMemory(process, at, &savedByte, 1, &done);
                VirtualProtectEx(process, at, 1, old, &old);
                CONTEXT context{};
                context.ContextFlags = CONTEXT_FULL | CONTEXT_DEBUG_REGISTERS;
                GetThreadContext(thread, &context);
                // INT3 leaves EIP one past its own byte. With the entry at 0x401000 the context
                // holds 0x401001, and going back by one runs the restored instruction from its
                // start.
                context.Eip -= 1;
                context.EFlags |= TrapFlagBit;
                SetThreadContext(thread, &context);
                stepping = true;
                start = Clock::now();
            } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && stepping &&
                       event.dwThreadId == mainThread) {
                CONTEXT context{};
                context.ContextFlags = CONTEXT_FULL | CONTEXT_DEBUG_REGISTERS;
                GetThreadContext(thread, &context);
                BYTE code[CodeWindow];
                SIZE_T done = 0;
                // The bytes aren't looked at: the read is here for its cost, as part of what a
                // stepper does at each stop.
                ReadProcessMemory(process, reinterpret_cast<void*>(std::uintptr_t{context.Eip}),
                                  code, sizeof code, &done);
                // With a base of 0x400000 and a size of 0x5000, EIP 0x401000 gives 0x1000 and
                // counts, while 0x77001234 lies outside. Outside the image the trap flag is not
                // set again, so the first step that lands there ends the stepping and the debuggee
                // runs freely.
                if (context.Eip >= imageBase && context.Eip - imageBase < imageSize) {
                    rate.steps += 1;
                    context.EFlags |= TrapFlagBit;
                    SetThreadContext(thread, &context);
                }
            } else if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
                // Exceptions the stepper didn't cause go on to the debuggee's own handlers;
                // continuing them as handled would hide them from the program.
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    return rate;
}

// The calls the real debugger makes into the platform while it records, with the time spent in
// each kind.
enum CallKind { Wait, Resume, Open, Close, GetContext, SetContext, Read, Write, Protect, Append,
                CallKinds };
// Indexed by CallKind, so the order must match the enum. A new kind goes before CallKinds, which
// sizes the arrays, and needs its name at the same position here.
constexpr const char* CallNames[CallKinds] = {
    "WaitForDebugEvent", "ContinueDebugEvent", "OpenThread",         "CloseHandle",
    "GetThreadContext",  "SetThreadContext",   "ReadProcessMemory",  "WriteProcessMemory",
    "VirtualProtectEx",  "AppendToFile"};
struct CallCounts {
    long count[CallKinds] = {};
    double seconds[CallKinds] = {};
};

// Counts and times one call.
template <typename Call>
auto Measured(CallCounts& counts, CallKind kind, Call call) {
    // The call has to return a value, since the result is held while the clock is read again. For
    // Wait the time includes the debuggee's own running until its next event, not just the cost of
    // the call.
    const Clock::time_point before = Clock::now();
    auto result = call();
    counts.seconds[kind] += std::chrono::duration<double>(Clock::now() - before).count();
    ++counts.count[kind];
    return result;
}

// The real platform, with the user's part played: looper.exe in the open dialog, "SR" at the
// first prompt, Yes / a temporary file / Yes (the console echo, so that every step is
// single-stepped) / No (no script export), and the console output discarded.
class ScriptedPlatform : public stepwise::Win32Platform {
public:
    ScriptedPlatform(std::string program, std::string record)
        : program_(std::move(program)), record_(std::move(record)) {}

    // Set at the first prompt and at the exit event; StepRecord takes the difference as the time
    // of the recording.
    Clock::time_point started{};
    Clock::time_point exited{};
    CallCounts counts;

    bool ShowOpenDialog(const stepwise::FileFilter&, char* name) override {
        // A path too long for the FileNameSize buffer is cut short, still with its terminating
        // null.
        std::snprintf(name, stepwise::FileNameSize, "%s", program_.c_str());
        return true;
    }
    bool ShowSaveDialog(const stepwise::FileFilter&, char* name) override {
        std::snprintf(name, stepwise::FileNameSize, "%s", record_.c_str());
        return true;
    }
    bool AskYesNo(const char* text) override {
        // Questions are recognised by their opening words, 16 and 14 characters long; any other
        // question gets No. A change of wording in the debugger would therefore turn a Yes into a
        // No without notice.
        return std::strncmp(text, "You should clear", 16) == 0 ||
               std::strncmp(text, "Need show code", 14) == 0;
    }
    int ReadConsoleChar() override {
        // The first character asked for marks the first prompt. The clock and the counters start
        // afresh here, so the calls made while starting up and reaching the entry stop are left
        // out. typed_ doesn't return to 0, so this happens once.
        if (typed_ == 0) {
            started = Clock::now();
            counts = CallCounts{};
        }
        static constexpr char Line[] = "SR\n";
        // sizeof counts the terminating null, so 4 - 1 leaves the three characters S, R and
        // newline; after them each read gives -1.
        return typed_ < sizeof Line - 1 ? Line[typed_++] : -1;
    }
    void WriteOutput(const char*, std::size_t) override {}
    void FlushConsole() override {}
    void Pause() override {}

    bool WaitForDebugEvent(stepwise::DebugEvent& event) override {
        // The base class is named explicitly here and in the overrides below; an unqualified call
        // would come back to the same override and recurse.
        const bool got =
            Measured(counts, Wait, [&] { return Win32Platform::WaitForDebugEvent(event); });
        if (got && event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            exited = Clock::now();
        }
        return got;
    }
    bool ContinueDebugEvent(uint32_t process, uint32_t thread, uint32_t status) override {
        return Measured(counts, Resume,
                        [&] { return Win32Platform::ContinueDebugEvent(process, thread, status); });
    }
    stepwise::Handle OpenThread(uint32_t access, bool inherit, uint32_t thread) override {
        return Measured(counts, Open,
                        [&] { return Win32Platform::OpenThread(access, inherit, thread); });
    }
    bool CloseHandle(stepwise::Handle handle) override {
        return Measured(counts, Close, [&] { return Win32Platform::CloseHandle(handle); });
    }
    bool GetThreadContext(stepwise::Handle thread, stepwise::ThreadContext& context) override {
        return Measured(counts, GetContext,
                        [&] { return Win32Platform::GetThreadContext(thread, context); });
    }
    bool SetThreadContext(stepwise::Handle thread,
                          const stepwise::ThreadContext& context) override {
        return Measured(counts, SetContext,
                        [&] { return Win32Platform::SetThreadContext(thread, context); });
    }
    bool ReadProcessMemory(stepwise::Handle process, uint32_t address, void* buffer,
                           uint32_t size) override {
        return Measured(counts, Read, [&] {
            return Win32Platform::ReadProcessMemory(process, address, buffer, size);
        });
    }
    bool WriteProcessMemory(stepwise::Handle process, uint32_t address, const void* buffer,
                            uint32_t size) override {
        return Measured(counts, Write, [&] {
            return Win32Platform::WriteProcessMemory(process, address, buffer, size);
        });
    }
    bool VirtualProtectEx(stepwise::Handle process, uint32_t address, uint32_t size,
                          uint32_t protect, uint32_t& old) override {
        return Measured(counts, Protect, [&] {
            return Win32Platform::VirtualProtectEx(process, address, size, protect, old);
        });
    }
    bool AppendToFile(stepwise::Handle file, const void* bytes, uint32_t size) override {
        return Measured(counts, Append,
                        [&] { return Win32Platform::AppendToFile(file, bytes, size); });
    }

private:
    std::string program_;
    std::string record_;
    std::size_t typed_ = 0;
};

Rate StepRecord(const char* path, const std::string& recordFile, CallCounts& counts,
                std::size_t& entries) {
    // Removes what an earlier round left, so that each round begins without the file. On the first
    // round there may be nothing to delete, and the failure doesn't matter.
    DeleteFileA(recordFile.c_str());
    // Declared before the session, which works through it, so that it is destroyed after the
    // session.
    ScriptedPlatform platform(path, recordFile);
    stepwise::Session session(platform);
    if (stepwise::RunDebugger(session) != 0) {
        std::printf("the debugger failed\n");
        std::exit(1);
    }
    Rate rate;
    // The index has one entry per address with the number of times it was recorded. Counts of 1,
    // 100 and 100 make 201 steps but 3 entries.
    for (const auto& [address, entry] : session.stepIndex) rate.steps += entry.count;
    rate.seconds = std::chrono::duration<double>(platform.exited - platform.started).count();
    counts = platform.counts;
    entries = session.stepIndex.size();
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: steprecord_bench looper.exe [rounds]\n");
        return 2;
    }
    const char* program = argv[1];
    // atoi gives 0 for text that isn't a number, and the lower bound turns that into one round.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    // GetTempPathA returns the folder with its trailing backslash, so the name can be appended
    // directly.
    const std::string recordFile = std::string(folder) + "steprecord_bench.txt";

    std::vector<double> minimal, recorded, ratios;
    CallCounts counts;
    std::size_t entries = 0;
    double steps = 0;
    for (int round = 0; round < rounds; ++round) {
        const Rate bare = MinimalStepper(program);
        const Rate record = StepRecord(program, recordFile, counts, entries);
        // Both rates come from the same round, run one after the other, so a slow spell of the
        // machine tends to affect both sides of the ratio.
        const double ratio = record.PerSecond() / bare.PerSecond();
        std::printf("round %d: minimal %.0f steps in %.3f s = %.0f/s; SR %.0f steps in %.3f s = "
                    "%.0f/s; ratio %.1f%%\n",
                    round + 1, bare.steps, bare.seconds, bare.PerSecond(), record.steps,
                    record.seconds, record.PerSecond(), 100.0 * ratio);
        minimal.push_back(bare.PerSecond());
        recorded.push_back(record.PerSecond());
        ratios.push_back(ratio);
        // Overwritten each round, as counts and entries are, so the table of calls at the end
        // divides the last round's calls by the last round's steps.
        steps = record.steps;
    }
    DeleteFileA(recordFile.c_str());

    const double bare = Median(minimal);
    const double record = Median(recorded);
    std::printf("\nmedians of %d rounds\n", rounds);
    std::printf("minimal single-stepper: %.0f steps/s\n", bare);
    std::printf("SR (single-stepping):   %.0f steps/s (%zu entries)\n", record, entries);
    // The median of the rounds' ratios, which can differ from the ratio of the two medians printed
    // above it.
    std::printf("ratio SR / minimal:     %.1f%% (target >= 90%%)\n", 100.0 * Median(ratios));
    std::printf("\nplatform calls of SR per recorded step, and their time (last round):\n");
    for (int kind = 0; kind < CallKinds; ++kind) {
        // A kind that wasn't called has no time per call, and dividing by its count would be a
        // division by zero.
        if (counts.count[kind] == 0) continue;
        // For 1000 steps, 2000 calls and 0.01 s in total this prints 2.00 calls, 5.0 us each and
        // 10.0 us per step.
        std::printf("  %-20s %5.2f calls  %7.1f us each  %7.1f us per step\n", CallNames[kind],
                    counts.count[kind] / steps, 1e6 * counts.seconds[kind] / counts.count[kind],
                    1e6 * counts.seconds[kind] / steps);
    }
    // The target is printed for the reader and doesn't affect the exit code.
    return 0;
}
