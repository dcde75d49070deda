// Helpers that the breakpoint commands share; not part of the subsystem's interface.
#pragma once

#include <cstring>
#include <string_view>
#include <strings.h>

#include "driver/session.h"

namespace stepwise {

// A parameter word equals the expected word in any case.
inline bool WordIs(std::string_view word, std::string_view expected) {
    return word.size() == expected.size() &&
           strncasecmp(word.data(), expected.data(), word.size()) == 0;
}

// Removes a record from the breakpoint list; the last hit position is dropped with it.
void RemoveBreakpoint(Session& session, BreakpointListType::iterator position);

}  // namespace stepwise
