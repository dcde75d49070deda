// The names of an expression in the stopped debuggee.
#include <string>
#include <strings.h>

#include "breakpoints/breakpoints.h"
#include "expressions/expressions.h"
#include "naming/naming.h"
#include "target/target.h"

namespace stepwise {

namespace {

class SessionNames final : public ExpressionNames {
public:
    explicit SessionNames(NamingState& session) : session_(session) {}

    bool Register(std::string_view name, uint32_t& value) override {
        const ContextRegister* reg = FindContextRegister(name);
        if (reg == nullptr) return false;
        value = session_.context.*reg->field;
        return true;
    }

    bool Module(std::string_view name, uint32_t& base) override {
        const ModuleRecord* module = FindModuleByName(session_, name);
        if (module == nullptr) return false;
        base = module->base;
        return true;
    }

    bool Export(std::string_view module, std::string_view function, uint32_t& address,
                std::string& why) override {
        const ModuleRecord* found = FindModuleByName(session_, module);
        if (found == nullptr) return false;
        ExportMiss miss;
        if (FindExportAddress(session_, found->base, function, address, &miss)) return true;
        why = MissText(function, miss);
        return false;
    }

    bool ReadDword(uint32_t address, uint32_t& value) override {
        uint8_t bytes[4] = {};
        if (!GuardedRead(session_, address, bytes, sizeof bytes)) return false;
        value = 0;
        // Little-endian, so the highest byte goes in first: bytes 78 56 34 12 become 12345678 when
        // ShownCodeByte returns them unchanged. Each byte is passed with its own address, because
        // the substitution is decided per address.
        for (int i = 3; i >= 0; --i) {
            value = value << 8 | ShownCodeByte(session_, address + static_cast<uint32_t>(i),
                                               bytes[i]);
        }
        return true;
    }

    std::vector<NameMatch> Places(std::string_view module, std::string_view name) override {
        return FindName(session_, module, name);
    }

    bool Line(std::string_view file, uint32_t line, uint32_t& address) override {
        return FindLine(session_, file, line, address);
    }

private:
    // Why the export has no address; empty for a function that is not exported.
    static std::string MissText(std::string_view function, const ExportMiss& miss) {
        std::string text;
        if (miss.kind == ExportMiss::TooManyForwarders) {
            text.append("more than ").append(std::to_string(MaxForwarders));
            return text.append(" forwarders in a row");
        }
        if (miss.kind != ExportMiss::OrdinalOutOfRange) return text;
        text.append("ordinal ").append(QuotedWord(function.substr(1))).append(" out of range");
        if (miss.ordinalCount == 0) return text.append(": no ordinals");
        const uint64_t last = uint64_t{miss.firstOrdinal} + miss.ordinalCount - 1;
        text.append(" ").append(std::to_string(miss.firstOrdinal)).append(" to ");
        return text.append(std::to_string(last));
    }

    NamingState& session_;
};

}  // namespace

const ContextRegister ContextRegisters[ContextRegisterCount] = {
    {"EAX", &ThreadContext::Eax}, {"EBX", &ThreadContext::Ebx}, {"ECX", &ThreadContext::Ecx},
    {"EDX", &ThreadContext::Edx}, {"ESI", &ThreadContext::Esi}, {"EDI", &ThreadContext::Edi},
    {"ESP", &ThreadContext::Esp}, {"EBP", &ThreadContext::Ebp}, {"EIP", &ThreadContext::Eip},
};

const ContextRegister* FindContextRegister(std::string_view name) {
    for (const ContextRegister& reg : ContextRegisters) {
        // The view need not be zero-terminated, so its length is tested before three characters
        // are compared; this also keeps "EAXX" from matching EAX.
        if (name.size() == 3 && strncasecmp(name.data(), reg.name, 3) == 0) return &reg;
    }
    return nullptr;
}

bool EvaluateExpression(NamingState& session, std::string_view text, uint32_t& value,
                        std::string& error) {
    SessionNames names(session);
    return ParseExpression(text, names, value, error);
}

}  // namespace stepwise
