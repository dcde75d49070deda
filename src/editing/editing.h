// Editing the stopped debuggee: memory (E, F), instructions assembled into it (A) and register
// assignments (R register=value). Every write keeps the debugger's own INT3 breakpoints: a byte
// under one of them goes into the breakpoint's saved byte, and the breakpoint stays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "naming/naming.h"

namespace stepwise {

// Writes bytes into the debuggee as code is written (pages made writable for the write); a
// byte at an armed INT3 breakpoint of the debugger's own becomes its saved byte instead. The
// number of bytes written before a failure, or the size.
uint32_t WriteDebuggeeBytes(NamingState& session, uint32_t address, const uint8_t* bytes,
                            uint32_t size);

// E: the bytes written at the address, then how many, or where the write stopped.
void EditBytes(NamingState& session, uint32_t address, const std::vector<uint8_t>& bytes);
// F: length bytes of one value written from the address, a page at a time, then the same report.
void FillBytes(NamingState& session, uint32_t address, uint32_t length, uint8_t value);

// A: assembles one line at the address and writes it there: its length, or 0 after the message
// (the assembler's, with the column where it stopped, counted from 1).
uint32_t AssembleLine(NamingState& session, const std::string& line, uint32_t address);

// One register assignment of R: a register of the context, or a flag bit set to 0 or 1.
struct RegisterAssignment {
    uint32_t ThreadContext::*field = nullptr;  // a register
    int bit = -1;                              // or a flag
    uint32_t value = 0;
};
// Sets the registers and flags in the context copy, in order, and writes the context back.
void AssignRegisters(NamingState& session, const std::vector<RegisterAssignment>& assignments);

// One XMM register assignment of R: the register and its 16 bytes, the lowest first.
struct VectorAssignment {
    int reg = 0;
    uint8_t bytes[XmmSize] = {};
};
// Sets the XMM registers in the FXSAVE image of the state (as ReadFloatingState read it), in
// order, and writes the image back to the current thread; false after the write's message.
bool AssignVectorRegisters(NamingState& session, ThreadContext& state,
                           const std::vector<VectorAssignment>& assignments);

}  // namespace stepwise
