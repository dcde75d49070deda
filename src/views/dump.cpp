// The memory dump (D): 128 bytes in eight rows of hexadecimal and characters.
#include "breakpoints/breakpoints.h"
#include "target/target.h"
#include "views/separator.h"
#include "views/views.h"

namespace stepwise {

namespace {

constexpr uint32_t DumpSize = 128;
constexpr uint32_t RowSize = 16;

// The bytes of a row, each in hexadecimal, with the debugger's own INT3 bytes replaced by the
// bytes they hide.
void PrintRowHex(ViewState& session, uint32_t address, uint8_t* row) {
    for (uint32_t i = 0; i < RowSize; ++i) {
        row[i] = ShownCodeByte(session, address + i, row[i]);
        session.Print("%02X ", row[i]);
    }
}

// The same bytes as characters: control codes as dots, every other byte as itself.
void PrintRowText(ViewState& session, const uint8_t* row) {
    for (uint32_t i = 0; i < RowSize; ++i) {
        const char shown = row[i] < 0x20 ? '.' : static_cast<char>(row[i]);
        session.Write(&shown, 1);
    }
}

}  // namespace

void DumpMemoryAt(ViewState& session, bool given, uint32_t address) {
    if (session.dumpAddress == 0) session.dumpAddress = session.lastInt3Address;
    if (given) session.dumpAddress = address;

    session.Print("%s", ViewSeparator);
    uint8_t bytes[DumpSize] = {};
    if (!GuardedRead(session, session.dumpAddress, bytes, DumpSize)) {
        session.Print("ReadProcessMemory error!\r\n");
        return;
    }
    for (uint32_t offset = 0; offset < DumpSize; offset += RowSize) {
        const uint32_t rowAddress = session.dumpAddress + offset;
        session.Print("%08X:  ", rowAddress);
        PrintRowHex(session, rowAddress, bytes + offset);
        PrintRowText(session, bytes + offset);
        session.Print("\r\n");
    }
    session.Print("%s", ViewSeparator);
    session.dumpAddress += DumpSize;
}

}  // namespace stepwise
