// Searching the debuggee's memory for bytes (with "??" for any byte), for text, or for an
// instruction written in assembly (the assembler's code and mask bytes, wildcards included).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "execution/execution.h"

namespace stepwise {

// At most this many hits are printed; all of them are counted.
constexpr uint32_t MaxShownHits = 0x40;

// Bytes to look for, each under its mask byte: 0xFF for a given byte, 0 for any byte.
struct BytePattern {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> mask;
};

// The patterns of every form the assembler has for the instruction at the address, with and
// without its short forms; false with the assembler's message (and the column where it
// stopped) when it has none.
bool InstructionPatterns(std::string_view text, uint32_t address,
                         std::vector<BytePattern>& patterns, std::string& error);

// Searches length bytes from start for any of the patterns, printing each hit as it is found
// (with its listing line when the patterns are an instruction's), then the count.
void SearchPatterns(ExecutionState& session, uint32_t start, uint32_t length,
                    const std::vector<BytePattern>& patterns, bool code);

}  // namespace stepwise
