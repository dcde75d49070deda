// What the debuggee does next, as a command or the step record asks for it, and what a debug
// event was, as its handler decides.
#pragma once

#include <cstdint>

namespace stepwise {

// What the debuggee does next, as a command or the step record asks for it. Execution carries
// the request out (the trap flag, a one-shot breakpoint, ...) before the event is continued.
enum class Resume : uint8_t {
    Stay,      // the debuggee stays stopped: the prompt goes on
    StepInto,  // one instruction (T)
    StepOver,  // one instruction, a call run through to its return address (P)
    Run,       // on as it stands (G)
    RunTo,     // on to the address, a one-shot breakpoint there (G address)
    StepOut,   // on to the return address of the function being run (GU)
    Detach,    // every breakpoint out of the process, then it is let go (DETACH)
    Quit,      // the process is ended (Q)
};

struct ResumeRequest {
    Resume kind = Resume::Stay;
    // RunTo: the address. StepOver: the return address of the call being stepped over, 0 when
    // the instruction is no call. StepOut: the return address.
    uint32_t address = 0;
    // StepInto, StepOver: the steps in a row (T n, P n), each stop shown.
    uint32_t count = 1;

    bool Resumes() const { return kind != Resume::Stay; }
    friend bool operator==(const ResumeRequest&, const ResumeRequest&) = default;
};

inline constexpr ResumeRequest Stay{};
inline constexpr ResumeRequest RunOn{Resume::Run};

// What a debug event was, as its handler decides: the debugger's, with a stop shown and the
// prompt; the debugger's, the debuggee going on; or the program's, passed back to it. A handler
// never prompts: the event loop shows the stop and runs the prompt.
enum class EventKind : uint8_t { Stop, GoOn, Program };

struct EventDecision {
    EventKind kind = EventKind::Program;
    // Stop: the address the stop is shown at.
    uint32_t stopAddress = 0;
    // Stop: the exception goes back to the program after the stop (a second chance: the program
    // has no handler for it and ends; a first chance stopped at by its filter: the program's
    // handlers get it).
    bool passedBack = false;
    // GoOn: what the debuggee does, the step the step record asks for or on as it stands.
    ResumeRequest next = RunOn;

    // The exception is continued as the program's own.
    bool GoesToProgram() const { return kind == EventKind::Program || passedBack; }
    friend bool operator==(const EventDecision&, const EventDecision&) = default;
};

inline EventDecision StopAt(uint32_t address) { return {EventKind::Stop, address}; }
inline EventDecision GoOn(ResumeRequest next = RunOn) {
    return {EventKind::GoOn, 0, false, next};
}
inline constexpr EventDecision ProgramsOwn{};

}  // namespace stepwise
