// The export lookup: which exported function of a module starts at an address, read from the
// module's PE export directory in the debuggee's memory and written as MODULE.function.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "naming/naming.h"
#include "target/target.h"

namespace stepwise {

namespace {

// Where the PE32 headers keep what the lookup needs.
constexpr uint32_t PeHeaderOffsetField = 0x3C;         // e_lfanew
constexpr uint32_t ExportDirectoryEntryOffset = 0x78;  // data-directory entry 0 of PE32
constexpr uint32_t ModuleNameSize = 255;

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

// A table read at once is at most this large; a directory that claims more (a corrupt one, as
// no real module exports a quarter of a million functions) is read entry by entry, which ends at
// the first unreadable entry.
constexpr uint64_t MaxWholeTableBytes = 1u << 20;

constexpr uint32_t NotFound = 0xFFFFFFFFu;

void ReportReadFailure(Session& session) {
    session.Print("FindFunction ReadProcessMemory error!\r\n");
}

// One read under its own protection bracket, reported when it fails.
bool ReadExportBytes(Session& session, uint32_t address, void* buffer, uint32_t size) {
    bool read = false;
    {
        ReadWriteBracket bracket(session, address);
        read = ReadMemory(session, address, buffer, size);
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
    ExportTable(Session& session, uint32_t address, uint32_t count)
        : session_(session), address_(address), count_(count) {
        const uint64_t bytes = uint64_t{count} * sizeof(Entry);
        if (session.exportTableReads != ExportTableReads::WholeTables || count == 0 ||
            bytes > MaxWholeTableBytes) {
            return;
        }
        whole_.resize(count);
        ReadWriteBracket bracket(session, address);
        if (!ReadMemory(session, address, whole_.data(), static_cast<uint32_t>(bytes))) {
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

    Session& session_;
    uint32_t address_;
    uint32_t count_;
    std::vector<Entry> whole_;
};

// The lowest function index whose address is the target; NotFound when none is, or when a read
// failed (ok then false).
uint32_t FindFunctionIndex(Session& session, uint32_t target, uint32_t moduleBase,
                           const ExportDirectory& directory, bool& ok) {
    ExportTable<uint32_t> functions(session, moduleBase + directory.addressOfFunctions,
                                    directory.numberOfFunctions);
    return functions.FirstIndex([&](uint32_t rva) { return moduleBase + rva == target; }, ok);
}

// The first name index that names the function index; NotFound when none does, or when a read
// failed (ok then false).
uint32_t FindNameIndex(Session& session, uint32_t functionIndex, uint32_t moduleBase,
                       const ExportDirectory& directory, bool& ok) {
    ExportTable<uint16_t> ordinals(session, moduleBase + directory.addressOfNameOrdinals,
                                   directory.numberOfNames);
    return ordinals.FirstIndex([&](uint16_t index) { return index == functionIndex; }, ok);
}

// The function part: the exported name, or "#ordinal" for an export without one.
bool ReadFunctionPart(Session& session, uint32_t functionIndex, uint32_t moduleBase,
                      const ExportDirectory& directory, char (&result)[FunctionNameSize]) {
    bool ok = true;
    const uint32_t nameIndex = FindNameIndex(session, functionIndex, moduleBase, directory, ok);
    if (!ok) return false;
    if (nameIndex == NotFound) {
        // Base comes from the module and may be anything: the ordinal is printed unsigned.
        std::snprintf(result, sizeof result, "#%u", functionIndex + directory.base);
        return true;
    }
    uint32_t nameRva = 0;
    if (!ReadExportBytes(session, moduleBase + directory.addressOfNames + 4 * nameIndex, &nameRva,
                         sizeof nameRva)) {
        return false;
    }
    const bool read = ReadExportBytes(session, moduleBase + nameRva, result, sizeof result);
    // The debuggee's bytes need not hold a terminator.
    result[sizeof result - 1] = '\0';
    return read;
}

// The module part as the export table spells the module's name: up to and with its first '.',
// or the whole name and a '.' when it has none. Then the function part, the whole cut to 254.
bool JoinModulePart(Session& session, uint32_t moduleBase, const ExportDirectory& directory,
                    char (&result)[FunctionNameSize]) {
    char moduleName[ModuleNameSize] = {};
    if (!ReadExportBytes(session, moduleBase + directory.name, moduleName, sizeof moduleName)) {
        return false;
    }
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

}  // namespace

ReadWriteBracket::ReadWriteBracket(Session& session, uint32_t address)
    : session_(session), address_(address),
      previous_(SetProtection(session, address, PAGE_READWRITE)) {}

ReadWriteBracket::~ReadWriteBracket() {
    // A change that failed (no previous protection) has nothing to give back.
    if (previous_ != 0) SetProtection(session_, address_, previous_);
}

uint32_t FindFunction(Session& session, uint32_t target, uint32_t moduleBase,
                      char (&result)[FunctionNameSize]) {
    uint32_t peHeader = 0;
    uint32_t exportRva = 0;
    bool read = false;
    {
        // One bracket at the module base covers both header reads.
        ReadWriteBracket bracket(session, moduleBase);
        read = ReadMemory(session, moduleBase + PeHeaderOffsetField, &peHeader, sizeof peHeader) &&
               ReadMemory(session, moduleBase + peHeader + ExportDirectoryEntryOffset, &exportRva,
                          sizeof exportRva);
    }
    if (!read) {
        ReportReadFailure(session);
        return 0;
    }
    if (exportRva == 0) return 0;  // the module exports nothing

    ExportDirectory directory{};
    if (!ReadExportBytes(session, moduleBase + exportRva, &directory, sizeof directory)) return 0;

    bool ok = true;
    const uint32_t functionIndex = FindFunctionIndex(session, target, moduleBase, directory, ok);
    if (functionIndex == NotFound) return 0;
    if (!ReadFunctionPart(session, functionIndex, moduleBase, directory, result)) return 0;
    if (!JoinModulePart(session, moduleBase, directory, result)) return 0;
    return 1;
}

}  // namespace stepwise
