#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace stepwise {
namespace {

using symbols::SymbolKind;
using symbols::SymbolSource;

constexpr uint32_t ExeBase = 0x400000;
constexpr uint32_t KernelBase = 0x7B000000;
constexpr uint32_t KernelBaseBase = 0x7C000000;
constexpr uint32_t NtdllBase = 0x7D000000;

// threedeep.exe with its own functions, a global and a line table; KERNEL32 and kernelbase
// with exports, KERNEL32's also handed in as symbols of size 1, as the system's symbol library
// gives a DLL without symbols of its own.
struct OwnNamesTest : NamingTest {
    OwnNamesTest() {
        ExportImage exe;
        exe.directoryRva = 0;
        exe.imageSize = 0x3000;
        LayOut(ExeBase, exe);
        ExportImage kernel;
        kernel.functions = {0x2000, 0x3000};
        kernel.names = {{"GetTickCount", 0}, {"Sleep", 1}};
        LayOut(KernelBase, kernel);
        ExportImage kernelbase;
        kernelbase.moduleName = "kernelbase.dll";
        kernelbase.functions = {0x2200, 0x3300};
        kernelbase.names = {{"Sleep", 0}, {"GetTickCount", 1}};
        LayOut(KernelBaseBase, kernelbase);
        AddModule(ExeBase, 0x3000, "threedeep.exe");
        AddModule(KernelBase, 0x10000, "KERNEL32.dll");
        AddModule(KernelBaseBase, 0x10000, "kernelbase.dll");
        ExportImage ntdll;
        ntdll.moduleName = "ntdll.dll";
        ntdll.functions = {0x2000};
        ntdll.names = {{"NtDelayExecution", 0}};
        LayOut(NtdllBase, ntdll);
        AddModule(NtdllBase, 0x10000, "ntdll.dll");
        BuildModuleList(session);

        LoadedSymbols& own = AddLoadedSymbols(ExeBase, 0x3000, "threedeep");
        own.symbols.AddSymbol({0x1000, 0x20, SymbolKind::Function, "inner"});
        own.symbols.AddSymbol({0x1020, 0, SymbolKind::Function, "middle"});
        own.symbols.AddSymbol({0x1080, 0x10, SymbolKind::Function, "main"});
        own.symbols.AddSymbol({0x2000, 4, SymbolKind::Data, "counter"});
        const uint32_t file = own.symbols.AddFile("C:\\src\\threedeep.c");
        own.symbols.AddLine({0x1000, 8, file});
        own.symbols.AddLine({0x1008, 10, file});
        own.symbols.AddLine({0x1010, 11, file});
        own.symbols.AddLine({0x1018, 10, file});
        own.symbols.AddLine({0x1020, 15, file});
        own.symbols.AddLine({0x1090, 0, file});  // the end of the sequence
        own.symbols.Finish();
        LoadedSymbols& system = AddLoadedSymbols(KernelBase, 0x10000, "KERNEL32",
                                                 SymbolSource::Exports);
        system.symbols.AddSymbol({0x2000, 1, SymbolKind::Function, "GetTickCount"});
        system.symbols.Finish();
        // kernelbase's COFF table: its export Sleep under the name of the code's own, and a
        // function no export names.
        LoadedSymbols& coff = AddLoadedSymbols(KernelBaseBase, 0x10000, "kernelbase",
                                               SymbolSource::Coff);
        coff.symbols.AddSymbol({0x2200, 0x100, SymbolKind::Function, "SleepImpl"});
        coff.symbols.AddSymbol({0x2800, 0x100, SymbolKind::Function, "helper"});
        coff.symbols.Finish();
        // ntdll's DWARF: the function's body after the export's entry.
        LoadedSymbols& body = AddLoadedSymbols(NtdllBase, 0x10000, "ntdll");
        body.symbols.AddSymbol({0x2005, 0x10, SymbolKind::Function, "NtDelayExecution"});
        body.symbols.Finish();
    }
};

TEST_F(OwnNamesTest, NameAtTakesTheOwnSymbolUnlessAnExportNamesItsPlace) {
    struct Case {
        uint32_t address;
        bool found;
        const char* module;
        const char* name;
        uint32_t start;
        SymbolSource source;
    };
    const Case cases[] = {
        {0x401000, true, "threedeep", "inner", 0x401000, SymbolSource::Dwarf},
        {0x40101F, true, "threedeep", "inner", 0x401000, SymbolSource::Dwarf},
        {0x401050, true, "threedeep", "middle", 0x401020, SymbolSource::Dwarf},  // no size
        {0x402003, true, "threedeep", "counter", 0x402000, SymbolSource::Dwarf},
        // Past the one byte of a symbol of size 1: the nearest export below names it.
        {0x7B002005, true, "KERNEL32", "GetTickCount", 0x7B002000, SymbolSource::Exports},
        {0x7C003400, true, "kernelbase", "GetTickCount", 0x7C003300, SymbolSource::Exports},
        // An export at the place of the own symbol or of its name names it; the own one between
        // exports.
        {0x7D002008, true, "ntdll", "NtDelayExecution", 0x7D002000, SymbolSource::Exports},
        {0x7C002210, true, "kernelbase", "Sleep", 0x7C002200, SymbolSource::Exports},
        {0x7C002810, true, "kernelbase", "helper", 0x7C002800, SymbolSource::Coff},
        {0x7B001000, false, "", "", 0, SymbolSource::None},  // below every export
        {0x50000000, false, "", "", 0, SymbolSource::None},  // in no module
    };
    for (const Case& c : cases) {
        NamedPlace place;
        ASSERT_EQ(NameAt(session, c.address, place), c.found) << std::hex << c.address;
        if (!c.found) continue;
        EXPECT_EQ(place.module, c.module) << std::hex << c.address;
        EXPECT_EQ(place.name, c.name) << std::hex << c.address;
        EXPECT_EQ(place.address, c.start) << std::hex << c.address;
        EXPECT_EQ(place.source, c.source) << std::hex << c.address;
    }
    EXPECT_EQ(TakeOutput(), "") << "the lookups are quiet";
}

TEST_F(OwnNamesTest, LinesOfAddressesAndAddressesOfLines) {
    LinePlace place;
    ASSERT_TRUE(LineAt(session, 0x40100B, place));
    EXPECT_EQ(place.file, "C:\\src\\threedeep.c");
    EXPECT_EQ(place.line, 10u);
    EXPECT_EQ(place.address, 0x401008u);
    EXPECT_FALSE(LineAt(session, 0x7B002000, place)) << "a module without lines";

    struct Case {
        const char* file;
        uint32_t line;
        bool found;
        uint32_t address;
    };
    const Case cases[] = {
        {"threedeep.c", 10, true, 0x401008},  // the lowest row of the line
        {"C:\\src\\threedeep.c", 15, true, 0x401020},
        {"THREEDEEP.C", 8, true, 0x401000},
        {"threedeep.c", 9, false, 0},
        {"other.c", 10, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t address = 0;
        EXPECT_EQ(FindLine(session, c.file, c.line, address), c.found) << c.file << ":" << c.line;
        if (c.found) {
            EXPECT_EQ(address, c.address) << c.file << ":" << c.line;
        }
    }
}

TEST_F(OwnNamesTest, FindNameLooksInOneModuleOrInEvery) {
    struct Case {
        const char* module;
        const char* name;
        std::vector<std::pair<std::string, uint32_t>> matches;
    };
    const Case cases[] = {
        {"", "inner", {{"threedeep", 0x401000}}},
        {"", "counter", {{"threedeep", 0x402000}}},
        {"THREEDEEP.EXE", "main", {{"threedeep", 0x401080}}},
        {"kernel32", "inner", {}},
        {"", "Inner", {}},  // names are exact
        // An own symbol anywhere comes before the exports of the other modules.
        {"", "GetTickCount", {{"KERNEL32", 0x7B002000}}},
        // Only exports: one match for each module that has the name.
        {"", "Sleep", {{"KERNEL32", 0x7B003000}, {"kernelbase", 0x7C002200}}},
        {"kernelbase", "GetTickCount", {{"kernelbase", 0x7C003300}}},
        {"kernelbase.dll", "Sleep", {{"kernelbase", 0x7C002200}}},
        {"nothing", "Sleep", {}},
        {"", "#1", {}},  // an ordinal only with its module
        {"", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, uint32_t>> found;
        for (const NameMatch& match : FindName(session, c.module, c.name)) {
            found.emplace_back(match.module, match.address);
        }
        EXPECT_EQ(found, c.matches) << c.module << "!" << c.name;
    }
}

TEST_F(OwnNamesTest, SymbolicNamesOfOurOutputs) {
    struct Case {
        uint32_t address;
        bool exports;
        const char* text;
    };
    const Case cases[] = {
        {0x401000, false, "threedeep!inner (threedeep.c:8)"},
        {0x40100B, false, "threedeep!inner+B (threedeep.c:10)"},
        {0x402000, false, "threedeep!counter"},
        {0x7B002005, true, "KERNEL32.GetTickCount+5"},
        {0x7B002005, false, ""},  // an export is no own name
        {0x50000000, true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SymbolicName(session, c.address, c.exports), c.text) << std::hex << c.address;
    }
    EXPECT_EQ(session.ListingName(0x401000), "") << "SYMBOLS OFF";
    session.symbolsInListings = true;
    EXPECT_EQ(session.ListingName(0x401000), "threedeep!inner (threedeep.c:8)");
}

TEST_F(OwnNamesTest, AnUnloadedModuleTakesItsNamesAlong) {
    DropModuleSymbols(session, ExeBase);
    EXPECT_TRUE(FindName(session, "", "inner").empty());
    uint32_t address = 0;
    EXPECT_FALSE(FindLine(session, "threedeep.c", 10, address));
}

}  // namespace
}  // namespace stepwise
