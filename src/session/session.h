// The record of the whole run that the driver holds: the states of the layers, each owned by
// its folder, composed. Session adds nothing of its own; the command handlers receive it as the
// command layer's state, every mechanism as the state of its own layer.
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
