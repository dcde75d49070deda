// The view commands: R (with its register assignments), D and U.
#include "commands/handlers.h"
#include "commands/words.h"
#include "views/views.h"

namespace stepwise {

ResumeRequest ShowRegisters(CommandState& session, CommandRecord* record) {
    // R with assignments sets the registers first; a bad one is reported and nothing is shown.
    if (record != nullptr && HasAssignments(session, *record) &&
        !ReadAndAssignRegisters(session, *record)) {
        return Stay;
    }
    ShowRegisterView(session);
    return Stay;
}

ResumeRequest DumpMemory(CommandState& session, CommandRecord* record) {
    uint32_t address = 0;
    const bool given = ParseAddress(session, ParameterWord(session, *record, 1), address);
    DumpMemoryAt(session, given, address);
    return Stay;
}

ResumeRequest ListInstructions(CommandState& session, CommandRecord* record) {
    uint32_t address = 0;
    const bool given = ParseAddress(session, ParameterWord(session, *record, 1), address);
    ListInstructionsAt(session, given, address);
    return Stay;
}

}  // namespace stepwise
