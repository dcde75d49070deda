// The export lookup, entry by entry against whole tables: the listing line of each call into
// KERNEL32 in the debuggee's entry function, with its annotation, timed in both read modes at
// the stop at the entry point. The texts must be the same; the figure is the ratio of times.
//
// Usage: export_bench.exe <debuggee.exe> [repetitions of the slow mode]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "session/session.h"
#include "naming/naming.h"
#include "platform/win32/Win32Platform.h"
#include "target/target.h"
#include "views/views.h"

namespace {

using namespace stepwise;
using Clock = std::chrono::steady_clock;

// The real platform with the debugger's console output kept aside instead of written.
class CapturingPlatform : public Win32Platform {
public:
    void WriteOutput(const char* bytes, std::size_t size) override { captured.append(bytes, size); }
    std::string captured;
};

void Fail(const char* what) {
    std::fprintf(stderr, "export_bench: %s\n", what);
    std::exit(1);
}

// Runs the debuggee to the INT3 written at its entry point, continuing everything before it
// (the loader's breakpoint among them). The entry's byte is back and Eip on it at the return.
void RunToEntry(Session& session, CapturingPlatform& platform) {
    uint8_t savedByte = 0;
    for (;;) {
        DebugEvent event{};
        if (!platform.WaitForDebugEvent(event)) Fail("WaitForDebugEvent failed");
        session.lastEvent = event;
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
            session.processId = event.dwProcessId;
            session.processHandle = event.CreateProcessInfo.hProcess;
            session.threadHandle = event.CreateProcessInfo.hThread;
            session.startAddress = event.CreateProcessInfo.lpStartAddress;
            platform.CloseHandle(event.CreateProcessInfo.hFile);
            if (!ReadMemory(session, session.startAddress, &savedByte, 1) ||
                !WriteCodeByte(session, session.startAddress, 0xCC)) {
                Fail("cannot set the entry breakpoint");
            }
        } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
            platform.CloseHandle(event.LoadDll.hFile);
        } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            Fail("the debuggee ended before its entry point");
        } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                   event.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT &&
                   event.Exception.ExceptionRecord.ExceptionAddress == session.startAddress) {
            WriteCodeByte(session, session.startAddress, savedByte);
            ReadContext(session);
            session.context.Eip = session.startAddress;
            WriteContext(session);
            return;
        }
        platform.ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
    }
}

void RunToExit(const Session& session, CapturingPlatform& platform) {
    platform.ContinueDebugEvent(session.lastEvent.dwProcessId, session.lastEvent.dwThreadId,
                                DBG_CONTINUE);
    for (;;) {
        DebugEvent event{};
        if (!platform.WaitForDebugEvent(event)) return;
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) platform.CloseHandle(event.LoadDll.hFile);
        const uint32_t status = event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT
                                    ? DBG_EXCEPTION_NOT_HANDLED
                                    : DBG_CONTINUE;
        platform.ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return;
    }
}

// The listing line at an address, annotation included.
std::string ListLine(Session& session, CapturingPlatform& platform, uint32_t address) {
    platform.captured.clear();
    session.listingAddress = address;
    ListOneInstruction(session);
    return platform.captured;
}

// The instructions of the entry function up to its first RETN that the listing annotates with
// a name in KERNEL32. Every annotated line is shown.
std::vector<uint32_t> CallsIntoKernel32(Session& session, CapturingPlatform& platform) {
    std::vector<uint32_t> calls;
    uint32_t address = session.startAddress;
    for (int count = 0; count < 200; ++count) {
        uint8_t code[20] = {};
        if (!ReadMemory(session, address, code, sizeof code)) break;
        disasm::DisasmResult result{};
        const uint32_t length =
            disasm::Disassemble(code, sizeof code, 0, &result, disasm::NamedText, address);
        if (length == 0 || std::strncmp(result.text, "RET", 3) == 0) break;
        const std::string line = ListLine(session, platform, address);
        if (line.find('(') != std::string::npos) std::printf("  %s", line.c_str());
        if (line.find("(KERNEL32.") != std::string::npos) calls.push_back(address);
        address += length;
    }
    return calls;
}

struct Timing {
    double secondsPerListing;
    std::string texts;
};

// Lists every call line `repetitions` times in the mode; the time of one pass over the lines.
Timing TimeListings(Session& session, CapturingPlatform& platform, ExportTableReads mode,
                    const std::vector<uint32_t>& calls, int repetitions) {
    session.exportTableReads = mode;
    Timing timing{0, {}};
    for (uint32_t address : calls) timing.texts += ListLine(session, platform, address);
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < repetitions; ++k) {
        for (uint32_t address : calls) ListLine(session, platform, address);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    timing.secondsPerListing = elapsed.count() / repetitions;
    return timing;
}

void PrintModules(const Session& session) {
    std::printf("modules at the entry stop:\n");
    for (const ModuleRecord& module : session.moduleList) {
        std::printf("  %08X %08X %s\n", module.base, module.size, module.name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) Fail("usage: export_bench.exe <debuggee.exe> [repetitions]");
    const int slowRepetitions = argc > 2 ? std::atoi(argv[2]) : 5;
    if (slowRepetitions <= 0) Fail("the repetitions must be a positive number");

    CapturingPlatform platform;
    Session session(platform);
    if (!platform.CreateDebugProcess(argv[1], nullptr)) Fail("CreateProcess failed");
    RunToEntry(session, platform);
    BuildModuleList(session);
    PrintModules(session);

    session.exportTableReads = ExportTableReads::WholeTables;
    std::printf("annotated lines of the entry function:\n");
    const std::vector<uint32_t> calls = CallsIntoKernel32(session, platform);
    if (calls.empty()) Fail("no call into KERNEL32 in the entry function");

    // The fast mode gets as many repetitions as make about the same time.
    const Timing slow =
        TimeListings(session, platform, ExportTableReads::EntryByEntry, calls, slowRepetitions);
    Timing fast = TimeListings(session, platform, ExportTableReads::WholeTables, calls, 1);
    const int fastRepetitions = static_cast<int>(std::min(
        10000.0, std::max(10.0, slow.secondsPerListing * slowRepetitions / fast.secondsPerListing)));
    fast = TimeListings(session, platform, ExportTableReads::WholeTables, calls, fastRepetitions);

    std::printf("lines timed: the %zu calls into KERNEL32\n", calls.size());
    const bool same = slow.texts == fast.texts;
    std::printf("texts of both modes identical: %s\n", same ? "yes" : "NO");
    std::printf("entry by entry: %10.3f ms per pass over the lines (%d passes)\n",
                slow.secondsPerListing * 1e3, slowRepetitions);
    std::printf("whole tables:   %10.3f ms per pass over the lines (%d passes)\n",
                fast.secondsPerListing * 1e3, fastRepetitions);
    std::printf("ratio: %.1fx faster\n", slow.secondsPerListing / fast.secondsPerListing);
    if (!same) std::printf("entry-by-entry texts:\n%s", slow.texts.c_str());

    ClearModuleList(session);
    RunToExit(session, platform);
    std::fflush(stdout);
    return same ? 0 : 1;
}
