// The views: registers (R), memory dump (D) and disassembly listing (U).
#pragma once

#include <cstdint>

#include "session/session.h"

namespace stepwise {

ResumeRequest ShowRegisters(Session& session, CommandRecord* record);     // R
ResumeRequest DumpMemory(Session& session, CommandRecord* record);        // D
ResumeRequest ListInstructions(Session& session, CommandRecord* record);  // U

// One listing line at the listing address, which then moves past the instruction.
void ListOneInstruction(Session& session);

}  // namespace stepwise
