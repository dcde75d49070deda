// The views: registers (R), memory dump (D) and disassembly listing (U).
#pragma once

#include <cstdint>

#include "naming/naming.h"

namespace stepwise {

// The views' layer of the session: where U and D go on from, and the address of the latest INT3
// stop.
struct ViewState : NamingState {
    using NamingState::NamingState;

    uint32_t listingAddress = 0;
    uint32_t dumpAddress = 0;
    uint32_t lastInt3Address = 0;
};

// 128 bytes from the address when one is given, else from where the last dump ended (the
// first one from the latest INT3 stop).
void DumpMemoryAt(ViewState& session, bool given, uint32_t address);
// Eight listing lines from the address when one is given, else from where the last ones ended.
void ListInstructionsAt(ViewState& session, bool given, uint32_t address);

// The registers and flags of the context copy, framed by separator lines.
void ShowRegisterView(ViewState& session);
// One listing line at the listing address, which then moves past the instruction.
void ListOneInstruction(ViewState& session);

}  // namespace stepwise
