// The headers of a PE32 image as its file holds them, and the information stream of a PDB.
#include "naming/image_file.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace stepwise {

namespace {

// Takes identifying facts out of two file formats through a read callback, the one way to the
// file's bytes. For an image, ReadImageFacts goes from the DOS header to the PE headers and
// section table, then ReadCodeView uses the sections to find the debug directory in the file and
// copies the PDB's GUID, age and name. ReadPdbSignature goes through a PDB's header, block map and
// stream directory to the same GUID and age, so the two signatures can be compared. Each count or
// size from the file is bounded before it sizes a buffer.
constexpr uint32_t DosHeaderSize = 0x40;
constexpr uint32_t PeOffsetField = 0x3C;
constexpr uint32_t FileHeaderSize = 24;  // the signature and the COFF file header
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint32_t OptionalHeaderMinimum = 96;
constexpr uint32_t DirectoryCountField = 92;
constexpr uint32_t DirectoriesField = 96;
constexpr uint32_t ExportDirectory = 0;
constexpr uint32_t DebugDirectory = 6;
constexpr uint32_t SectionHeaderSize = 40;
constexpr uint32_t MaxSections = 96;
constexpr uint32_t DebugEntrySize = 28;
constexpr uint32_t MaxDebugEntries = 16;
constexpr uint32_t CodeViewType = 2;
constexpr uint32_t MaxCodeViewSize = 1024;
constexpr uint32_t CodeViewHeaderSize = 24;  // "RSDS", the GUID and the age

uint32_t Dword(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
uint16_t Word(const uint8_t* bytes) {
    uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

struct Section {
    uint32_t rva, virtualSize, fileOffset, fileSize;
};

// Directories give addresses in the mapped image, while the callback wants file offsets. With a
// section at rva 0x1000 and file offset 0x400, rva 0x1010 becomes 0x410.
bool ToFileOffset(const std::vector<Section>& sections, uint32_t rva, uint32_t& offset) {
    for (const Section& section : sections) {
        const uint32_t extent = std::max(section.virtualSize, section.fileSize);
        // Subtracting after the lower-bound test cannot wrap, as section.rva + extent could.
        if (rva >= section.rva && rva - section.rva < extent) {
            offset = section.fileOffset + (rva - section.rva);
            return true;
        }
    }
    return false;
}

// Stops at the first usable record and leaves facts untouched when there is none, so an image
// without one still counts as read.
void ReadCodeView(const ReadFileBytes& read, const std::vector<Section>& sections, uint32_t rva,
                  uint32_t size, ImageFacts& facts) {
    uint32_t offset = 0;
    if (!ToFileOffset(sections, rva, offset)) return;
    // A trailing partial entry is dropped: a size of 60 gives 2 entries.
    const uint32_t count = std::min(size / DebugEntrySize, MaxDebugEntries);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[DebugEntrySize];
        if (!read(offset + uint64_t{i} * DebugEntrySize, entry, sizeof entry)) return;
        const uint32_t dataSize = Dword(entry + 16);
        // The lower bound keeps the fixed fields and the name's start within the record; the upper
        // one limits the allocation.
        if (Dword(entry + 12) != CodeViewType || dataSize < CodeViewHeaderSize ||
            dataSize > MaxCodeViewSize) {
            continue;
        }
        std::vector<uint8_t> record(dataSize);
        // This field is already a file offset, so it needs no ToFileOffset.
        if (!read(Dword(entry + 24), record.data(), dataSize)) continue;
        if (std::memcmp(record.data(), "RSDS", 4) != 0) continue;
        std::memcpy(facts.pdb.guid, record.data() + 4, sizeof facts.pdb.guid);
        facts.pdb.age = Dword(record.data() + 20);
        const char* name = reinterpret_cast<const char*>(record.data() + CodeViewHeaderSize);
        // The name ends at its terminator or, without one, at the record's end.
        facts.pdbName.assign(name, strnlen(name, dataSize - CodeViewHeaderSize));
        facts.namesPdb = true;
        return;
    }
}

}  // namespace

bool ReadImageFacts(const ReadFileBytes& read, ImageFacts& facts) {
    uint8_t dos[DosHeaderSize];
    if (!read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const uint32_t peOffset = Dword(dos + PeOffsetField);
    uint8_t header[FileHeaderSize];
    if (!read(peOffset, header, sizeof header) || std::memcmp(header, "PE\0\0", 4) != 0) {
        return false;
    }
    const uint32_t sectionCount = std::min<uint32_t>(Word(header + 6), MaxSections);
    const uint32_t symbolTable = Dword(header + 12);
    const uint32_t optionalSize = Word(header + 20);
    // Guarantees that the fixed fields read below, up to the directory count at 92, lie inside the
    // optional header.
    if (optionalSize < OptionalHeaderMinimum) return false;
    // The section table follows the optional header directly, so one read fetches both.
    std::vector<uint8_t> rest(optionalSize + sectionCount * SectionHeaderSize);
    if (!read(peOffset + FileHeaderSize, rest.data(), static_cast<uint32_t>(rest.size())) ||
        Word(rest.data()) != Pe32Magic) {
        return false;
    }
    facts.imageSize = Dword(rest.data() + 56);
    const uint32_t directoryCount = Dword(rest.data() + DirectoryCountField);
    // Both the declared count and the header's real size limit the index: the debug directory sits
    // at 96 + 6 * 8 = 144 and needs an optional header of at least 152 bytes.
    auto directory = [&](uint32_t index, uint32_t& rva, uint32_t& size) {
        const uint32_t at = DirectoriesField + index * 8;
        if (index >= directoryCount || at + 8 > optionalSize) return false;
        rva = Dword(rest.data() + at);
        size = Dword(rest.data() + at + 4);
        return rva != 0 && size != 0;
    };
    std::vector<Section> sections;
    facts.ownSymbols = symbolTable != 0;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint8_t* entry = rest.data() + optionalSize + i * SectionHeaderSize;
        // A section name of exactly eight characters has no terminator, hence the bounded length.
        const std::string_view name(reinterpret_cast<const char*>(entry), strnlen(
            reinterpret_cast<const char*>(entry), 8));
        if (name.rfind(".debug", 0) == 0) facts.ownSymbols = true;
        // The values follow the order of Section's fields, not that of the header, where the
        // virtual size comes before the rva.
        sections.push_back({Dword(entry + 12), Dword(entry + 8), Dword(entry + 20),
                            Dword(entry + 16)});
    }
    uint32_t rva = 0, size = 0;
    facts.exports = directory(ExportDirectory, rva, size);
    if (directory(DebugDirectory, rva, size)) ReadCodeView(read, sections, rva, size, facts);
    return true;
}

namespace {

// The literal is split so that the D is not taken as another hex digit of \x1a. Its 31 characters
// and the terminator make up the 32 bytes compared.
constexpr char MsfMagic[] = "Microsoft C/C++ MSF 7.00\r\n\x1a" "DS\0\0";
constexpr uint32_t MsfMagicSize = 32;
constexpr uint32_t MsfHeaderSize = 56;
constexpr uint32_t InfoStream = 1;
constexpr uint32_t InfoHeaderSize = 28;  // version, signature, age, GUID

}  // namespace

bool ReadPdbSignature(const ReadFileBytes& read, uint64_t fileSize, PdbSignature& signature) {
    uint8_t header[MsfHeaderSize];
    if (!read(0, header, sizeof header) || std::memcmp(header, MsfMagic, MsfMagicSize) != 0) {
        return false;
    }
    const uint32_t blockSize = Dword(header + 32);
    const uint32_t directoryBytes = Dword(header + 44);
    const uint32_t mapBlock = Dword(header + 52);
    if (blockSize < 512 || blockSize > 65536 || directoryBytes < 8 ||
        directoryBytes > fileSize) {
        return false;
    }
    // The directory's blocks are listed in the block of the map; the directory gives the
    // streams' sizes, then each stream's blocks in order: the information stream is the second.
    const uint32_t directoryBlocks = (directoryBytes + blockSize - 1) / blockSize;
    // The map must fit one block: with blocks of 4096 bytes it lists at most 1024 directory
    // blocks.
    if (directoryBlocks * 4 > blockSize) return false;
    std::vector<uint8_t> map(directoryBlocks * 4);
    if (!read(uint64_t{mapBlock} * blockSize, map.data(), static_cast<uint32_t>(map.size()))) {
        return false;
    }
    // The directory's blocks may be scattered over the file; joining them here lets the offsets
    // below run across block borders.
    std::vector<uint8_t> directory(directoryBlocks * blockSize);
    for (uint32_t i = 0; i < directoryBlocks; ++i) {
        if (!read(uint64_t{Dword(map.data() + i * 4)} * blockSize,
                  directory.data() + i * blockSize, blockSize)) {
            return false;
        }
    }
    const uint32_t streams = Dword(directory.data());
    if (streams <= InfoStream || (streams + 1) * 4 > directoryBytes) return false;
    // A size of 0xFFFFFFFF marks an absent stream. Taken as a number, it would let an absent
    // information stream pass the minimum size test below.
    auto sizeOf = [&](uint32_t stream) {
        const uint32_t size = Dword(directory.data() + 4 + stream * 4);
        return size == 0xFFFFFFFF ? 0u : size;
    };
    uint32_t blocksBefore = 0;
    for (uint32_t stream = 0; stream < InfoStream; ++stream) {
        blocksBefore += (sizeOf(stream) + blockSize - 1) / blockSize;
    }
    // Skips the count, the sizes and the block numbers of the earlier stream. With 5 streams and a
    // first stream of 5000 bytes in 4096-byte blocks, that is 4 + 20 + 2 * 4 = 32.
    const uint32_t listAt = 4 + streams * 4 + blocksBefore * 4;
    if (sizeOf(InfoStream) < InfoHeaderSize || listAt + 4 > directoryBytes) return false;
    uint8_t info[InfoHeaderSize];
    // The header lies within the stream's first block (a block holds at least 512 bytes).
    if (!read(uint64_t{Dword(directory.data() + listAt)} * blockSize, info, sizeof info)) {
        return false;
    }
    signature.age = Dword(info + 8);
    std::memcpy(signature.guid, info + 12, sizeof signature.guid);
    return true;
}

}  // namespace stepwise
