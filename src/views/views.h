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
// The typed dumps of DB, DW, DD and DQ: count units of unitSize bytes (1, 2, 4 or 8), 16 bytes
// to a row with their ASCII, from the address or where the last dump ended, as D goes on; the
// bytes that cannot be read show as ??. The next dump goes on after them.
void DumpUnitsAt(ViewState& session, bool given, uint32_t address, uint32_t unitSize,
                 uint32_t count);
// The strings of DA and DU: characters of charSize bytes (1 or 2) up to a zero, at most count,
// in quoted lines of 48; memory that cannot be read ends the string with ?? after its quote.
// The next dump goes on after the zero.
void DumpStringAt(ViewState& session, bool given, uint32_t address, uint32_t charSize,
                  uint32_t count);
// Eight listing lines from the address when one is given, else from where the last ones ended.
void ListInstructionsAt(ViewState& session, bool given, uint32_t address);

// The registers and flags of the context copy, framed by separator lines.
void ShowRegisterView(ViewState& session);
// The registers beyond the general ones, read from the current thread when asked for, framed
// by separator lines; only the read's message when they cannot be read.
// R FPU: the control, status and (full) tag words, TOP, the last x87 instruction's opcode and
// addresses, then ST0..ST7: their bits, their tag and their value.
void ShowFpuView(ViewState& session);
// R SSE: MXCSR, then XMM0..XMM7 as four double words and as four floats, element 3 first.
void ShowSseView(ViewState& session);
// R YMM: YMM0..YMM7 as eight double words, element 7 first; one line instead where the system
// gives no AVX state.
void ShowYmmView(ViewState& session);
// One listing line at the listing address, which then moves past the instruction.
void ListOneInstruction(ViewState& session);

}  // namespace stepwise
