// The commands that let the debuggee run again (T, P, G, GU, Q, DETACH) and ~ for the threads.
// Each asks for what the debuggee does next; execution carries it out.
#include <cstring>

#include "commands/handlers.h"
#include "commands/words.h"
#include "execution/execution.h"
#include "expressions/expressions.h"
#include "naming/naming.h"

namespace stepwise {

namespace {

// T n and P n: the count, 1 when none or no number is given.
uint32_t StepCount(CommandState& session, const CommandRecord* record) {
    if (record == nullptr) return 1;
    const std::string_view word = SlotText(record->slot[1]);
    const uint32_t count = IsPlainNumber(word) ? ParseHex(session, word, false) : 0;
    return count > 1 ? count : 1;
}

}  // namespace

ResumeRequest StepInto(CommandState& session, CommandRecord* record) {
    return {Resume::StepInto, 0, StepCount(session, record)};
}

ResumeRequest StepOver(CommandState& session, CommandRecord* record) {
    return StepOverHere(session, StepCount(session, record));
}

// The history keeps the run's one-shot breakpoint in its third word, as the export writes it.
ResumeRequest Run(CommandState& session, CommandRecord* record) {
    uint32_t address = 0;
    if (!ParseAddress(session, ParameterWord(session, *record, 1), address)) return RunOn;
    std::memset(record->slot[2], 0, sizeof record->slot[2]);
    std::memcpy(record->slot[2], "once", 4);
    return {Resume::RunTo, address};
}

ResumeRequest StepOut(CommandState& session, CommandRecord*) {
    uint32_t returnAddress = 0;
    if (!FrameReturnAddress(session, returnAddress)) {
        session.Print("Can not find the return address!\r\n");
        return Stay;
    }
    return {Resume::StepOut, returnAddress};
}

ResumeRequest QuitProgram(CommandState& session, CommandRecord*) {
    // A program that was attached to is ended only when the user says so; else it is let go.
    if (session.options.attach &&
        !session.AskYesNo("End the attached program? No detaches from it and lets it run on.")) {
        return {Resume::Detach};
    }
    return {Resume::Quit};
}

ResumeRequest Detach(CommandState&, CommandRecord*) { return {Resume::Detach}; }

ResumeRequest ThreadCommand(CommandState& session, CommandRecord* record) {
    if (SlotText(record->slot[1]).empty()) {
        ListThreads(session);
        return Stay;
    }
    const uint32_t id = ParseHex(session, SlotText(record->slot[1]), true);
    if (id == 0) {
        session.Print("%s", MissingId);
        return Stay;
    }
    SelectAndShowThread(session, id);
    return Stay;
}

}  // namespace stepwise
