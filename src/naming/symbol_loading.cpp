// The symbols of a module read at its load event and dropped at its unload.
#include "naming/naming.h"

namespace stepwise {

void LoadModuleSymbols(NamingState&, uint32_t, Handle, std::string_view) {}

void DropModuleSymbols(NamingState& session, uint32_t base) {
    session.loadedSymbols.remove_if([base](const LoadedSymbols& m) { return m.base == base; });
    DropFrameTable(session, base);
}

}  // namespace stepwise
