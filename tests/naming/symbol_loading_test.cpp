// The symbols of a module at its load event: the image's headers read from its file, the PDB
// its CodeView record names through the symbol library (refused when it is not the module's),
// the exports otherwise; dropped at the unload; the kind and file in LM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FakePlatform.h"
#include "driver/driver.h"
#include "naming/naming.h"
#include "session/session.h"

namespace stepwise {
namespace {

using testing::FakePlatform;

constexpr uint32_t Base = 0x10000000;
constexpr uint32_t ImageSize = 0x5000;
constexpr uint8_t Guid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint8_t OtherGuid[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

void Put32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}
void Put16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// What the image file holds besides its headers.
struct ImageFile {
    bool exports = false;
    bool codeView = false;   // a debug directory with an RSDS record naming the PDB
    uint32_t age = 1;
    uint32_t symbolTable = 0;  // PointerToSymbolTable
    // External symbols of the section (names of at most 8 bytes, offsets in it), written as the
    // COFF symbol table at 0x400.
    std::vector<std::pair<std::string, uint32_t>> coffSymbols = {};
};

void PutCoffTable(std::vector<uint8_t>& bytes, std::size_t file,
                  const std::vector<std::pair<std::string, uint32_t>>& symbols) {
    constexpr std::size_t Table = 0x400, Record = 18;
    Put32(bytes, file + 8, Table);
    Put32(bytes, file + 12, static_cast<uint32_t>(symbols.size()));
    bytes.resize(Table + symbols.size() * Record + 4, 0);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const std::size_t at = Table + i * Record;
        std::memcpy(bytes.data() + at, symbols[i].first.data(), symbols[i].first.size());
        Put32(bytes, at + 8, symbols[i].second);
        Put16(bytes, at + 12, 1);   // the section
        bytes[at + 16] = 2;         // external
    }
    Put32(bytes, Table + symbols.size() * Record, 4);  // an empty string table
}

// A PE32 file: one section at RVA 0x1000 (file offset 0x200) that holds the debug directory and
// the CodeView record.
std::vector<uint8_t> BuildImage(const ImageFile& image) {
    std::vector<uint8_t> bytes(0x400, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(bytes, 0x3C, 0x80);
    std::memcpy(bytes.data() + 0x80, "PE\0\0", 4);
    const std::size_t file = 0x84, optional = file + 20;
    Put16(bytes, file + 2, 1);  // one section
    Put16(bytes, file, 0x14C);  // i386
    Put32(bytes, file + 8, image.symbolTable);
    Put16(bytes, file + 16, 0xE0);
    Put16(bytes, optional, 0x10B);
    Put32(bytes, optional + 56, ImageSize);
    Put32(bytes, optional + 92, 16);
    if (image.exports) {
        Put32(bytes, optional + 96, 0x1100);
        Put32(bytes, optional + 100, 40);
    }
    if (image.codeView) {
        Put32(bytes, optional + 96 + 6 * 8, 0x1000);
        Put32(bytes, optional + 96 + 6 * 8 + 4, 28);
    }
    const std::size_t section = optional + 0xE0;
    std::memcpy(bytes.data() + section, ".rdata", 6);
    Put32(bytes, section + 8, 0x200);    // VirtualSize
    Put32(bytes, section + 12, 0x1000);  // VirtualAddress
    Put32(bytes, section + 16, 0x200);   // SizeOfRawData
    Put32(bytes, section + 20, 0x200);   // PointerToRawData
    const std::string pdbName = "C:\\build\\prog.pdb";
    Put32(bytes, 0x200 + 12, 2);  // CODEVIEW
    Put32(bytes, 0x200 + 16, static_cast<uint32_t>(24 + pdbName.size() + 1));
    Put32(bytes, 0x200 + 24, 0x240);
    std::memcpy(bytes.data() + 0x240, "RSDS", 4);
    std::memcpy(bytes.data() + 0x244, Guid, 16);
    Put32(bytes, 0x254, image.age);
    std::memcpy(bytes.data() + 0x258, pdbName.data(), pdbName.size());
    if (!image.coffSymbols.empty()) PutCoffTable(bytes, file, image.coffSymbols);
    return bytes;
}

// A PDB of 512-byte blocks: the header, the block of the directory's block list, the
// directory (two streams) and the information stream.
std::vector<uint8_t> BuildPdb(const uint8_t* guid, uint32_t age) {
    std::vector<uint8_t> bytes(4 * 512, 0);
    std::memcpy(bytes.data(), "Microsoft C/C++ MSF 7.00\r\n\x1a" "DS\0\0\0", 32);
    Put32(bytes, 32, 512);
    Put32(bytes, 40, 4);
    Put32(bytes, 44, 16);  // directory bytes: the count, two sizes, one block
    Put32(bytes, 52, 1);
    Put32(bytes, 512, 2);
    Put32(bytes, 1024, 2);
    Put32(bytes, 1028, 0);
    Put32(bytes, 1032, 28);
    Put32(bytes, 1036, 3);
    Put32(bytes, 1536, 20000404);
    Put32(bytes, 1540, 0x5EED);
    Put32(bytes, 1544, age);
    std::memcpy(bytes.data() + 1548, guid, 16);
    return bytes;
}

struct SymbolLoadingTest : ::testing::Test {
    FakePlatform platform;
    Session session{platform};

    SymbolLoadingTest() { session.processHandle = platform.NewHandle("process"); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = platform.TempPath(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // The handle of a load event whose file is the one written.
    Handle EventFile(const std::string& path) {
        const Handle handle = platform.NewHandle("file of a library");
        platform.BindFile(handle, path);
        return handle;
    }
    // What the symbol library gives for the module at Base: one function, one variable, two
    // lines, from the PDB written beside the image.
    void LibraryFinds(const std::string& pdbPath, bool unmatched = false,
                      const uint8_t* guid = Guid, uint32_t age = 1) {
        PdbContents& pdb = platform.pdbs[Base];
        pdb.pdbPath = pdbPath;
        std::memcpy(pdb.guid, guid, 16);
        pdb.age = age;
        pdb.unmatched = unmatched;
        pdb.symbols = {{0x1010, 0x20, false, "inner"}, {0x3000, 4, true, "counter"}};
        pdb.files = {"C:\\src\\prog.c"};
        pdb.lines = {{0x1010, 9, 0}, {0x1018, 10, 0}};
    }
    const LoadedSymbols& Only() {
        EXPECT_EQ(session.loadedSymbols.size(), 1u);
        return session.loadedSymbols.front();
    }
};

TEST_F(SymbolLoadingTest, ThePdbNamedByTheImageGivesItsFunctionsAndLines) {
    const std::string image = Write("prog.exe", BuildImage({.codeView = true}));
    const std::string pdb = Write("prog.pdb", BuildPdb(Guid, 1));
    LibraryFinds(pdb);
    LoadModuleSymbols(session, Base, EventFile(image), {});
    const LoadedSymbols& loaded = Only();
    EXPECT_EQ(loaded.moduleName, "prog");
    EXPECT_EQ(loaded.base, Base);
    EXPECT_EQ(loaded.size, ImageSize);
    EXPECT_EQ(loaded.symbols.source, symbols::SymbolSource::Pdb);
    EXPECT_EQ(loaded.symbols.sourceFile, pdb);
    const symbols::Symbol* inner = loaded.symbols.Nearest(0x1015);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->name, "inner");
    EXPECT_EQ(loaded.symbols.ByName("counter")->kind, symbols::SymbolKind::Data);
    symbols::SourcePlace place;
    ASSERT_TRUE(loaded.symbols.LineOf(0x101A, place));
    EXPECT_EQ(place.file, "C:\\src\\prog.c");
    EXPECT_EQ(place.line, 10u);
    EXPECT_EQ(platform.output, "");
    EXPECT_EQ(platform.OpenHandleCount(), 2u);  // the process's and the event's: the PDB's closed
    // The library keeps the module for its walk up the stack until the module's unload.
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "DropPdbModule 10000000"), 0);
    DropModuleSymbols(session, Base);
    EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), "DropPdbModule 10000000"), 1);
}

// The image's own symbols (the C runtime's linked in) name the places no PDB symbol covers; the
// PDB's names come first and the source stays the PDB.
TEST_F(SymbolLoadingTest, TheImagesOwnSymbolsFillInAroundThePdbs) {
    const std::string image = Write(
        "prog.exe", BuildImage({.codeView = true,
                                .coffSymbols = {{"_inner2", 0x18}, {"_crtmain", 0x100}}}));
    LibraryFinds(Write("prog.pdb", BuildPdb(Guid, 1)));
    LoadModuleSymbols(session, Base, EventFile(image), {});
    const symbols::ModuleSymbols& loaded = Only().symbols;
    EXPECT_EQ(loaded.source, symbols::SymbolSource::Pdb);
    EXPECT_EQ(loaded.Nearest(0x1018)->name, "inner");
    EXPECT_EQ(loaded.ByName("inner2"), nullptr) << "inside a function of the PDB";
    ASSERT_NE(loaded.ByName("crtmain"), nullptr);
    EXPECT_EQ(loaded.Nearest(0x1104)->name, "crtmain");
    EXPECT_EQ(platform.output, "");
}

// A PDB of another build is refused, whoever finds it out: the library, the signature it
// reports, or the PDB's own header.
TEST_F(SymbolLoadingTest, APdbOfAnotherBuildIsRefusedWithOneLine) {
    struct Case {
        const char* what;
        bool unmatched;
        const uint8_t* reportedGuid;
        uint32_t reportedAge;
        const uint8_t* fileGuid;
        uint32_t fileAge;
    };
    const Case cases[] = {
        {"the library says so", true, Guid, 1, Guid, 1},
        {"the library reports another GUID", false, OtherGuid, 1, Guid, 1},
        {"the library reports another age", false, Guid, 2, Guid, 1},
        {"the file has another GUID", false, Guid, 1, OtherGuid, 1},
        {"the file has another age", false, Guid, 1, Guid, 3},
        {"the library reports nothing, the file differs", false, nullptr, 0, OtherGuid, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.loadedSymbols.clear();
        platform.output.clear();
        const std::string image = Write("prog.exe", BuildImage({.codeView = true}));
        const std::string pdb = Write("prog.pdb", BuildPdb(c.fileGuid, c.fileAge));
        uint8_t reported[16] = {};
        if (c.reportedGuid != nullptr) std::memcpy(reported, c.reportedGuid, 16);
        LibraryFinds(pdb, c.unmatched, reported, c.reportedAge);
        LoadModuleSymbols(session, Base, EventFile(image), {});
        EXPECT_EQ(platform.output,
                  "The symbols of " + pdb + " do not match the module: not used.\r\n");
        EXPECT_EQ(Only().symbols.source, symbols::SymbolSource::None);
        EXPECT_TRUE(Only().symbols.Empty());
        // Let go at once: nothing of the library's is used for the module.
        EXPECT_EQ(platform.calls.back(), "DropPdbModule 10000000");
        platform.calls.clear();
    }
}

// Where the library finds no PDB, one of another build beside the image is named all the same;
// the module's own one that the library could not read is not.
TEST_F(SymbolLoadingTest, APdbOfAnotherBuildThatTheLibraryPassesOverIsNamed) {
    const std::string image = Write("prog.exe", BuildImage({.codeView = true}));
    const std::string pdb = Write("prog.pdb", BuildPdb(OtherGuid, 1));
    LoadModuleSymbols(session, Base, EventFile(image), {});
    EXPECT_EQ(platform.output, "The symbols of " + pdb + " do not match the module: not used.\r\n");
    EXPECT_EQ(Only().symbols.source, symbols::SymbolSource::None);
    platform.output.clear();
    Write("prog.pdb", BuildPdb(Guid, 1));
    LoadModuleSymbols(session, Base, EventFile(image), {});
    EXPECT_EQ(platform.output, "");
}

// Where no PDB is read the module keeps its exports (or nothing), without a word: no record, no
// library, no PDB found, or a PDB file that cannot be read as one.
TEST_F(SymbolLoadingTest, WithoutAPdbTheModuleKeepsItsExportsQuietly) {
    const std::string exporting = Write("lib.dll", BuildImage({.exports = true}));
    LoadModuleSymbols(session, Base, EventFile(exporting), {});
    EXPECT_EQ(Only().symbols.source, symbols::SymbolSource::Exports);
    EXPECT_EQ(Only().symbols.sourceFile, exporting);
    EXPECT_EQ(Only().moduleName, "lib");
    EXPECT_TRUE(platform.calls.empty());  // the symbol library is not asked

    const std::string named = Write("prog.exe", BuildImage({.codeView = true}));
    platform.noSymbolLibrary = true;
    LoadModuleSymbols(session, Base, EventFile(named), {});
    EXPECT_EQ(Only().symbols.source, symbols::SymbolSource::None);
    platform.noSymbolLibrary = false;
    LoadModuleSymbols(session, Base, EventFile(named), {});  // none found
    EXPECT_EQ(Only().symbols.source, symbols::SymbolSource::None);
    LibraryFinds(Write("prog.pdb", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'd', 'b'}));
    LoadModuleSymbols(session, Base, EventFile(named), {});
    EXPECT_EQ(Only().symbols.source, symbols::SymbolSource::None);
    EXPECT_EQ(platform.output,
              "The symbols of " + platform.TempPath("prog.pdb") +
                  " do not match the module: not used.\r\n");
}

TEST_F(SymbolLoadingTest, AFileThatIsNoImageOrCannotBeReadGivesAModuleWithoutSymbols) {
    LoadModuleSymbols(session, Base, EventFile(Write("text.dll", {'h', 'i'})), {});
    EXPECT_EQ(Only().symbols.source, symbols::SymbolSource::None);
    LoadModuleSymbols(session, Base, 0, {});  // no handle, no path
    EXPECT_EQ(Only().symbols.source, symbols::SymbolSource::None);
    EXPECT_EQ(Only().size, 0u);
    // By its path: the file is opened and closed again.
    const std::string path = Write("lib.dll", BuildImage({.exports = true}));
    const std::size_t open = platform.OpenHandleCount();
    LoadModuleSymbols(session, Base, 0, path);
    EXPECT_EQ(Only().symbols.source, symbols::SymbolSource::Exports);
    EXPECT_EQ(platform.OpenHandleCount(), open);
    EXPECT_EQ(platform.output, "");
}

// A file too large to be read whole is named in one line; the module is still listed.
TEST_F(SymbolLoadingTest, AHugeFileIsNotRead) {
    const std::string path = Write("huge.dll", BuildImage({.exports = true, .symbolTable = 0x400}));
    std::filesystem::resize_file(path, uint64_t{300} << 20);  // sparse: nothing is written
    LoadModuleSymbols(session, Base, EventFile(path), {});
    EXPECT_EQ(platform.output, "Symbols of huge not read: its file is larger than 256 MB.\r\n");
    EXPECT_EQ(Only().symbols.source, symbols::SymbolSource::Exports);
}

// The driver reads the symbols at the process's creation and each DLL's load, drops them at the
// unload and closes the event's file handle as before.
TEST_F(SymbolLoadingTest, TheLoadEventsFillAndTheUnloadEmptiesTheList) {
    platform.AddRegion(0x400000, 0x2000, PAGE_EXECUTE_READ);
    platform.openAnswers.push_back(std::string("C:\\prog.exe"));
    const std::string exe = Write("prog.exe", BuildImage({.exports = false}));
    const std::string dll = Write("lib.dll", BuildImage({.codeView = true}));
    LibraryFinds(Write("lib.pdb", BuildPdb(Guid, 1)));
    DebugEvent& created = platform.QueueCreateProcess(1, 2, 0x401000);
    created.CreateProcessInfo.lpBaseOfImage = 0x400000;
    platform.BindFile(created.CreateProcessInfo.hFile, exe);
    platform.BindFile(platform.QueueLoadDll(1, 2, Base).LoadDll.hFile, dll);
    std::vector<std::string> seen;
    auto look = [&] {
        std::string text;
        for (const LoadedSymbols& m : session.loadedSymbols) {
            text += m.moduleName + ":" + symbols::SourceName(m.symbols.source) + " ";
        }
        seen.push_back(text);
    };
    platform.BeforeNextEvent(look);
    DebugEvent unload{};
    unload.dwDebugEventCode = UNLOAD_DLL_DEBUG_EVENT;
    unload.dwProcessId = 1;
    unload.dwThreadId = 2;
    unload.UnloadDll.lpBaseOfDll = Base;
    platform.QueueEvent(unload);
    platform.BeforeNextEvent(look);
    platform.QueueExitProcess(1, 2);
    platform.boxAnswers.push_back(false);
    RunDebugger(session);
    EXPECT_EQ(seen, (std::vector<std::string>{"prog:none lib:pdb ", "prog:none "}));
    EXPECT_TRUE(session.loadedSymbols.empty());
    EXPECT_FALSE(platform.IsOpen(created.CreateProcessInfo.hFile));
}

}  // namespace
}  // namespace stepwise
