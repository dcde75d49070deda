// What the export lookups read of a PE32 image in the debuggee's memory; not part of the
// subsystem's interface.
#pragma once

#include <cstdint>

namespace stepwise {

constexpr uint32_t PeHeaderOffsetField = 0x3C;         // e_lfanew
constexpr uint32_t ExportDirectoryEntryOffset = 0x78;  // data-directory entry 0 of PE32
constexpr uint32_t EntryPointFieldOffset = 0x28;       // AddressOfEntryPoint, from the signature
constexpr uint32_t SectionCountOffset = 6;             // NumberOfSections, from the signature
constexpr uint32_t OptionalHeaderSizeOffset = 20;      // SizeOfOptionalHeader, from the signature
constexpr uint32_t FileHeaderEnd = 24;  // the optional header follows the file header

struct SectionHeader {
    char name[8];
    uint32_t virtualSize;
    uint32_t virtualAddress;
    uint32_t sizeOfRawData;
    uint32_t rest[5];
};
static_assert(sizeof(SectionHeader) == 40, "a section header is 40 bytes");

struct ExportDirectory {
    uint32_t characteristics;
    uint32_t timeDateStamp;
    uint16_t majorVersion;
    uint16_t minorVersion;
    uint32_t name;
    uint32_t base;
    uint32_t numberOfFunctions;
    uint32_t numberOfNames;
    uint32_t addressOfFunctions;
    uint32_t addressOfNames;
    uint32_t addressOfNameOrdinals;
};
static_assert(sizeof(ExportDirectory) == 40, "the export directory is 40 bytes");

class ImageExtent;
// Whether the three tables of the directory, as long as its counts make them, lie inside the
// extent: a directory that lies about them (a count of 0x7FFFFFFF) is not read.
bool ExportTablesFit(const ImageExtent& extent, const ExportDirectory& directory);

}  // namespace stepwise
