// The handlers of the typed commands, one for each row of the command table. Each reads its
// words, says what is wrong with them, and hands the values to its folder's mechanism; what
// the debuggee does next is its result (Stay to keep the prompt).
#pragma once

#include "session/session.h"

namespace stepwise {

// Execution: the commands that let the debuggee run again, and the threads.
ResumeRequest StepInto(Session& session, CommandRecord* record);     // T
ResumeRequest StepOver(Session& session, CommandRecord* record);     // P
ResumeRequest Run(Session& session, CommandRecord* record);          // G
// GU: "Can not find the return address!" and Stay without a return address.
ResumeRequest StepOut(Session& session, CommandRecord* record);      // GU
// Q: after -p, the question first; its No detaches.
ResumeRequest QuitProgram(Session& session, CommandRecord* record);  // Q
// DETACH: every breakpoint taken out, then the process runs on without the debugger.
ResumeRequest Detach(Session& session, CommandRecord* record);       // DETACH
// ~ lists the threads (id, EIP, the current one); ~ ID makes that thread current and shows it.
ResumeRequest ThreadCommand(Session& session, CommandRecord* record);  // ~

// Views.
ResumeRequest ShowRegisters(Session& session, CommandRecord* record);     // R
ResumeRequest DumpMemory(Session& session, CommandRecord* record);        // D
ResumeRequest ListInstructions(Session& session, CommandRecord* record);  // U

// Breakpoints.
ResumeRequest SetInt3Breakpoint(Session& session, CommandRecord* record);        // BP
ResumeRequest ListInt3Breakpoints(Session& session, CommandRecord* record);      // BPL
ResumeRequest ClearInt3Breakpoint(Session& session, CommandRecord* record);      // BPC
ResumeRequest SetHardwareBreakpoint(Session& session, CommandRecord* record);    // BH
ResumeRequest ListHardwareBreakpoints(Session& session, CommandRecord* record);  // BHL
ResumeRequest ClearHardwareBreakpoint(Session& session, CommandRecord* record);  // BHC
ResumeRequest SetMemoryBreakpoint(Session& session, CommandRecord* record);      // BM
ResumeRequest ListMemoryBreakpoints(Session& session, CommandRecord* record);    // BML
ResumeRequest ClearMemoryBreakpoint(Session& session, CommandRecord* record);    // BMC

// Scripts and the step record.
ResumeRequest LoadScript(Session& session, CommandRecord* record);       // LS
ResumeRequest ExportScript(Session& session, CommandRecord* record);     // ES
ResumeRequest StartStepRecord(Session& session, CommandRecord* record);  // SR

// Help.
ResumeRequest ShowHelp(Session& session, CommandRecord* record);  // H

// Editing and search.
ResumeRequest EditMemory(Session& session, CommandRecord* record);    // E
ResumeRequest FillMemory(Session& session, CommandRecord* record);    // F
ResumeRequest AssembleCode(Session& session, CommandRecord* record);  // A
ResumeRequest SearchMemory(Session& session, CommandRecord* record);  // S

// Naming: the call stack, the modules, the memory map.
ResumeRequest ShowCallStack(Session& session, CommandRecord* record);  // K
ResumeRequest ListModules(Session& session, CommandRecord* record);    // LM
ResumeRequest ShowMemoryMap(Session& session, CommandRecord* record);  // MM

}  // namespace stepwise
