// P at the current instruction: over a call to its return address, else one instruction.
#include <cstring>

#include "disasm/disasm.h"
#include "execution/execution.h"
#include "naming/naming.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr uint32_t StepOverWindow = 20;

}  // namespace

// The context copy is current whenever a command runs: the stop read it and every change since
// went through it.
ResumeRequest StepOverHere(ExecutionState& session, uint32_t count) {
    const uint32_t eip = session.context.Eip;
    uint8_t code[StepOverWindow] = {};
    if (!GuardedRead(session, eip, code, sizeof code)) {
        session.Print("ReadProcessMemory error!\r\n");
        return Stay;
    }
    disasm::DisasmResult result{};
    const uint32_t length =
        disasm::Disassemble(code, sizeof code, 0, &result, disasm::NamedText, eip);
    const bool call = IsCall(result, code);
    // Over a call the thread runs to the instruction after it.
    return {Resume::StepOver, call ? eip + length : 0, count};
}

}  // namespace stepwise
