// The address expressions typed by the user, under the sanitizers: the parser alone with names
// that mean whatever the input asks of them, then the same text evaluated in a session against
// the simulated debuggee (registers, a module with an export table, readable and unreadable
// memory), and as the address of a command of the first nineteen and of E.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FakePlatform.h"
#include "commands/commands.h"
#include "expressions/expressions.h"
#include "session/session.h"

namespace {

using stepwise::Session;
using stepwise::testing::FakePlatform;

// Every name is a register, module or export whose value is its length; memory holds the
// address times three, except below 0x1000.
class AnyNames final : public stepwise::ExpressionNames {
public:
    bool Register(std::string_view name, uint32_t& value) override {
        value = static_cast<uint32_t>(name.size());
        return name.size() == 3;
    }
    bool Module(std::string_view name, uint32_t& base) override {
        base = static_cast<uint32_t>(name.size()) << 16;
        return name.size() % 2 == 0;
    }
    bool Export(std::string_view module, std::string_view function, uint32_t& address,
                std::string& why) override {
        address = static_cast<uint32_t>(module.size() * 0x100 + function.size());
        if (function.size() % 3 != 0) return true;
        // Every other kind of failure: an ordinal out of range, a function not exported.
        if (function.size() % 2 == 0) why = "ordinal out of range";
        return false;
    }
    bool ReadDword(uint32_t address, uint32_t& value) override {
        value = address * 3;
        return address >= 0x1000;
    }
};

void SetScene(FakePlatform& platform, Session& session) {
    platform.AddRegion(0x400000, 0x3000, stepwise::PAGE_EXECUTE_READ);
    platform.Poke(0x400000, {'M', 'Z'});
    session.processHandle = platform.NewHandle("process");
    session.threadHandle = platform.OpenThread(stepwise::THREAD_ALL_ACCESS_MASK, false, 0x20);
    session.context.Eax = 0x401000;
    session.context.Esp = 0x400100;
    stepwise::ModuleEntry module{};
    module.dwSize = sizeof module;
    module.modBaseAddr = 0x400000;
    module.modBaseSize = 0x3000;
    std::strcpy(module.szModule, "fuzz.exe");
    platform.modules.push_back(module);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    AnyNames names;
    uint32_t value = 0;
    std::string error;
    stepwise::ParseExpression(text, names, value, error);

    FakePlatform platform;
    Session session(platform);
    SetScene(platform, session);
    stepwise::EvaluateExpression(session, text, value, error);
    const std::string line = "u " + text.substr(0, text.find('\0'));
    stepwise::CommandRecord record{};
    if (stepwise::TakeCommandLine(session, line.c_str(), &record) == 1) {
        stepwise::ExecuteCommand(session, record, line);
    }
    const std::string edit = "e " + text.substr(0, text.find('\0')) + " 90";
    record = stepwise::CommandRecord{};
    if (stepwise::TakeCommandLine(session, edit.c_str(), &record) == 1) {
        stepwise::ExecuteCommand(session, record, edit);
    }
    return 0;
}
