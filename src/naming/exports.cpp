// The export lookup: which exported function of a module starts at an address, read from the
// module's PE export directory in the debuggee's memory and written as MODULE.function.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "naming/naming.h"
#include "naming/pe.h"
#include "target/target.h"

namespace stepwise {

namespace {

// The bytes read of the name a module gives itself in its export directory.
constexpr uint32_t ModuleNameSize = 255;

// The PE header from its signature to the export entry of the data directory.
struct PeHeader {
    uint32_t signature;
    uint16_t machine;
    uint16_t numberOfSections;
    uint32_t timeDateStamp;
    uint32_t pointerToSymbolTable;
    uint32_t numberOfSymbols;
    uint16_t sizeOfOptionalHeader;
    uint16_t characteristics;
    uint8_t optionalHeader[ExportDirectoryEntryOffset - 24];
    uint32_t exportRva;
};
static_assert(sizeof(PeHeader) == ExportDirectoryEntryOffset + 4, "up to the export entry");

// A table read at once is at most this large; a larger one, which still fits its image, is read
// entry by entry.
constexpr uint64_t MaxWholeTableBytes = 1u << 20;

constexpr uint32_t NotFound = 0xFFFFFFFFu;

// The bytes at the start of an image read at once for its PE header.
constexpr uint32_t ImageStartBytes = 0x400;

void ReportReadFailure(NamingState& session) {
    session.Print("FindFunction ReadProcessMemory error!\r\n");
}

// One read under its own protection bracket, reported when it fails.
bool ReadExportBytes(NamingState& session, uint32_t address, void* buffer, uint32_t size) {
    bool read = false;
    {
        ReadWriteBracket bracket(session, address);
        read = bracket.Read(address, buffer, size);
    }
    if (!read) ReportReadFailure(session);
    return read;
}

// A table of the export directory (function RVAs or name ordinals). With whole-table reads it is
// read at once under one bracket at its first byte; when that read fails, or entry by entry is
// asked for, each entry is read under a bracket of its own when it is needed.
template <typename Entry>
class ExportTable {
public:
    ExportTable(NamingState& session, uint32_t address, uint32_t count)
        : session_(session), address_(address), count_(count) {
        const uint64_t bytes = uint64_t{count} * sizeof(Entry);
        if (session.exportTableReads != ExportTableReads::WholeTables || count == 0 ||
            bytes > MaxWholeTableBytes) {
            return;
        }
        whole_.resize(count);
        ReadWriteBracket bracket(session, address);
        if (!bracket.Read(address, whole_.data(), static_cast<uint32_t>(bytes))) {
            whole_.clear();
        }
    }

    // The first index whose entry passes the test; NotFound when none does, or when a read
    // failed, which is reported (ok then false).
    template <typename Test>
    uint32_t FirstIndex(Test test, bool& ok) {
        for (uint32_t index = 0; index < count_; ++index) {
            Entry entry{};
            if (!Read(index, entry)) {
                ok = false;
                return NotFound;
            }
            if (test(entry)) return index;
        }
        return NotFound;
    }

private:
    bool Read(uint32_t index, Entry& entry) {
        if (!whole_.empty()) {
            entry = whole_[index];
            return true;
        }
        const uint32_t address = address_ + index * static_cast<uint32_t>(sizeof(Entry));
        return ReadExportBytes(session_, address, &entry, sizeof entry);
    }

    NamingState& session_;
    uint32_t address_;
    uint32_t count_;
    std::vector<Entry> whole_;
};

// A module as the lookup reads it: where it lies and what of it may be read.
struct ExportModule {
    uint32_t base;
    ImageExtent extent;
};

// The lowest function index whose address is the target; NotFound when none is, or when a read
// failed (ok then false).
uint32_t FindFunctionIndex(NamingState& session, uint32_t target, const ExportModule& module,
                           const ExportDirectory& directory, bool& ok) {
    ExportTable<uint32_t> functions(session, module.base + directory.addressOfFunctions,
                                    directory.numberOfFunctions);
    return functions.FirstIndex([&](uint32_t rva) { return module.base + rva == target; }, ok);
}

// The first name index that names the function index; NotFound when none does, or when a read
// failed (ok then false).
uint32_t FindNameIndex(NamingState& session, uint32_t functionIndex, const ExportModule& module,
                       const ExportDirectory& directory, bool& ok) {
    ExportTable<uint16_t> ordinals(session, module.base + directory.addressOfNameOrdinals,
                                   directory.numberOfNames);
    return ordinals.FirstIndex([&](uint16_t index) { return index == functionIndex; }, ok);
}

// A name of the export directory (NUL-terminated text at an RVA) into a buffer of 255 bytes:
// as many bytes as fit the module's extent. False when the read fails (reported) or when the
// text does not end inside the extent (silently).
template <std::size_t Size>
bool ReadExportText(NamingState& session, const ExportModule& module, uint32_t rva,
                    char (&text)[Size]) {
    const uint32_t room = module.extent.Room(rva);
    if (room == 0) return false;
    const uint32_t size = std::min<uint32_t>(room, Size);
    if (!ReadExportBytes(session, module.base + rva, text, size)) return false;
    return size == Size || std::memchr(text, '\0', size) != nullptr;
}

// The function part: the exported name, or "#ordinal" for an export without one.
bool ReadFunctionPart(NamingState& session, uint32_t functionIndex, const ExportModule& module,
                      const ExportDirectory& directory, char (&result)[FunctionNameSize]) {
    bool ok = true;
    const uint32_t nameIndex = FindNameIndex(session, functionIndex, module, directory, ok);
    if (!ok) return false;
    if (nameIndex == NotFound) {
        // Base comes from the module and may be anything: the ordinal is printed unsigned.
        std::snprintf(result, sizeof result, "#%u", functionIndex + directory.base);
        return true;
    }
    uint32_t nameRva = 0;
    if (!ReadExportBytes(session, module.base + directory.addressOfNames + 4 * nameIndex,
                         &nameRva, sizeof nameRva)) {
        return false;
    }
    const bool read = ReadExportText(session, module, nameRva, result);
    // The debuggee's bytes need not hold a terminator.
    result[sizeof result - 1] = '\0';
    return read;
}

// The module part as the export table spells the module's name: up to and with its first '.',
// or the whole name and a '.' when it has none. Then the function part, the whole cut to 254.
bool JoinModulePart(NamingState& session, const ExportModule& module,
                    const ExportDirectory& directory, char (&result)[FunctionNameSize]) {
    char moduleName[ModuleNameSize] = {};
    if (!ReadExportText(session, module, directory.name, moduleName)) return false;
    const char* dot = static_cast<const char*>(std::memchr(moduleName, '.', sizeof moduleName));
    const std::size_t nameLength =
        dot != nullptr ? static_cast<std::size_t>(dot - moduleName)
                       : strnlen(moduleName, sizeof moduleName);

    char joined[ModuleNameSize + 1 + FunctionNameSize] = {};
    std::memcpy(joined, moduleName, nameLength);
    joined[nameLength] = '.';
    std::memcpy(joined + nameLength + 1, result, strnlen(result, sizeof result));
    const std::size_t length = std::min(std::strlen(joined), sizeof result - 1);
    std::memcpy(result, joined, length);
    result[length] = '\0';
    return true;
}

// The PE header up to the export entry, read under the bracket at the module base with e_lfanew
// before it. False when it does not fit the image (silently) or a read fails (reported).
bool ReadPeHeader(NamingState& session, const ExportModule& module, uint32_t& offset,
                  PeHeader& header) {
    bool read = false;
    {
        // One bracket at the module base covers both header reads; the start of the image is
        // read at once, which holds the PE header of nearly every image.
        ReadWriteBracket bracket(session, module.base);
        uint8_t start[ImageStartBytes];
        const bool whole = module.extent.Fits(0, sizeof start) &&
                           bracket.Read(module.base, start, sizeof start);
        if (!module.extent.Fits(PeHeaderOffsetField, sizeof offset)) return false;
        if (whole) std::memcpy(&offset, start + PeHeaderOffsetField, sizeof offset);
        read = whole || bracket.Read(module.base + PeHeaderOffsetField, &offset, sizeof offset);
        if (read && !module.extent.Fits(offset, sizeof header)) return false;
        if (whole && uint64_t{offset} + sizeof header <= sizeof start) {
            std::memcpy(&header, start + offset, sizeof header);
        } else {
            read = read && bracket.Read(module.base + offset, &header, sizeof header);
        }
    }
    if (!read) ReportReadFailure(session);
    return read;
}

// The sections the header lists, added to the extent. False when the section table does not fit
// the image (silently) or cannot be read (reported).
bool ReadSections(NamingState& session, ExportModule& module, uint32_t offset,
                  const PeHeader& header) {
    const uint32_t count = header.numberOfSections;
    if (count == 0) return true;
    const uint64_t tableRva = uint64_t{offset} + FileHeaderEnd + header.sizeOfOptionalHeader;
    const uint64_t tableBytes = uint64_t{count} * sizeof(SectionHeader);
    if (count > ImageExtent::MaxSections || tableRva > UINT32_MAX ||
        !module.extent.Fits(static_cast<uint32_t>(tableRva), tableBytes)) {
        return false;
    }
    SectionHeader sections[ImageExtent::MaxSections] = {};
    if (!ReadExportBytes(session, module.base + static_cast<uint32_t>(tableRva), sections,
                         count * static_cast<uint32_t>(sizeof(SectionHeader)))) {
        return false;
    }
    for (uint32_t k = 0; k < count; ++k) {
        const SectionHeader& section = sections[k];
        // A section without a size in memory has its size in the file.
        module.extent.AddSection(section.virtualAddress, section.virtualSize != 0
                                                             ? section.virtualSize
                                                             : section.sizeOfRawData);
    }
    return true;
}

}  // namespace

bool ExportTablesFit(const ImageExtent& extent, const ExportDirectory& directory) {
    return extent.Fits(directory.addressOfFunctions,
                       uint64_t{directory.numberOfFunctions} * sizeof(uint32_t)) &&
           extent.Fits(directory.addressOfNames,
                       uint64_t{directory.numberOfNames} * sizeof(uint32_t)) &&
           extent.Fits(directory.addressOfNameOrdinals,
                       uint64_t{directory.numberOfNames} * sizeof(uint16_t));
}

void ImageExtent::AddSection(uint32_t rva, uint32_t size) {
    if (sectionCount_ < static_cast<int>(MaxSections)) sections_[sectionCount_++] = {rva, size};
}

uint32_t ImageExtent::Room(uint32_t rva) const {
    if (rva >= imageSize_) return 0;
    uint32_t end = imageSize_;
    for (int k = 0; k < sectionCount_; ++k) {
        const Section& section = sections_[k];
        if (rva >= section.rva && rva - section.rva < section.size) {
            const uint64_t sectionEnd = uint64_t{section.rva} + section.size;
            if (sectionEnd < end) end = static_cast<uint32_t>(sectionEnd);
            break;
        }
    }
    return end - rva;
}

ReadWriteBracket::ReadWriteBracket(NamingState& session, uint32_t address)
    : session_(session), address_(address) {}

bool ReadWriteBracket::Read(uint32_t address, void* buffer, uint32_t size) {
    if (opened_) return ReadMemory(session_, address, buffer, size);
    if (ReadMemory(session_, address, buffer, size)) return true;
    opened_ = true;
    previous_ = SetProtection(session_, address_, PAGE_READWRITE);
    return ReadMemory(session_, address, buffer, size);
}

ReadWriteBracket::~ReadWriteBracket() {
    // A change that failed (no previous protection) has nothing to give back.
    if (previous_ != 0) SetProtection(session_, address_, previous_);
}

uint32_t FindFunction(NamingState& session, uint32_t target, const ModuleRecord& record,
                      char (&result)[FunctionNameSize]) {
    ExportModule module{record.base, ImageExtent(record.size)};
    uint32_t peOffset = 0;
    PeHeader header{};
    if (!ReadPeHeader(session, module, peOffset, header)) return 0;
    if (header.exportRva == 0) return 0;  // the module exports nothing
    if (!ReadSections(session, module, peOffset, header)) return 0;

    ExportDirectory directory{};
    if (!module.extent.Fits(header.exportRva, sizeof directory) ||
        !ReadExportBytes(session, module.base + header.exportRva, &directory, sizeof directory) ||
        !ExportTablesFit(module.extent, directory)) {
        return 0;
    }

    bool ok = true;
    const uint32_t functionIndex = FindFunctionIndex(session, target, module, directory, ok);
    if (functionIndex == NotFound) return 0;
    if (!ReadFunctionPart(session, functionIndex, module, directory, result)) return 0;
    if (!JoinModulePart(session, module, directory, result)) return 0;
    return 1;
}

}  // namespace stepwise
