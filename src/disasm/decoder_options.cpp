#include "disasm/disasm.h"

namespace stepwise::disasm {

DecoderOptionSet DecoderOptions{};

}  // namespace stepwise::disasm
