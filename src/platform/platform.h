// The boundary to the operating system. Everything the debugger asks of Windows goes through
// Platform; its records are the project's own, so nothing outside platform/win32 includes
// windows.h. Win32Platform does it for real, FakePlatform (tests/support) simulates it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stepwise {

using Handle = std::uintptr_t;  // 0 is the null handle

// Debug event codes.
constexpr uint32_t EXCEPTION_DEBUG_EVENT = 1;
constexpr uint32_t CREATE_THREAD_DEBUG_EVENT = 2;
constexpr uint32_t CREATE_PROCESS_DEBUG_EVENT = 3;
constexpr uint32_t EXIT_THREAD_DEBUG_EVENT = 4;
constexpr uint32_t EXIT_PROCESS_DEBUG_EVENT = 5;
constexpr uint32_t LOAD_DLL_DEBUG_EVENT = 6;
constexpr uint32_t UNLOAD_DLL_DEBUG_EVENT = 7;
constexpr uint32_t OUTPUT_DEBUG_STRING_EVENT = 8;
constexpr uint32_t RIP_EVENT = 9;

// Continue statuses.
constexpr uint32_t DBG_CONTINUE = 0x00010002;
constexpr uint32_t DBG_EXCEPTION_NOT_HANDLED = 0x80010001;

// Exception codes.
constexpr uint32_t DBG_CONTROL_C = 0x40010005;
constexpr uint32_t DBG_CONTROL_BREAK = 0x40010008;
constexpr uint32_t EXCEPTION_BREAKPOINT = 0x80000003;
constexpr uint32_t EXCEPTION_SINGLE_STEP = 0x80000004;
constexpr uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FD;

// Page protections and states.
constexpr uint32_t PAGE_NOACCESS = 0x01;
constexpr uint32_t PAGE_READONLY = 0x02;
constexpr uint32_t PAGE_READWRITE = 0x04;
constexpr uint32_t PAGE_WRITECOPY = 0x08;
constexpr uint32_t PAGE_EXECUTE = 0x10;
constexpr uint32_t PAGE_EXECUTE_READ = 0x20;
constexpr uint32_t PAGE_EXECUTE_READWRITE = 0x40;
constexpr uint32_t PAGE_EXECUTE_WRITECOPY = 0x80;
constexpr uint32_t PAGE_GUARD = 0x100;
constexpr uint32_t MEM_COMMIT = 0x1000;
constexpr uint32_t MEM_RESERVE = 0x2000;
constexpr uint32_t MEM_FREE = 0x10000;
constexpr uint32_t PageSize = 0x1000;

// Access mask of OpenThread (THREAD_ALL_ACCESS of the targeted systems).
constexpr uint32_t THREAD_ALL_ACCESS_MASK = 0x001F03FF;

// Context flags: CONTEXT_FULL with CONTEXT_DEBUG_REGISTERS of the i386 platform.
constexpr uint32_t CONTEXT_FULL_DEBUG = 0x00010017;
// The x87 save area (FloatSave) and the FXSAVE image (ExtendedRegisters) of the i386 platform.
constexpr uint32_t CONTEXT_FLOATING_POINT = 0x00010008;
constexpr uint32_t CONTEXT_EXTENDED_REGISTERS = 0x00010020;

constexpr int EXCEPTION_MAXIMUM_PARAMETERS = 15;

// The 80-byte exception record of the i386 platform.
struct ExceptionRecord {
    uint32_t ExceptionCode;
    uint32_t ExceptionFlags;
    uint32_t ExceptionRecordAddress;
    uint32_t ExceptionAddress;
    uint32_t NumberParameters;
    uint32_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

struct ExceptionDebugInfo {
    stepwise::ExceptionRecord ExceptionRecord;
    uint32_t dwFirstChance;
};

struct CreateProcessDebugInfo {
    Handle hFile;
    Handle hProcess;
    Handle hThread;
    uint32_t lpBaseOfImage;
    uint32_t lpStartAddress;
};

struct CreateThreadDebugInfo {
    Handle hThread;
    uint32_t lpStartAddress;
};

struct LoadDllDebugInfo {
    Handle hFile;
    uint32_t lpBaseOfDll;
};

struct UnloadDllDebugInfo {
    uint32_t lpBaseOfDll;
};

struct ExitProcessDebugInfo {
    uint32_t dwExitCode;
};

// A debug event: the parts the debugger uses of the system's record.
struct DebugEvent {
    uint32_t dwDebugEventCode;
    uint32_t dwProcessId;
    uint32_t dwThreadId;
    ExceptionDebugInfo Exception;
    CreateProcessDebugInfo CreateProcessInfo;
    CreateThreadDebugInfo CreateThread;
    LoadDllDebugInfo LoadDll;
    UnloadDllDebugInfo UnloadDll;
    ExitProcessDebugInfo ExitProcess;
};

// The i386 thread context, laid out as the processor's context record.
struct FloatingSaveArea {
    uint32_t ControlWord;
    uint32_t StatusWord;
    uint32_t TagWord;
    uint32_t ErrorOffset;
    uint32_t ErrorSelector;
    uint32_t DataOffset;
    uint32_t DataSelector;
    uint8_t RegisterArea[80];
    uint32_t Cr0NpxState;
};

struct ThreadContext {
    uint32_t ContextFlags;
    uint32_t Dr0;
    uint32_t Dr1;
    uint32_t Dr2;
    uint32_t Dr3;
    uint32_t Dr6;
    uint32_t Dr7;
    FloatingSaveArea FloatSave;
    uint32_t SegGs;
    uint32_t SegFs;
    uint32_t SegEs;
    uint32_t SegDs;
    uint32_t Edi;
    uint32_t Esi;
    uint32_t Ebx;
    uint32_t Edx;
    uint32_t Ecx;
    uint32_t Eax;
    uint32_t Ebp;
    uint32_t Eip;
    uint32_t SegCs;
    uint32_t EFlags;
    uint32_t Esp;
    uint32_t SegSs;
    uint8_t ExtendedRegisters[512];
};
static_assert(sizeof(ThreadContext) == 716, "the i386 context record is 716 bytes");

// Byte offsets in ExtendedRegisters, the processor's FXSAVE image.
enum FxsaveOffset : uint32_t {
    FxControlWord = 0,
    FxStatusWord = 2,
    FxAbridgedTag = 4,        // one bit per physical x87 register: 1 when it is not empty
    FxOpcode = 6,
    FxInstructionOffset = 8,
    FxInstructionSelector = 12,
    FxDataOffset = 16,
    FxDataSelector = 20,
    FxMxcsr = 24,
    FxStackRegisters = 32,    // ST0..ST7 in stack order, 10 bytes each in 16-byte slots
    FxXmmRegisters = 160,     // XMM0..XMM7, 16 bytes each, the lowest byte first
};
constexpr uint32_t FxStackSlotSize = 16;
constexpr uint32_t XmmSize = 16;
constexpr int XmmCount = 8;

// The upper 128 bits of YMM0..YMM7, each register's lowest byte first, from the AVX part of
// the system's extended state.
struct AvxUpperHalves {
    uint8_t bytes[XmmCount][XmmSize];
};

enum class AvxRead {
    Done,      // the upper halves were read (zeros where the processor holds the initial state)
    NotGiven,  // the system gives no AVX state (none enabled, or no way to ask for it)
    Failed,    // the thread's context could not be read
};

constexpr uint32_t TrapFlag = 0x100;

// The 28-byte memory-region record of VirtualQueryEx.
struct MemoryRegion {
    uint32_t BaseAddress;
    uint32_t AllocationBase;
    uint32_t AllocationProtect;
    uint32_t RegionSize;
    uint32_t State;
    uint32_t Protect;
    uint32_t Type;
};
static_assert(sizeof(MemoryRegion) == 28, "the memory-region record is 28 bytes");
constexpr uint32_t MemoryRegionSize = sizeof(MemoryRegion);

// One entry of the module snapshot (the 548-byte 8-bit-character variant).
struct ModuleEntry {
    uint32_t dwSize;
    uint32_t th32ModuleID;
    uint32_t th32ProcessID;
    uint32_t GlblcntUsage;
    uint32_t ProccntUsage;
    uint32_t modBaseAddr;
    uint32_t modBaseSize;
    uint32_t hModule;
    char szModule[256];
    char szExePath[260];
};
static_assert(sizeof(ModuleEntry) == 548, "the module entry is 548 bytes");

constexpr int FileNameSize = 260;

// A file dialog: filter pairs as the common dialogs take them ("Name\0*.ext\0...\0\0"),
// filter index 1, no owner, no title, no option flags, a 260-byte name buffer that starts empty.
struct FileFilter {
    const char* pairs;
    std::size_t length;  // bytes of pairs, both final zeros included
};

// What the system's symbol library gives of a module's PDB: its functions and data and the
// rows of its line tables, relative to the module's base, and which PDB it read.
struct LibrarySymbol {
    uint32_t rva = 0;
    uint32_t size = 0;
    bool data = false;  // a variable, else code
    std::string name;
};
struct LibraryLine {
    uint32_t rva = 0;
    uint32_t line = 0;
    uint32_t file = 0;  // index into PdbContents::files
};
struct PdbContents {
    std::string pdbPath;     // the PDB the library read
    uint8_t guid[16] = {};   // its signature and age, as the library reports them
    uint32_t age = 0;
    bool unmatched = false;  // the library itself found it not to be the module's
    std::vector<LibrarySymbol> symbols;
    std::vector<std::string> files;
    std::vector<LibraryLine> lines;
};
// The module whose PDB is read: the debuggee, the module's file (its handle, or 0, and its
// path) and where it is mapped.
struct PdbRequest {
    Handle process = 0;
    Handle file = 0;
    std::string imagePath;
    uint32_t base = 0;
    uint32_t size = 0;
};
enum class PdbLoad : uint8_t { Loaded, NoLibrary, NotFound };

// The registers one step of a walk up the stack carries from a frame to its caller.
struct WalkRegisters {
    uint32_t eip = 0, esp = 0, ebp = 0, ebx = 0, esi = 0, edi = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // --- The debugging interface ---
    // GetStartupInfoA, then CreateProcessA with the file as application name, the command line
    // (none when it is null), handle inheritance on and DEBUG_ONLY_THIS_PROCESS: the programs it
    // starts run on their own. The handles of the process information are closed.
    virtual bool CreateDebugProcess(const char* path, const char* commandLine) = 0;
    // DebugActiveProcess: debugs a running process; DebugSetProcessKillOnExit(FALSE), so that
    // the end of the debugger never ends it.
    virtual bool AttachToProcess(uint32_t processId) = 0;
    // DebugActiveProcessStop: the process runs on without the debugger.
    virtual bool DetachFromProcess(uint32_t processId) = 0;
    virtual bool WaitForDebugEvent(DebugEvent& event) = 0;  // infinite timeout
    virtual bool ContinueDebugEvent(uint32_t processId, uint32_t threadId, uint32_t status) = 0;
    virtual bool CloseHandle(Handle handle) = 0;
    // OpenThread, looked up by name in Kernel32.dll at every call; 0 when it fails.
    virtual Handle OpenThread(uint32_t access, bool inheritHandle, uint32_t threadId) = 0;
    virtual bool GetThreadContext(Handle thread, ThreadContext& context) = 0;
    virtual bool SetThreadContext(Handle thread, const ThreadContext& context) = 0;
    // The upper halves of YMM0..YMM7 of the thread, through the system's extended-state context
    // (GetEnabledXStateFeatures, InitializeContext, SetXStateFeaturesMask, GetThreadContext,
    // GetXStateFeaturesMask, LocateXStateFeature, each looked up by name at every call).
    virtual AvxRead ReadAvxUpperHalves(Handle thread, AvxUpperHalves& upper) = 0;
    // SuspendThread and ResumeThread: one more or one less suspension; false when it fails.
    virtual bool SuspendThread(Handle thread) = 0;
    virtual bool ResumeThread(Handle thread) = 0;

    // --- Break-in ---
    // Ctrl+C and Ctrl+Break never end the debugger; each press is counted. While a process is
    // given here (the debuggee runs), a press also breaks into it at once (BreakIntoProcess); 0
    // while the debuggee is stopped.
    virtual void SetBreakInTarget(Handle process) = 0;
    // The presses since the last call; breaksIn: how many of them broke into the process.
    virtual uint32_t TakeInterrupts(uint32_t& breaksIn) = 0;
    // DebugBreakProcess: the process raises a breakpoint exception in a thread of its own.
    virtual bool BreakIntoProcess(Handle process) = 0;
    // TerminateProcess: the process ends with the exit code; its exit event follows.
    virtual bool TerminateProcess(Handle process, uint32_t exitCode) = 0;

    // --- Debuggee memory ---
    virtual bool ReadProcessMemory(Handle process, uint32_t address, void* buffer, uint32_t size) = 0;
    virtual bool WriteProcessMemory(Handle process, uint32_t address, const void* buffer,
                                    uint32_t size) = 0;
    // VirtualProtectEx; oldProtect receives the previous protection (0 on failure).
    virtual bool VirtualProtectEx(Handle process, uint32_t address, uint32_t size,
                                  uint32_t newProtect, uint32_t& oldProtect) = 0;
    // VirtualQueryEx: the number of bytes written into region, 28 on success, 0 on failure.
    virtual uint32_t VirtualQueryEx(Handle process, uint32_t address, MemoryRegion& region) = 0;
    // VirtualAllocEx of committed, executable memory at the top of the address space, away from
    // where the program's own allocations go; 0 when none is given (the caller does without).
    virtual uint32_t AllocateCodeMemory(Handle, uint32_t) { return 0; }

    // --- The module snapshot ---
    // CreateToolhelp32Snapshot of the modules; 0 when it fails. Closed with CloseHandle.
    virtual Handle CreateModuleSnapshot(uint32_t processId) = 0;
    virtual bool Module32First(Handle snapshot, ModuleEntry& entry) = 0;
    virtual bool Module32Next(Handle snapshot, ModuleEntry& entry) = 0;

    // --- Dialogs and message boxes ---
    // The common open and save dialogs; the name buffer holds FileNameSize bytes.
    // False when the user cancels or the dialog fails.
    virtual bool ShowOpenDialog(const FileFilter& filter, char* name) = 0;
    virtual bool ShowSaveDialog(const FileFilter& filter, char* name) = 0;
    // A Yes/No message box with no owner and an empty caption; true for Yes.
    virtual bool AskYesNo(const char* text) = 0;

    // --- Files (8-bit text, no sharing) ---
    // CreateFileA for reading, OPEN_EXISTING. 0 when the file cannot be opened.
    virtual Handle OpenForReading(const char* path) = 0;
    // Reads at most size bytes from the file pointer on: the count read, 0 at the end of the
    // file; false when the read fails.
    virtual bool ReadFromFile(Handle file, void* bytes, uint32_t size, uint32_t& done) = 0;
    // CreateFileA for writing, OPEN_ALWAYS: an existing file keeps its content. 0 on failure.
    virtual Handle OpenForAppending(const char* path) = 0;
    // Moves the file pointer to the end and writes the bytes there.
    virtual bool AppendToFile(Handle file, const void* bytes, uint32_t size) = 0;
    // The current directory the debugger started in (the file dialogs may move the current
    // one), without a backslash at its end except at a drive's root; empty when not known.
    virtual const char* StartDirectory() const = 0;

    // --- Module files and the system's symbol library ---
    // The size of an open file; false when it cannot be had.
    virtual bool FileSize(Handle file, uint64_t& size) = 0;
    // Reads size bytes at an offset of an open file (the file pointer is not used); false when
    // fewer can be read.
    virtual bool ReadFileAt(Handle file, uint64_t offset, void* bytes, uint32_t size) = 0;
    // The path of an open file (a module's, from its load event); empty when not known.
    virtual std::string FilePath(Handle file) = 0;
    // Reads the PDB of a module through the system's symbol library (loaded at the first call;
    // NoLibrary when it cannot be): its symbols and lines are copied out, and the module
    // stays loaded in the library for WalkOneFrame until DropPdbModule. NotFound when the
    // library finds no PDB for it.
    virtual PdbLoad ReadPdbSymbols(const PdbRequest& request, PdbContents& contents) = 0;
    // Lets the library go of the module at the base that ReadPdbSymbols loaded (its unload, or
    // a PDB that is not used).
    virtual void DropPdbModule(Handle process, uint32_t base) = 0;
    // One step of the library's own walk up the stack (StackWalk64, with the unwind data of
    // the PDBs it holds) from the frame of the registers: the caller's registers (the ones it
    // does not tell are the frame's). False when the library is not loaded or finds no caller.
    virtual bool WalkOneFrame(Handle process, Handle thread, const WalkRegisters& frame,
                              WalkRegisters& caller) = 0;

    // --- The console ---
    // One character of standard input, or -1 at its end. Output is flushed first.
    virtual int ReadConsoleChar() = 0;
    // Writes the bytes as given ("\r\n" stays two bytes).
    virtual void WriteOutput(const char* bytes, std::size_t size) = 0;
    virtual void FlushConsole() = 0;
    // Writes the bytes to standard error (standard output is flushed first).
    virtual void WriteErrorOutput(const char* bytes, std::size_t size) = 0;
    // Runs "pause" through the command interpreter.
    virtual void Pause() = 0;
};

}  // namespace stepwise
