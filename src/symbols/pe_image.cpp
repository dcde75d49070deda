// The PE headers a symbol reader needs: the image base and size, the sections with their full
// names, and where the COFF symbol table and its string table lie.
#include <charconv>

#include "symbols/byte_cursor.h"
#include "symbols/image_readers.h"

namespace stepwise::symbols {
namespace {

constexpr uint16_t DosMagic = 0x5A4D;         // "MZ"
constexpr uint32_t PeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t OptionalMagic32 = 0x010B;
constexpr uint16_t OptionalMagic64 = 0x020B;
constexpr size_t FileHeaderSize = 20;
constexpr size_t SectionHeaderSize = 40;
constexpr size_t SymbolRecordSize = 18;

bool Fail(ReadError& error, const char* text) {
    error.text = text;
    return false;
}

bool Fits(std::span<const uint8_t> file, uint64_t offset, uint64_t size) {
    return offset <= file.size() && size <= file.size() - offset;
}

// A section's name: 8 bytes padded with zeros, or "/NNN", the decimal offset of the long name
// in the string table.
std::string SectionName(std::span<const uint8_t> raw, std::span<const uint8_t> strings) {
    std::string_view name(reinterpret_cast<const char*>(raw.data()), 8);
    name = name.substr(0, name.find('\0'));
    if (name.size() < 2 || name[0] != '/') return std::string(name);
    uint32_t offset = 0;
    auto digits = name.substr(1);
    auto [end, fault] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
    if (fault != std::errc() || end != digits.data() + digits.size()) return std::string(name);
    std::string_view full = TextAt(strings, offset);
    return full.empty() ? std::string(name) : std::string(full);
}

// The symbol records and the string table after them (its first 4 bytes are its size, those
// included).
bool ReadSymbolTable(std::span<const uint8_t> file, uint32_t pointer, uint32_t count,
                     PeImage& image, ReadError& error) {
    if (pointer == 0) return true;
    uint64_t size = uint64_t{count} * SymbolRecordSize;
    if (!Fits(file, pointer, size))
        return Fail(error, "The COFF symbol table lies beyond the end of the file.");
    image.symbolRecords = file.subspan(pointer, static_cast<size_t>(size));
    uint64_t strings = pointer + size;
    if (!Fits(file, strings, 4)) return true;
    ByteCursor sizeField(file.subspan(static_cast<size_t>(strings), 4));
    uint32_t length = sizeField.U32();
    if (length < 4 || !Fits(file, strings, length))
        return Fail(error, "The COFF string table lies beyond the end of the file.");
    image.stringTable = file.subspan(static_cast<size_t>(strings), length);
    return true;
}

}  // namespace

const ImageSection* PeImage::Find(std::string_view name) const {
    for (const ImageSection& section : sections) {
        if (section.name == name) return &section;
    }
    return nullptr;
}

std::span<const uint8_t> PeImage::Bytes(std::string_view name) const {
    const ImageSection* section = Find(name);
    return section ? section->data : std::span<const uint8_t>();
}

bool PeImage::RvaOf(uint64_t address, uint32_t& rva) const {
    if (address < imageBase || address - imageBase >= sizeOfImage) return false;
    rva = static_cast<uint32_t>(address - imageBase);
    return true;
}

bool ParsePeImage(std::span<const uint8_t> file, PeImage& image, ReadError& error) {
    ByteCursor dos(file);
    if (dos.U16() != DosMagic) return Fail(error, "The file is not a PE image (no MZ header).");
    dos.Seek(0x3C);
    uint32_t peOffset = dos.U32();
    if (!dos.Ok() || !Fits(file, peOffset, 4 + FileHeaderSize))
        return Fail(error, "The file is not a PE image (no PE header).");
    ByteCursor header(file.subspan(peOffset));
    if (header.U32() != PeSignature)
        return Fail(error, "The file is not a PE image (no PE header).");
    image.machine = header.U16();
    uint16_t sectionCount = header.U16();
    header.Skip(4);  // TimeDateStamp
    uint32_t symbolPointer = header.U32();
    uint32_t symbolCount = header.U32();
    uint16_t optionalSize = header.U16();
    header.Skip(2);  // Characteristics
    size_t optionalStart = header.Offset();
    uint16_t magic = header.U16();
    if (magic == OptionalMagic32) {
        header.Seek(optionalStart + 28);
        image.imageBase = header.U32();
    } else if (magic == OptionalMagic64) {
        header.Seek(optionalStart + 24);
        image.imageBase = header.U64();
    } else {
        return Fail(error, "The PE image has no optional header.");
    }
    header.Seek(optionalStart + 56);
    image.sizeOfImage = header.U32();
    if (!header.Ok() || optionalSize < 60)
        return Fail(error, "The PE optional header is cut short.");

    if (!ReadSymbolTable(file, symbolPointer, symbolCount, image, error)) return false;

    uint64_t table = uint64_t{peOffset} + 4 + FileHeaderSize + optionalSize;
    if (!Fits(file, table, uint64_t{sectionCount} * SectionHeaderSize))
        return Fail(error, "The section table lies beyond the end of the file.");
    image.sections.reserve(sectionCount);
    for (uint32_t i = 0; i < sectionCount; ++i) {
        auto raw = file.subspan(static_cast<size_t>(table + i * SectionHeaderSize),
                                SectionHeaderSize);
        ByteCursor fields(raw.subspan(8));
        ImageSection section;
        section.name = SectionName(raw, image.stringTable);
        section.virtualSize = fields.U32();
        section.rva = fields.U32();
        uint32_t rawSize = fields.U32();
        uint32_t rawPointer = fields.U32();
        fields.Skip(12);  // relocations, line numbers and their counts
        section.characteristics = fields.U32();
        uint32_t size = section.virtualSize && section.virtualSize < rawSize
                            ? section.virtualSize
                            : rawSize;
        if (size && !Fits(file, rawPointer, size)) {
            error.text = "The section " + section.name + " lies beyond the end of the file.";
            return false;
        }
        if (size) section.data = file.subspan(rawPointer, size);
        image.sections.push_back(std::move(section));
    }
    return true;
}

}  // namespace stepwise::symbols
