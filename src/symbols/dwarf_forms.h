// The attribute forms of DWARF 2 to 5, shared by the readers of .debug_info and of .debug_line
// (whose version 5 header describes its entries by forms too), and the sections they refer to.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "symbols/byte_cursor.h"
#include "symbols/image_readers.h"

namespace stepwise::symbols::dwarf {

// The debug sections of an image (empty when absent).
struct Sections {
    std::span<const uint8_t> info, abbrev, line, str, lineStr, addr, strOffsets, rnglists,
        ranges;
    explicit Sections(const PeImage& image);
};

// What the forms of a unit need to be read and resolved.
struct UnitForms {
    uint16_t version = 4;
    uint8_t addressSize = 4;
    uint8_t offsetSize = 4;       // 8 in the 64-bit format
    uint64_t unitOffset = 0;      // of the unit's header in .debug_info (references are from it)
    uint64_t strOffsetsBase = 8;  // DW_AT_str_offsets_base (past the table's header)
    uint64_t addrBase = 8;        // DW_AT_addr_base
    uint64_t rnglistsBase = 0;    // DW_AT_rnglists_base; 0 when the unit has none
};

enum class FormClass : uint8_t {
    None,       // a form not read further (flags, location lists, unknown extensions)
    Constant,   // number
    Address,    // number is the address
    AddressX,   // number is an index into .debug_addr
    String,     // text
    StringAt,   // number is an offset into .debug_str
    LineStrAt,  // number is an offset into .debug_line_str
    StringX,    // number is an index into .debug_str_offsets
    Block,      // block (also exprloc)
    Reference,  // number is an offset in .debug_info
    SecOffset,  // number is an offset into another section
    ListX,      // number is an index into a unit's offsets table (rnglistx, loclistx)
};

struct FormValue {
    FormClass kind = FormClass::None;
    uint64_t number = 0;
    std::string_view text;
    std::span<const uint8_t> block;
};

// Reads one value of the form (implicitConst is the abbreviation's value for
// DW_FORM_implicit_const); an unknown form fails the cursor, since its size is unknown.
FormValue ReadForm(ByteCursor& cursor, uint64_t form, int64_t implicitConst,
                   const UnitForms& unit);

// The text of a string value; empty when it cannot be resolved.
std::string_view TextOf(const FormValue& value, const UnitForms& unit, const Sections& sections);
// The address of an address value; false when it is none or cannot be resolved.
bool AddressOf(const FormValue& value, const UnitForms& unit, const Sections& sections,
               uint64_t& address);
// The entry of an index into .debug_addr.
bool IndexedAddress(uint64_t index, const UnitForms& unit, const Sections& sections,
                    uint64_t& address);

// A unit's length field (4 bytes, or 0xFFFFFFFF and 8): the length, and the offset size.
bool ReadUnitLength(ByteCursor& cursor, uint64_t& length, uint8_t& offsetSize);

}  // namespace stepwise::symbols::dwarf
