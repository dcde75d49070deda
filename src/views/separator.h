// The line of 77 dashes that frames the register view and the memory dump; not part of the
// subsystem's interface.
#pragma once

namespace stepwise {

constexpr const char* ViewSeparator =
    "-----------------------------------------------------------------------------\r\n";

}  // namespace stepwise
