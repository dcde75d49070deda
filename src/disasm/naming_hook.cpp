#include "disasm/disasm.h"

namespace stepwise::disasm {

DecoderOptionSet DecoderOptions{};

// The decoder offers addresses to this hook; the system has no source of names.
int NameForAddress(uint32_t, char*, int, char*) { return 0; }

}  // namespace stepwise::disasm
