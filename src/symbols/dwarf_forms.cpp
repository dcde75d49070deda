// Reading the forms of DWARF 2 to 5 and resolving strings and addresses through their tables.
#include "symbols/dwarf_forms.h"

namespace stepwise::symbols::dwarf {
namespace {

// The forms by their codes (DWARF 5, 7.5.6, and the GNU extensions in use).
enum Form : uint64_t {
    Addr = 0x01, Block2 = 0x03, Block4 = 0x04, Data2 = 0x05, Data4 = 0x06, Data8 = 0x07,
    String = 0x08, Block = 0x09, Block1 = 0x0a, Data1 = 0x0b, Flag = 0x0c, Sdata = 0x0d,
    Strp = 0x0e, Udata = 0x0f, RefAddr = 0x10, Ref1 = 0x11, Ref2 = 0x12, Ref4 = 0x13,
    Ref8 = 0x14, RefUdata = 0x15, Indirect = 0x16, SecOffset = 0x17, Exprloc = 0x18,
    FlagPresent = 0x19, Strx = 0x1a, Addrx = 0x1b, RefSup4 = 0x1c, StrpSup = 0x1d,
    Data16 = 0x1e, LineStrp = 0x1f, RefSig8 = 0x20, ImplicitConst = 0x21, Loclistx = 0x22,
    Rnglistx = 0x23, RefSup8 = 0x24, Strx1 = 0x25, Strx2 = 0x26, Strx3 = 0x27, Strx4 = 0x28,
    Addrx1 = 0x29, Addrx2 = 0x2a, Addrx3 = 0x2b, Addrx4 = 0x2c,
    GnuAddrIndex = 0x1f01, GnuStrIndex = 0x1f02, GnuRefAlt = 0x1f20, GnuStrpAlt = 0x1f21,
};

FormValue Value(FormClass kind, uint64_t number) { return {kind, number, {}, {}}; }

FormValue BlockValue(ByteCursor& cursor, uint64_t size) {
    FormValue value;
    value.kind = FormClass::Block;
    value.block = cursor.Bytes(size);
    return value;
}

}  // namespace

Sections::Sections(const PeImage& image)
    : info(image.Bytes(".debug_info")),
      abbrev(image.Bytes(".debug_abbrev")),
      line(image.Bytes(".debug_line")),
      str(image.Bytes(".debug_str")),
      lineStr(image.Bytes(".debug_line_str")),
      addr(image.Bytes(".debug_addr")),
      strOffsets(image.Bytes(".debug_str_offsets")),
      rnglists(image.Bytes(".debug_rnglists")),
      ranges(image.Bytes(".debug_ranges")) {}

FormValue ReadForm(ByteCursor& cursor, uint64_t form, int64_t implicitConst,
                   const UnitForms& unit) {
    // An indirect form names the real one in the data; a chain of them is broken data.
    for (int hops = 0; form == Indirect && hops < 4; ++hops) form = cursor.Uleb();
    switch (form) {
    case Addr: return Value(FormClass::Address, cursor.Fixed(unit.addressSize));
    case Data1: return Value(FormClass::Constant, cursor.U8());
    case Data2: return Value(FormClass::Constant, cursor.U16());
    case Data4: return Value(FormClass::Constant, cursor.U32());
    case Data8: return Value(FormClass::Constant, cursor.U64());
    case Sdata: return Value(FormClass::Constant, static_cast<uint64_t>(cursor.Sleb()));
    case Udata: return Value(FormClass::Constant, cursor.Uleb());
    case ImplicitConst: return Value(FormClass::Constant, static_cast<uint64_t>(implicitConst));
    case Data16: return BlockValue(cursor, 16);
    case Flag: cursor.Skip(1); return {};
    case FlagPresent: return {};
    case String: {
        FormValue value;
        value.kind = FormClass::String;
        value.text = cursor.CString();
        return value;
    }
    case Strp: return Value(FormClass::StringAt, cursor.Fixed(unit.offsetSize));
    case LineStrp: return Value(FormClass::LineStrAt, cursor.Fixed(unit.offsetSize));
    case Strx: case GnuStrIndex: return Value(FormClass::StringX, cursor.Uleb());
    case Strx1: return Value(FormClass::StringX, cursor.U8());
    case Strx2: return Value(FormClass::StringX, cursor.U16());
    case Strx3: return Value(FormClass::StringX, cursor.U24());
    case Strx4: return Value(FormClass::StringX, cursor.U32());
    case Addrx: case GnuAddrIndex: return Value(FormClass::AddressX, cursor.Uleb());
    case Addrx1: return Value(FormClass::AddressX, cursor.U8());
    case Addrx2: return Value(FormClass::AddressX, cursor.U16());
    case Addrx3: return Value(FormClass::AddressX, cursor.U24());
    case Addrx4: return Value(FormClass::AddressX, cursor.U32());
    case Block1: return BlockValue(cursor, cursor.U8());
    case Block2: return BlockValue(cursor, cursor.U16());
    case Block4: return BlockValue(cursor, cursor.U32());
    case Block: case Exprloc: return BlockValue(cursor, cursor.Uleb());
    case Ref1: return Value(FormClass::Reference, unit.unitOffset + cursor.U8());
    case Ref2: return Value(FormClass::Reference, unit.unitOffset + cursor.U16());
    case Ref4: return Value(FormClass::Reference, unit.unitOffset + cursor.U32());
    case Ref8: return Value(FormClass::Reference, unit.unitOffset + cursor.U64());
    case RefUdata: return Value(FormClass::Reference, unit.unitOffset + cursor.Uleb());
    case RefAddr:  // the address size in DWARF 2, the offset size later
        return Value(FormClass::Reference,
                     cursor.Fixed(unit.version <= 2 ? unit.addressSize : unit.offsetSize));
    case SecOffset: return Value(FormClass::SecOffset, cursor.Fixed(unit.offsetSize));
    case Loclistx: case Rnglistx: return Value(FormClass::ListX, cursor.Uleb());
    // References into other files: read over.
    case RefSig8: cursor.Skip(8); return {};
    case RefSup4: cursor.Skip(4); return {};
    case RefSup8: cursor.Skip(8); return {};
    case StrpSup: case GnuRefAlt: case GnuStrpAlt: cursor.Skip(unit.offsetSize); return {};
    default: cursor.Fail(); return {};
    }
}

std::string_view TextOf(const FormValue& value, const UnitForms& unit, const Sections& sections) {
    switch (value.kind) {
    case FormClass::String: return value.text;
    case FormClass::StringAt: return TextAt(sections.str, value.number);
    case FormClass::LineStrAt: return TextAt(sections.lineStr, value.number);
    case FormClass::StringX: {
        if (value.number > sections.strOffsets.size() / unit.offsetSize) return {};
        ByteCursor entry(sections.strOffsets);
        entry.Seek(unit.strOffsetsBase + value.number * unit.offsetSize);
        uint64_t offset = entry.Fixed(unit.offsetSize);
        return entry.Ok() ? TextAt(sections.str, offset) : std::string_view();
    }
    default: return {};
    }
}

bool IndexedAddress(uint64_t index, const UnitForms& unit, const Sections& sections,
                    uint64_t& address) {
    if (index > sections.addr.size() / unit.addressSize) return false;
    ByteCursor entry(sections.addr);
    entry.Seek(unit.addrBase + index * unit.addressSize);
    address = entry.Fixed(unit.addressSize);
    return entry.Ok();
}

bool AddressOf(const FormValue& value, const UnitForms& unit, const Sections& sections,
               uint64_t& address) {
    if (value.kind == FormClass::Address) {
        address = value.number;
        return true;
    }
    return value.kind == FormClass::AddressX &&
           IndexedAddress(value.number, unit, sections, address);
}

bool ReadUnitLength(ByteCursor& cursor, uint64_t& length, uint8_t& offsetSize) {
    length = cursor.U32();
    offsetSize = 4;
    if (length == 0xFFFFFFFF) {
        length = cursor.U64();
        offsetSize = 8;
    } else if (length >= 0xFFFFFFF0) {
        return false;  // reserved
    }
    return cursor.Ok() && length <= cursor.Left();
}

}  // namespace stepwise::symbols::dwarf
