// The commands that let the debuggee run again: T, P and G.
#include <cstdio>
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "execution/execution.h"
#include "expressions/expressions.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t StepOverWindow = 20;

}  // namespace

// The context copy is current whenever a command runs: the stop read it and every change since
// went through it. The step record single-steps this way at every step, so it is not read again.
uint32_t StepInto(Session& session, CommandRecord*) {
    session.context.EFlags |= TrapFlag;
    session.userStepPending = 1;
    WriteContext(session);
    return 1;
}

uint32_t StepOver(Session& session, CommandRecord* record) {
    const uint32_t eip = session.context.Eip;
    uint8_t code[StepOverWindow] = {};
    if (!GuardedRead(session, eip, code, sizeof code)) {
        session.Print("ReadProcessMemory error!\r\n");
        return 0;
    }
    disasm::DisasmResult result{};
    const uint32_t length =
        disasm::Disassemble(code, sizeof code, 0, &result, disasm::NamedText, eip);
    if (std::strncmp(result.text, "CALL", 4) != 0) return StepInto(session, record);

    // A one-shot breakpoint after the call, and the debuggee runs to it.
    CommandRecord& target = session.commandRecord;
    std::snprintf(target.slot[1], sizeof target.slot[1], "%08X", eip + length);
    Run(session, &target);
    return 1;
}

uint32_t Run(Session& session, CommandRecord* record) {
    const uint32_t address = ParseAddress(session, ParameterWord(session, *record, 1));
    if (address != 0) {
        std::memset(record->slot[2], 0, sizeof record->slot[2]);
        std::memcpy(record->slot[2], "once", 4);
        SetInt3Breakpoint(session, record);
    }
    return 1;
}

}  // namespace stepwise
