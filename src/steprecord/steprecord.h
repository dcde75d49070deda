// The step record: SR traces the debuggee instruction by instruction into a code-record file.
#pragma once

#include <cstdint>

#include "driver/session.h"

namespace stepwise {

uint32_t StartStepRecord(Session& session, CommandRecord* record);  // SR

}  // namespace stepwise
