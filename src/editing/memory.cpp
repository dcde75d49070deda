// E and F: bytes, text and fills written into the debuggee's memory.
#include <algorithm>

#include "breakpoints/breakpoints.h"
#include "editing/editing.h"
#include "target/target.h"

namespace stepwise {

namespace {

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

void EditBytes(NamingState& session, uint32_t address, const std::vector<uint8_t>& bytes) {
    const auto size = static_cast<uint32_t>(bytes.size());
    WriteEditResult(session, address, WriteDebuggeeBytes(session, address, bytes.data(), size),
                    size);
}

void FillBytes(NamingState& session, uint32_t address, uint32_t length, uint8_t value) {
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
}

}  // namespace stepwise
