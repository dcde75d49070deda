// The call-frame information of a module, under the sanitizers: the bytes as .eh_frame and as
// .debug_frame, and where either loads, the unwinding of frames at places taken from the input
// over a stack whose every dword is readable but the ones below 0x1000.
#include <cstdint>
#include <cstring>
#include <span>

#include "symbols/symbols.h"

namespace {

using stepwise::symbols::CallFrameTable;
using stepwise::symbols::FrameRegisters;

bool ReadAnything(uint32_t address, uint32_t& value) {
    value = address * 2654435761u;
    return address >= 0x1000;
}

uint32_t DwordAt(const uint8_t* data, size_t size, size_t at) {
    uint32_t value = 0;
    if (at + 4 <= size) std::memcpy(&value, data + at, 4);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    for (const bool ehFrame : {true, false}) {
        CallFrameTable table;
        stepwise::symbols::ReadError error;
        if (!table.Load(bytes, 0x404000, ehFrame, error)) continue;
        // Places near the section (its pointers are relative to it) and taken from the input.
        const uint32_t places[] = {0x404000, 0x401000, DwordAt(data, size, 8),
                                   0x404000 + DwordAt(data, size, 12), DwordAt(data, size, size / 2)};
        for (const uint32_t place : places) {
            uint32_t start = 0;
            table.FunctionStart(place, start);
            for (const bool afterCall : {false, true}) {
                FrameRegisters registers{place, 0x60FF00, 0x60FF40, 1, 2, 3};
                uint32_t slot = 0;
                for (int frame = 0; frame < 4 && table.Unwind(registers, ReadAnything, afterCall, &slot);
                     ++frame) {
                }
            }
        }
    }
    return 0;
}
