// E and F: bytes, text and fills written into the debuggee's memory.
#include <algorithm>
#include <cctype>

#include "breakpoints/breakpoints.h"
#include "editing/editing.h"
#include "expressions/expressions.h"
#include "session/session.h"
#include "target/target.h"

namespace stepwise {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One or two hexadecimal digits.
bool ParseByte(std::string_view word, uint8_t& value) {
    if (word.empty() || word.size() > 2) return false;
    int sum = 0;
    for (const char c : word) {
        const int digit = HexValue(c);
        if (digit < 0) return false;
        sum = sum * 16 + digit;
    }
    value = static_cast<uint8_t>(sum);
    return true;
}

// A breakpoint whose 0xCC is in memory now: every one of the list except the one lifted for
// the step that is under way.
bool IsArmed(const NamingState& session, const BreakpointRecord& breakpoint) {
    return !IsLiftedForStep(session, breakpoint);
}

void WriteEditResult(NamingState& session, uint32_t address, uint32_t written, uint32_t size) {
    if (written < size) {
        session.Print("WriteProcessMemory error at %08X!\r\n", address + written);
        return;
    }
    session.Print("%u bytes written at %08X.\r\n", size, address);
}

}  // namespace

bool ParseBytePattern(std::string_view text, bool wildcards, BytePattern& pattern,
                      std::string& error) {
    pattern = {};
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const bool wide = (text[at] == 'u' || text[at] == 'U') && at + 1 < text.size() &&
                          text[at + 1] == '"';
        if (text[at] == '"' || wide) {
            const std::size_t open = at + (wide ? 1 : 0);
            const std::size_t close = text.find('"', open + 1);
            if (close == std::string_view::npos) {
                error = "missing closing quote";
                return false;
            }
            for (std::size_t i = open + 1; i < close; ++i) {
                pattern.bytes.push_back(static_cast<uint8_t>(text[i]));
                pattern.mask.push_back(0xFF);
                if (wide) {
                    pattern.bytes.push_back(0);
                    pattern.mask.push_back(0xFF);
                }
            }
            at = close + 1;
            continue;
        }
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        uint8_t value = 0;
        if (wildcards && word == "??") {
            pattern.bytes.push_back(0);
            pattern.mask.push_back(0);
        } else if (ParseByte(word, value)) {
            pattern.bytes.push_back(value);
            pattern.mask.push_back(0xFF);
        } else {
            error = "not a byte: ";
            error += word;
            return false;
        }
        at = end;
    }
    if (pattern.bytes.empty()) {
        error = "no bytes";
        return false;
    }
    return true;
}

uint32_t WriteDebuggeeBytes(NamingState& session, uint32_t address, const uint8_t* bytes,
                            uint32_t size) {
    std::vector<uint8_t> written(bytes, bytes + size);
    // A byte under an armed breakpoint of ours stays 0xCC in memory; the breakpoint takes it.
    for (BreakpointRecord& breakpoint : session.breakpointList) {
        if (breakpoint.kind != Int3Breakpoint) continue;
        const uint32_t offset = breakpoint.address - address;
        if (offset >= size) continue;
        if (IsArmed(session, breakpoint)) written[offset] = Int3Opcode;
    }
    const uint32_t count = WriteCodeBytes(session, address, written.data(), size);
    for (BreakpointRecord& breakpoint : session.breakpointList) {
        if (breakpoint.kind != Int3Breakpoint) continue;
        const uint32_t offset = breakpoint.address - address;
        if (offset < count) breakpoint.savedByte = bytes[offset];
    }
    return count;
}

ResumeRequest EditMemory(Session& session, CommandRecord* record) {
    uint32_t address = 0;
    if (!ReadAddress(session, ParameterWord(session, *record, 1), address)) return Stay;
    BytePattern pattern;
    std::string error;
    if (!ParseBytePattern(LineFromWord(session, *record, 2), false, pattern, error)) {
        session.Print("Invalid bytes (%s)!\r\n", error.c_str());
        return Stay;
    }
    const auto size = static_cast<uint32_t>(pattern.bytes.size());
    WriteEditResult(session, address, WriteDebuggeeBytes(session, address, pattern.bytes.data(), size),
                    size);
    return Stay;
}

ResumeRequest FillMemory(Session& session, CommandRecord* record) {
    uint32_t address = 0;
    if (!ReadAddress(session, ParameterWord(session, *record, 1), address)) return Stay;
    uint32_t length = 0;
    if (!ReadCount(session, SlotText(record->slot[2]), length, "Need valid length!\r\n")) {
        return Stay;
    }
    uint8_t value = 0;
    if (!ParseByte(SlotText(record->slot[3]), value)) {
        session.Print("Need valid byte!\r\n");
        return Stay;
    }
    // Page by page, so that a long fill holds one page of bytes at a time.
    std::vector<uint8_t> page(std::min<uint32_t>(length, PageSize), value);
    uint32_t done = 0;
    while (done < length) {
        const uint32_t run = std::min<uint32_t>(length - done, PageSize);
        const uint32_t written = WriteDebuggeeBytes(session, address + done, page.data(), run);
        done += written;
        if (written < run) break;
    }
    WriteEditResult(session, address, done, length);
    return Stay;
}

}  // namespace stepwise
