// The symbols of the loaded modules and the lookups of names and lines over them.
#include <cstdio>
#include <strings.h>

#include "naming/naming.h"

namespace stepwise {

namespace {

// Maps addresses to names and source lines, and names and lines back to addresses. Address lookups
// pick the module with SymbolsAt, ask its symbols by offset from the module's base, and add the
// base again to give absolute addresses. NameAt weighs that own symbol against the nearest export;
// SymbolName, SymbolicName and ListingName turn the outcome into text. FindName and FindLine go
// the other way, and FindName turns to exports when no symbol matched. The session holds the
// shared state, and the export search builds its module list when that is empty.
bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A module's file name without its extension.
std::string_view Stem(std::string_view name) {
    // The last dot counts: "a.b.dll" gives "a.b", and a name without a dot is returned whole.
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// The module is named by its stem or by its file name with the extension, in any case.
bool NamesLoaded(const LoadedSymbols& module, std::string_view name) {
    // The name is tried uncut first, because a stem may hold a dot itself: for a module "a.b",
    // cutting the request "a.b" to "a" would miss it.
    return SameWord(module.moduleName, name) || SameWord(module.moduleName, Stem(name));
}

// The nearest export at or below the address, split into its MODULE and function parts as the
// listing writes them.
bool NearestExportPlace(NamingState& session, uint32_t address, NamedPlace& place) {
    const ModuleRecord* module = FindModule(session, address);
    if (module == nullptr) return false;
    uint32_t nearest = 0;
    char name[FunctionNameSize] = {};
    // Both steps must succeed: the first finds where the export starts, the second writes its text
    // into the buffer, and a result other than 1 counts as no name.
    if (!FindNearestExport(session, module->base, address, nearest) ||
        FindFunction(session, nearest, *module, name) != 1) {
        return false;
    }
    const std::string_view text(name);
    // Splits at the first dot: "KERNEL32.Sleep" gives "KERNEL32" and "Sleep". Without a dot the
    // whole text becomes the module and the name stays empty.
    const std::size_t dot = text.find('.');
    place.module = text.substr(0, dot);
    place.name = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    place.address = nearest;
    place.source = symbols::SymbolSource::Exports;
    return true;
}

// The export of the name in every module of the list, one match for each module.
void AddExportMatches(NamingState& session, std::string_view name,
                      std::vector<NameMatch>& matches) {
    // front() needs a non-empty name; FindName returns early on an empty one before it gets here.
    if (name.front() == '#') return;  // an ordinal belongs to the module named with it
    if (session.moduleList.empty()) BuildModuleList(session);
    std::vector<uint32_t> bases;
    for (const ModuleRecord& module : session.moduleList) {
        // Records that share a base are asked once, so a module listed twice does not give the
        // same match twice.
        bool seen = false;
        for (const uint32_t base : bases) seen = seen || base == module.base;
        if (seen) continue;
        bases.push_back(module.base);
        uint32_t address = 0;
        if (FindExportAddress(session, module.base, name, address)) {
            matches.push_back({std::string(Stem(module.name)), address});
        }
    }
}

}  // namespace

// Null when no module with loaded symbols covers the address. The result points into the session's
// own list, so the caller must not free it.
const LoadedSymbols* SymbolsAt(const NamingState& session, uint32_t address) {
    for (const LoadedSymbols& module : session.loadedSymbols) {
        // One unsigned comparison checks both ends. With base 0x400000 and size 0x1000, 0x400FFF
        // gives 0xFFF and passes, 0x401000 gives 0x1000 and fails, and 0x3FFFFF wraps to
        // 0xFFFFFFFF and fails.
        if (address - module.base < module.size) return &module;
    }
    return nullptr;
}

// Fills the place only on success; on false it is left as it came.
bool OwnNameAt(const NamingState& session, uint32_t address, NamedPlace& place) {
    const LoadedSymbols* module = SymbolsAt(session, address);
    if (module == nullptr) return false;
    const symbols::Symbol* symbol = module->symbols.Nearest(address - module->base);
    if (symbol == nullptr) return false;
    place.module = module->moduleName;
    place.name = symbol->name;
    // This is the symbol's start, not the address asked for; SymbolName takes the difference as
    // the offset it prints.
    place.address = module->base + symbol->rva;
    place.source = module->symbols.source;
    return true;
}

// An export that names the module's own symbol (at its place, or by its name where the export
// is an entry a few bytes before the function's body) names it as the listings name exports.
bool NameAt(NamingState& session, uint32_t address, NamedPlace& place) {
    const bool own = OwnNameAt(session, address, place);
    NamedPlace exported;
    // With no export to compare, the answer is the own symbol already in place, if there was one.
    if (!NearestExportPlace(session, address, exported)) return own;
    // The own symbol stays only if the export differs in both address and name. With own "main" at
    // 0x401010, an export "start" at 0x401000 loses, but an export "main" at 0x401000 replaces it,
    // and its address with it.
    if (own && exported.address != place.address && exported.name != place.name) return true;
    place = std::move(exported);
    return true;
}

bool LineAt(const NamingState& session, uint32_t address, LinePlace& place) {
    const LoadedSymbols* module = SymbolsAt(session, address);
    symbols::SourcePlace found;
    if (module == nullptr || !module->symbols.LineOf(address - module->base, found)) return false;
    place.file = found.file;
    place.line = found.line;
    // The address where the line's row begins, which may lie below the one asked for.
    place.address = module->base + found.rowRva;
    return true;
}

std::vector<NameMatch> FindName(NamingState& session, std::string_view module,
                                std::string_view name) {
    std::vector<NameMatch> matches;
    if (name.empty()) return matches;
    for (const LoadedSymbols& loaded : session.loadedSymbols) {
        if (!module.empty() && !NamesLoaded(loaded, module)) continue;
        if (const symbols::Symbol* symbol = loaded.symbols.ByName(name)) {
            matches.push_back({loaded.moduleName, loaded.base + symbol->rva});
            // With a module given the first match is the answer; without one the loop goes on and
            // gathers matches from the other modules too.
            if (!module.empty()) return matches;
        }
    }
    if (!matches.empty()) return matches;
    if (module.empty()) {
        AddExportMatches(session, name, matches);
        return matches;
    }
    uint32_t address = 0;
    const ModuleRecord* record = FindModuleByName(session, module);
    // Unlike the search over the module list, this one passes an ordinal name on, since the module
    // is known here.
    if (record != nullptr && FindExportAddress(session, record->base, name, address)) {
        matches.push_back({std::string(Stem(record->name)), address});
    }
    return matches;
}

// The first module that knows the line wins, in list order; the address is not written when none
// does.
bool FindLine(const NamingState& session, std::string_view file, uint32_t line,
              uint32_t& address) {
    for (const LoadedSymbols& module : session.loadedSymbols) {
        uint32_t rva = 0;
        if (module.symbols.AddressOfLine(file, line, rva)) {
            address = module.base + rva;
            return true;
        }
    }
    return false;
}

std::string_view SourceFileName(std::string_view path) {
    // Either kind of slash separates, so "C:\src/a.cpp" gives "a.cpp". The result is a view into
    // the path and must not outlive it.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string SymbolName(NamingState& session, uint32_t address, bool exports) {
    std::string text;
    NamedPlace place;
    const bool named = exports ? NameAt(session, address, place)
                               : OwnNameAt(session, address, place);
    // A module's loaded symbols can themselves have exports as their source, so a name from
    // OwnNameAt is not yet proof of an own symbol.
    const bool own = named && place.source != symbols::SymbolSource::Exports &&
                     place.source != symbols::SymbolSource::None;
    // An export's name is given only if the caller asked for exports; otherwise the text stays
    // empty.
    if (!own && !(named && exports)) return text;
    text = place.module;
    text += own ? '!' : '.';
    text += place.name;
    if (address != place.address) {
        char offset[16];
        // For 0x401234 in a symbol at 0x401200 this appends "+34". The longest text is a plus,
        // eight digits and the final zero, 10 bytes of the 16.
        std::snprintf(offset, sizeof offset, "+%X", address - place.address);
        text += offset;
    }
    return text;
}

std::string SymbolicName(NamingState& session, uint32_t address, bool exports) {
    std::string text = SymbolName(session, address, exports);
    LinePlace line;
    if (LineAt(session, address, line)) {
        // The space only parts name and line: "app!main+5 (main.cpp:42)", but "(main.cpp:42)"
        // where no name was found.
        if (!text.empty()) text += ' ';
        text += '(';
        text += SourceFileName(line.file);
        text += ':';
        text += std::to_string(line.line);
        text += ')';
    }
    return text;
}

std::string NamingState::ListingName(uint32_t address) {
    return symbolsInListings ? SymbolicName(*this, address, true) : std::string();
}

}  // namespace stepwise
