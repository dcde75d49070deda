// The disassembly listing (U) and the one listing line shown at every stop.
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "naming/naming.h"
#include "target/target.h"
#include "views/views.h"

namespace stepwise {

namespace {

constexpr int DumpColumnWidth = 24;
constexpr int ListingLines = 8;

// Calls, jumps and instructions whose last operand is a memory operand (with nothing written
// after it, such as an EVEX broadcast or mask) get the name of what they reach.
bool NamesTarget(const disasm::DisasmResult& decoded, const uint8_t* code) {
    if (IsCallOrJump(decoded, code)) return true;
    const disasm::Operand* last = LastOperand(decoded);
    return last != nullptr && last->type == disasm::OperandMemory && last->broadcast == 0 &&
           last->mask == 0 && last->zeroing == 0;
}

// Before the instruction where a function of the program's own begins, "MODULE!function:";
// where the code of a source line begins, "FILE:LINE".
void PrintSourceLabels(ViewState& session, uint32_t address) {
    NamedPlace place;
    if (OwnNameAt(session, address, place) && place.address == address &&
        place.source != symbols::SymbolSource::Exports) {
        session.Print("%s!%s:\r\n", place.module.c_str(), place.name.c_str());
    }
    LinePlace line;
    if (LineAt(session, address, line) && line.address == address) {
        const std::string_view file = SourceFileName(line.file);
        session.Print("%.*s:%u\r\n", static_cast<int>(file.size()), file.data(), line.line);
    }
}

}  // namespace

void ListOneInstruction(ViewState& session) {
    const uint32_t address = session.listingAddress;
    uint8_t code[StopCodeSize] = {};
    if (!GuardedRead(session, address, code, sizeof code)) {
        session.Print("ReadProcessMemory error!\r\n");
        return;
    }
    // Only the first byte is looked at for a breakpoint of the debugger's own.
    code[0] = ShownCodeByte(session, address, code[0]);
    disasm::DisasmResult result{};
    const uint32_t length =
        disasm::Disassemble(code, sizeof code, 0, &result, disasm::NamedText, address);

    // The text starts in the same column for every dump of up to 24 characters.
    const int dumpWidth = static_cast<int>(std::strlen(result.hexDump));
    const int blanks = dumpWidth < DumpColumnWidth ? DumpColumnWidth - dumpWidth : 0;
    session.Print("%08X    %s %*s %s", address, result.hexDump, blanks, "", result.text);
    if (NamesTarget(result, code)) AnnotateCallTarget(session, result);
    session.Print("\r\n");
    session.listingAddress = address + length;
}

void ListInstructionsAt(ViewState& session, bool given, uint32_t address) {
    if (given) session.listingAddress = address;
    for (int line = 0; line < ListingLines; ++line) {
        if (session.symbolsInListings) PrintSourceLabels(session, session.listingAddress);
        ListOneInstruction(session);
    }
}

}  // namespace stepwise
