// The lookups over one module's names and lines.
#include <algorithm>
#include <cctype>

#include "symbols/symbols.h"

namespace stepwise::symbols {

const char* SourceName(SymbolSource source) {
    static constexpr const char* Names[] = {"none", "exports", "coff", "dwarf", "pdb"};
    return Names[static_cast<int>(source)];
}

void ModuleSymbols::AddSymbol(Symbol symbol) { symbols_.push_back(std::move(symbol)); }

uint32_t ModuleSymbols::AddFile(std::string path) {
    auto found = std::find(files_.begin(), files_.end(), path);
    if (found != files_.end()) return static_cast<uint32_t>(found - files_.begin());
    files_.push_back(std::move(path));
    return static_cast<uint32_t>(files_.size() - 1);
}

void ModuleSymbols::AddLine(LineRow row) { lines_.push_back(row); }

void ModuleSymbols::Finish() {
    std::stable_sort(symbols_.begin(), symbols_.end(),
                     [](const Symbol& a, const Symbol& b) { return a.rva < b.rva; });
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const LineRow& a, const LineRow& b) { return a.rva < b.rva; });
}

void ModuleSymbols::AddUncovered(const ModuleSymbols& other) {
    // The places this module's symbols cover, as ordered and joined [start, end) ranges.
    std::vector<std::pair<uint32_t, uint32_t>> covered;
    for (const Symbol& symbol : symbols_) {
        covered.emplace_back(symbol.rva, symbol.rva + std::max<uint32_t>(symbol.size, 1));
    }
    std::sort(covered.begin(), covered.end());
    std::vector<std::pair<uint32_t, uint32_t>> joined;
    for (const auto& range : covered) {
        if (!joined.empty() && range.first <= joined.back().second) {
            joined.back().second = std::max(joined.back().second, range.second);
        } else {
            joined.push_back(range);
        }
    }
    auto isCovered = [&joined](uint32_t rva) {
        auto after = std::upper_bound(joined.begin(), joined.end(), rva,
                                      [](uint32_t value, const auto& r) { return value < r.first; });
        return after != joined.begin() && rva < std::prev(after)->second;
    };
    for (const Symbol& symbol : other.symbols_) {
        if (!isCovered(symbol.rva)) symbols_.push_back(symbol);
    }
    for (const LineRow& row : other.lines_) {
        if (isCovered(row.rva)) continue;
        lines_.push_back({row.rva, row.line, AddFile(other.files_[row.file])});
    }
}

const Symbol* ModuleSymbols::Nearest(uint32_t rva) const {
    auto above = std::upper_bound(symbols_.begin(), symbols_.end(), rva,
                                  [](uint32_t value, const Symbol& s) { return value < s.rva; });
    while (above != symbols_.begin()) {
        --above;
        if (above->size == 0 || rva - above->rva < above->size) return &*above;
    }
    return nullptr;
}

const Symbol* ModuleSymbols::ByName(std::string_view name) const {
    for (const Symbol& symbol : symbols_) {
        if (symbol.name == name) return &symbol;
    }
    return nullptr;
}

bool ModuleSymbols::LineOf(uint32_t rva, SourcePlace& place) const {
    auto above = std::upper_bound(lines_.begin(), lines_.end(), rva,
                                  [](uint32_t value, const LineRow& r) { return value < r.rva; });
    if (above == lines_.begin()) return false;
    --above;
    if (above->line == 0) return false;  // the end of a sequence
    place.file = files_[above->file];
    place.line = above->line;
    place.rowRva = above->rva;
    return true;
}

namespace {

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole path, or its last part after a '/' or '\'.
bool FileMatches(std::string_view path, std::string_view file) {
    if (SameText(path, file)) return true;
    if (path.size() <= file.size()) return false;
    char before = path[path.size() - file.size() - 1];
    return (before == '/' || before == '\\') &&
           SameText(path.substr(path.size() - file.size()), file);
}

}  // namespace

bool ModuleSymbols::AddressOfLine(std::string_view file, uint32_t line, uint32_t& rva) const {
    bool found = false;
    for (const LineRow& row : lines_) {
        if (row.line != line || !FileMatches(files_[row.file], file)) continue;
        if (!found || row.rva < rva) rva = row.rva;
        found = true;
    }
    return found;
}


}  // namespace stepwise::symbols
