// DETACH: the process runs on without the debugger.
#include "execution/execution.h"

namespace stepwise {

ResumeRequest Detach(Session&, CommandRecord*) { return {Resume::Detach}; }

}  // namespace stepwise
