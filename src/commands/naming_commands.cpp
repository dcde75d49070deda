// The naming commands: K (the call stack), LM (the modules), MM (the memory map) and LN (the
// nearest name).
#include "commands/handlers.h"
#include "commands/words.h"
#include "naming/naming.h"

namespace stepwise {

namespace {

constexpr uint32_t DefaultFrameCount = 0x20;

}  // namespace

ResumeRequest ShowCallStack(CommandState& session, CommandRecord* record) {
    const std::string_view countWord = SlotText(record->slot[1]);
    uint32_t count = DefaultFrameCount;
    if (!countWord.empty() && !ReadCount(session, countWord, count, "Need valid count!\r\n")) {
        return Stay;
    }
    PrintCallStack(session, count);
    return Stay;
}

ResumeRequest ListModules(CommandState& session, CommandRecord*) {
    PrintModuleList(session);
    return Stay;
}

// MM [address]: the whole map (regions that are not free), or the one region that holds the
// address.
ResumeRequest ShowMemoryMap(CommandState& session, CommandRecord* record) {
    const std::string_view word = ParameterWord(session, *record, 1);
    uint32_t address = 0;
    if (!word.empty() && !ReadAddress(session, word, address)) return Stay;
    PrintMemoryMap(session, !word.empty(), address);
    return Stay;
}

// LN [address]: the name nearest at or below the address (EIP without one) and its line.
ResumeRequest ShowNearestName(CommandState& session, CommandRecord* record) {
    const std::string_view word = ParameterWord(session, *record, 1);
    uint32_t address = session.context.Eip;
    if (!word.empty() && !ReadAddress(session, word, address)) return Stay;
    PrintNearestName(session, address);
    return Stay;
}

}  // namespace stepwise
