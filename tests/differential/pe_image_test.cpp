/*
 * Builds small PE images in memory, writes them to a temporary file and checks what the loader
 * returns for them. BuildImage lays out the headers and a byte pattern that makes file offsets
 * recognisable, and the fixture's Write puts the image on disk under one path that is reused
 * within a test and removed afterwards. The malformed cases start from one good image and damage a
 * single thing each. The last test runs on the installed Wine files and skips itself when their
 * folder is missing.
 */
#include "pe_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

struct SectionLayout {
    const char* name;
    uint32_t virtualSize, rva, rawSize, rawOffset, characteristics;
};

void Put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = v & 0xFF;
    f[at + 1] = v >> 8;
}
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF;
}

constexpr size_t PeOffset = 0x80;
constexpr size_t OptionalSize = 0xE0;
// 0x80 + 4 + 20 + 0xE0 = 0x178. Three section headers of 40 bytes end at 0x1F0, so raw data placed
// at 0x200 stays clear of them.
constexpr size_t TableOffset = PeOffset + 4 + 20 + OptionalSize;

// A minimal 32-bit PE image: DOS header, PE header, optional header, section table, then
// whatever the caller puts at the raw offsets (bytes counting up from the offset).
std::vector<uint8_t> BuildImage(const std::vector<SectionLayout>& sections, size_t fileSize,
                                uint32_t imageBase = 0x10000000) {
    std::vector<uint8_t> f(fileSize);
    // Each byte holds the low 8 bits of its own offset, so offset 0x250 holds 0x50 and a section
    // copied from the wrong place shows at once.
    for (size_t i = 0; i < fileSize; ++i) f[i] = static_cast<uint8_t>(i);
    // The header area is zeroed after the pattern is laid, so header fields not set below read as
    // 0 and short section names are zero-padded. The Put calls do no bounds checks, so fileSize
    // must cover the headers.
    std::memset(f.data(), 0, std::min(fileSize, TableOffset + 40 * sections.size()));
    Put16(f, 0, 0x5A4D);
    Put32(f, 0x3C, PeOffset);
    Put32(f, PeOffset, 0x00004550);
    Put16(f, PeOffset + 4, 0x014C);
    Put16(f, PeOffset + 6, static_cast<uint16_t>(sections.size()));
    Put16(f, PeOffset + 20, OptionalSize);
    Put16(f, PeOffset + 24, 0x010B);
    Put32(f, PeOffset + 24 + 28, imageBase);
    for (size_t i = 0; i < sections.size(); ++i) {
        size_t h = TableOffset + 40 * i;
        std::memcpy(&f[h], sections[i].name, std::strlen(sections[i].name));
        Put32(f, h + 8, sections[i].virtualSize);
        Put32(f, h + 12, sections[i].rva);
        Put32(f, h + 16, sections[i].rawSize);
        Put32(f, h + 20, sections[i].rawOffset);
        Put32(f, h + 36, sections[i].characteristics);
    }
    return f;
}

class PeReaderTest : public ::testing::Test {
protected:
    std::string Write(const std::vector<uint8_t>& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the loader opens the path. Opening also truncates what an earlier case
        // wrote.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path_;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("pe_reader_test_" + std::to_string(::getpid()) + ".dll"))
                            .string();
};

// Data shares no bit with Code or Execute, so the loader must skip a section that carries only
// Data.
constexpr uint32_t Code = 0x00000020, Execute = 0x20000000, Data = 0x40000040;

TEST_F(PeReaderTest, ReturnsCodeAndExecutableSectionsWithTheirAddressAndBytes) {
    auto image = BuildImage({{".text", 0x30, 0x1000, 0x40, 0x200, Code | Execute},
                             {".data", 0x10, 0x2000, 0x10, 0x240, Data},
                             {"XCODE", 0x50, 0x3000, 0x20, 0x250, Execute}},
                            0x300);
    auto sections = LoadCodeSections(Write(image));
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].name, ".text");
    EXPECT_EQ(sections[0].address, 0x10001000u);
    ASSERT_EQ(sections[0].bytes.size(), 0x30u);  // the smaller of raw and virtual size
    EXPECT_EQ(sections[0].bytes[0], 0x00);       // byte at file offset 0x200
    EXPECT_EQ(sections[0].bytes[5], 0x05);
    EXPECT_EQ(sections[1].name, "XCODE");
    EXPECT_EQ(sections[1].address, 0x10003000u);
    // Here the raw size 0x20 is the smaller one; the virtual size is 0x50.
    EXPECT_EQ(sections[1].bytes.size(), 0x20u);
    EXPECT_EQ(sections[1].bytes[0], 0x50);
}

TEST_F(PeReaderTest, CutsRawDataAtTheEndOfTheFileAndDropsSectionsOutsideIt) {
    auto image = BuildImage({{".text", 0x1000, 0x1000, 0x1000, 0x200, Code},
                             {".text2", 0x100, 0x2000, 0x100, 0x9000, Code}},
                            0x280);
    auto sections = LoadCodeSections(Write(image));
    ASSERT_EQ(sections.size(), 1u);
    // The file ends at 0x280 and the data starts at 0x200, which leaves 0x80 of the 0x1000 bytes.
    // The second section starts at 0x9000 and is dropped.
    EXPECT_EQ(sections[0].bytes.size(), 0x80u);
}

TEST_F(PeReaderTest, RejectsMalformedFiles) {
    auto good = BuildImage({{".text", 0x10, 0x1000, 0x10, 0x200, Code}}, 0x300);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty file", {}});
    cases.push_back({"shorter than the DOS header", {'M', 'Z', 0, 0}});
    auto noMz = good;
    noMz[0] = 'X';
    cases.push_back({"no MZ", noMz});
    auto farPe = good;
    // An offset this close to 4 GiB also exercises the bounds check against wraparound.
    Put32(farPe, 0x3C, 0xFFFFFFF0);
    cases.push_back({"PE header offset past the end", farPe});
    auto noSignature = good;
    noSignature[PeOffset + 1] = 'X';
    cases.push_back({"no PE signature", noSignature});
    auto pe64 = good;
    Put16(pe64, PeOffset + 24, 0x020B);
    cases.push_back({"64-bit optional header", pe64});
    auto manySections = good;
    // 0xFFFF headers of 40 bytes need far more than the 0x300 bytes of the file.
    Put16(manySections, PeOffset + 6, 0xFFFF);
    cases.push_back({"section table past the end", manySections});
    auto bigOptional = good;
    Put16(bigOptional, PeOffset + 20, 0xFFFF);
    cases.push_back({"optional header past the end", bigOptional});
    for (const auto& c : cases) EXPECT_TRUE(LoadCodeSections(Write(c.bytes)).empty()) << c.what;
    EXPECT_TRUE(LoadCodeSections("/nonexistent/file.dll").empty());
}

TEST(WineDllPaths, ListsSortedDllAndExeFilesThatHaveCode) {
    auto paths = WineDllPaths();
    // The list is taken before this check so that a missing folder is tested too: it must give an
    // empty list, not an exception.
    if (!std::filesystem::exists(stepwise::pe::WineDllFolder)) {
        EXPECT_TRUE(paths.empty());
        GTEST_SKIP() << "Wine's 32-bit DLLs are not installed";
    }
    ASSERT_FALSE(paths.empty());
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    for (const auto& path : paths) {
        auto extension = std::filesystem::path(path).extension();
        EXPECT_TRUE(extension == ".dll" || extension == ".exe") << path;
    }
    auto kernel32 = std::string(stepwise::pe::WineDllFolder) + "/kernel32.dll";
    ASSERT_NE(std::find(paths.begin(), paths.end(), kernel32), paths.end());
    auto sections = LoadCodeSections(kernel32);
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections[0].name, ".text");
    EXPECT_GT(sections[0].bytes.size(), 0x1000u);
}

}  // namespace
