// The debugger's readers of outside input, under the sanitizers, against the simulated debuggee:
// a script file run by LS, a command whose last operand the step record and the listing follow,
// and a module image whose headers and export tables are whatever the input holds, looked up with
// a module size that is whatever the input says. The first byte chooses the reader; the rest is
// its input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "commands/handlers.h"
#include "naming/naming.h"
#include "session/session.h"
#include "steprecord/steprecord.h"

namespace {

using stepwise::Session;
using stepwise::testing::FakePlatform;

constexpr uint32_t CodeBase = 0x401000;
constexpr uint32_t ImageBase = 0x10000000;
constexpr uint32_t ImageSize = 0x10000;
constexpr uint32_t ThreadId = 0x20;

// A debuggee with a code page, a thread and one module, so that commands and lookups reach it.
void SetScene(FakePlatform& platform, Session& session) {
    platform.AddRegion(CodeBase, 0x1000, stepwise::PAGE_EXECUTE_READ);
    session.processHandle = platform.NewHandle("process");
    session.threadHandle = platform.OpenThread(stepwise::THREAD_ALL_ACCESS_MASK, false, ThreadId);
    session.nextBreakpointId = 1;
    stepwise::ModuleEntry module{};
    module.dwSize = sizeof module;
    module.modBaseAddr = ImageBase;
    module.modBaseSize = ImageSize;
    std::strcpy(module.szModule, "fuzz.dll");
    platform.modules.push_back(module);
}

void RunScript(FakePlatform& platform, Session& session, const uint8_t* data, size_t size) {
    const std::string path = platform.TempPath("fuzz.scp");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                static_cast<std::streamsize>(size));
    platform.openAnswers.push_back(path);
    stepwise::LoadScript(session, nullptr);
}

// The input's first bytes are a command at the code page: its last operand followed as the step
// record follows a call's and as the listing annotates it.
void FollowCommand(Session& session, const uint8_t* data, size_t size) {
    uint8_t code[stepwise::StepCodeSize] = {};
    std::memcpy(code, data, std::min(size, sizeof code));
    stepwise::disasm::DisasmResult decoded{};
    stepwise::disasm::Disassemble(code, sizeof code, 0, &decoded, stepwise::disasm::NamedText,
                                  CodeBase);
    session.context.Eax = CodeBase;
    session.context.Esi = ImageBase;
    char name[stepwise::StepTextSize] = {};
    if (stepwise::IsCall(decoded, code)) stepwise::ResolveCallTarget(session, decoded, name);
    stepwise::AnnotateCallTarget(session, decoded);
}

// Whether every read the lookup made lies inside the module as the module list gives it.
bool ReadsStayInside(const FakePlatform& platform, uint32_t moduleSize) {
    for (const std::string& call : platform.calls) {
        unsigned address = 0;
        unsigned size = 0;
        if (std::sscanf(call.c_str(), "ReadProcessMemory %x %x", &address, &size) != 2) continue;
        if (address < ImageBase || uint64_t{address} + size > uint64_t{ImageBase} + moduleSize) {
            return false;
        }
    }
    return true;
}

// The input is the image's first bytes; the target is an RVA taken from its first four bytes,
// the module's size in the module list from the next four (up to twice the memory laid out, so
// that a module may claim more than there is, or less).
void LookUpExports(FakePlatform& platform, Session& session, const uint8_t* data, size_t size) {
    platform.AddRegion(ImageBase, ImageSize, stepwise::PAGE_READONLY);
    const size_t laid = std::min<size_t>(size, ImageSize);
    platform.Poke(ImageBase, std::vector<uint8_t>(data, data + laid));
    uint32_t words[2] = {};
    std::memcpy(words, data, std::min<size_t>(size, sizeof words));
    const uint32_t rva = words[0];
    const stepwise::ModuleRecord module{ImageBase, 1 + words[1] % (2 * ImageSize), {}};
    for (const auto reads : {stepwise::ExportTableReads::WholeTables,
                             stepwise::ExportTableReads::EntryByEntry}) {
        session.exportTableReads = reads;
        platform.calls.clear();
        char name[stepwise::FunctionNameSize] = {};
        if (stepwise::FindFunction(session, ImageBase + rva, module, name) == 1 &&
            name[stepwise::FunctionNameSize - 1] != '\0') {
            __builtin_trap();  // a name must end inside its buffer
        }
        if (!ReadsStayInside(platform, module.size)) __builtin_trap();  // nothing past the module
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FakePlatform platform;
    Session session(platform);
    SetScene(platform, session);
    switch (data[0] % 3) {
        case 0: RunScript(platform, session, data + 1, size - 1); break;
        case 1: FollowCommand(session, data + 1, size - 1); break;
        default: LookUpExports(platform, session, data + 1, size - 1); break;
    }
    return 0;
}
