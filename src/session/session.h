// The one record of the run that every handler receives: the states of the layers, each
// owned by its folder, composed. Session adds nothing of its own.
#pragma once

#include <string>
#include <string_view>

#include "commands/commands.h"
#include "platform/platform.h"

namespace stepwise {

struct Session : CommandState {
    explicit Session(Platform& platform) : CommandState(platform) {}
};

}  // namespace stepwise
