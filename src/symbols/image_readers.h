// The pieces of ReadImageSymbols: the PE headers and sections of a file, and the readers of the
// COFF symbol table, of .debug_info and of .debug_line over them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "symbols/symbols.h"

namespace stepwise::symbols {

struct ImageSection {
    std::string name;  // the full name ("/NNN" names resolved through the string table)
    uint32_t rva = 0;
    uint32_t virtualSize = 0;
    uint32_t characteristics = 0;
    std::span<const uint8_t> data;  // its bytes in the file, at most virtualSize of them
};

struct PeImage {
    uint16_t machine = 0;
    uint64_t imageBase = 0;
    uint32_t sizeOfImage = 0;
    std::vector<ImageSection> sections;
    std::span<const uint8_t> symbolRecords;  // NumberOfSymbols records of 18 bytes
    std::span<const uint8_t> stringTable;    // from its size field on; empty without one

    const ImageSection* Find(std::string_view name) const;
    // The bytes of a section by name; empty when there is none.
    std::span<const uint8_t> Bytes(std::string_view name) const;
    // The RVA of an address of the image; false when it lies outside the image.
    bool RvaOf(uint64_t address, uint32_t& rva) const;
};

// The headers, sections and COFF symbol table of a PE file; false with why when it is not one
// or they lie outside the file.
bool ParsePeImage(std::span<const uint8_t> file, PeImage& image, ReadError& error);

// The functions and data of the COFF symbol table; none without a table.
std::vector<Symbol> ReadCoffSymbols(const PeImage& image);

// The folder a line program's relative names are relative to, by the program's offset in
// .debug_line (DW_AT_stmt_list and DW_AT_comp_dir of the compile units).
using CompileDirs = std::unordered_map<uint64_t, std::string>;

// The functions and variables of .debug_info into symbols, the compile units' folders into
// dirs; false with why at the first unit that is broken (what came before it is kept).
bool ReadDwarfInfo(const PeImage& image, std::vector<Symbol>& symbols, CompileDirs& dirs,
                   ReadError& error);

// The rows of every line program of .debug_line into result; false with why at the first
// program that is broken (the programs before it are kept).
bool ReadDwarfLines(const PeImage& image, const CompileDirs& dirs, ModuleSymbols& result,
                    ReadError& error);

}  // namespace stepwise::symbols
