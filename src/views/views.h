// The views: registers (R), memory dump (D) and disassembly listing (U).
#pragma once

#include <cstdint>

#include "session/session.h"

namespace stepwise {

uint32_t ShowRegisters(Session& session, CommandRecord* record);     // R
uint32_t DumpMemory(Session& session, CommandRecord* record);        // D
uint32_t ListInstructions(Session& session, CommandRecord* record);  // U

// One listing line at the listing address, which then moves past the instruction.
void ListOneInstruction(Session& session);

}  // namespace stepwise
