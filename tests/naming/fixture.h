// A debuggee for the naming tests: PE images laid out in fake memory with an export directory
// (MZ header with e_lfanew, the export data-directory entry at e_lfanew + 0x78, the directory,
// its three tables and the names), and the module snapshot that reports them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakePlatform.h"
#include "session/session.h"
#include "naming/naming.h"

namespace stepwise {

constexpr uint32_t ImageHeaderOffset = 0x80;  // e_lfanew of every image laid out here

// What an image exports and where its pieces lie (RVAs). An RVA left at 0 gets a place of its
// own after the directory.
struct ExportImage {
    std::string moduleName = "KERNEL32.dll";
    uint32_t ordinalBase = 1;
    std::vector<uint32_t> functions;                       // function RVAs, by index
    std::vector<std::pair<std::string, uint16_t>> names;   // in name-table order: name, index
    uint32_t directoryRva = 0x1000;                        // 0: no export directory
    uint32_t functionTableRva = 0;
    uint32_t nameTableRva = 0;
    uint32_t ordinalTableRva = 0;
    uint32_t stringsRva = 0;
    // The counts written into the directory; the table sizes when not given.
    std::optional<uint32_t> numberOfFunctions;
    std::optional<uint32_t> numberOfNames;
    uint32_t imageSize = 0x10000;
    uint32_t protect = PAGE_READONLY;
    // The section table of the header: RVA and size in memory of each section.
    std::vector<std::pair<uint32_t, uint32_t>> sections;
};

constexpr uint16_t OptionalHeaderSize = 0xE0;  // of PE32, the section table follows it

struct NamingTest : ::testing::Test {
    testing::FakePlatform platform;
    Session session{platform};

    NamingTest() { session.processHandle = platform.NewHandle("process"); }

    void Put32(uint32_t address, uint32_t value) {
        platform.Poke(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                static_cast<uint8_t>(value >> 16),
                                static_cast<uint8_t>(value >> 24)});
    }
    void Put16(uint32_t address, uint16_t value) {
        platform.Poke(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    void PutText(uint32_t address, const std::string& text, bool terminated = true) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        if (terminated) bytes.push_back(0);
        platform.Poke(address, bytes);
    }

    // Maps the image at base and writes its headers and export directory; the RVAs that were
    // left at 0 are filled in.
    void LayOut(uint32_t base, ExportImage& image) {
        platform.AddRegion(base, image.imageSize, image.protect);
        platform.Poke(base, {'M', 'Z'});
        Put32(base + 0x3C, ImageHeaderOffset);
        platform.Poke(base + ImageHeaderOffset, {'P', 'E', 0, 0});
        Put32(base + ImageHeaderOffset + 0x78, image.directoryRva);
        Put16(base + ImageHeaderOffset + 6, static_cast<uint16_t>(image.sections.size()));
        Put16(base + ImageHeaderOffset + 20, OptionalHeaderSize);
        const uint32_t sectionTable = base + ImageHeaderOffset + 24 + OptionalHeaderSize;
        for (std::size_t k = 0; k < image.sections.size(); ++k) {
            Put32(sectionTable + 40 * static_cast<uint32_t>(k) + 8, image.sections[k].second);
            Put32(sectionTable + 40 * static_cast<uint32_t>(k) + 12, image.sections[k].first);
        }
        if (image.directoryRva == 0) return;

        uint32_t next = image.directoryRva + 40;
        auto place = [&next](uint32_t& rva, uint32_t size) {
            if (rva == 0) rva = next;
            next = rva + size;
        };
        const auto functionCount = static_cast<uint32_t>(image.functions.size());
        const auto nameCount = static_cast<uint32_t>(image.names.size());
        place(image.functionTableRva, 4 * functionCount);
        place(image.nameTableRva, 4 * nameCount);
        place(image.ordinalTableRva, 2 * nameCount);
        place(image.stringsRva, 0);

        uint32_t strings = image.stringsRva;
        const uint32_t moduleNameRva = strings;
        PutText(base + strings, image.moduleName);
        strings += static_cast<uint32_t>(image.moduleName.size()) + 1;
        for (uint32_t j = 0; j < nameCount; ++j) {
            Put32(base + image.nameTableRva + 4 * j, strings);
            Put16(base + image.ordinalTableRva + 2 * j, image.names[j].second);
            PutText(base + strings, image.names[j].first);
            strings += static_cast<uint32_t>(image.names[j].first.size()) + 1;
        }
        for (uint32_t i = 0; i < functionCount; ++i) {
            Put32(base + image.functionTableRva + 4 * i, image.functions[i]);
        }

        // The size of the export data: the directory, its tables and its names.
        Put32(base + ImageHeaderOffset + 0x7C, std::max(strings, next) - image.directoryRva);
        const uint32_t directory = base + image.directoryRva;
        Put32(directory + 12, moduleNameRva);
        Put32(directory + 16, image.ordinalBase);
        Put32(directory + 20, image.numberOfFunctions.value_or(functionCount));
        Put32(directory + 24, image.numberOfNames.value_or(nameCount));
        Put32(directory + 28, image.functionTableRva);
        Put32(directory + 32, image.nameTableRva);
        Put32(directory + 36, image.ordinalTableRva);
    }

    // A module as the snapshot reports it.
    void AddModule(uint32_t base, uint32_t size, const char* name) {
        ModuleEntry entry{};
        entry.dwSize = sizeof entry;
        entry.modBaseAddr = base;
        entry.modBaseSize = size;
        std::snprintf(entry.szModule, sizeof entry.szModule, "%s", name);
        platform.modules.push_back(entry);
    }

    // FindFunction's result and text ("" when it gives 0).
    // The module is as large as the module list says (by default as large as ExportImage's).
    std::pair<uint32_t, std::string> Lookup(uint32_t target, uint32_t base,
                                            uint32_t size = ExportImage{}.imageSize) {
        char result[FunctionNameSize] = {};
        const ModuleRecord module{base, size, {}};
        const uint32_t found = FindFunction(session, target, module, result);
        return {found, found == 1 ? std::string(result) : std::string()};
    }

    // The program's own names of a module as its load event gives them; the caller adds the
    // symbols and lines and calls Finish().
    LoadedSymbols& AddLoadedSymbols(uint32_t base, uint32_t size, const char* stem,
                                    symbols::SymbolSource source = symbols::SymbolSource::Dwarf) {
        LoadedSymbols& module = session.loadedSymbols.emplace_back();
        module.base = base;
        module.size = size;
        module.moduleName = stem;
        module.symbols.source = source;
        return module;
    }

    std::string TakeOutput() {
        std::string out = platform.output;
        platform.output.clear();
        return out;
    }

    std::size_t CountCalls(const std::string& prefix) const {
        std::size_t count = 0;
        for (const std::string& call : platform.calls) count += call.rfind(prefix, 0) == 0;
        return count;
    }
};

}  // namespace stepwise
