// The typed dumps: DB, DW, DD and DQ (units of 1, 2, 4 and 8 bytes with their characters), DA
// and DU (ASCII and UTF-16 strings up to a zero). Memory that cannot be read shows as ??.
#include <algorithm>
#include <string>
#include <vector>

#include "breakpoints/breakpoints.h"
#include "target/target.h"
#include "views/separator.h"
#include "views/views.h"

namespace stepwise {

namespace {

constexpr uint32_t RowSize = 16;
constexpr uint32_t StringLineLength = 48;

// Bytes read from the debuggee, with which of them could be read.
struct ShownBytes {
    std::vector<uint8_t> bytes;
    std::vector<bool> readable;
};

// Reads page by page, so that an unreadable page leaves the others readable; the debugger's
// own INT3 bytes show the bytes they hide. Bytes past the end of the address space are
// unreadable.
ShownBytes ReadShownBytes(ViewState& session, uint32_t address, uint32_t size) {
    ShownBytes shown{std::vector<uint8_t>(size), std::vector<bool>(size, false)};
    uint64_t at = address;
    const uint64_t end = std::min<uint64_t>(uint64_t{address} + size, uint64_t{1} << 32);
    while (at < end) {
        const uint64_t pageEnd = std::min<uint64_t>((at | 0xFFF) + 1, end);
        const auto offset = static_cast<uint32_t>(at - address);
        const auto length = static_cast<uint32_t>(pageEnd - at);
        const auto page = static_cast<uint32_t>(at);
        if (GuardedRead(session, page, shown.bytes.data() + offset, length)) {
            for (uint32_t i = 0; i < length; ++i) {
                shown.bytes[offset + i] = ShownCodeByte(session, page + i, shown.bytes[offset + i]);
                shown.readable[offset + i] = true;
            }
        }
        at = pageEnd;
    }
    return shown;
}

char AsciiOf(uint32_t value) {
    return value >= 0x20 && value < 0x7F ? static_cast<char>(value) : '.';
}

// One unit as hexadecimal digits, the highest byte first; each byte that cannot be read as ??.
void PrintUnit(ViewState& session, const ShownBytes& shown, uint32_t offset, uint32_t unitSize) {
    for (uint32_t i = unitSize; i-- > 0;) {
        if (shown.readable[offset + i]) {
            session.Print("%02X", shown.bytes[offset + i]);
        } else {
            session.Print("??");
        }
    }
    session.Print(" ");
}

// A row of up to 16 bytes: the units, blanks for the units a short last row lacks, then the
// row's bytes as ASCII (? where unreadable).
void PrintUnitRow(ViewState& session, uint32_t address, const ShownBytes& shown, uint32_t offset,
                  uint32_t length, uint32_t unitSize) {
    session.Print("%08X:  ", address + offset);
    for (uint32_t i = 0; i < RowSize; i += unitSize) {
        if (i < length) {
            PrintUnit(session, shown, offset + i, unitSize);
        } else {
            session.Print("%*s", static_cast<int>(2 * unitSize + 1), "");
        }
    }
    std::string text;
    for (uint32_t i = 0; i < length; ++i) {
        text += shown.readable[offset + i] ? AsciiOf(shown.bytes[offset + i]) : '?';
    }
    session.Print("%s\r\n", text.c_str());
}

// Where a dump starts: the address given, else where the last dump ended (the first one from
// the latest INT3 stop).
uint32_t DumpStart(ViewState& session, bool given, uint32_t address) {
    if (session.dumpAddress == 0) session.dumpAddress = session.lastInt3Address;
    if (given) session.dumpAddress = address;
    return session.dumpAddress;
}

uint32_t CharacterAt(const ShownBytes& shown, uint32_t offset, uint32_t charSize) {
    uint32_t value = shown.bytes[offset];
    if (charSize == 2) value |= uint32_t{shown.bytes[offset + 1]} << 8;
    return value;
}

bool CharacterReadable(const ShownBytes& shown, uint32_t offset, uint32_t charSize) {
    return shown.readable[offset] && (charSize == 1 || shown.readable[offset + 1]);
}

}  // namespace

void DumpUnitsAt(ViewState& session, bool given, uint32_t address, uint32_t unitSize,
                 uint32_t count) {
    const uint32_t start = DumpStart(session, given, address);
    const uint32_t size = count * unitSize;
    const ShownBytes shown = ReadShownBytes(session, start, size);
    session.Print("%s", ViewSeparator);
    for (uint32_t offset = 0; offset < size; offset += RowSize) {
        PrintUnitRow(session, start, shown, offset, std::min(RowSize, size - offset), unitSize);
    }
    session.Print("%s", ViewSeparator);
    session.dumpAddress = start + size;
}

void DumpStringAt(ViewState& session, bool given, uint32_t address, uint32_t charSize,
                  uint32_t count) {
    const uint32_t start = DumpStart(session, given, address);
    const ShownBytes shown = ReadShownBytes(session, start, count * charSize);
    session.Print("%s", ViewSeparator);
    uint32_t index = 0;
    bool ended = false;
    bool unreadable = false;
    do {
        session.Print("%08X:  \"", start + index * charSize);
        std::string text;
        for (uint32_t column = 0; column < StringLineLength && index < count; ++column, ++index) {
            const uint32_t offset = index * charSize;
            if (!CharacterReadable(shown, offset, charSize)) {
                unreadable = true;
                break;
            }
            const uint32_t character = CharacterAt(shown, offset, charSize);
            if (character == 0) {
                ended = true;
                ++index;
                break;
            }
            text += AsciiOf(character);
        }
        session.Print("%s\"%s\r\n", text.c_str(), unreadable ? "??" : "");
    } while (!ended && !unreadable && index < count);
    session.Print("%s", ViewSeparator);
    session.dumpAddress = start + index * charSize;
}

}  // namespace stepwise
