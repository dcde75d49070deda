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

// Saves the byte at the address and writes 0xCC there under a temporary read-write protection;
// false after the message of a failed read or write.
bool PatchInt3(BreakpointState& session, uint32_t address, uint8_t& savedByte);

// Ranges are measured in 64 bits, so a range that runs past 0xFFFFFFFF ends at the top of the
// address space instead of wrapping round to low addresses.
constexpr uint64_t AddressSpaceEnd = 0x100000000ull;
uint64_t RangeEnd(uint32_t start, uint32_t length);
// Guards every committed page of [start, end) for the breakpoint, and records the allocation
// protection of each region met.
void GuardRange(BreakpointState& session, int32_t id, uint32_t start, uint64_t end);

// The registers into every thread, the current one first: when it refuses them, nothing
// changes; another thread that refuses them keeps its old ones.
bool WriteHardwareEverywhere(BreakpointState& session, const DebugRegisters& registers);

// Whether the record is one of the disabled breakpoints.
bool IsDisabled(const BreakpointState& session, const BreakpointRecord& record);
// Drops the disabled breakpoint of the kind with the ID; false when there is none.
bool EraseDisabled(BreakpointState& session, int32_t id, int32_t kind);

}  // namespace stepwise
