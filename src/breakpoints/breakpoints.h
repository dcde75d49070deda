// Breakpoints: the registries and their lookups, INT3, hardware and memory breakpoints with their
// set, list and clear commands, the access-violation handler and the hit reports.
#pragma once

#include <cstdint>

#include "driver/session.h"

namespace stepwise {

// 1 if a memory breakpoint guards the page (an address with its low 12 bits cleared).
bool IsPageGuarded(const Session& session, uint32_t page);

// Command handlers.
uint32_t SetInt3Breakpoint(Session& session, CommandRecord* record);        // BP
uint32_t ListInt3Breakpoints(Session& session, CommandRecord* record);      // BPL
uint32_t ClearInt3Breakpoint(Session& session, CommandRecord* record);      // BPC
uint32_t SetHardwareBreakpoint(Session& session, CommandRecord* record);    // BH
uint32_t ListHardwareBreakpoints(Session& session, CommandRecord* record);  // BHL
uint32_t ClearHardwareBreakpoint(Session& session, CommandRecord* record);  // BHC
uint32_t SetMemoryBreakpoint(Session& session, CommandRecord* record);      // BM
uint32_t ListMemoryBreakpoints(Session& session, CommandRecord* record);    // BML
uint32_t ClearMemoryBreakpoint(Session& session, CommandRecord* record);    // BMC

// The access-violation event: 1 when it belonged to a memory breakpoint, 0 to pass it back.
uint32_t HandleAccessViolation(Session& session);

}  // namespace stepwise
