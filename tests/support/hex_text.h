// Bytes as the test programs print them: two upper-case hex digits each, separated by blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace stepwise::testing {

inline std::string HexBytes(const uint8_t* bytes, std::size_t count) {
    std::string text;
    char cell[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        text += cell;
    }
    return text;
}

}  // namespace stepwise::testing
