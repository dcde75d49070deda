// The handlers of the typed commands, one for each row of the command table. Each reads its
// words, says what is wrong with them, and hands the values to its folder's mechanism; what
// the debuggee does next is its result (Stay to keep the prompt).
#pragma once

#include "commands/commands.h"

namespace stepwise {

// Execution: the commands that let the debuggee run again, and the threads.
ResumeRequest StepInto(CommandState& session, CommandRecord* record);     // T
ResumeRequest StepOver(CommandState& session, CommandRecord* record);     // P
ResumeRequest Run(CommandState& session, CommandRecord* record);          // G
// GU: "Can not find the return address!" and Stay without a return address.
ResumeRequest StepOut(CommandState& session, CommandRecord* record);      // GU
// Q: after -p, the question first; its No detaches.
ResumeRequest QuitProgram(CommandState& session, CommandRecord* record);  // Q
// DETACH: every breakpoint taken out, then the process runs on without the debugger.
ResumeRequest Detach(CommandState& session, CommandRecord* record);       // DETACH
// ~ lists the threads (id, EIP, the current one); ~ ID makes that thread current and shows it.
ResumeRequest ThreadCommand(CommandState& session, CommandRecord* record);  // ~

// Views.
ResumeRequest ShowRegisters(CommandState& session, CommandRecord* record);     // R
ResumeRequest DumpMemory(CommandState& session, CommandRecord* record);        // D
ResumeRequest ListInstructions(CommandState& session, CommandRecord* record);  // U
// The typed dumps, each ADDRESS [COUNT].
ResumeRequest DumpBytes(CommandState& session, CommandRecord* record);        // DB
ResumeRequest DumpWordUnits(CommandState& session, CommandRecord* record);    // DW
ResumeRequest DumpDoubleWords(CommandState& session, CommandRecord* record);  // DD
ResumeRequest DumpQuadWords(CommandState& session, CommandRecord* record);    // DQ
ResumeRequest DumpAscii(CommandState& session, CommandRecord* record);        // DA
ResumeRequest DumpUtf16(CommandState& session, CommandRecord* record);        // DU

// Breakpoints.
ResumeRequest SetInt3Breakpoint(CommandState& session, CommandRecord* record);        // BP
ResumeRequest ListInt3Breakpoints(CommandState& session, CommandRecord* record);      // BPL
ResumeRequest ClearInt3Breakpoint(CommandState& session, CommandRecord* record);      // BPC
ResumeRequest SetHardwareBreakpoint(CommandState& session, CommandRecord* record);    // BH
ResumeRequest ListHardwareBreakpoints(CommandState& session, CommandRecord* record);  // BHL
ResumeRequest ClearHardwareBreakpoint(CommandState& session, CommandRecord* record);  // BHC
ResumeRequest SetMemoryBreakpoint(CommandState& session, CommandRecord* record);      // BM
ResumeRequest ListMemoryBreakpoints(CommandState& session, CommandRecord* record);    // BML
ResumeRequest ClearMemoryBreakpoint(CommandState& session, CommandRecord* record);    // BMC
ResumeRequest DisableBreakpoint(CommandState& session, CommandRecord* record);        // BD
ResumeRequest EnableBreakpoint(CommandState& session, CommandRecord* record);         // BE

// Scripts and the step record.
ResumeRequest LoadScript(CommandState& session, CommandRecord* record);       // LS
ResumeRequest ExportScript(CommandState& session, CommandRecord* record);     // ES
ResumeRequest StartStepRecord(CommandState& session, CommandRecord* record);  // SR

// Help.
ResumeRequest ShowHelp(CommandState& session, CommandRecord* record);  // H

// Editing and search.
ResumeRequest EditMemory(CommandState& session, CommandRecord* record);    // E
ResumeRequest FillMemory(CommandState& session, CommandRecord* record);    // F
ResumeRequest AssembleCode(CommandState& session, CommandRecord* record);  // A
ResumeRequest SearchMemory(CommandState& session, CommandRecord* record);  // S

// Naming: the call stack, the modules, the memory map.
ResumeRequest ShowCallStack(CommandState& session, CommandRecord* record);  // K
ResumeRequest ListModules(CommandState& session, CommandRecord* record);    // LM
ResumeRequest ShowMemoryMap(CommandState& session, CommandRecord* record);  // MM
ResumeRequest ShowNearestName(CommandState& session, CommandRecord* record);  // LN
// Whether U, the hit reports, BPL and the step record name the program's own symbols.
ResumeRequest SetSymbolNames(CommandState& session, CommandRecord* record);  // SYMBOLS

// Exception filters: SXE stops at the first chance, SXD at the second (as without a filter),
// SXI never; SX lists them.
ResumeRequest BreakOnException(CommandState& session, CommandRecord* record);      // SXE
ResumeRequest DefaultOnException(CommandState& session, CommandRecord* record);    // SXD
ResumeRequest IgnoreException(CommandState& session, CommandRecord* record);       // SXI
ResumeRequest ListExceptionFilters(CommandState& session, CommandRecord* record);  // SX

}  // namespace stepwise
