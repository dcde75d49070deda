// The COFF symbol table of an image: its functions and data, with the sizes the records lack
// taken from the next symbol of the same section.
#include <algorithm>

#include "symbols/byte_cursor.h"
#include "symbols/image_readers.h"

namespace stepwise::symbols {
namespace {

constexpr size_t RecordSize = 18;
constexpr uint8_t ClassExternal = 2;
constexpr uint8_t ClassStatic = 3;
constexpr uint16_t MachineI386 = 0x014C;
constexpr uint32_t ScnCntCode = 0x00000020;
constexpr uint32_t ScnMemDiscardable = 0x02000000;
constexpr uint32_t ScnMemExecute = 0x20000000;

struct Entry {
    uint32_t section = 0;  // index into the image's sections
    uint32_t value = 0;    // offset in the section
    SymbolKind kind = SymbolKind::Function;
    std::string_view name;
};

// A record's name: 8 bytes padded with zeros, or (first 4 bytes zero) an offset into the
// string table.
std::string_view RecordName(std::span<const uint8_t> record, std::span<const uint8_t> strings) {
    ByteCursor fields(record);
    if (fields.U32() == 0) return TextAt(strings, fields.U32());
    std::string_view name(reinterpret_cast<const char*>(record.data()), 8);
    return name.substr(0, name.find('\0'));
}

// The "@N" (bytes of arguments) that ends a stdcall or fastcall name goes.
std::string_view WithoutArgumentBytes(std::string_view name) {
    const std::size_t at = name.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == name.size()) return name;
    const std::string_view digits = name.substr(at + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return name;
    return name.substr(0, at);
}

// A 32-bit x86 C name as it was written: without the compiler's leading underscore ("_main"),
// and a stdcall ("_name@8") or fastcall ("@name@8") name without its decoration. C++ names
// stay as they are, mangled ("__ZN...", one underscore less; "?name@@...").
std::string_view PlainName(std::string_view name, uint16_t machine) {
    if (machine != MachineI386 || name.size() < 2) return name;
    if (name[0] == '@') {
        const std::string_view plain = WithoutArgumentBytes(name.substr(1));
        return plain.size() + 1 < name.size() ? plain : name;
    }
    if (name[0] != '_') return name;
    name.remove_prefix(1);
    return name.starts_with("_Z") ? name : WithoutArgumentBytes(name);
}

// A symbol worth a name: a function or data of a loaded section, not a section's, a file's or
// an assembler label's record.
bool Wanted(uint8_t storageClass, int16_t sectionNumber, std::string_view name,
            const PeImage& image) {
    if (storageClass != ClassExternal && storageClass != ClassStatic) return false;
    if (sectionNumber <= 0 || static_cast<size_t>(sectionNumber) > image.sections.size())
        return false;
    if (name.empty() || name[0] == '.') return false;
    const ImageSection& section = image.sections[sectionNumber - 1];
    return !(section.characteristics & ScnMemDiscardable);
}

std::vector<Entry> ReadEntries(const PeImage& image) {
    std::vector<Entry> entries;
    size_t count = image.symbolRecords.size() / RecordSize;
    for (size_t i = 0; i < count; ++i) {
        auto record = image.symbolRecords.subspan(i * RecordSize, RecordSize);
        ByteCursor fields(record.subspan(8));
        uint32_t value = fields.U32();
        auto sectionNumber = static_cast<int16_t>(fields.U16());
        uint16_t type = fields.U16();
        uint8_t storageClass = fields.U8();
        uint8_t auxCount = fields.U8();
        std::string_view name = RecordName(record, image.stringTable);
        i += auxCount;
        if (!Wanted(storageClass, sectionNumber, name, image)) continue;
        const ImageSection& section = image.sections[sectionNumber - 1];
        bool code = (type & 0x30) == 0x20 ||
                    (section.characteristics & (ScnCntCode | ScnMemExecute)) != 0;
        entries.push_back({static_cast<uint32_t>(sectionNumber - 1), value,
                           code ? SymbolKind::Function : SymbolKind::Data,
                           PlainName(name, image.machine)});
    }
    return entries;
}

}  // namespace

std::vector<Symbol> ReadCoffSymbols(const PeImage& image) {
    std::vector<Entry> entries = ReadEntries(image);
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.section != b.section ? a.section < b.section : a.value < b.value;
    });
    std::vector<Symbol> symbols;
    symbols.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const ImageSection& section = image.sections[entry.section];
        // Up to the next symbol at a higher place in the section, or to the section's end.
        size_t next = i + 1;
        while (next < entries.size() && entries[next].section == entry.section &&
               entries[next].value == entry.value)
            ++next;
        uint32_t end = next < entries.size() && entries[next].section == entry.section
                           ? entries[next].value
                           : std::max(section.virtualSize, entry.value);
        symbols.push_back({section.rva + entry.value, end - entry.value, entry.kind,
                           std::string(entry.name)});
    }
    return symbols;
}

}  // namespace stepwise::symbols
