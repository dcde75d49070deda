/*
 * Lays out PE images in the memory of a fake debuggee and checks which name or address the export
 * lookups give for them. A test describes an ExportImage, LayOut writes it at a base and fills in
 * the RVAs left at 0, and Lookup runs FindFunction over the result. The checks then compare the
 * text, the printed output, the page protections and the platform calls recorded on the way. The
 * TEST_P tests run once for each way of reading the tables and expect the same from both. Tests
 * that look at recorded calls clear platform.calls after the layout, so that just the lookup is
 * measured.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixture.h"

namespace stepwise {
namespace {

constexpr uint32_t DllBase = 0x10000000;
// Compared with the whole output of a lookup, so a message printed twice, or any other text beside
// it, fails the test as well.
const std::string ReadFailure = "FindFunction ReadProcessMemory error!\r\n";

// An image exporting these functions (RVAs by index) under these names (name, index).
ExportImage Exports(std::vector<uint32_t> functions,
                    std::vector<std::pair<std::string, uint16_t>> names = {}) {
    ExportImage image;
    image.functions = std::move(functions);
    image.names = std::move(names);
    return image;
}

// Takes the image by value and hands it back, so that it can be wrapped around Exports() inside
// the table of cases.
ExportImage Named(std::string moduleName, ExportImage image) {
    image.moduleName = std::move(moduleName);
    return image;
}

// An ordinal is the base plus the index in the function table: with ordinalBase 10 the function at
// index 1 has ordinal 11.
ExportImage WithBase(uint32_t ordinalBase, ExportImage image) {
    image.ordinalBase = ordinalBase;
    return image;
}

struct ExportCase {
    const char* what;
    ExportImage image;
    uint32_t targetRva;
    std::string expected;  // empty: FindFunction gives 0
};

std::vector<ExportCase> ExportCases() {
    ExportImage noDirectory;
    // With directoryRva 0 LayOut stops after the headers, so the image gets no tables and no
    // names.
    noDirectory.directoryRva = 0;
    // The cut cases all come to 254 characters, which is the most the result holds: 200 + 1 + 53
    // for the joined text, 2 + 252 after "K.", and 254 of the 300 Qs, where the dot and the
    // function name no longer fit. The ordinal 0x80000000 has to print as 2147483648, which a
    // signed conversion would turn negative.
    return {
        {"a named export", Exports({0x3000, 0x3010}, {{"ExitProcess", 0}, {"Sleep", 1}}), 0x3010,
         "KERNEL32.Sleep"},
        {"an export known only by ordinal: Base 1, index 4",
         Exports({0x3000, 0x3010, 0x3020, 0x3030, 0x3040}, {{"First", 0}}), 0x3040,
         "KERNEL32.#5"},
        {"several names for the index: the first in the name table",
         Exports({0x3000, 0x3010}, {{"One", 1}, {"Two", 1}, {"Zero", 0}}), 0x3010,
         "KERNEL32.One"},
        {"several indices at the address: the lowest",
         Exports({0x3000, 0x3010, 0x3020, 0x3010}, {{"Late", 3}, {"Early", 1}}), 0x3010,
         "KERNEL32.Early"},
        {"the lowest index has no name: its ordinal, though another index is named",
         WithBase(10, Exports({0x3000, 0x3010, 0x3010}, {{"Named", 2}})), 0x3010,
         "KERNEL32.#11"},
        {"an ordinal above the signed range", WithBase(0x80000000u, Exports({0x3000})), 0x3000,
         "KERNEL32.#2147483648"},
        {"a target one byte past an export", Exports({0x3000}, {{"ExitProcess", 0}}), 0x3001,
         ""},
        {"no export directory", noDirectory, 0x3000, ""},
        {"a module name without a dot: the whole name and a dot",
         Named("NODOT", Exports({0x3000}, {{"Func", 0}})), 0x3000, "NODOT.Func"},
        {"a joined text over 254 characters is cut",
         Named(std::string(200, 'M') + ".dll", Exports({0x3000}, {{std::string(100, 'F'), 0}})),
         0x3000, std::string(200, 'M') + "." + std::string(53, 'F')},
        {"255 name bytes without a terminator",
         Named("K.dll", Exports({0x3000}, {{std::string(300, 'N'), 0}})), 0x3000,
         "K." + std::string(252, 'N')},
        {"255 module-name bytes with neither dot nor terminator",
         Named(std::string(300, 'Q'), Exports({0x3000}, {{"F", 0}})), 0x3000,
         std::string(254, 'Q')},
    };
}

struct ExportLookupTest : NamingTest, ::testing::WithParamInterface<ExportTableReads> {
    // The base NamingTest is built first, so session already exists here; googletest makes
    // GetParam() valid before it constructs the fixture.
    ExportLookupTest() { session.exportTableReads = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(ReadModes, ExportLookupTest,
                         ::testing::Values(ExportTableReads::WholeTables,
                                           ExportTableReads::EntryByEntry),
                         [](const auto& info) {
                             // The returned text becomes part of the test's name, so it has to be
                             // unique and made of letters, digits or underscores.
                             return info.param == ExportTableReads::WholeTables
                                        ? std::string("WholeTables")
                                        : std::string("EntryByEntry");
                         });

TEST_P(ExportLookupTest, NamesTheExportAtTheTargetSilently) {
    std::vector<ExportCase> cases = ExportCases();
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // Not const, because LayOut writes the chosen RVAs back into the image.
        ExportCase& c = cases[k];
        SCOPED_TRACE(c.what);
        // Each case gets its own stretch of 0x100000 bytes, since all share one platform and the
        // regions must not overlap. Case 2 lies at 0x10200000, and an image takes 0x10000 bytes of
        // its stretch.
        const uint32_t base = DllBase + static_cast<uint32_t>(k) * 0x100000;
        LayOut(base, c.image);
        const auto [found, text] = Lookup(base + c.targetRva, base);
        EXPECT_EQ(found, c.expected.empty() ? 0u : 1u);
        EXPECT_EQ(text, c.expected);
        // TakeOutput also empties the output, so text from one case cannot show up in the next.
        EXPECT_EQ(TakeOutput(), "");
        EXPECT_EQ(platform.ProtectionOf(base + c.image.directoryRva), PAGE_READONLY);
    }
}

TEST_P(ExportLookupTest, AFailedReadIsReportedAndTheProtectionGivenBack) {
    // The last name ends less than 255 bytes before the end of the image's memory.
    ExportImage image = Exports({0x3000}, {{"ExitProcess", 0}});
    // The module name takes 13 bytes from 3FF0, which puts "ExitProcess" at 3FFD. A read of 255
    // bytes from there crosses 4000, where the image's memory ends.
    image.stringsRva = 0x3FF0;
    image.imageSize = 0x4000;
    LayOut(DllBase, image);
    // Reserved pages hold no memory, so the read across 4000 fails. Lookup's default module size
    // of 0x10000 still covers the address, so it is the read that fails here and not the check
    // against the module's size.
    platform.ReserveRegion(DllBase + 0x4000, 0x1000);
    platform.calls.clear();
    EXPECT_EQ(Lookup(DllBase + 0x3000, DllBase).first, 0u);
    EXPECT_EQ(TakeOutput(), ReadFailure);
    EXPECT_EQ(platform.ProtectionOf(DllBase + 0x3000), PAGE_READONLY);
    // The order matters: the page is made PAGE_READWRITE (04), the read of FF bytes fails, and the
    // page still goes back to PAGE_READONLY (02).
    const std::vector<std::string> tail(platform.calls.end() - 3, platform.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"VirtualProtectEx 10003FFD 04",
                                              "ReadProcessMemory 10003FFD FF",
                                              "VirtualProtectEx 10003FFD 02"}));
}

TEST_P(ExportLookupTest, AProtectionChangeThatFailedGivesNothingBack) {
    ExportImage image = Exports({0x3000});
    // The directory lies beyond the image's 0x4000 bytes, in the region reserved below, but within
    // the 0x10000 that Lookup gives as the module's size.
    image.directoryRva = 0x5000;
    image.imageSize = 0x4000;
    LayOut(DllBase, image);
    platform.ReserveRegion(DllBase + 0x5000, 0x1000);
    platform.calls.clear();
    EXPECT_EQ(Lookup(DllBase + 0x3000, DllBase).first, 0u);
    EXPECT_EQ(TakeOutput(), ReadFailure);
    // The read of the 40-byte directory (28 hex) is still tried after the failed change and is the
    // last call: with no old protection received, there is nothing to set back.
    const std::vector<std::string> tail(platform.calls.end() - 2, platform.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"VirtualProtectEx 10005000 04",
                                              "ReadProcessMemory 10005000 28"}));
}

// A directory whose counts, tables or names do not fit the module as the module list gives its
// size (memory goes on after it, so a read past the end would succeed) gives no name, at once
// and silently; one that fits to its last byte is read.
struct LyingCase {
    const char* what;
    // Runs before LayOut, which places just the RVAs that are still 0, so a value set here stays.
    std::function<void(ExportImage&)> lie;
    std::string expected;  // empty: FindFunction gives 0
};

TEST_P(ExportLookupTest, ADirectoryThatDoesNotFitItsModuleGivesNoNameAtOnce) {
    constexpr uint32_t Size = 0x10000;
    // Both huge function counts, times 4 bytes an entry, wrap to FFFFFFFC in 32 bits. A function
    // table at Size - 4 needs 8 bytes and runs 4 over; a directory at Size - 20 needs 40 and runs
    // 20 over. Strings at Size - 24 fit exactly: 13 bytes for the module name, 5 for "Exit" and 6
    // for "Sleep".
    const LyingCase cases[] = {
        {"NumberOfFunctions 7FFFFFFF", [](ExportImage& i) { i.numberOfFunctions = 0x7FFFFFFF; }, ""},
        {"NumberOfFunctions FFFFFFFF", [](ExportImage& i) { i.numberOfFunctions = 0xFFFFFFFF; }, ""},
        {"NumberOfNames 7FFFFFFF", [](ExportImage& i) { i.numberOfNames = 0x7FFFFFFF; }, ""},
        {"a function table running past the end",
         [](ExportImage& i) { i.functionTableRva = Size - 4; }, ""},
        {"a function table at an RVA that wraps",
         [](ExportImage& i) { i.functionTableRva = 0xFFFFFFFC; }, ""},
        {"an ordinal table past the end", [](ExportImage& i) { i.ordinalTableRva = Size; }, ""},
        {"a directory running past the end", [](ExportImage& i) { i.directoryRva = Size - 20; }, ""},
        {"names with no terminator before the end", [](ExportImage& i) { i.stringsRva = Size - 8; }, ""},
        {"a table inside the image that runs out of its section",
         [](ExportImage& i) { i.sections = {{0x1000, 0x2000}, {0x3000, 0x1000}};
                              // The two entries take 2FFC to 3004, across the end of the first
                              // section at 3000, though the image itself goes on.
                              i.functionTableRva = 0x2FFC; }, ""},
        {"tables and names that end with the image",
         [](ExportImage& i) { i.stringsRva = Size - 24; }, "KERNEL32.Sleep"},
        {"tables inside their sections",
         [](ExportImage& i) { i.sections = {{0x1000, 0x1000}, {0x2000, 0x1000}};
                              // The same 8 bytes now end at 3000, exactly where the second section
                              // ends.
                              i.functionTableRva = 0x2FF8; }, "KERNEL32.Sleep"},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const LyingCase& c = cases[k];
        SCOPED_TRACE(c.what);
        const uint32_t base = DllBase + static_cast<uint32_t>(k) * 0x100000;
        ExportImage image = Exports({0x3000, 0x3010}, {{"Exit", 0}, {"Sleep", 1}});
        image.imageSize = 2 * Size;
        c.lie(image);
        LayOut(base, image);
        platform.calls.clear();
        const auto [found, text] = Lookup(base + 0x3010, base, Size);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(TakeOutput(), "");
        if (c.expected.empty()) {
            // Checked for refused directories alone: reading entry by entry, the good ones need 9
            // reads, namely headers, directory, two function entries, two ordinals, name entry,
            // name and module name.
            EXPECT_LE(CountCalls("ReadProcessMemory"), 8u) << "a handful of reads, not a count's";
        }
    }
}

TEST_F(NamingTest, TheNamesOfTheCallStackAndOfExpressionsReadNoTableThatLies) {
    ExportImage image = Exports({0x3000, 0x3010}, {{"Exit", 0}, {"Sleep", 1}});
    image.imageSize = 0x20000;
    LayOut(DllBase, image);
    // The two functions below are given a base but no size, unlike Lookup, so the module goes into
    // the session's list first, with half the size of the memory mapped for it.
    AddModule(DllBase, 0x10000, "kernel32.dll");
    BuildModuleList(session);
    uint32_t address = 0;
    ASSERT_TRUE(FindExportAddress(session, DllBase, "Sleep", address));
    EXPECT_EQ(address, DllBase + 0x3010);
    // 3018 lies 8 bytes past Sleep at 3010, so the nearest export is the one below the address,
    // not an exact match.
    ASSERT_TRUE(FindNearestExport(session, DllBase, DllBase + 0x3018, address));
    EXPECT_EQ(address, DllBase + 0x3010);

    // Nothing but the count changes, so the two calls that have just succeeded must now fail
    // because of it.
    Put32(DllBase + image.directoryRva + 20, 0x7FFFFFFF);  // NumberOfFunctions
    platform.calls.clear();
    EXPECT_FALSE(FindExportAddress(session, DllBase, "Sleep", address));
    EXPECT_FALSE(FindNearestExport(session, DllBase, DllBase + 0x3018, address));
    EXPECT_LE(CountCalls("ReadProcessMemory"), 8u);
    EXPECT_EQ(TakeOutput(), "");
}

TEST_P(ExportLookupTest, HeadersThatDoNotFitTheModuleGiveNoName) {
    ExportImage image = Exports({0x3000}, {{"Exit", 0}});
    LayOut(DllBase, image);
    // With a size of 0x40 the PE header at 0x80 lies beyond the module.
    EXPECT_EQ(Lookup(DllBase + 0x3000, DllBase, 0x40).second, "") << "no room for e_lfanew";
    // Only 16 bytes are left after FFF0, too few to reach the export entry at e_lfanew + 0x78.
    Put32(DllBase + 0x3C, 0xFFF0);
    EXPECT_EQ(Lookup(DllBase + 0x3000, DllBase).second, "") << "e_lfanew past the end";
    // Puts the good offset back, so that the section count is the one thing wrong in the last
    // check.
    Put32(DllBase + 0x3C, ImageHeaderOffset);
    // The section count is the 16-bit field 6 bytes into the PE header; the Windows loader takes
    // at most 96.
    Put16(DllBase + ImageHeaderOffset + 6, 97);
    EXPECT_EQ(Lookup(DllBase + 0x3000, DllBase).second, "") << "more sections than the loader maps";
    EXPECT_EQ(TakeOutput(), "");
}

// A module with a thousand exports, the target the last of them.
ExportImage ThousandExports() {
    ExportImage image;
    for (uint16_t i = 0; i < 1000; ++i) {
        // The functions start at 8000, clear of the tables and names, which end at 65B7; the last
        // one, at BE70, is still inside the image's 0x10000 bytes.
        image.functions.push_back(0x8000 + 0x10u * i);
        image.names.emplace_back("Function" + std::to_string(i), i);
    }
    return image;
}

// Readable pages are read as they stand: no protection is changed for them.
TEST_F(NamingTest, WholeTablesReadEachTableOnce) {
    ExportImage image = ThousandExports();
    LayOut(DllBase, image);
    session.exportTableReads = ExportTableReads::WholeTables;
    platform.calls.clear();
    EXPECT_EQ(Lookup(DllBase + 0x8000 + 0x10 * 999, DllBase).second, "KERNEL32.Function999");
    // The headers (e_lfanew and the PE header in one read of the image's start), directory,
    // function table, ordinal table, name entry, name, module name.
    EXPECT_EQ(CountCalls("ReadProcessMemory"), 7u);
    EXPECT_EQ(CountCalls("VirtualProtectEx"), 0u);
}

TEST_F(NamingTest, EntryByEntryReadsEachEntryOnItsOwn) {
    ExportImage image = ThousandExports();
    LayOut(DllBase, image);
    session.exportTableReads = ExportTableReads::EntryByEntry;
    platform.calls.clear();
    EXPECT_EQ(Lookup(DllBase + 0x8000 + 0x10 * 999, DllBase).second, "KERNEL32.Function999");
    // Headers, directory, a read for each function entry and each ordinal, then name entry, name
    // and module name: 2005 in all. The target is the last export, so both scans run to the end.
    EXPECT_EQ(CountCalls("ReadProcessMemory"), 1u + 1 + 1000 + 1000 + 3);
    EXPECT_EQ(CountCalls("VirtualProtectEx"), 0u);
}

TEST_F(NamingTest, WholeTablesFallBackToEntriesWhenATablePageIsUnreadable) {
    // The function table runs from the end of one page into a page a memory breakpoint guards.
    ExportImage image =
        Exports({0x3000, 0x3010, 0x3020, 0x3030, 0x3040, 0x3050, 0x3060}, {{"Sixth", 6}});
    // Seven entries take 1C bytes, from 1FF0 to 200C: entries 0 to 3 lie on the first page, 4 to 6
    // on the guarded one, with entry 6 at 2008.
    image.functionTableRva = 0x1FF0;
    LayOut(DllBase, image);
    uint32_t old = 0;
    // Protection works on whole pages, so a size of 1 covers the page at 2000. This must come
    // after LayOut, which sets the region's protection, and before the calls are cleared, so that
    // it is not counted.
    platform.VirtualProtectEx(session.processHandle, DllBase + 0x2000, 1, PAGE_NOACCESS, old);
    session.exportTableReads = ExportTableReads::WholeTables;
    platform.calls.clear();
    EXPECT_EQ(Lookup(DllBase + 0x3060, DllBase).second, "KERNEL32.Sixth");
    EXPECT_EQ(TakeOutput(), "");
    EXPECT_EQ(platform.ProtectionOf(DllBase + 0x2000), PAGE_NOACCESS);
    // Each read as the page stands, then under the bracket: the whole table fails both ways,
    // entry 6 alone is read under its bracket.
    EXPECT_EQ(CountCalls("ReadProcessMemory 10001FF0 1C"), 2u);
    EXPECT_EQ(CountCalls("ReadProcessMemory 10002008 04"), 2u);
    // Counts the change to PAGE_READWRITE; the change back to PAGE_NOACCESS carries 01 and does
    // not match the prefix.
    EXPECT_EQ(CountCalls("VirtualProtectEx 10002008 04"), 1u);
}

}  // namespace
}  // namespace stepwise
