// Helpers that the breakpoint mechanisms share; not part of the subsystem's interface.
#pragma once

#include "breakpoints/breakpoints.h"

namespace stepwise {

// The fields of a hardware slot: its address register, and the texts of its R/W field (execute,
// write, access; the unused value 10 gives "") and of its LEN field ("1", "2", "4" or "").
uint32_t HardwareSlotAddress(const DebugRegisters& registers, int slot);
const char* HardwareAccessText(uint32_t dr7, int slot, const char* execute, const char* write,
                               const char* access);
const char* HardwareLengthText(uint32_t dr7, int slot);

// The list lines of the hardware and memory breakpoints.
constexpr const char* WideListLine = "------------------------------------------------------------\r\n";
constexpr const char* WideListTitle =
    "ID    Breakpoint type       Address     Access type   Length\r\n";

}  // namespace stepwise
