// S: searching the debuggee's memory for bytes (with "??" for any byte), for text, or for an
// instruction written in assembly (the assembler's code and mask bytes, wildcards included).
#pragma once

#include <cstdint>

#include "execution/execution.h"

namespace stepwise {

struct Session;
struct CommandRecord;

// At most this many hits are printed; all of them are counted.
constexpr uint32_t MaxShownHits = 0x40;

ResumeRequest SearchMemory(Session& session, CommandRecord* record);  // S

}  // namespace stepwise
