// ReadImageSymbols over real images: prog.c built by MinGW gcc with DWARF 5, 4 and 2, with the
// COFF symbol table alone, stripped of its debug sections and stripped whole; MinGW's nm and
// objdump say what the readers must find. Broken files give an error and no crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "symbols/image_readers.h"
#include "symbols/symbols.h"

namespace {

using namespace stepwise::symbols;

#ifdef STEPWISE_SYMBOL_FIXTURES
#define NEEDS_FIXTURES()
#else
#define NEEDS_FIXTURES() GTEST_SKIP() << "MinGW gcc was not found at configure time"
#define STEPWISE_SYMBOL_FIXTURES ""
#define STEPWISE_SYMBOL_SOURCE ""
#define STEPWISE_MINGW_NM ""
#define STEPWISE_MINGW_OBJDUMP ""
#endif

constexpr uint32_t ImageBase = 0x400000;  // MinGW's default for an .exe

std::string Fixture(const std::string& name) {
    return std::string(STEPWISE_SYMBOL_FIXTURES) + "/prog-" + name + ".exe";
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> CommandLines(const std::string& command) {
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(line);
    }
    pclose(pipe);
    return lines;
}

// The line of prog.c that carries "mark:NAME".
uint32_t MarkedLine(const std::string& name) {
    std::ifstream in(STEPWISE_SYMBOL_SOURCE);
    std::string line;
    for (uint32_t number = 1; std::getline(in, line); ++number) {
        if (line.find("mark:" + name + " ") != std::string::npos) return number;
    }
    ADD_FAILURE() << "no mark " << name;
    return 0;
}

// nm's symbols of the text section (without the compiler's underscore and the "@N" of stdcall
// and fastcall names, not the section's own records) by name and place.
std::set<std::pair<std::string, uint32_t>> NmTextSymbols(const std::string& image) {
    std::set<std::pair<std::string, uint32_t>> symbols;
    std::regex row("([0-9a-f]{8}) [tT] (.+)");
    std::smatch match;
    for (const std::string& line : CommandLines(std::string(STEPWISE_MINGW_NM) + " " + image)) {
        if (!std::regex_match(line, match, row) || match[2].str()[0] == '.') continue;
        std::string name = match[2].str();
        static const std::regex decorated("[_@](.+?)(@[0-9]+)?");
        std::smatch plain;
        if (std::regex_match(name, plain, decorated) && (name[0] == '_' || plain[2].matched))
            name = plain[1].str();
        symbols.emplace(name, static_cast<uint32_t>(std::stoul(match[1], nullptr, 16)) - ImageBase);
    }
    return symbols;
}

ModuleSymbols ReadFixture(const std::string& name) {
    ModuleSymbols symbols;
    ReadError error;
    std::vector<uint8_t> bytes = ReadFile(Fixture(name));
    EXPECT_FALSE(bytes.empty()) << Fixture(name);
    EXPECT_TRUE(ReadImageSymbols(bytes, symbols, error)) << error.text;
    return symbols;
}

const Symbol& Named(const ModuleSymbols& symbols, const std::string& name) {
    static const Symbol none{};
    const Symbol* symbol = symbols.ByName(name);
    EXPECT_NE(symbol, nullptr) << name;
    return symbol ? *symbol : none;
}

// The program's own functions and data are where nm puts them, whatever the source.
void ExpectProgramSymbols(const ModuleSymbols& symbols, const std::string& image) {
    auto nm = NmTextSymbols(image);
    for (const char* name : {"inner", "middle", "outer", "main"}) {
        const Symbol& symbol = Named(symbols, name);
        EXPECT_EQ(symbol.kind, SymbolKind::Function) << name;
        EXPECT_GT(symbol.size, 0u) << name;
        EXPECT_TRUE(nm.count({name, symbol.rva})) << name << " at " << std::hex << symbol.rva;
    }
    // The data: int total, int table[16], one pointer; a place inside the table is the table.
    const Symbol& table = Named(symbols, "table");
    EXPECT_EQ(table.kind, SymbolKind::Data);
    EXPECT_GE(table.size, 64u);
    const Symbol* inside = symbols.Nearest(table.rva + 60);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->name, "table");
    EXPECT_EQ(Named(symbols, "total").kind, SymbolKind::Data);
    EXPECT_EQ(Named(symbols, "label").kind, SymbolKind::Data);
}

class DwarfImage : public ::testing::TestWithParam<const char*> {};

TEST_P(DwarfImage, NamesFunctionsAndDataWhereNmDoes) {
    NEEDS_FIXTURES();
    ModuleSymbols symbols = ReadFixture(GetParam());
    EXPECT_EQ(symbols.source, SymbolSource::Dwarf);
    ExpectProgramSymbols(symbols, Fixture(GetParam()));
    // The function's extent: its last byte is still the function, the next one is not.
    const Symbol& inner = Named(symbols, "inner");
    EXPECT_EQ(symbols.Nearest(inner.rva + inner.size - 1), &inner);
    EXPECT_NE(symbols.Nearest(inner.rva + inner.size), &inner);
}

TEST_P(DwarfImage, FindsTheLinesOfTheSource) {
    NEEDS_FIXTURES();
    ModuleSymbols symbols = ReadFixture(GetParam());
    const Symbol& inner = Named(symbols, "inner");
    const Symbol& outer = Named(symbols, "outer");
    struct Case {
        const char* mark;
        const Symbol& function;
    } cases[] = {{"inner-body", inner}, {"outer-loop", outer}};
    for (const Case& c : cases) {
        uint32_t line = MarkedLine(c.mark);
        uint32_t rva = 0;
        ASSERT_TRUE(symbols.AddressOfLine("prog.c", line, rva)) << c.mark;
        EXPECT_GE(rva, c.function.rva) << c.mark;
        EXPECT_LT(rva, c.function.rva + c.function.size) << c.mark;
        SourcePlace place;
        ASSERT_TRUE(symbols.LineOf(rva, place)) << c.mark;
        EXPECT_EQ(place.line, line) << c.mark;
        // The name as the compiler wrote it, below its compilation folder.
        EXPECT_EQ(std::string(place.file), STEPWISE_SYMBOL_SOURCE) << c.mark;
    }
    // The whole path matches too, in any case.
    uint32_t rva = 0;
    EXPECT_TRUE(symbols.AddressOfLine(STEPWISE_SYMBOL_SOURCE, MarkedLine("inner-body"), rva));
}

// Every statement row objdump decodes (of the program and of the C runtime's units) gives the
// same line at its address; the end of a sequence has no line unless another begins there.
TEST_P(DwarfImage, LineTableAgreesWithObjdump) {
    NEEDS_FIXTURES();
    ModuleSymbols symbols = ReadFixture(GetParam());
    std::regex row(R"((\S+)\s+(\d+|-)\s+0x([0-9a-f]+)(\s+\d+)?(\s+x)?\s*)");
    std::map<uint32_t, uint32_t> expected;  // rva -> line of the last statement row there
    std::smatch match;
    for (const std::string& line :
         CommandLines(std::string(STEPWISE_MINGW_OBJDUMP) + " --dwarf=decodedline " +
                      Fixture(GetParam()))) {
        if (!std::regex_match(line, match, row)) continue;
        uint32_t rva = static_cast<uint32_t>(std::stoul(match[3], nullptr, 16)) - ImageBase;
        if (match[2] == "-") {
            expected.try_emplace(rva, 0);
        } else if (match[5].matched) {
            expected[rva] = static_cast<uint32_t>(std::stoul(match[2]));
        }
    }
    ASSERT_GT(expected.size(), 100u);
    size_t wrong = 0;
    for (auto [rva, line] : expected) {
        SourcePlace place;
        bool found = symbols.LineOf(rva, place);
        if (line == 0 ? found && place.rowRva == rva : !found || place.line != line) {
            if (++wrong <= 5) ADD_FAILURE() << std::hex << rva << std::dec << ": line " << line;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Versions, DwarfImage, ::testing::Values("dwarf5", "dwarf4", "dwarf2"));

// Without DWARF the COFF symbol table names exactly what nm shows of the text section, stdcall
// and fastcall functions by their plain names.
TEST(CoffImage, NamesWhatNmNames) {
    NEEDS_FIXTURES();
    ModuleSymbols symbols = ReadFixture("stripdebug");
    EXPECT_EQ(symbols.source, SymbolSource::Coff);
    EXPECT_TRUE(symbols.Files().empty());
    ExpectProgramSymbols(symbols, Fixture("stripdebug"));
    std::set<std::pair<std::string, uint32_t>> functions;
    for (const Symbol& symbol : symbols.Symbols()) {
        if (symbol.kind == SymbolKind::Function) functions.emplace(symbol.name, symbol.rva);
    }
    EXPECT_EQ(functions, NmTextSymbols(Fixture("stripdebug")));
    for (const char* name : {"twice", "thrice"}) EXPECT_TRUE(symbols.ByName(name)) << name;
    // A size from the next symbol: inner reaches up to middle.
    EXPECT_EQ(Named(symbols, "inner").rva + Named(symbols, "inner").size,
              Named(symbols, "middle").rva);
}

// A program built without -g still carries the C runtime's DWARF: the program's own functions
// and data come from the COFF symbol table beside it.
TEST(CoffImage, FillsInWhatTheRuntimesDwarfLacks) {
    NEEDS_FIXTURES();
    ModuleSymbols symbols = ReadFixture("coff");
    EXPECT_EQ(symbols.source, SymbolSource::Dwarf);
    ExpectProgramSymbols(symbols, Fixture("coff"));
    SourcePlace place;
    EXPECT_FALSE(symbols.LineOf(Named(symbols, "inner").rva, place));
}

// C++ functions are named with their class and namespace, whether defined in the class or
// outside it; one outside every scope keeps its plain name.
TEST(DwarfImage, NamesCppFunctionsWithTheirScopes) {
    NEEDS_FIXTURES();
    if (ReadFile(Fixture("cpp")).empty()) GTEST_SKIP() << "MinGW g++ was not found";
    ModuleSymbols symbols = ReadFixture("cpp");
    for (const char* name : {"shapes::Counter::Add", "shapes::Counter::Twice", "total", "main"}) {
        const Symbol& symbol = Named(symbols, name);
        EXPECT_EQ(symbol.kind, SymbolKind::Function) << name;
        EXPECT_GT(symbol.size, 0u) << name;
    }
    EXPECT_EQ(symbols.ByName("Add"), nullptr);
}

TEST(StrippedImage, HasNoSymbolsAndNoError) {
    NEEDS_FIXTURES();
    ModuleSymbols symbols = ReadFixture("stripped");
    EXPECT_TRUE(symbols.Empty());
    EXPECT_EQ(symbols.source, SymbolSource::None);
}

// A DWARF image mixes in the COFF functions its DWARF lacks (the runtime's assembly), and
// none that fall inside a function it has.
TEST(DwarfImage, AddsCoffFunctionsOutsideItsOwn) {
    NEEDS_FIXTURES();
    ModuleSymbols dwarf = ReadFixture("dwarf5");
    ModuleSymbols coff = ReadFixture("stripdebug");
    const std::vector<Symbol>& all = dwarf.Symbols();
    for (const Symbol& symbol : coff.Symbols()) {
        const Symbol* at = dwarf.Nearest(symbol.rva);
        EXPECT_NE(at, nullptr) << symbol.name;
        if (at && at->rva != symbol.rva) {
            // Inside a DWARF function: not one of its own.
            EXPECT_TRUE(std::none_of(all.begin(), all.end(),
                                     [&](const Symbol& s) { return s.name == symbol.name &&
                                                                   s.rva == symbol.rva; }))
                << symbol.name;
        }
    }
}

// Files that are no image, or whose headers or sections lie past their end, give an error.
TEST(BrokenImage, GivesAnErrorAndNoSymbols) {
    NEEDS_FIXTURES();
    std::vector<uint8_t> image = ReadFile(Fixture("dwarf5"));
    ASSERT_GT(image.size(), 0x1000u);
    auto patched = [&](size_t offset, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = image;
        for (size_t i = 0; i < bytes.size(); ++i) copy[offset + i] = bytes[i];
        return copy;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"MZ alone", {'M', 'Z'}},
        {"PE header past the end", patched(0x3C, {0xF0, 0xFF, 0xFF, 0x7F})},
        {"cut in the section table", {image.begin(), image.begin() + 0x190}},
        {"cut in half", {image.begin(), image.begin() + image.size() / 2}},
        {"too many sections", patched(0x86, {0xFF, 0xFF})},
    };
    for (const Case& c : cases) {
        ModuleSymbols symbols;
        ReadError error;
        EXPECT_FALSE(ReadImageSymbols(c.bytes, symbols, error)) << c.what;
        EXPECT_FALSE(error.text.empty()) << c.what;
        EXPECT_TRUE(symbols.Empty()) << c.what;
    }
}

// Broken DWARF: an error naming the place, and what the rest of the file gives is kept (the
// COFF names, the line table beside a broken .debug_info and the other way round).
TEST(BrokenImage, BrokenDwarfKeepsTheRest) {
    NEEDS_FIXTURES();
    std::vector<uint8_t> image = ReadFile(Fixture("dwarf5"));
    PeImage headers;
    ReadError error;
    ASSERT_TRUE(ParsePeImage(image, headers, error));
    auto offsetOf = [&](const char* section) {
        return static_cast<size_t>(headers.Bytes(section).data() - image.data());
    };
    struct Case {
        const char* section;
        size_t at;  // the first unit's version, the first program's header length
        const char* error;
        bool lines;
    } cases[] = {
        {".debug_info", 4, "The DWARF unit at offset 0 of .debug_info is broken.", true},
        {".debug_line", 8, "The DWARF line program at offset 0 of .debug_line is broken.", false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> broken = image;
        broken[offsetOf(c.section) + c.at] = 0x7F;
        broken[offsetOf(c.section) + c.at + 1] = 0x7F;
        ModuleSymbols symbols;
        ReadError why;
        EXPECT_FALSE(ReadImageSymbols(broken, symbols, why)) << c.section;
        EXPECT_EQ(why.text, c.error);
        const Symbol& inner = Named(symbols, "inner");
        EXPECT_GT(inner.size, 0u) << c.section;
        SourcePlace place;
        EXPECT_EQ(symbols.LineOf(inner.rva, place), c.lines) << c.section;
    }
}

}  // namespace
