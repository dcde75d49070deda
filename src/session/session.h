// The one record of the run that every handler receives: the states of the layers, each
// owned by its folder, composed. Session adds nothing of its own.
#pragma once

#include <string>
#include <string_view>

#include "commands/commands.h"
#include "platform/platform.h"

namespace stepwise {

struct Session;
// The whole k-th word of a record: the slot's text or, for a full slot, the word of the line being
// executed that the slot begins (a word of more than 20 characters).
std::string_view ParameterWord(const Session& session, const CommandRecord& record, int k);
// The line being executed from its k-th word on, without the blanks and the CR at its end; the
// record's slots joined by blanks when no line is known for it.
std::string LineFromWord(const Session& session, const CommandRecord& record, int k);
// The same from a given line.
std::string LineFromWord(std::string_view line, const CommandRecord& record, int k);

struct Session : CommandState {
    explicit Session(Platform& platform) : CommandState(platform) {}
};

}  // namespace stepwise
