// Helpers that the breakpoint commands share; not part of the subsystem's interface.
#pragma once

#include <cstring>
#include <string_view>
#include <strings.h>

#include "session/session.h"

namespace stepwise {

// A parameter word equals the expected word in any case.
inline bool WordIs(std::string_view word, std::string_view expected) {
    return word.size() == expected.size() &&
           strncasecmp(word.data(), expected.data(), word.size()) == 0;
}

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

// The number in a parameter slot that the command needs: 0, after the parser's report of a bad
// character and the command's own message, when it is missing or invalid.
uint32_t RequiredNumber(Session& session, const char (&slot)[CommandSlotSize],
                        const char* missingMessage);
// The same for an address: a number or an address expression (ParseAddress); false after the
// messages when none is given. An expression whose value is 0 is the address 0.
bool RequiredAddress(Session& session, const CommandRecord& record, int k,
                     const char* missingMessage, uint32_t& address);
constexpr const char* MissingParameter = "Need valid parameter!\r\n";
constexpr const char* MissingId = "Need valid ID!\r\n";



}  // namespace stepwise
