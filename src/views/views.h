// The views: registers (R), memory dump (D) and disassembly listing (U).
#pragma once

#include <cstdint>

#include "naming/naming.h"

namespace stepwise {

struct Session;
struct CommandRecord;

// The views' layer of the session: where U and D go on from, and the address of the latest INT3
// stop.
struct ViewState : NamingState {
    using NamingState::NamingState;

    uint32_t listingAddress = 0;
    uint32_t dumpAddress = 0;
    uint32_t lastInt3Address = 0;
};

ResumeRequest ShowRegisters(Session& session, CommandRecord* record);     // R
ResumeRequest DumpMemory(Session& session, CommandRecord* record);        // D
ResumeRequest ListInstructions(Session& session, CommandRecord* record);  // U

// The registers and flags of the context copy, framed by separator lines.
void ShowRegisterView(ViewState& session);
// One listing line at the listing address, which then moves past the instruction.
void ListOneInstruction(ViewState& session);

}  // namespace stepwise
