// DETACH: the process runs on without the debugger.
#include "breakpoints/breakpoints.h"
#include "execution/execution.h"

namespace stepwise {

// Every breakpoint is taken out of the process while it is stopped; the event loop lets the
// process go once this stop's event is continued.
uint32_t Detach(Session& session, CommandRecord*) {
    if (!RemoveAllBreakpoints(session)) {
        session.Print("Some breakpoints could not be taken out of the process.\r\n");
    }
    session.detachRequested = true;
    return 1;
}

}  // namespace stepwise
