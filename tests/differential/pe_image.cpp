/*
 * Reads a PE32 file into memory, walks from the DOS header through the PE and optional headers to
 * the section table, and copies out the raw bytes of sections flagged as code or executable.
 * Before each header is read, ByteView::Has proves that it lies inside the file, because U16 and
 * U32 index without checking. A failed step yields an empty vector, so a caller can't tell a
 * missing file from a malformed one. WineDllPaths supplies file paths that can be fed to the
 * loader.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace stepwise::pe {
namespace {

constexpr uint16_t DosMagic = 0x5A4D;           // "MZ"
constexpr uint32_t PeSignature = 0x00004550;    // "PE\0\0"
constexpr uint16_t OptionalMagic32 = 0x010B;
constexpr uint32_t ScnCntCode = 0x00000020;
constexpr uint32_t ScnMemExecute = 0x20000000;
constexpr size_t FileHeaderSize = 20;
constexpr size_t SectionHeaderSize = 40;

// Bounds-checked little-endian reads from the file image.
class ByteView {
public:
    explicit ByteView(const std::vector<uint8_t>& data) : data_(data) {}
    bool Has(size_t offset, size_t count) const {
        // Subtracting from the size instead of adding to the offset avoids wraparound: with a
        // 32-bit size_t, offset 0xFFFFFFF0 plus count 24 would wrap to 8 and seem to fit.
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    // The caller must have established Has(offset, 2) first.
    uint16_t U16(size_t offset) const {
        return static_cast<uint16_t>(data_[offset] | data_[offset + 1] << 8);
    }
    uint32_t U32(size_t offset) const {
        return static_cast<uint32_t>(data_[offset]) |
               static_cast<uint32_t>(data_[offset + 1]) << 8 |
               static_cast<uint32_t>(data_[offset + 2]) << 16 |
               static_cast<uint32_t>(data_[offset + 3]) << 24;
    }
    const std::vector<uint8_t>& Data() const { return data_; }

private:
    // Held by reference, so the vector must outlive the view.
    const std::vector<uint8_t>& data_;
};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

CodeSection ReadSection(const ByteView& file, size_t header, uint32_t imageBase) {
    CodeSection section;
    char name[9] = {};
    // A name that fills its 8 bytes has no terminator in the file; the zeroed ninth byte supplies
    // one.
    std::memcpy(name, file.Data().data() + header, 8);
    section.name = name;
    uint32_t virtualSize = file.U32(header + 8);
    uint32_t rva = file.U32(header + 12);
    uint32_t rawSize = file.U32(header + 16);
    uint32_t rawOffset = file.U32(header + 20);
    section.address = imageBase + rva;
    // Some linkers leave VirtualSize 0; the raw size is then the size.
    uint32_t size = virtualSize == 0 ? rawSize : std::min(rawSize, virtualSize);
    // Without this test the subtraction below would wrap for an offset past the end. In a
    // 0x280-byte file, raw offset 0x200 with size 0x1000 is cut to 0x80 bytes.
    if (rawOffset < file.Data().size()) {
        size = static_cast<uint32_t>(std::min<size_t>(size, file.Data().size() - rawOffset));
        section.bytes.assign(file.Data().begin() + rawOffset,
                             file.Data().begin() + rawOffset + size);
    }
    return section;
}

}  // namespace

std::vector<CodeSection> LoadCodeSections(const std::string& path) {
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path, data)) return {};
    ByteView file(data);
    if (!file.Has(0, 64) || file.U16(0) != DosMagic) return {};
    size_t peOffset = file.U32(0x3C);
    if (!file.Has(peOffset, 4 + FileHeaderSize) || file.U32(peOffset) != PeSignature) return {};
    size_t fileHeader = peOffset + 4;
    uint16_t sectionCount = file.U16(fileHeader + 2);
    uint16_t optionalSize = file.U16(fileHeader + 16);
    size_t optional = fileHeader + FileHeaderSize;
    // The image base is read from bytes 28 to 31, hence the minimum of 32.
    if (optionalSize < 32 || !file.Has(optional, optionalSize)) return {};
    if (file.U16(optional) != OptionalMagic32) return {};
    uint32_t imageBase = file.U32(optional + 28);
    size_t table = optional + optionalSize;
    if (!file.Has(table, static_cast<size_t>(sectionCount) * SectionHeaderSize)) return {};

    std::vector<CodeSection> sections;
    for (size_t i = 0; i < sectionCount; ++i) {
        size_t header = table + i * SectionHeaderSize;
        uint32_t characteristics = file.U32(header + 36);
        if ((characteristics & (ScnCntCode | ScnMemExecute)) == 0) continue;
        CodeSection section = ReadSection(file, header, imageBase);
        if (!section.bytes.empty()) sections.push_back(std::move(section));
    }
    return sections;
}

std::vector<std::string> WineDllPaths() {
    std::vector<std::string> paths;
    std::error_code error;
    // Passing an error_code turns a missing folder into an empty loop instead of an exception.
    std::filesystem::directory_iterator it(WineDllFolder, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::string extension = it->path().extension().string();
        if (extension == ".dll" || extension == ".exe") paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace stepwise::pe
