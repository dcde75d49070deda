// LN: the name of an address and the source line of its code.
#include "naming/naming.h"

namespace stepwise {

void PrintNearestName(NamingState& session, uint32_t address) {
    NamedPlace place;
    if (!NameAt(session, address, place)) {
        session.Print("No symbol at %08X.\r\n", address);
        return;
    }
    const uint32_t offset = address - place.address;
    if (offset == 0) {
        session.Print("%08X %s!%s\r\n", address, place.module.c_str(), place.name.c_str());
    } else {
        session.Print("%08X %s!%s+%X\r\n", address, place.module.c_str(), place.name.c_str(),
                      offset);
    }
    LinePlace line;
    if (LineAt(session, address, line)) {
        session.Print("         %s:%u\r\n", line.file.c_str(), line.line);
    }
}

}  // namespace stepwise
