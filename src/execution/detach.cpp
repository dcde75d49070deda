// DETACH: the process runs on without the debugger.
#include "execution/execution.h"
#include "session/session.h"

namespace stepwise {

ResumeRequest Detach(Session&, CommandRecord*) { return {Resume::Detach}; }

}  // namespace stepwise
