// The views are not built yet: each keeps the prompt without output.
#include "views/views.h"

namespace stepwise {

uint32_t ShowRegisters(Session&, CommandRecord*) { return 0; }
uint32_t DumpMemory(Session&, CommandRecord*) { return 0; }
uint32_t ListInstructions(Session&, CommandRecord*) { return 0; }
void ListOneInstruction(Session&) {}

}  // namespace stepwise
