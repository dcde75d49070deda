// A: a line of assembly assembled with the assembler and written at an address, whole or not
// at all.
#include "asm/asm.h"
#include "editing/editing.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr int ShortForms = assembler::ShortDisplacements | assembler::ShortImmediates;

// The assembler's forms of a command are tried in turn; the first of the shortest is taken.
constexpr int MaxAttempts = 16;

}  // namespace

uint32_t AssembleLine(NamingState& session, const std::string& line, uint32_t address) {
    assembler::AsmResult result{};
    char message[256] = {};
    const int32_t status = assembler::Assemble(line.c_str(), address, &result, 0, ShortForms, message);
    for (int attempt = 1; status > 0 && attempt < MaxAttempts; ++attempt) {
        assembler::AsmResult other{};
        char ignored[256] = {};
        if (assembler::Assemble(line.c_str(), address, &other, attempt, ShortForms, ignored) <= 0) {
            break;
        }
        if (other.totalLength < result.totalLength) result = other;
    }
    if (status <= 0) {
        session.Print("%s (column %d)!\r\n", message[0] != '\0' ? message : "Nothing to assemble",
                      status < 0 ? 1 - status : 1);
        return 0;
    }
    // A command is written whole or not at all: every page it meets is checked first.
    const auto size = static_cast<uint32_t>(result.totalLength);
    uint32_t written = WritableLength(session, address, size);
    if (written == size) written = WriteDebuggeeBytes(session, address, result.codeBytes, size);
    if (written < size) {
        session.Print("WriteProcessMemory error at %08X!\r\n", address + written);
        return 0;
    }
    return size;
}

}  // namespace stepwise
