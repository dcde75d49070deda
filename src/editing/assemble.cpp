// A: lines of assembly at an "A address>" prompt, each assembled with the assembler and written
// at the address, which then moves on by the command's length; an empty line ends it.
#include <cstring>

#include "asm/asm.h"
#include "commands/commands.h"
#include "editing/editing.h"
#include "expressions/expressions.h"
#include "session/session.h"
#include "target/target.h"

namespace stepwise {

namespace {

// The prompt reads lines of up to this many characters, a longer one cut there.
constexpr std::size_t AssemblyLineSize = 1024;
constexpr int ShortForms = assembler::ShortDisplacements | assembler::ShortImmediates;

bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

// The assembler's forms of a command are tried in turn; the first of the shortest is taken.
constexpr int MaxAttempts = 16;

// Assembles one line at the address and writes it there: its length, or 0 after the message
// (the assembler's, with the column where it stopped, counted from 1).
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

}  // namespace

ResumeRequest AssembleCode(Session& session, CommandRecord* record) {
    const std::string_view word = ParameterWord(session, *record, 1);
    uint32_t address = session.context.Eip;
    if (!word.empty() && !ReadAddress(session, word, address)) return Stay;
    std::string line;
    for (;;) {
        session.Print("A %08X>", address);
        if (!ReadCommandInput(session, *record, line, AssemblyLineSize) || IsBlank(line)) break;
        address += AssembleLine(session, line, address);
    }
    return Stay;
}

}  // namespace stepwise
