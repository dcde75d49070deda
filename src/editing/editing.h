// Editing the stopped debuggee: memory (E, F), instructions assembled into it (A) and register
// assignments (R register=value). Every write keeps the debugger's own INT3 breakpoints: a byte
// under one of them goes into the breakpoint's saved byte, and the breakpoint stays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "naming/naming.h"

namespace stepwise {

struct Session;
struct CommandRecord;

ResumeRequest EditMemory(Session& session, CommandRecord* record);  // E
ResumeRequest FillMemory(Session& session, CommandRecord* record);  // F
ResumeRequest AssembleCode(Session& session, CommandRecord* record);  // A

// Writes bytes into the debuggee as code is written (pages made writable for the write); a
// byte at an armed INT3 breakpoint of the debugger's own becomes its saved byte instead. The
// number of bytes written before a failure, or the size.
uint32_t WriteDebuggeeBytes(NamingState& session, uint32_t address, const uint8_t* bytes,
                            uint32_t size);

// A byte pattern: hexadecimal bytes of one or two digits, "??" for any byte (when wildcards
// are allowed), "text" (ASCII) and u"text" (UTF-16), separated by blanks. A mask byte is 0xFF
// for a given byte and 0 for "??". False with a message (without line end) when the text is
// not such a pattern or is empty.
struct BytePattern {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> mask;
};
bool ParseBytePattern(std::string_view text, bool wildcards, BytePattern& pattern,
                      std::string& error);

// The register assignments of R (EAX=1 ZF=0 ...), every word of the line, also past the seven
// of the record: every word is checked first; then the registers are set and the context
// written back. False after the message of the first bad word, with nothing changed.
bool AssignRegisters(Session& session, const CommandRecord& record);
// Whether R was given assignments (a parameter word with '=' anywhere in the line), from the
// line being executed or from the words of a line after its command word.
bool HasAssignments(const Session& session, const CommandRecord& record);
bool HasAssignments(std::string_view words);

}  // namespace stepwise
