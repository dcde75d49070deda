// A bounded little-endian reader over a span of bytes, for the symbol readers. A read past the
// end yields 0 (an empty text, an empty span), moves the cursor to the end and marks the cursor
// failed, so a reader checks Ok() once after a group of reads instead of before each.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace stepwise::symbols {

class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const uint8_t> bytes)
        : begin_(bytes.data()), at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

    bool Ok() const { return ok_; }
    bool AtEnd() const { return at_ >= end_; }
    size_t Offset() const { return static_cast<size_t>(at_ - begin_); }
    size_t Left() const { return static_cast<size_t>(end_ - at_); }
    void Fail() {
        ok_ = false;
        at_ = end_;
    }
    // Moves to an offset from the beginning; past the end fails.
    void Seek(uint64_t offset) {
        if (offset > static_cast<uint64_t>(end_ - begin_)) return Fail();
        at_ = begin_ + offset;
    }
    void Skip(uint64_t count) {
        if (count > Left()) return Fail();
        at_ += count;
    }

    uint8_t U8() { return static_cast<uint8_t>(Fixed(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Fixed(2)); }
    uint32_t U24() { return static_cast<uint32_t>(Fixed(3)); }
    uint32_t U32() { return static_cast<uint32_t>(Fixed(4)); }
    uint64_t U64() { return Fixed(8); }
    // A little-endian number of 1 to 8 bytes.
    uint64_t Fixed(size_t size) {
        if (size > Left() || size > 8) {
            Fail();
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) value |= static_cast<uint64_t>(at_[i]) << (8 * i);
        at_ += size;
        return value;
    }

    // LEB128; bits past the 64th are dropped.
    uint64_t Uleb() { return Leb(false); }
    int64_t Sleb() { return static_cast<int64_t>(Leb(true)); }

    // A text up to its zero byte (the zero is passed over); no zero before the end fails.
    std::string_view CString() {
        const void* zero = Left() ? std::memchr(at_, 0, Left()) : nullptr;
        if (!zero) {
            Fail();
            return {};
        }
        auto length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - at_);
        std::string_view text(reinterpret_cast<const char*>(at_), length);
        at_ += length + 1;
        return text;
    }

    std::span<const uint8_t> Bytes(uint64_t count) {
        if (count > Left()) {
            Fail();
            return {};
        }
        std::span<const uint8_t> bytes(at_, static_cast<size_t>(count));
        at_ += count;
        return bytes;
    }

private:
    // The bits of a LEB128 number; a signed one extends its last byte's sign bit.
    uint64_t Leb(bool isSigned) {
        uint64_t value = 0;
        unsigned shift = 0;
        while (at_ < end_) {
            uint8_t byte = *at_++;
            if (shift < 64) value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            shift += 7;
            if (!(byte & 0x80)) {
                if (isSigned && shift < 64 && (byte & 0x40)) value |= ~uint64_t{0} << shift;
                return value;
            }
        }
        Fail();
        return 0;
    }

    const uint8_t* begin_ = nullptr;
    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool ok_ = true;
};

// The zero-ended text at an offset of a section (a string table); empty when the offset is
// outside it or no zero ends the text.
inline std::string_view TextAt(std::span<const uint8_t> section, uint64_t offset) {
    if (offset >= section.size()) return {};
    ByteCursor cursor(section.subspan(static_cast<size_t>(offset)));
    return cursor.CString();
}

}  // namespace stepwise::symbols
