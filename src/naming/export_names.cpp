// Exports by name and by nearness: the address of MODULE.function for an address expression,
// and the export just below an address for the names of the call stack. The export directory
// is read whole in one read; what lies outside it is read where it lies.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "naming/naming.h"
#include "naming/pe.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t MaxExportBytes = 4u << 20;      // a larger directory is a corrupt one
constexpr uint32_t MaxNameBytes = 256;

// The export data of one module, read once.
class ExportImage {
public:
    ExportImage(NamingState& session, uint32_t base) : session_(session), base_(base) {
        uint32_t peHeader = 0;
        uint32_t entry[2] = {};
        if (!ReadMemory(session, base + PeHeaderOffsetField, &peHeader, sizeof peHeader) ||
            !ReadMemory(session, base + peHeader + ExportDirectoryEntryOffset, entry, sizeof entry)) {
            return;
        }
        rva_ = entry[0];
        size_ = entry[1];
        if (rva_ == 0 || size_ < sizeof(ExportDirectory) || size_ > MaxExportBytes) return;
        bytes_.resize(size_);
        if (!ReadMemory(session, base + rva_, bytes_.data(), size_)) return;
        std::memcpy(&directory_, bytes_.data(), sizeof directory_);
        // The tables must fit the module as the module list gives its size.
        const ModuleRecord* module = FindModuleAtBase(session, base);
        valid_ = module != nullptr && ExportTablesFit(ImageExtent(module->size), directory_);
    }

    bool valid() const { return valid_; }
    const ExportDirectory& directory() const { return directory_; }
    bool InsideDirectory(uint32_t rva) const { return rva >= rva_ && rva - rva_ < size_; }

    // Bytes at an RVA: from the directory's copy when they lie in it, else from the debuggee.
    bool Read(uint32_t rva, void* buffer, uint32_t size) {
        if (InsideDirectory(rva) && size <= size_ - (rva - rva_)) {
            std::memcpy(buffer, bytes_.data() + (rva - rva_), size);
            return true;
        }
        return ReadMemory(session_, base_ + rva, buffer, size);
    }

    // A zero-terminated name at an RVA, at most 255 characters.
    bool ReadName(uint32_t rva, std::string& name) {
        char text[MaxNameBytes] = {};
        if (InsideDirectory(rva)) {
            const uint32_t available = std::min<uint32_t>(size_ - (rva - rva_), MaxNameBytes - 1);
            std::memcpy(text, bytes_.data() + (rva - rva_), available);
        } else if (!ReadMemory(session_, base_ + rva, text, MaxNameBytes - 1)) {
            return false;
        }
        name = text;
        return true;
    }

    bool FunctionRva(uint32_t index, uint32_t& rva) {
        return index < directory_.numberOfFunctions &&
               Read(directory_.addressOfFunctions + 4 * index, &rva, sizeof rva);
    }

private:
    NamingState& session_;
    uint32_t base_;
    uint32_t rva_ = 0;
    uint32_t size_ = 0;
    std::vector<uint8_t> bytes_;
    ExportDirectory directory_{};
    bool valid_ = false;
};

// The function index of an exported name; false when no name matches or a read fails.
bool IndexOfName(ExportImage& image, std::string_view function, uint32_t& index) {
    const ExportDirectory& directory = image.directory();
    for (uint32_t j = 0; j < directory.numberOfNames; ++j) {
        uint32_t nameRva = 0;
        if (!image.Read(directory.addressOfNames + 4 * j, &nameRva, sizeof nameRva)) return false;
        std::string name;
        if (!image.ReadName(nameRva, name)) return false;
        if (name != function) continue;
        uint16_t ordinalIndex = 0;
        if (!image.Read(directory.addressOfNameOrdinals + 2 * j, &ordinalIndex,
                        sizeof ordinalIndex)) {
            return false;
        }
        index = ordinalIndex;
        return true;
    }
    return false;
}

// "#ordinal" in decimal: the function index is the ordinal less the directory's base. False,
// with the miss filled, for an ordinal outside the table, and for a text that is no ordinal.
bool IndexOfOrdinal(const ExportImage& image, std::string_view function, uint32_t& index,
                    ExportMiss& miss) {
    if (function.size() < 2) return false;
    uint64_t ordinal = 0;
    for (const char c : function.substr(1)) {
        if (c < '0' || c > '9') return false;
        ordinal = std::min<uint64_t>(ordinal * 10 + static_cast<uint64_t>(c - '0'), 1ull << 40);
    }
    const ExportDirectory& directory = image.directory();
    if (ordinal < directory.base || ordinal - directory.base >= directory.numberOfFunctions) {
        miss.kind = ExportMiss::OrdinalOutOfRange;
        miss.firstOrdinal = directory.base;
        miss.ordinalCount = directory.numberOfFunctions;
        return false;
    }
    index = static_cast<uint32_t>(ordinal - directory.base);
    return true;
}

bool ResolveExport(NamingState& session, uint32_t moduleBase, std::string_view function,
                   uint32_t& address, int forwarders, ExportMiss& miss) {
    ExportImage image(session, moduleBase);
    if (!image.valid()) return false;
    uint32_t index = 0;
    const bool found = function[0] == '#' ? IndexOfOrdinal(image, function, index, miss)
                                          : IndexOfName(image, function, index);
    uint32_t rva = 0;
    if (!found || !image.FunctionRva(index, rva) || rva == 0) return false;
    if (!image.InsideDirectory(rva)) {
        address = moduleBase + rva;
        return true;
    }
    // A forwarder: "MODULE.function" of another module.
    std::string target;
    if (forwarders >= MaxForwarders) {
        miss.kind = ExportMiss::TooManyForwarders;
        return false;
    }
    if (!image.ReadName(rva, target)) return false;
    const std::size_t dot = target.find('.');
    if (dot == std::string::npos || dot + 1 >= target.size()) return false;
    const ModuleRecord* module = FindModuleByName(session, std::string_view(target).substr(0, dot));
    if (module == nullptr) return false;
    // What the forwarded module misses is not the typed function's: only the chain's length is.
    ExportMiss forwardedMiss;
    const bool resolved = ResolveExport(session, module->base,
                                        std::string_view(target).substr(dot + 1), address,
                                        forwarders + 1, forwardedMiss);
    if (forwardedMiss.kind == ExportMiss::TooManyForwarders) miss.kind = forwardedMiss.kind;
    return resolved;
}

}  // namespace

bool FindExportAddress(NamingState& session, uint32_t moduleBase, std::string_view function,
                       uint32_t& address, ExportMiss* miss) {
    ExportMiss found;
    const bool resolved =
        !function.empty() && ResolveExport(session, moduleBase, function, address, 0, found);
    if (miss != nullptr) *miss = found;
    return resolved;
}

bool FindNearestExport(NamingState& session, uint32_t moduleBase, uint32_t address,
                       uint32_t& exportAddress) {
    ExportImage image(session, moduleBase);
    if (!image.valid()) return false;
    const uint32_t offset = address - moduleBase;
    bool found = false;
    uint32_t best = 0;
    for (uint32_t index = 0; index < image.directory().numberOfFunctions; ++index) {
        uint32_t rva = 0;
        if (!image.FunctionRva(index, rva)) return false;
        if (rva == 0 || rva > offset || image.InsideDirectory(rva)) continue;
        if (!found || rva > best) best = rva;
        found = true;
    }
    if (found) exportAddress = moduleBase + best;
    return found;
}

std::string AddressName(NamingState& session, uint32_t address) {
    const ModuleRecord* module = FindModule(session, address);
    if (module == nullptr) return {};
    char text[FunctionNameSize + 16] = {};
    uint32_t nearest = 0;
    char name[FunctionNameSize] = {};
    if (FindNearestExport(session, module->base, address, nearest) &&
        FindFunction(session, nearest, *module, name) == 1) {
        if (nearest == address) return name;
        std::snprintf(text, sizeof text, "%s+%X", name, address - nearest);
        return text;
    }
    const std::string_view full(module->name);
    const std::size_t dot = full.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? full : full.substr(0, dot);
    std::snprintf(text, sizeof text, "%.*s+%X", static_cast<int>(stem.size()), stem.data(),
                  address - module->base);
    return text;
}

}  // namespace stepwise
