// Loading a script is not built yet: LS keeps the prompt without output.
#include "scripts/scripts.h"

namespace stepwise {

uint32_t LoadScript(Session&, CommandRecord*) { return 0; }

}  // namespace stepwise
