// The readers of a module's own symbols under the sanitizers. The first byte chooses what the
// rest is: odd, the whole file as read from disk; even, the contents of the sections of an
// image that this target builds around them (so that the fuzzer works on the DWARF and the
// COFF records and not on the PE headers): each piece has a 16-bit little-endian length before
// it, in the order of Pieces below, the last piece taking what is left. Then every lookup runs
// over what was read: each symbol by its place and name, each line row by its place, each file
// and line back to an address.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "symbols/symbols.h"

namespace {

using namespace stepwise::symbols;

constexpr const char* Pieces[] = {
    ".debug_info", ".debug_abbrev", ".debug_line", ".debug_str", ".debug_line_str",
    ".debug_addr", ".debug_rnglists", ".debug_ranges", ".debug_str_offsets",
    "symbols",  // COFF records, 18 bytes each
    "strings",  // the COFF string table after the section names
};
constexpr size_t PieceCount = sizeof Pieces / sizeof Pieces[0];
constexpr size_t DebugPieces = PieceCount - 2;
constexpr uint32_t ImageBase = 0x400000;
constexpr uint32_t ImageSize = 0x100000;

void Put(std::vector<uint8_t>& out, size_t at, uint32_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

struct SectionSpec {
    std::string name;
    uint32_t rva, virtualSize, characteristics;
    std::span<const uint8_t> data;
};

// A PE32 image: a code and a data section without bytes (so that addresses from 0x401000 lie
// in the image), the debug sections under long names, the COFF records and string table.
std::vector<uint8_t> BuildImage(std::span<const uint8_t> pieces[PieceCount]) {
    std::vector<SectionSpec> sections = {{".text", 0x1000, 0x10000, 0x60000020, {}},
                                         {".data", 0x11000, 0x1000, 0xC0000040, {}}};
    std::vector<uint8_t> strings(4);
    uint32_t rva = 0x20000;
    for (size_t i = 0; i < DebugPieces; ++i) {
        std::string name = std::to_string(strings.size());
        name.insert(name.begin(), '/');
        strings.insert(strings.end(), Pieces[i], Pieces[i] + std::strlen(Pieces[i]) + 1);
        sections.push_back({name, rva, static_cast<uint32_t>(pieces[i].size()), 0x42000040,
                            pieces[i]});
        rva += 0x10000;
    }
    strings.insert(strings.end(), pieces[PieceCount - 1].begin(), pieces[PieceCount - 1].end());
    Put(strings, 0, static_cast<uint32_t>(strings.size()), 4);

    const size_t peOffset = 0x40, optionalSize = 0xE0;
    size_t table = peOffset + 24 + optionalSize;
    size_t data = table + 40 * sections.size();
    std::vector<uint8_t> image(data);
    Put(image, 0, 0x5A4D, 2);
    Put(image, 0x3C, peOffset, 4);
    Put(image, peOffset, 0x4550, 4);
    Put(image, peOffset + 4, 0x14C, 2);
    Put(image, peOffset + 6, static_cast<uint32_t>(sections.size()), 2);
    Put(image, peOffset + 20, optionalSize, 2);
    size_t optional = peOffset + 24;
    Put(image, optional, 0x10B, 2);
    Put(image, optional + 28, ImageBase, 4);
    Put(image, optional + 56, ImageSize, 4);
    for (size_t i = 0; i < sections.size(); ++i) {
        const SectionSpec& s = sections[i];
        size_t at = table + 40 * i;
        std::memcpy(&image[at], s.name.data(), std::min<size_t>(s.name.size(), 8));
        Put(image, at + 8, s.virtualSize, 4);
        Put(image, at + 12, s.rva, 4);
        Put(image, at + 16, static_cast<uint32_t>(s.data.size()), 4);
        Put(image, at + 20, s.data.empty() ? 0 : static_cast<uint32_t>(image.size()), 4);
        Put(image, at + 36, s.characteristics, 4);
        image.insert(image.end(), s.data.begin(), s.data.end());
    }
    std::span<const uint8_t> symbols = pieces[PieceCount - 2];
    size_t records = symbols.size() / 18;
    Put(image, peOffset + 8, static_cast<uint32_t>(image.size()), 4);
    Put(image, peOffset + 12, static_cast<uint32_t>(records), 4);
    image.insert(image.end(), symbols.begin(), symbols.begin() + records * 18);
    image.insert(image.end(), strings.begin(), strings.end());
    return image;
}

void Split(std::span<const uint8_t> input, std::span<const uint8_t> pieces[PieceCount]) {
    for (size_t i = 0; i < PieceCount; ++i) {
        if (i + 1 == PieceCount || input.size() < 2) {
            pieces[i] = input;
            input = {};
            continue;
        }
        size_t length = std::min<size_t>(input[0] | input[1] << 8, input.size() - 2);
        pieces[i] = input.subspan(2, length);
        input = input.subspan(2 + length);
    }
}

void Lookups(const ModuleSymbols& symbols) {
    for (const Symbol& symbol : symbols.Symbols()) {
        if (symbol.name.empty()) __builtin_trap();
        const Symbol* found = symbols.Nearest(symbol.rva);
        if (!found || found->rva != symbol.rva) __builtin_trap();
        if (!symbols.ByName(symbol.name)) __builtin_trap();
    }
    uint32_t probes[] = {0, 0x1000, 0x1001, 0x10FFF, 0x11000, ImageSize - 1};
    for (uint32_t rva : probes) {
        SourcePlace place;
        if (symbols.LineOf(rva, place) && (place.rowRva > rva || place.line == 0))
            __builtin_trap();
    }
    for (const std::string& file : symbols.Files()) {
        uint32_t rva = 0;
        for (uint32_t line : {0u, 1u, 2u, 100u}) symbols.AddressOfLine(file, line, rva);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<uint8_t> file;
    std::span<const uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) {
        file.assign(rest.begin(), rest.end());  // exactly its size, for AddressSanitizer
    } else {
        std::span<const uint8_t> pieces[PieceCount];
        Split(rest, pieces);
        file = BuildImage(pieces);
    }
    ModuleSymbols symbols;
    ReadError error;
    bool ok = ReadImageSymbols(file, symbols, error);
    if (!ok && error.text.empty()) __builtin_trap();
    Lookups(symbols);
    return 0;
}
