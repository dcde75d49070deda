// The step record is not built yet: SR keeps the prompt without output.
#include "steprecord/steprecord.h"

namespace stepwise {

uint32_t StartStepRecord(Session&, CommandRecord*) { return 0; }

}  // namespace stepwise
