// The call-frame information of a module: the common and the per-function descriptions of
// .eh_frame and .debug_frame, and the program of rules that each carries out up to a place of
// its code, which tells where the caller's registers were saved.
#include <algorithm>
#include <array>
#include <cstdio>

#include "symbols/symbols.h"

namespace stepwise::symbols {

namespace {

// --- Reading the bytes of the section ---

// A cursor over the section's bytes that refuses every read past the end of its range.
class Reader {
public:
    Reader(std::span<const uint8_t> bytes, uint32_t at, uint32_t end)
        : bytes_(bytes), at_(at), end_(end) {}

    uint32_t At() const { return at_; }
    uint32_t End() const { return end_; }
    bool AtEnd() const { return at_ >= end_; }

    bool Byte(uint8_t& value) {
        if (at_ >= end_) return false;
        value = bytes_[at_++];
        return true;
    }
    bool Fixed(uint32_t size, uint64_t& value) {
        if (at_ > end_ || end_ - at_ < size) return false;
        value = 0;
        for (uint32_t k = 0; k < size; ++k) value |= uint64_t{bytes_[at_ + k]} << (8 * k);
        at_ += size;
        return true;
    }
    bool Dword(uint32_t& value) {
        uint64_t wide = 0;
        if (!Fixed(4, wide)) return false;
        value = static_cast<uint32_t>(wide);
        return true;
    }
    // LEB128: at most 10 bytes; the bits past 64 are dropped.
    bool Unsigned(uint64_t& value) {
        value = 0;
        for (uint32_t shift = 0; shift < 70; shift += 7) {
            uint8_t byte = 0;
            if (!Byte(byte)) return false;
            if (shift < 64) value |= uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    bool Signed(int64_t& value) {
        uint64_t bits = 0;
        uint32_t shift = 0;
        uint8_t byte = 0x80;
        while ((byte & 0x80) != 0) {
            if (shift >= 70 || !Byte(byte)) return false;
            if (shift < 64) bits |= uint64_t{byte & 0x7Fu} << shift;
            shift += 7;
        }
        if (shift < 64 && (byte & 0x40) != 0) bits |= ~uint64_t{0} << shift;
        value = static_cast<int64_t>(bits);
        return true;
    }
    bool Skip(uint64_t size) {
        if (size > end_ - at_) return false;
        at_ += static_cast<uint32_t>(size);
        return true;
    }
    bool Text(std::string& text) {
        text.clear();
        uint8_t byte = 0;
        while (Byte(byte)) {
            if (byte == 0) return true;
            text.push_back(static_cast<char>(byte));
        }
        return false;
    }

private:
    std::span<const uint8_t> bytes_;
    uint32_t at_;
    uint32_t end_;
};

// --- Pointer encodings (DW_EH_PE_*) ---

constexpr uint8_t EncodingOmit = 0xFF;
constexpr uint8_t EncodingAbsolute = 0x00;
constexpr uint8_t FormatMask = 0x0F;
constexpr uint8_t ApplicationMask = 0x70;
constexpr uint8_t Indirect = 0x80;
constexpr uint8_t PcRelative = 0x10;
constexpr uint8_t DataRelative = 0x30;

// Where the pointers of .eh_frame are relative to: pcrel to the place of the field, datarel to
// the section's start; the others (textrel, funcrel, aligned) are refused.
struct PointerBases {
    uint32_t section = 0;  // the address of byte 0 of the section
    uint32_t bias = 0;     // added to absolute addresses (of .debug_frame)
};

// Reads a pointer in its encoding. valueOnly: a length (the FDE's range), without the
// application. The indirect bit leaves the address of the pointer, which none of the readers
// here follows.
bool ReadPointer(Reader& reader, uint8_t encoding, const PointerBases& bases, bool valueOnly,
                 uint32_t& pointer) {
    const uint32_t place = bases.section + reader.At();
    uint64_t value = 0;
    int64_t signedValue = 0;
    switch (encoding & FormatMask) {
        case 0x00: if (!reader.Fixed(4, value)) return false; break;  // absptr
        case 0x01: if (!reader.Unsigned(value)) return false; break;  // uleb128
        case 0x02: if (!reader.Fixed(2, value)) return false; break;  // udata2
        case 0x03: if (!reader.Fixed(4, value)) return false; break;  // udata4
        case 0x04: if (!reader.Fixed(8, value)) return false; break;  // udata8
        case 0x09:                                                     // sleb128
            if (!reader.Signed(signedValue)) return false;
            value = static_cast<uint64_t>(signedValue);
            break;
        case 0x0A:  // sdata2
            if (!reader.Fixed(2, value)) return false;
            value = static_cast<uint64_t>(int64_t{static_cast<int16_t>(value)});
            break;
        case 0x0B: if (!reader.Fixed(4, value)) return false; break;  // sdata4
        case 0x0C: if (!reader.Fixed(8, value)) return false; break;  // sdata8
        default: return false;
    }
    pointer = static_cast<uint32_t>(value);
    if (valueOnly) return true;
    switch (encoding & ApplicationMask) {
        case 0x00: pointer += bases.bias; break;
        case PcRelative: pointer += place; break;
        case DataRelative: pointer += bases.section; break;
        default: return false;
    }
    return true;
}

// --- The rules of a frame ---

constexpr uint32_t RegisterCount = 9;  // EAX..EDI and EIP, as DWARF numbers them on i386
constexpr uint32_t EspRegister = 4;
constexpr uint32_t MaxRememberedStates = 16;
// A program is carried out over at most this many instructions.
constexpr uint32_t MaxInstructions = 1u << 16;

enum class Rule : uint8_t { SameValue, Undefined, Offset, ValueOffset, Register, Expression,
                            ValueExpression };
struct RegisterRule {
    Rule rule = Rule::SameValue;
    int64_t value = 0;  // the offset from the CFA, or the register
    std::span<const uint8_t> expression;
};

struct FrameState {
    uint32_t cfaRegister = EspRegister;
    int64_t cfaOffset = 0;
    std::span<const uint8_t> cfaExpression;  // in place of register and offset where not empty
    std::array<RegisterRule, RegisterCount> rules{};
};

// An offset times the data alignment, wrapping as the 32-bit addresses it is added to do.
int64_t Scaled(uint64_t value, int64_t factor) {
    return static_cast<int64_t>(value * static_cast<uint64_t>(factor));
}

// A register's value plus an offset, in 32 bits.
uint32_t Plus(uint32_t base, int64_t offset) {
    return static_cast<uint32_t>(base + static_cast<uint64_t>(offset));
}

struct Program {
    std::span<const uint8_t> bytes;
    uint32_t codeAlignment;
    int32_t dataAlignment;
    uint8_t pointerEncoding;
    PointerBases bases;
};

// Carries out the instructions of a program while the place reached lies at or below target
// (the program's places start at loc). initial: the state that DW_CFA_restore goes back to
// (null while the common instructions run). False on an instruction that cannot be read.
bool RunProgram(const Program& program, uint32_t& loc, uint32_t target, const FrameState* initial,
                FrameState& state) {
    Reader reader(program.bytes, 0, static_cast<uint32_t>(program.bytes.size()));
    std::vector<FrameState> remembered;
    auto setRule = [&](uint64_t reg, Rule rule, int64_t value) {
        if (reg < RegisterCount) state.rules[reg] = {rule, value, {}};
    };
    // The bytes of an expression of the given length at the reader's place, which passes them.
    auto expression = [&](uint64_t length, std::span<const uint8_t>& bytes) {
        const uint32_t at = reader.At();
        if (!reader.Skip(length)) return false;
        bytes = program.bytes.subspan(at, static_cast<std::size_t>(length));
        return !bytes.empty();
    };
    auto restore = [&](uint64_t reg) {
        if (reg < RegisterCount) state.rules[reg] = initial ? initial->rules[reg] : RegisterRule{};
    };
    auto advance = [&](uint64_t delta) {
        if (delta > UINT32_MAX) return false;
        const uint64_t next = loc + delta * program.codeAlignment;
        if (next > target) return false;
        loc = static_cast<uint32_t>(next);
        return true;
    };
    for (uint32_t count = 0; !reader.AtEnd(); ++count) {
        if (count >= MaxInstructions) return false;
        uint8_t op = 0;
        reader.Byte(op);
        const uint8_t low = op & 0x3F;
        uint64_t a = 0, b = 0;
        int64_t s = 0;
        switch (op & 0xC0) {
            case 0x40:  // advance_loc
                if (!advance(low)) return true;
                continue;
            case 0x80:  // offset
                if (!reader.Unsigned(a)) return false;
                setRule(low, Rule::Offset, Scaled(a, program.dataAlignment));
                continue;
            case 0xC0:  // restore
                restore(low);
                continue;
            default: break;
        }
        switch (op) {
            case 0x00: break;  // nop
            case 0x01: {       // set_loc
                uint32_t address = 0;
                if (!ReadPointer(reader, program.pointerEncoding, program.bases, false, address)) {
                    return false;
                }
                if (address > target) return true;
                loc = address;
                break;
            }
            case 0x02:  // advance_loc1
            case 0x03:  // advance_loc2
            case 0x04: {  // advance_loc4
                const uint32_t size = op == 0x02 ? 1 : op == 0x03 ? 2 : 4;
                if (!reader.Fixed(size, a)) return false;
                if (!advance(a)) return true;
                break;
            }
            case 0x05:  // offset_extended
                if (!reader.Unsigned(a) || !reader.Unsigned(b)) return false;
                setRule(a, Rule::Offset, Scaled(b, program.dataAlignment));
                break;
            case 0x06:  // restore_extended
                if (!reader.Unsigned(a)) return false;
                restore(a);
                break;
            case 0x07:  // undefined
            case 0x08:  // same_value
                if (!reader.Unsigned(a)) return false;
                setRule(a, op == 0x07 ? Rule::Undefined : Rule::SameValue, 0);
                break;
            case 0x09:  // register
                if (!reader.Unsigned(a) || !reader.Unsigned(b)) return false;
                setRule(a, Rule::Register, static_cast<int64_t>(b));
                break;
            case 0x0A:  // remember_state
                if (remembered.size() >= MaxRememberedStates) return false;
                remembered.push_back(state);
                break;
            case 0x0B:  // restore_state: the rules and the CFA, as compilers expect (an
                        // epilogue's CFA rules come between remember and restore)
                if (remembered.empty()) return false;
                state = remembered.back();
                remembered.pop_back();
                break;
            case 0x0C:  // def_cfa
                if (!reader.Unsigned(a) || !reader.Unsigned(b)) return false;
                state.cfaRegister = static_cast<uint32_t>(std::min<uint64_t>(a, UINT32_MAX));
                state.cfaOffset = static_cast<int64_t>(b);
                state.cfaExpression = {};
                break;
            case 0x0D:  // def_cfa_register
                if (!reader.Unsigned(a)) return false;
                state.cfaRegister = static_cast<uint32_t>(std::min<uint64_t>(a, UINT32_MAX));
                break;
            case 0x0E:  // def_cfa_offset
                if (!reader.Unsigned(a)) return false;
                state.cfaOffset = static_cast<int64_t>(a);
                break;
            case 0x0F:  // def_cfa_expression
                if (!reader.Unsigned(a) || !expression(a, state.cfaExpression)) return false;
                break;
            case 0x10:  // expression
            case 0x16: {  // val_expression
                std::span<const uint8_t> bytes;
                if (!reader.Unsigned(a) || !reader.Unsigned(b) || !expression(b, bytes)) return false;
                setRule(a, op == 0x10 ? Rule::Expression : Rule::ValueExpression, 0);
                if (a < RegisterCount) state.rules[a].expression = bytes;
                break;
            }
            case 0x11:  // offset_extended_sf
                if (!reader.Unsigned(a) || !reader.Signed(s)) return false;
                setRule(a, Rule::Offset, Scaled(static_cast<uint64_t>(s), program.dataAlignment));
                break;
            case 0x12:  // def_cfa_sf
                if (!reader.Unsigned(a) || !reader.Signed(s)) return false;
                state.cfaRegister = static_cast<uint32_t>(std::min<uint64_t>(a, UINT32_MAX));
                state.cfaOffset = Scaled(static_cast<uint64_t>(s), program.dataAlignment);
                state.cfaExpression = {};
                break;
            case 0x13:  // def_cfa_offset_sf
                if (!reader.Signed(s)) return false;
                state.cfaOffset = Scaled(static_cast<uint64_t>(s), program.dataAlignment);
                break;
            case 0x14:  // val_offset
                if (!reader.Unsigned(a) || !reader.Unsigned(b)) return false;
                setRule(a, Rule::ValueOffset, Scaled(b, program.dataAlignment));
                break;
            case 0x15:  // val_offset_sf
                if (!reader.Unsigned(a) || !reader.Signed(s)) return false;
                setRule(a, Rule::ValueOffset, Scaled(static_cast<uint64_t>(s), program.dataAlignment));
                break;
            case 0x2E:  // GNU_args_size
                if (!reader.Unsigned(a)) return false;
                break;
            case 0x2F:  // GNU_negative_offset_extended
                if (!reader.Unsigned(a) || !reader.Unsigned(b)) return false;
                setRule(a, Rule::Offset, Scaled(b, -int64_t{program.dataAlignment}));
                break;
            default: return false;
        }
    }
    return true;
}

// The registers as DWARF numbers them: EAX, ECX and EDX only where they are known (the
// frame of the thread's context; a rule of a caller's frame that needs one of them cannot be
// carried out).
uint32_t* RegisterSlot(FrameRegisters& registers, uint64_t number) {
    switch (number) {
        case 0: return registers.scratchKnown ? &registers.eax : nullptr;
        case 1: return registers.scratchKnown ? &registers.ecx : nullptr;
        case 2: return registers.scratchKnown ? &registers.edx : nullptr;
        case 3: return &registers.ebx;
        case 4: return &registers.esp;
        case 5: return &registers.ebp;
        case 6: return &registers.esi;
        case 7: return &registers.edi;
        case 8: return &registers.eip;
        default: return nullptr;
    }
}

// The DWARF expressions that compilers write for a frame whose stack was realigned: a register
// plus an offset (DW_OP_breg), constants, DW_OP_deref, and plus, minus, and. Others, a register
// not kept, a read that fails, or a stack deeper than 16 give no value.
constexpr uint32_t MaxExpressionDepth = 16;

bool Evaluate(std::span<const uint8_t> bytes, FrameRegisters& registers, const ReadDword& read,
              const uint32_t* pushed, uint32_t& result) {
    uint32_t stack[MaxExpressionDepth];
    uint32_t depth = 0;
    auto push = [&](uint64_t value) {
        if (depth == MaxExpressionDepth) return false;
        stack[depth++] = static_cast<uint32_t>(value);
        return true;
    };
    if (pushed != nullptr) push(*pushed);
    Reader reader(bytes, 0, static_cast<uint32_t>(bytes.size()));
    while (!reader.AtEnd()) {
        uint8_t op = 0;
        reader.Byte(op);
        uint64_t value = 0;
        int64_t signedValue = 0;
        if (op >= 0x30 && op <= 0x4F) {  // lit0..lit31
            if (!push(op - 0x30u)) return false;
        } else if (op >= 0x70 && op <= 0x77) {  // breg0..breg7
            const uint32_t* base = RegisterSlot(registers, op - 0x70u);
            if (base == nullptr || !reader.Signed(signedValue) ||
                !push(*base + static_cast<uint64_t>(signedValue))) {
                return false;
            }
        } else if (op >= 0x08 && op <= 0x0D) {  // const1u/1s, 2u/2s, 4u/4s
            const uint32_t size = op <= 0x09 ? 1 : op <= 0x0B ? 2 : 4;
            if (!reader.Fixed(size, value)) return false;
            if ((op & 1) != 0) {  // the signed ones
                const uint32_t shift = 64 - 8 * size;
                value = static_cast<uint64_t>(static_cast<int64_t>(value << shift) >> shift);
            }
            if (!push(value)) return false;
        } else if (op == 0x06) {  // deref
            if (depth == 0 || !read(stack[depth - 1], stack[depth - 1])) return false;
        } else if (op == 0x23) {  // plus_uconst
            if (depth == 0 || !reader.Unsigned(value)) return false;
            stack[depth - 1] += static_cast<uint32_t>(value);
        } else if (op == 0x22 || op == 0x1C || op == 0x1A) {  // plus, minus, and
            if (depth < 2) return false;
            const uint32_t top = stack[--depth];
            uint32_t& under = stack[depth - 1];
            under = op == 0x22 ? under + top : op == 0x1C ? under - top : under & top;
        } else {
            return false;
        }
    }
    if (depth == 0) return false;
    result = stack[depth - 1];
    return true;
}

// --- Common and per-function descriptions ---

constexpr uint32_t LongLengthEscape = 0xFFFFFFFFu;
constexpr uint32_t DebugFrameCieId = 0xFFFFFFFFu;

struct Common {
    std::vector<uint8_t> instructions;
    uint32_t codeAlignment = 1;
    int32_t dataAlignment = -4;
    uint32_t returnRegister = 8;
    uint8_t pointerEncoding = EncodingAbsolute;
    bool augmentationData = false;  // 'z': the descriptions carry a length of their own data
};

bool Fail(ReadError& error, const char* why, uint32_t offset) {
    char text[96];
    std::snprintf(text, sizeof text, "%s at offset %X of the call-frame information", why, offset);
    error.text = text;
    return false;
}

// The common description at offset (its length field).
bool ReadCommon(std::span<const uint8_t> section, uint32_t offset, bool ehFrame,
                const PointerBases& bases, Common& common, ReadError& error) {
    Reader reader(section, offset, static_cast<uint32_t>(section.size()));
    uint32_t length = 0, id = 0;
    if (!reader.Dword(length) || length == LongLengthEscape) {
        return Fail(error, "a 64-bit or cut length", offset);
    }
    if (length > reader.End() - reader.At()) return Fail(error, "a length past the end", offset);
    reader = Reader(section, reader.At(), reader.At() + length);
    uint8_t version = 0;
    std::string augmentation;
    if (!reader.Dword(id) || id != (ehFrame ? 0u : DebugFrameCieId) || !reader.Byte(version) ||
        (version != 1 && version != 3 && version != 4) || !reader.Text(augmentation)) {
        return Fail(error, "no common description", offset);
    }
    uint8_t addressSize = 4, segmentSize = 0;
    if (version == 4 && (!reader.Byte(addressSize) || !reader.Byte(segmentSize) ||
                         addressSize != 4 || segmentSize != 0)) {
        return Fail(error, "an address size other than 4", offset);
    }
    uint64_t codeAlignment = 0, returnRegister = 0;
    int64_t dataAlignment = 0;
    uint8_t byte = 0;
    if (!reader.Unsigned(codeAlignment) || !reader.Signed(dataAlignment)) {
        return Fail(error, "a cut common description", offset);
    }
    if (version == 1 ? !reader.Byte(byte) : !reader.Unsigned(returnRegister)) {
        return Fail(error, "a cut common description", offset);
    }
    if (version == 1) returnRegister = byte;
    if (codeAlignment == 0 || codeAlignment > 0x10000 || dataAlignment < -0x10000 ||
        dataAlignment > 0x10000 || returnRegister >= RegisterCount) {
        return Fail(error, "alignments or a return register out of range", offset);
    }
    common.codeAlignment = static_cast<uint32_t>(codeAlignment);
    common.dataAlignment = static_cast<int32_t>(dataAlignment);
    common.returnRegister = static_cast<uint32_t>(returnRegister);
    if (!augmentation.empty()) {
        if (augmentation[0] != 'z') return Fail(error, "an augmentation not known", offset);
        common.augmentationData = true;
        uint64_t size = 0;
        if (!reader.Unsigned(size) || size > reader.End() - reader.At()) {
            return Fail(error, "a cut augmentation", offset);
        }
        Reader data(section, reader.At(), reader.At() + static_cast<uint32_t>(size));
        reader.Skip(size);
        for (std::size_t k = 1; k < augmentation.size(); ++k) {
            uint8_t encoding = 0;
            uint32_t ignored = 0;
            switch (augmentation[k]) {
                case 'R':
                    if (!data.Byte(common.pointerEncoding)) return Fail(error, "a cut augmentation", offset);
                    break;
                case 'L':
                    if (!data.Byte(encoding)) return Fail(error, "a cut augmentation", offset);
                    break;
                case 'P':  // the personality routine: read past it
                    if (!data.Byte(encoding) ||
                        !ReadPointer(data, encoding & ~Indirect, bases, true, ignored)) {
                        return Fail(error, "a cut augmentation", offset);
                    }
                    break;
                case 'S': break;
                default: return Fail(error, "an augmentation not known", offset);
            }
        }
        if (common.pointerEncoding == EncodingOmit) {
            return Fail(error, "descriptions without addresses", offset);
        }
    }
    common.instructions.assign(section.begin() + reader.At(), section.begin() + reader.End());
    return true;
}

}  // namespace

bool CallFrameTable::Load(std::span<const uint8_t> section, uint32_t sectionAddress, bool ehFrame,
                          ReadError& error, uint32_t bias) {
    const std::size_t before = descriptions_.size();
    const bool loaded = LoadSection(section, sectionAddress, ehFrame, error, bias);
    if (!loaded) descriptions_.resize(before);
    std::stable_sort(descriptions_.begin(), descriptions_.end(),
                     [](const Description& a, const Description& b) { return a.start < b.start; });
    return loaded;
}

bool CallFrameTable::LoadSection(std::span<const uint8_t> section, uint32_t sectionAddress,
                                 bool ehFrame, ReadError& error, uint32_t bias) {
    const PointerBases bases{sectionAddress, ehFrame ? 0 : bias};
    std::vector<std::pair<uint32_t, Common>> commons;  // read once each, by offset
    uint32_t offset = 0;
    const uint32_t size = static_cast<uint32_t>(std::min<std::size_t>(section.size(), UINT32_MAX));
    while (size - offset >= 4) {
        Reader reader(section, offset, size);
        uint32_t length = 0;
        reader.Dword(length);
        if (length == 0) {
            if (ehFrame) break;  // the terminator
            offset += 4;
            continue;
        }
        if (length == LongLengthEscape) return Fail(error, "a 64-bit length", offset);
        if (length > size - reader.At() || length < 4) {
            return Fail(error, "a length past the end", offset);
        }
        const uint32_t end = reader.At() + length;
        const uint32_t idPlace = reader.At();
        uint32_t id = 0;
        reader.Dword(id);
        const bool isCommon = ehFrame ? id == 0 : id == DebugFrameCieId;
        if (!isCommon) {
            // eh_frame: the distance back from this field; debug_frame: the section offset.
            const uint64_t commonOffset = ehFrame ? uint64_t{idPlace} - id : id;
            if (commonOffset >= offset && ehFrame) return Fail(error, "a forward CIE pointer", offset);
            if (commonOffset >= size) return Fail(error, "a CIE pointer past the end", offset);
            auto known = std::find_if(commons.begin(), commons.end(),
                                      [&](const auto& c) { return c.first == commonOffset; });
            if (known == commons.end()) {
                Common common;
                if (!ReadCommon(section, static_cast<uint32_t>(commonOffset), ehFrame, bases,
                                common, error)) {
                    return false;
                }
                commons.emplace_back(static_cast<uint32_t>(commonOffset), std::move(common));
                known = commons.end() - 1;
            }
            const Common& common = known->second;
            Reader body(section, reader.At(), end);
            uint32_t start = 0, range = 0;
            const uint8_t encoding = ehFrame ? common.pointerEncoding : EncodingAbsolute;
            if (!ReadPointer(body, encoding, bases, false, start) ||
                !ReadPointer(body, encoding, bases, true, range)) {
                return Fail(error, "a cut description", offset);
            }
            if (common.augmentationData) {
                uint64_t skip = 0;
                if (!body.Unsigned(skip) || !body.Skip(skip)) {
                    return Fail(error, "a cut description", offset);
                }
            }
            // A description of code the linker dropped keeps a start of 0 and is left out.
            if (range != 0 && start != bases.bias && uint64_t{start} + range <= UINT32_MAX + uint64_t{1}) {
                Description description;
                description.start = start;
                description.end = start + range;
                description.initial = common.instructions;
                description.instructions.assign(section.begin() + body.At(),
                                                section.begin() + body.End());
                description.codeAlignment = common.codeAlignment;
                description.dataAlignment = common.dataAlignment;
                description.returnRegister = common.returnRegister;
                description.pointerEncoding = encoding;
                description.sectionAddress = sectionAddress;
                description.bias = bases.bias;
                descriptions_.push_back(std::move(description));
            }
        }
        offset = end;
    }
    return true;
}

const CallFrameTable::Description* CallFrameTable::Find(uint32_t address) const {
    auto above = std::upper_bound(descriptions_.begin(), descriptions_.end(), address,
                                  [](uint32_t value, const Description& d) { return value < d.start; });
    // Descriptions may overlap; the one with the nearest start that still holds the address.
    for (int k = 0; above != descriptions_.begin() && k < 4; ++k) {
        --above;
        if (address - above->start < above->end - above->start) return &*above;
    }
    return nullptr;
}

bool CallFrameTable::Covers(uint32_t address) const { return Find(address) != nullptr; }

bool CallFrameTable::FunctionStart(uint32_t address, uint32_t& start) const {
    const Description* description = Find(address);
    if (description != nullptr) start = description->start;
    return description != nullptr;
}

bool CallFrameTable::Unwind(FrameRegisters& registers, const ReadDword& read, bool afterCall,
                            uint32_t* returnSlot) const {
    // A return address may lie one past the end of its function: the call before it is the
    // place whose rules hold.
    const uint32_t place = afterCall ? registers.eip - 1 : registers.eip;
    const Description* description = Find(place);
    if (description == nullptr) return false;
    const Program common{description->initial, description->codeAlignment,
                         description->dataAlignment, description->pointerEncoding,
                         PointerBases{description->sectionAddress, description->bias}};
    Program own = common;
    own.bytes = description->instructions;
    FrameState state;
    uint32_t loc = description->start;
    // The common instructions set up the state at the function's start, whatever their advances.
    uint32_t commonLoc = description->start;
    if (!RunProgram(common, commonLoc, description->start, nullptr, state)) return false;
    const FrameState initial = state;
    if (!RunProgram(own, loc, place, &initial, state)) return false;

    uint32_t cfa = 0;
    if (!state.cfaExpression.empty()) {
        if (!Evaluate(state.cfaExpression, registers, read, nullptr, cfa)) return false;
    } else {
        const uint32_t* cfaBase = RegisterSlot(registers, state.cfaRegister);
        if (cfaBase == nullptr) return false;
        cfa = Plus(*cfaBase, state.cfaOffset);
    }
    FrameRegisters caller = registers;
    caller.esp = cfa;
    caller.scratchKnown = false;  // the caller's EAX, ECX and EDX are not saved anywhere
    uint32_t slot = 0;
    for (uint32_t number = 0; number < RegisterCount; ++number) {
        const bool isReturn = number == description->returnRegister;
        if (number == 8 && !isReturn) continue;  // EIP comes from the return register
        uint32_t* target = isReturn ? &caller.eip : RegisterSlot(caller, number);
        if (target == nullptr) continue;  // not kept: its rule does not matter
        const RegisterRule& rule = state.rules[number];
        switch (rule.rule) {
            case Rule::SameValue: break;
            case Rule::Undefined:
                if (isReturn) *target = 0;  // the outermost frame
                break;
            case Rule::Offset: {
                const uint32_t address = Plus(cfa, rule.value);
                if (!read(address, *target)) return false;
                if (isReturn) slot = address;
                break;
            }
            case Rule::ValueOffset: *target = Plus(cfa, rule.value); break;
            case Rule::Register: {
                const uint32_t* source = RegisterSlot(registers, static_cast<uint64_t>(rule.value));
                if (source == nullptr) return false;
                *target = *source;
                break;
            }
            case Rule::Expression:
            case Rule::ValueExpression: {
                uint32_t value = 0;
                if (!Evaluate(rule.expression, registers, read, &cfa, value)) return false;
                if (rule.rule == Rule::ValueExpression) {
                    *target = value;
                } else {
                    if (!read(value, *target)) return false;
                    if (isReturn) slot = value;
                }
                break;
            }
        }
    }
    // The return address without a rule of its own is not known.
    if (state.rules[description->returnRegister].rule == Rule::SameValue) return false;
    if (returnSlot != nullptr) *returnSlot = slot;
    registers = caller;
    return true;
}

}  // namespace stepwise::symbols
