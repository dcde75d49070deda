// The commands that let the debuggee run again: T, P and G.
#include <cstdio>
#include <cstring>

#include "breakpoints/breakpoints.h"
#include "disasm/disasm.h"
#include "execution/execution.h"
#include "naming/naming.h"
#include "expressions/expressions.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t StepOverWindow = 20;

// The context copy is current whenever a command runs: the stop read it and every change since
// went through it. The step record single-steps this way at every step, so it is not read again.
// T n and P n: the count, 1 when none or no number is given.
void ArmRepeat(Session& session, const CommandRecord* record, CommandHandler handler) {
    if (record == nullptr) return;
    const std::string_view word = SlotText(record->slot[1]);
    const uint32_t count = IsPlainNumber(word) ? ParseHex(session, word, false) : 0;
    if (count > 1) {
        session.repeatSteps = count - 1;
        session.repeatHandler = handler;
    }
}

}  // namespace

bool TakeRepeatedStep(Session& session) {
    if (session.repeatSteps == 0 || session.repeatHandler == nullptr) return false;
    if (EndRepeatAtPress(session)) return false;
    --session.repeatSteps;
    CommandRecord next{};
    if (session.repeatHandler(session, &next) == 1) return true;
    session.repeatSteps = 0;
    return false;
}

uint32_t StepInto(Session& session, CommandRecord* record) {
    ArmRepeat(session, record, StepInto);
    SetTrapFlag(session);
    session.Step().userStepPending = 1;
    WriteContext(session);
    return 1;
}

uint32_t StepOver(Session& session, CommandRecord* record) {
    ArmRepeat(session, record, StepOver);
    const uint32_t eip = session.context.Eip;
    uint8_t code[StepOverWindow] = {};
    if (!GuardedRead(session, eip, code, sizeof code)) {
        session.Print("ReadProcessMemory error!\r\n");
        return 0;
    }
    disasm::DisasmResult result{};
    const uint32_t length =
        disasm::Disassemble(code, sizeof code, 0, &result, disasm::NamedText, eip);
    if (std::strncmp(result.text, "CALL", 4) != 0) {
        CommandRecord step{};
        return StepInto(session, &step);
    }

    // A one-shot breakpoint after the call, and the debuggee runs to it.
    RunThreadTo(session, eip + length);
    return 1;
}

void RunThreadTo(Session& session, uint32_t address) {
    CommandRecord& target = session.commandRecord;
    std::snprintf(target.slot[1], sizeof target.slot[1], "%08X", address);
    Run(session, &target);
    // Another thread that comes there first runs past it.
    BreakpointRecord* set = FindInt3At(session, address);
    if (set != nullptr && set->once != 0) set->ownerThread = session.currentThreadId;
}

uint32_t Run(Session& session, CommandRecord* record) {
    uint32_t address = 0;
    if (ParseAddress(session, ParameterWord(session, *record, 1), address)) {
        std::memset(record->slot[2], 0, sizeof record->slot[2]);
        std::memcpy(record->slot[2], "once", 4);
        SetInt3Breakpoint(session, record);
    }
    return 1;
}

uint32_t StepOut(Session& session, CommandRecord*) {
    uint32_t returnAddress = 0;
    if (!FrameReturnAddress(session, returnAddress)) {
        session.Print("Can not find the return address!\r\n");
        return 0;
    }
    // The breakpoint at the return address is this thread's: another thread runs past it.
    RunThreadTo(session, returnAddress);
    return 1;
}

uint32_t QuitProgram(Session& session, CommandRecord* record) {
    // A program that was attached to is ended only when the user says so; else it is let go.
    if (session.options.attach &&
        !session.AskYesNo("End the attached program? No detaches from it and lets it run on.")) {
        return Detach(session, record);
    }
    if (!session.platform.TerminateProcess(session.processHandle, 0)) {
        session.Print("TerminateProcess error!\r\n");
        return 0;
    }
    session.Print("The program is terminated.\r\n");
    session.terminating = true;
    session.repeatSteps = 0;
    return 1;
}

}  // namespace stepwise
