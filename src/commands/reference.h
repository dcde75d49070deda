// The English command reference that H prints for one command (H BP) or for all (H ALL); not
// part of the subsystem's interface.
#pragma once

#include <string_view>

namespace stepwise {

struct CommandHelp {
    const char* word;
    const char* usage;
    const char* text;  // lines of the description, each ending in "\r\n"
};

// The entries in the order of the command table.
extern const CommandHelp CommandReference[];
extern const int CommandReferenceCount;

}  // namespace stepwise
