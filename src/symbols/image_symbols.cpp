// The symbols a PE file carries itself: its DWARF when it has any, with the functions and data
// of its COFF symbol table that the DWARF does not cover (code without debug information: the
// runtime's assembly, libraries built without -g); else the COFF symbol table alone.
#include <algorithm>

#include "symbols/image_readers.h"

namespace stepwise::symbols {
namespace {

// The symbols of extra whose place lies outside every symbol of base (a symbol of unknown
// size covers its first byte).
std::vector<Symbol> Uncovered(const std::vector<Symbol>& base, std::vector<Symbol> extra) {
    std::vector<std::pair<uint32_t, uint64_t>> spans;  // start, end
    spans.reserve(base.size());
    for (const Symbol& s : base) spans.emplace_back(s.rva, uint64_t{s.rva} + std::max(s.size, 1u));
    std::sort(spans.begin(), spans.end());
    // Each span's end becomes the farthest end of the spans up to it.
    for (size_t i = 1; i < spans.size(); ++i)
        spans[i].second = std::max(spans[i].second, spans[i - 1].second);
    std::erase_if(extra, [&spans](const Symbol& s) {
        auto above = std::upper_bound(spans.begin(), spans.end(), s.rva,
                                      [](uint32_t rva, const auto& span) { return rva < span.first; });
        return above != spans.begin() && s.rva < std::prev(above)->second;
    });
    return extra;
}

// DWARF gives no size for a variable (only its type has one): the COFF record at the same
// place has the room up to the next symbol.
void TakeSizes(std::vector<Symbol>& symbols, const std::vector<Symbol>& coff) {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;  // rva, size
    for (const Symbol& s : coff) sizes.emplace_back(s.rva, s.size);
    std::sort(sizes.begin(), sizes.end());
    for (Symbol& symbol : symbols) {
        if (symbol.size) continue;
        auto found = std::lower_bound(sizes.begin(), sizes.end(), std::pair(symbol.rva, 0u));
        if (found != sizes.end() && found->first == symbol.rva) symbol.size = found->second;
    }
}

}  // namespace

bool ReadImageSymbols(std::span<const uint8_t> file, ModuleSymbols& result, ReadError& error) {
    PeImage image;
    if (!ParsePeImage(file, image, error)) return false;
    bool whole = true;
    std::vector<Symbol> dwarfSymbols;
    CompileDirs dirs;
    if (image.Find(".debug_info")) whole = ReadDwarfInfo(image, dwarfSymbols, dirs, error);
    ReadError lineError;
    if (image.Find(".debug_line") && !ReadDwarfLines(image, dirs, result, lineError) && whole) {
        whole = false;
        error = lineError;
    }
    bool dwarf = !dwarfSymbols.empty() || !result.Empty();
    std::vector<Symbol> coff = ReadCoffSymbols(image);
    if (dwarf) {
        TakeSizes(dwarfSymbols, coff);
        coff = Uncovered(dwarfSymbols, std::move(coff));
    }
    for (Symbol& symbol : dwarfSymbols) result.AddSymbol(std::move(symbol));
    for (Symbol& symbol : coff) result.AddSymbol(std::move(symbol));
    result.source = dwarf ? SymbolSource::Dwarf
                          : (coff.empty() ? SymbolSource::None : SymbolSource::Coff);
    result.Finish();
    return whole;
}

}  // namespace stepwise::symbols
