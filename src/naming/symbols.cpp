// The symbols of the loaded modules and the lookups of names and lines over them.
#include "naming/naming.h"

namespace stepwise {

const LoadedSymbols* SymbolsAt(const NamingState& session, uint32_t address) {
    for (const LoadedSymbols& module : session.loadedSymbols) {
        if (address - module.base < module.size) return &module;
    }
    return nullptr;
}

bool NameAt(NamingState&, uint32_t, NamedPlace&) { return false; }
bool LineAt(const NamingState&, uint32_t, LinePlace&) { return false; }
std::vector<NameMatch> FindName(NamingState&, std::string_view, std::string_view) { return {}; }
bool FindLine(const NamingState&, std::string_view, uint32_t, uint32_t&) { return false; }

}  // namespace stepwise
