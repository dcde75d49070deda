// The functions and global variables of .debug_info (DWARF 2 to 5): every subprogram with code
// (named by itself or through the declaration or abstract instance it refers to) and every
// variable whose location is a fixed address.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include "symbols/dwarf_forms.h"

namespace stepwise::symbols {
namespace {

using dwarf::FormClass;
using dwarf::FormValue;
using dwarf::Sections;
using dwarf::UnitForms;

// Tags and attributes by their codes.
constexpr uint64_t TagSubprogram = 0x2e;
constexpr uint64_t TagVariable = 0x34;
// The C++ scopes whose names qualify the functions declared in them.
constexpr uint64_t TagClass = 0x02, TagStructure = 0x13, TagUnion = 0x17, TagNamespace = 0x39;
enum Attribute : uint64_t {
    AtLocation = 0x02, AtName = 0x03, AtStmtList = 0x10, AtLowPc = 0x11, AtHighPc = 0x12,
    AtCompDir = 0x1b, AtAbstractOrigin = 0x31, AtDeclaration = 0x3c, AtDefinitionOf = 0x47,
    AtRanges = 0x55, AtStrOffsetsBase = 0x72, AtAddrBase = 0x73, AtRnglistsBase = 0x74,
    AtGnuAddrBase = 0x2133, AtGnuRangesBase = 0x2132,
};
// The unit types of DWARF 5 that hold code and data of the program.
constexpr uint8_t UnitCompile = 0x01, UnitPartial = 0x03;
constexpr uint8_t UnitSkeleton = 0x04, UnitSplitCompile = 0x05;
constexpr uint8_t UnitType = 0x02, UnitSplitType = 0x06;
// Location expressions that are one fixed address.
constexpr uint8_t OpAddr = 0x03, OpAddrx = 0xa1, OpGnuAddrIndex = 0xfb;
// Entries of a DWARF 5 range list.
enum RangeEntry : uint8_t {
    RleEnd = 0, RleBaseAddressx = 1, RleStartxEndx = 2, RleStartxLength = 3, RleOffsetPair = 4,
    RleBaseAddress = 5, RleStartEnd = 6, RleStartLength = 7,
};
// How deep a name is looked for through references, and how deep DIEs nest.
constexpr int MaxReferenceHops = 8;

struct AttributeEncoding {
    uint64_t attribute = 0;
    uint64_t form = 0;
    int64_t implicitConst = 0;
};

struct Abbreviation {
    uint64_t tag = 0;
    bool children = false;
    std::vector<AttributeEncoding> attributes;
};

// One abbreviation table: codes are dense from 1 in practice, so they index a vector; others
// go to a map.
class AbbreviationTable {
public:
    bool Read(std::span<const uint8_t> section, uint64_t offset);
    const Abbreviation* Find(uint64_t code) const {
        if (code < dense_.size()) return dense_[code].tag ? &dense_[code] : nullptr;
        auto found = sparse_.find(code);
        return found == sparse_.end() ? nullptr : &found->second;
    }

private:
    std::vector<Abbreviation> dense_;
    std::unordered_map<uint64_t, Abbreviation> sparse_;
};

bool AbbreviationTable::Read(std::span<const uint8_t> section, uint64_t offset) {
    ByteCursor cursor(section);
    cursor.Seek(offset);
    for (uint64_t count = 0; cursor.Ok(); ++count) {
        uint64_t code = cursor.Uleb();
        if (code == 0) return cursor.Ok();
        Abbreviation entry;
        entry.tag = cursor.Uleb();
        entry.children = cursor.U8() != 0;
        for (;;) {
            AttributeEncoding encoding;
            encoding.attribute = cursor.Uleb();
            encoding.form = cursor.Uleb();
            if (encoding.form == 0x21) encoding.implicitConst = cursor.Sleb();
            if (!cursor.Ok()) return false;
            if (encoding.attribute == 0 && encoding.form == 0) break;
            entry.attributes.push_back(encoding);
        }
        if (entry.tag == 0) return false;
        // A dense code is at most one past the entries so far: the vector never outgrows them.
        if (code <= count + 1) {
            if (code >= dense_.size()) dense_.resize(code + 1);
            dense_[code] = std::move(entry);
        } else {
            sparse_[code] = std::move(entry);
        }
    }
    return false;
}

struct Unit {
    UnitForms forms;
    uint64_t firstDie = 0;  // offset in .debug_info
    uint64_t end = 0;
    const AbbreviationTable* abbreviations = nullptr;
    uint64_t baseAddress = 0;  // the root's DW_AT_low_pc, the base of its range lists
};

// The attributes of one DIE that the readers look at.
struct Die {
    const Abbreviation* abbreviation = nullptr;  // null for the entry that ends a list
    FormValue name, lowPc, highPc, ranges, declaredAt, origin, location;
    FormValue compDir, stmtList, strOffsetsBase, addrBase, rnglistsBase;
    bool declaration = false;
};

void Keep(Die& die, uint64_t attribute, const FormValue& value) {
    switch (attribute) {
    case AtName: die.name = value; break;
    case AtLowPc: die.lowPc = value; break;
    case AtHighPc: die.highPc = value; break;
    case AtRanges: die.ranges = value; break;
    case AtDefinitionOf: die.declaredAt = value; break;
    case AtAbstractOrigin: die.origin = value; break;
    case AtLocation: die.location = value; break;
    case AtCompDir: die.compDir = value; break;
    case AtStmtList: die.stmtList = value; break;
    case AtStrOffsetsBase: die.strOffsetsBase = value; break;
    case AtAddrBase: case AtGnuAddrBase: die.addrBase = value; break;
    case AtRnglistsBase: case AtGnuRangesBase: die.rnglistsBase = value; break;
    case AtDeclaration: die.declaration = true; break;
    default: break;
    }
}

// One DIE at the cursor; false when its code is unknown or its data is cut short.
bool ReadDie(ByteCursor& cursor, const Unit& unit, Die& die) {
    die = Die();
    uint64_t code = cursor.Uleb();
    if (!cursor.Ok()) return false;
    if (code == 0) return true;
    die.abbreviation = unit.abbreviations->Find(code);
    if (!die.abbreviation) return false;
    for (const AttributeEncoding& encoding : die.abbreviation->attributes) {
        FormValue value =
            dwarf::ReadForm(cursor, encoding.form, encoding.implicitConst, unit.forms);
        if (value.kind != FormClass::None || encoding.attribute == AtDeclaration)
            Keep(die, encoding.attribute, value);
    }
    return cursor.Ok();
}

class InfoReader {
public:
    InfoReader(const PeImage& image, std::vector<Symbol>& symbols, CompileDirs& dirs)
        : image_(image), sections_(image), symbols_(symbols), dirs_(dirs) {}
    bool Read(ReadError& error);

private:
    bool ReadUnits(ReadError& error);
    bool ReadUnitHeader(ByteCursor& cursor, Unit& unit, bool& wanted);
    bool ReadRoot(Unit& unit);
    bool WalkUnit(const Unit& unit);
    void AddFunction(const Unit& unit, const Die& die, const std::string& scope);
    void AddVariable(const Unit& unit, const Die& die);
    std::string NameOf(const Unit& unit, const Die& die, int hops);
    std::string NameAt(uint64_t offset, int hops);
    const Unit* UnitAt(uint64_t offset) const;
    bool Ranges(const Unit& unit, const FormValue& value,
                std::vector<std::pair<uint64_t, uint64_t>>& ranges) const;
    bool RangeList(const Unit& unit, uint64_t offset,
                   std::vector<std::pair<uint64_t, uint64_t>>& ranges) const;
    bool OldRangeList(const Unit& unit, uint64_t offset,
                      std::vector<std::pair<uint64_t, uint64_t>>& ranges) const;
    const AbbreviationTable* Abbreviations(uint64_t offset);
    void AddCode(std::string_view name, uint64_t start, uint64_t end);

    const PeImage& image_;
    Sections sections_;
    std::vector<Symbol>& symbols_;
    CompileDirs& dirs_;
    std::vector<Unit> units_;  // in .debug_info order
    std::unordered_map<uint64_t, std::unique_ptr<AbbreviationTable>> tables_;
    // The qualified names of the functions declared in a class or namespace ("Counter::Add"),
    // by the offset of the declaration that a definition outside the class links to (0x47).
    std::unordered_map<uint64_t, std::string> qualified_;
};

// A name inside a scope: "scope::name"; the name alone outside every one.
std::string Qualified(const std::string& scope, std::string_view name) {
    if (scope.empty()) return std::string(name);
    if (name.empty()) return scope;
    return scope + "::" + std::string(name);
}

const AbbreviationTable* InfoReader::Abbreviations(uint64_t offset) {
    auto found = tables_.find(offset);
    if (found != tables_.end()) return found->second.get();
    auto table = std::make_unique<AbbreviationTable>();
    if (!table->Read(sections_.abbrev, offset)) return nullptr;
    return (tables_[offset] = std::move(table)).get();
}

bool InfoReader::ReadUnitHeader(ByteCursor& cursor, Unit& unit, bool& wanted) {
    uint64_t start = cursor.Offset();
    uint64_t length = 0;
    if (!dwarf::ReadUnitLength(cursor, length, unit.forms.offsetSize)) return false;
    unit.end = cursor.Offset() + length;
    unit.forms.unitOffset = start;
    unit.forms.version = cursor.U16();
    uint8_t type = UnitCompile;
    uint64_t abbrevOffset = 0;
    if (unit.forms.version == 5) {
        type = cursor.U8();
        unit.forms.addressSize = cursor.U8();
        abbrevOffset = cursor.Fixed(unit.forms.offsetSize);
        if (type == UnitSkeleton || type == UnitSplitCompile) cursor.Skip(8);
        if (type == UnitType || type == UnitSplitType) cursor.Skip(8 + unit.forms.offsetSize);
    } else if (unit.forms.version >= 2 && unit.forms.version <= 4) {
        abbrevOffset = cursor.Fixed(unit.forms.offsetSize);
        unit.forms.addressSize = cursor.U8();
    } else {
        return false;
    }
    uint8_t size = unit.forms.addressSize;
    if (!cursor.Ok() || cursor.Offset() > unit.end || (size != 2 && size != 4 && size != 8))
        return false;
    unit.firstDie = cursor.Offset();
    wanted = type == UnitCompile || type == UnitPartial;
    unit.abbreviations = Abbreviations(abbrevOffset);
    return unit.abbreviations != nullptr;
}

// The root DIE's bases, its folder and line program.
bool InfoReader::ReadRoot(Unit& unit) {
    ByteCursor cursor(sections_.info.subspan(0, unit.end));
    cursor.Seek(unit.firstDie);
    Die root;
    if (!ReadDie(cursor, unit, root)) return false;
    if (!root.abbreviation) return true;
    UnitForms& forms = unit.forms;
    if (root.strOffsetsBase.kind != FormClass::None) forms.strOffsetsBase = root.strOffsetsBase.number;
    if (root.addrBase.kind != FormClass::None) forms.addrBase = root.addrBase.number;
    if (root.rnglistsBase.kind != FormClass::None) forms.rnglistsBase = root.rnglistsBase.number;
    dwarf::AddressOf(root.lowPc, forms, sections_, unit.baseAddress);
    if (root.stmtList.kind == FormClass::SecOffset || root.stmtList.kind == FormClass::Constant) {
        std::string_view dir = dwarf::TextOf(root.compDir, forms, sections_);
        if (!dir.empty()) dirs_.emplace(root.stmtList.number, std::string(dir));
    }
    return true;
}

bool InfoReader::ReadUnits(ReadError& error) {
    ByteCursor cursor(sections_.info);
    while (!cursor.AtEnd()) {
        Unit unit;
        bool wanted = false;
        uint64_t start = cursor.Offset();
        if (!ReadUnitHeader(cursor, unit, wanted) || !ReadRoot(unit)) {
            error.text = "The DWARF unit at offset " + std::to_string(start) +
                         " of .debug_info is broken.";
            return false;
        }
        if (wanted) units_.push_back(unit);
        cursor.Seek(unit.end);
    }
    return true;
}

const Unit* InfoReader::UnitAt(uint64_t offset) const {
    auto above = std::upper_bound(units_.begin(), units_.end(), offset,
                                  [](uint64_t value, const Unit& u) { return value < u.firstDie; });
    if (above == units_.begin()) return nullptr;
    --above;
    return offset < above->end ? &*above : nullptr;
}

std::string InfoReader::NameAt(uint64_t offset, int hops) {
    if (auto found = qualified_.find(offset); found != qualified_.end()) return found->second;
    const Unit* unit = UnitAt(offset);
    if (!unit || hops > MaxReferenceHops) return {};
    ByteCursor cursor(sections_.info.subspan(0, unit->end));
    cursor.Seek(offset);
    Die die;
    if (!ReadDie(cursor, *unit, die) || !die.abbreviation) return {};
    return NameOf(*unit, die, hops + 1);
}

std::string InfoReader::NameOf(const Unit& unit, const Die& die, int hops) {
    std::string_view name = dwarf::TextOf(die.name, unit.forms, sections_);
    if (!name.empty()) return std::string(name);
    for (const FormValue* link : {&die.declaredAt, &die.origin}) {
        if (link->kind == FormClass::Reference) {
            std::string linked = NameAt(link->number, hops);
            if (!linked.empty()) return linked;
        }
    }
    return {};
}

// A DWARF 5 range list at an offset of .debug_rnglists.
bool InfoReader::RangeList(const Unit& unit, uint64_t offset,
                           std::vector<std::pair<uint64_t, uint64_t>>& ranges) const {
    ByteCursor cursor(sections_.rnglists);
    cursor.Seek(offset);
    uint64_t base = unit.baseAddress;
    const UnitForms& forms = unit.forms;
    while (cursor.Ok()) {
        uint8_t kind = cursor.U8();
        uint64_t start = 0, end = 0;
        switch (kind) {
        case RleEnd: return cursor.Ok();
        case RleBaseAddressx:
            if (!dwarf::IndexedAddress(cursor.Uleb(), forms, sections_, base)) return false;
            continue;
        case RleBaseAddress: base = cursor.Fixed(forms.addressSize); continue;
        case RleStartxEndx:
            if (!dwarf::IndexedAddress(cursor.Uleb(), forms, sections_, start) ||
                !dwarf::IndexedAddress(cursor.Uleb(), forms, sections_, end))
                return false;
            break;
        case RleStartxLength:
            if (!dwarf::IndexedAddress(cursor.Uleb(), forms, sections_, start)) return false;
            end = start + cursor.Uleb();
            break;
        case RleOffsetPair:
            start = base + cursor.Uleb();
            end = base + cursor.Uleb();
            break;
        case RleStartEnd:
            start = cursor.Fixed(forms.addressSize);
            end = cursor.Fixed(forms.addressSize);
            break;
        case RleStartLength:
            start = cursor.Fixed(forms.addressSize);
            end = start + cursor.Uleb();
            break;
        default: return false;
        }
        if (cursor.Ok()) ranges.emplace_back(start, end);
    }
    return false;
}

// A range list of DWARF 2 to 4 at an offset of .debug_ranges: pairs of addresses, a pair of
// zeros at the end, a highest-address first word selecting a new base.
bool InfoReader::OldRangeList(const Unit& unit, uint64_t offset,
                              std::vector<std::pair<uint64_t, uint64_t>>& ranges) const {
    ByteCursor cursor(sections_.ranges);
    cursor.Seek(offset);
    uint8_t size = unit.forms.addressSize;
    uint64_t highest = size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
    uint64_t base = unit.baseAddress;
    while (cursor.Ok()) {
        uint64_t start = cursor.Fixed(size);
        uint64_t end = cursor.Fixed(size);
        if (!cursor.Ok()) return false;
        if (start == 0 && end == 0) return true;
        if (start == highest) {
            base = end;
            continue;
        }
        ranges.emplace_back(base + start, base + end);
    }
    return false;
}

bool InfoReader::Ranges(const Unit& unit, const FormValue& value,
                        std::vector<std::pair<uint64_t, uint64_t>>& ranges) const {
    const UnitForms& forms = unit.forms;
    if (value.kind == FormClass::ListX) {
        // An index into the offsets table that starts at the unit's base.
        if (value.number >= sections_.rnglists.size()) return false;
        ByteCursor table(sections_.rnglists);
        table.Seek(forms.rnglistsBase + value.number * forms.offsetSize);
        uint64_t offset = table.Fixed(forms.offsetSize);
        return table.Ok() && RangeList(unit, forms.rnglistsBase + offset, ranges);
    }
    if (value.kind != FormClass::SecOffset && value.kind != FormClass::Constant) return false;
    if (forms.version >= 5) return RangeList(unit, value.number, ranges);
    return OldRangeList(unit, value.number, ranges);
}

void InfoReader::AddCode(std::string_view name, uint64_t start, uint64_t end) {
    uint32_t rva = 0;
    if (end <= start || !image_.RvaOf(start, rva)) return;
    uint64_t size = std::min<uint64_t>(end - start, image_.sizeOfImage - rva);
    symbols_.push_back({rva, static_cast<uint32_t>(size), SymbolKind::Function, std::string(name)});
}

void InfoReader::AddFunction(const Unit& unit, const Die& die, const std::string& scope) {
    if (die.declaration) return;
    uint64_t start = 0;
    bool hasStart = dwarf::AddressOf(die.lowPc, unit.forms, sections_, start);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    if (!hasStart && (die.ranges.kind == FormClass::None || !Ranges(unit, die.ranges, ranges) ||
                      ranges.empty()))
        return;
    // A name of its own is in the scope the function is defined in; a name through its
    // declaration is the declaration's.
    const bool ownName = !dwarf::TextOf(die.name, unit.forms, sections_).empty();
    const std::string name =
        ownName ? Qualified(scope, NameOf(unit, die, 0)) : NameOf(unit, die, 0);
    if (name.empty()) return;
    if (hasStart) {
        uint64_t end = 0;
        if (die.highPc.kind == FormClass::Constant)
            end = start + die.highPc.number;
        else if (!dwarf::AddressOf(die.highPc, unit.forms, sections_, end))
            end = start;  // a start alone: a size unknown
        uint32_t rva = 0;
        if (end == start && image_.RvaOf(start, rva))
            symbols_.push_back({rva, 0, SymbolKind::Function, name});
        else
            AddCode(name, start, end);
        return;
    }
    // A function in pieces (a part moved out of line): the first piece is the function, the
    // others are named as the compiler names them in the symbol table.
    AddCode(name, ranges[0].first, ranges[0].second);
    std::string cold = name + ".cold";
    for (size_t i = 1; i < ranges.size(); ++i) AddCode(cold, ranges[i].first, ranges[i].second);
}

void InfoReader::AddVariable(const Unit& unit, const Die& die) {
    if (die.location.kind != FormClass::Block) return;
    ByteCursor expression(die.location.block);
    uint8_t op = expression.U8();
    uint64_t address = 0;
    if (op == OpAddr) {
        address = expression.Fixed(unit.forms.addressSize);
    } else if (op == OpAddrx || op == OpGnuAddrIndex) {
        if (!dwarf::IndexedAddress(expression.Uleb(), unit.forms, sections_, address)) return;
    } else {
        return;
    }
    uint32_t rva = 0;
    // Only the address itself: an address that more operations work on (thread-local data) is
    // no place of the image.
    if (!expression.Ok() || !expression.AtEnd() || !image_.RvaOf(address, rva)) return;
    std::string name = NameOf(unit, die, 0);
    if (!name.empty()) symbols_.push_back({rva, 0, SymbolKind::Data, std::move(name)});
}

bool IsScope(uint64_t tag) {
    return tag == TagClass || tag == TagStructure || tag == TagUnion || tag == TagNamespace;
}

bool InfoReader::WalkUnit(const Unit& unit) {
    ByteCursor cursor(sections_.info.subspan(0, unit.end));
    cursor.Seek(unit.firstDie);
    Die die;
    // The scope of each DIE whose children are being read: its qualified name where it is a
    // class or namespace, else the scope around it.
    std::vector<std::string> scopes;
    const std::string outside;
    while (!cursor.AtEnd()) {
        const uint64_t offset = cursor.Offset();
        if (!ReadDie(cursor, unit, die)) return false;
        if (!die.abbreviation) {
            if (!scopes.empty()) scopes.pop_back();
            continue;
        }
        const std::string& scope = scopes.empty() ? outside : scopes.back();
        const uint64_t tag = die.abbreviation->tag;
        if (tag == TagSubprogram) {
            if (die.declaration && !scope.empty()) {
                std::string_view name = dwarf::TextOf(die.name, unit.forms, sections_);
                if (!name.empty()) qualified_.emplace(offset, Qualified(scope, name));
            }
            AddFunction(unit, die, scope);
        } else if (tag == TagVariable) {
            AddVariable(unit, die);
        }
        if (die.abbreviation->children) {
            scopes.push_back(IsScope(tag) ? Qualified(scope, dwarf::TextOf(die.name, unit.forms,
                                                                           sections_))
                                          : scope);
        }
    }
    return true;
}

bool InfoReader::Read(ReadError& error) {
    bool whole = ReadUnits(error);
    for (const Unit& unit : units_) {
        if (!WalkUnit(unit)) {
            if (whole)
                error.text = "The DWARF unit at offset " + std::to_string(unit.forms.unitOffset) +
                             " of .debug_info is broken.";
            return false;
        }
    }
    return whole;
}

}  // namespace

bool ReadDwarfInfo(const PeImage& image, std::vector<Symbol>& symbols, CompileDirs& dirs,
                   ReadError& error) {
    InfoReader reader(image, symbols, dirs);
    return reader.Read(error);
}

}  // namespace stepwise::symbols
