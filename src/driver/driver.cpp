#include "driver/driver.h"

#include <cstdio>

#include "breakpoints/breakpoints.h"
#include "commands/commands.h"
#include "commands/handlers.h"
#include "execution/execution.h"
#include "naming/naming.h"
#include "steprecord/steprecord.h"
#include "target/target.h"

namespace stepwise {

namespace {

constexpr char ExeFilterPairs[] = "Exe Files(*.exe)\0*.exe\0All Files(*.*)\0*.*\0";
constexpr FileFilter ExeFilter{ExeFilterPairs, sizeof ExeFilterPairs};

struct ExceptionRoute {
    uint32_t code;
    EventDecision (*handler)(Session&);
};

constexpr ExceptionRoute ExceptionRoutes[] = {
    {EXCEPTION_BREAKPOINT, [](Session& session) { return HandleBreakpointException(session); }},
    {EXCEPTION_SINGLE_STEP, [](Session& session) { return HandleSingleStepException(session); }},
    {EXCEPTION_ACCESS_VIOLATION, [](Session& session) { return HandleAccessViolation(session); }},
};

enum class LoopEnd { ProcessExited, Detached, Failed };

// Arms the one-shot breakpoint at the entry point through the BP handler, as the first
// breakpoint of the run (set without a message).
void ArmEntryBreakpoint(Session& session) {
    CommandRecord record{};
    std::snprintf(record.slot[1], sizeof record.slot[1], "%08X", session.startAddress);
    std::snprintf(record.slot[2], sizeof record.slot[2], "once");
    SetInt3Breakpoint(session, &record);
}

bool HandleCreateProcess(Session& session) {
    const CreateProcessDebugInfo& info = session.lastEvent.CreateProcessInfo;
    session.processId = session.lastEvent.dwProcessId;
    session.processHandle = info.hProcess;
    session.startAddress = info.lpStartAddress;
    session.mainThreadId = session.lastEvent.dwThreadId;
    // An attached process is past its entry point: its first stop is the attach break.
    if (session.awaitingAttachBreak == 0) ArmEntryBreakpoint(session);
    OpenKnownThread(session, session.lastEvent.dwThreadId);
    if (!session.platform.CloseHandle(info.hThread)) {
        session.Print("CloseHandle error!");
        return false;
    }
    // The image's symbols are read from its file; the handle is not used after that.
    LoadModuleSymbols(session, info.lpBaseOfImage, info.hFile, {});
    if (info.hFile != 0) session.platform.CloseHandle(info.hFile);
    return true;
}

// The threads end with the process: their handles are closed.
void CloseThreadHandles(Session& session) {
    for (const ThreadRecord& thread : session.threads) session.platform.CloseHandle(thread.handle);
    session.threads.clear();
    session.currentThreadId = 0;
    session.threadHandle = 0;
}

// A new thread carries the hardware breakpoints from its start. The event's own handle is not
// used.
void HandleCreateThread(Session& session) {
    const CreateThreadDebugInfo& info = session.lastEvent.CreateThread;
    if (info.hThread != 0) session.platform.CloseHandle(info.hThread);
    if (ThreadRecord* thread = OpenKnownThread(session, session.lastEvent.dwThreadId)) {
        WriteHardwareIntoNewThread(session, *thread);
    }
}

// The thread that raised the event becomes the current one (a thread keeps its handle from one
// exception event to the next: the step record raises one at every instruction).
bool OpenEventThread(Session& session) {
    return SwitchToThread(session, session.lastEvent.dwThreadId);
}

// DETACH, once its stop's event is continued: the process runs on without the debugger, which
// ends the run as the process's exit would. A failure ends the program at once, as the loop's
// other failures do.
LoopEnd DetachProcess(Session& session) {
    if (!session.platform.DetachFromProcess(session.processId)) {
        session.Print("DebugActiveProcessStop error!");
        return LoopEnd::Failed;
    }
    session.Print("Detached from process %u.\r\n", session.processId);
    return LoopEnd::Detached;
}

// Waits for, handles and continues events until the process-exit event has been continued or
// the process is let go.
LoopEnd RunEventLoop(Session& session) {
    bool running = true;
    while (running) {
        uint32_t status = DBG_CONTINUE;
        DebugEvent event{};
        if (!session.platform.WaitForDebugEvent(event)) {
            session.Print("WaitForDebugEvent error!");
            return LoopEnd::Failed;
        }
        session.lastEvent = event;
        session.platform.SetBreakInTarget(0);
        CollectInterrupts(session);
        switch (event.dwDebugEventCode) {
            case EXCEPTION_DEBUG_EVENT:
                if (FollowDecision(session, DispatchException(session)) == 0) {
                    status = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            case CREATE_PROCESS_DEBUG_EVENT:
                if (!HandleCreateProcess(session)) return LoopEnd::Failed;
                break;
            case CREATE_THREAD_DEBUG_EVENT:
                HandleCreateThread(session);
                break;
            case EXIT_THREAD_DEBUG_EVENT:
                ForgetThread(session, event.dwThreadId);
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                session.debuggeeExitCode = event.ExitProcess.dwExitCode;
                CloseThreadHandles(session);
                running = false;
                break;
            case LOAD_DLL_DEBUG_EVENT:
                // The library's symbols are read from its file; the handle is closed after that.
                LoadModuleSymbols(session, event.LoadDll.lpBaseOfDll, event.LoadDll.hFile, {});
                if (event.LoadDll.hFile != 0) session.platform.CloseHandle(event.LoadDll.hFile);
                NoteModuleLoaded(session);
                break;
            case UNLOAD_DLL_DEBUG_EVENT:
                DropModuleSymbols(session, event.UnloadDll.lpBaseOfDll);
                break;
            default:
                break;
        }
        if (running) {
            HoldThreadsForLiftedBreakpoints(session);
            ArmBreakIn(session);
        }
        // The debuggee runs again: nothing read of it at this event holds any more.
        ForgetEventKnowledge(session);
        if (!session.platform.ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status)) {
            session.Print("ContinueDebugEvent error!");
            return LoopEnd::Failed;
        }
        if (session.detachRequested) return DetachProcess(session);
    }
    return LoopEnd::ProcessExited;
}

// The export question is answered by --export FILE and --no-export; --no-pause and --batch
// leave out the pause.
void ShutDown(Session& session) {
    const cmdline::Options& options = session.options;
    session.platform.FlushConsole();
    if (!options.exportFile.empty()) {
        ExportScriptTo(session, options.exportFile);
    } else if (!options.noExport &&
               session.AskYesNo("Need export all user input command to script file?")) {
        ExportScript(session, nullptr);
    }
    ReleaseAll(session);
    if (!options.noPause && !options.batch) session.platform.Pause();
}

// The process of -p, the program of the command line with its arguments, or the one chosen in
// the open dialog without any. False when the dialog is cancelled.
bool StartProgram(Session& session, bool& created) {
    const cmdline::Options& options = session.options;
    if (options.attach) {
        created = session.platform.AttachToProcess(options.processId);
        session.awaitingEntry = 0;
        session.awaitingAttachBreak = 1;
        // ID 0 is the entry breakpoint's, which an attached process does not get: the user's
        // breakpoints are numbered from 1 as always.
        session.nextBreakpointId = 1;
        return true;
    }
    if (options.HasProgram()) {
        const std::string line = cmdline::BuildCommandLine(options.program, options.arguments);
        created = session.platform.CreateDebugProcess(options.program.c_str(), line.c_str());
        return true;
    }
    char path[FileNameSize] = {};
    if (!session.platform.ShowOpenDialog(ExeFilter, path)) return false;
    created = session.platform.CreateDebugProcess(path, nullptr);
    return true;
}

void PrintUsageError(Session& session, const std::string& message) {
    const std::string text = "stepwise: " + message + "\r\n" + cmdline::UsageText();
    session.platform.WriteErrorOutput(text.data(), text.size());
}

// A stop: shown, then the next step of a T or P with a count, or the prompt, until a request
// is carried out (one that cannot be, Q when the program cannot be ended, prompts again).
void RunStop(Session& session, uint32_t address) {
    ShowStop(session, address);
    if (CarryOut(session, NextRepeatedStep(session))) return;
    while (!CarryOut(session, RunCommandLoop(session))) {
    }
}

}  // namespace

uint32_t FollowDecision(Session& session, const EventDecision& decision) {
    switch (decision.kind) {
        case EventKind::Stop:
            RunStop(session, decision.stopAddress);
            break;
        case EventKind::GoOn:
            CarryOut(session, decision.next);
            break;
        case EventKind::Program:
            break;
    }
    // After Q at the stop the program is being ended: nothing is passed on to it, so that the
    // system does not take up the exception of a second chance.
    if (session.terminating) return 1;
    return decision.GoesToProgram() ? 0 : 1;
}

EventDecision DispatchException(Session& session) {
    session.exceptionInfo = session.lastEvent.Exception;
    // After Q the program is being ended: whatever it raises meanwhile is neither shown nor
    // passed on.
    if (session.terminating) return GoOn();
    if (!OpenEventThread(session)) {
        session.Print("OpenThread failed!");
        return GoOn();
    }
    const uint32_t code = session.exceptionInfo.ExceptionRecord.ExceptionCode;
    // The console's Ctrl+C given to the debuggee as its own exception.
    if (code == DBG_CONTROL_C || code == DBG_CONTROL_BREAK) return HandleConsoleControlC(session);
    // The second chance: the program has no handler for it and dies when it is passed back.
    if (session.exceptionInfo.dwFirstChance == 0) return FilterSecondChance(session);
    // Any other exception belongs to the debuggee: its own handlers see it.
    EventDecision decision = ProgramsOwn;
    for (const ExceptionRoute& route : ExceptionRoutes) {
        if (route.code == code) {
            decision = route.handler(session);
            break;
        }
    }
    decision = FilterFirstChance(session, decision);
    // A write of the program's to a code page the block record watches is let through.
    const uint32_t handled = decision.GoesToProgram() ? 0 : 1;
    if (NoteRecordedThreadException(session, handled) != handled) decision = GoOn();
    return decision;
}

void ReleaseAll(Session& session) {
    FinishBlockRecord(session);
    if (session.stepRecordFile != 0) {
        session.platform.CloseHandle(session.stepRecordFile);
        session.stepRecordFile = 0;
    }
    ClearModuleList(session);
    session.loadedSymbols.clear();
    session.breakpointList.clear();
    session.disabledBreakpoints.clear();
    session.lastHitValid = false;
    session.guardedPageList.clear();
    session.savedProtectionList.clear();
    session.commandHistory.clear();
    session.commandHistoryBytes = 0;
    CloseThreadHandles(session);
}

int RunDebugger(Session& session) {
    bool created = false;
    if (!StartProgram(session, created)) return 0;
    if (!created) {
        session.Print("%s", session.options.attach ? "Attach to process failed!\r\n"
                                                   : "Create debug process failed!\r\n");
        return 1;
    }
    ShowHelp(session, nullptr);
    if (RunEventLoop(session) == LoopEnd::Failed) return 1;
    ShutDown(session);
    if (!session.options.exitCode) return 0;
    return session.fileWriteFailed ? cmdline::WriteFailedExitCode
                                   : static_cast<int>(session.debuggeeExitCode);
}

int RunFromCommandLine(Session& session, const std::vector<std::string>& words) {
    cmdline::ParseResult parsed = cmdline::ParseArguments(words);
    if (!parsed.error.empty()) {
        PrintUsageError(session, parsed.error);
        return cmdline::UsageExitCode;
    }
    if (parsed.options.help) {
        const std::string usage = cmdline::UsageText();
        session.Write(usage.data(), usage.size());
        return 0;
    }
    if (parsed.options.version) {
        session.Print("%s", cmdline::VersionText);
        return 0;
    }
    session.symbolsInListings = parsed.options.symbols;
    session.options = std::move(parsed.options);
    return RunDebugger(session);
}

}  // namespace stepwise
