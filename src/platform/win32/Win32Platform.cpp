// With the symbol library beside it, the only file that includes windows.h: every request of
// the debugger, done for real.
#include "platform/win32/Win32Platform.h"

#include "platform/win32/SymbolLibrary.h"

#include <windows.h>
#include <commdlg.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace stepwise {

namespace {

// The native records are copied below as raw bytes with memcpy, so a size that differs must stop
// the build. A 64-bit build fails here, as its CONTEXT is another record, and so does a UNICODE
// build, where MODULEENTRY32 is the wide one. Only sizes are compared; the order of the fields
// must be kept by hand.
static_assert(sizeof(CONTEXT) == sizeof(ThreadContext), "the i386 context record");
static_assert(sizeof(MEMORY_BASIC_INFORMATION) == sizeof(MemoryRegion), "the region record");
static_assert(sizeof(MODULEENTRY32) == sizeof(ModuleEntry), "the 8-bit module entry");
static_assert(sizeof(EXCEPTION_RECORD) == sizeof(ExceptionRecord), "the exception record");

constexpr unsigned GbkCodePage = 936;
// A threshold, not a limit: pending output may grow past it by the last piece added before it is
// written out.
constexpr std::size_t OutputFlushSize = 4096;
constexpr DWORD InputChunkSize = 4096;

HANDLE ToNative(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
Handle FromNative(HANDLE handle) { return reinterpret_cast<Handle>(handle); }
// Addresses of the debuggee are kept as 32-bit numbers, since they mean nothing as pointers in
// this process.
uint32_t FromPointer(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}
void* ToPointer(uint32_t address) { return reinterpret_cast<void*>(std::uintptr_t{address}); }

// GetConsoleMode succeeds on console handles only, so a redirected file or pipe gives false. The
// mode itself is not used.
bool IsConsoleHandle(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void CopyEvent(const DEBUG_EVENT& native, DebugEvent& event) {
    event = DebugEvent{};
    event.dwDebugEventCode = native.dwDebugEventCode;
    event.dwProcessId = native.dwProcessId;
    event.dwThreadId = native.dwThreadId;
    switch (native.dwDebugEventCode) {
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_DEBUG_INFO& info = native.u.Exception;
            std::memcpy(&event.Exception.ExceptionRecord, &info.ExceptionRecord,
                        sizeof(ExceptionRecord));
            event.Exception.dwFirstChance = info.dwFirstChance;
            break;
        }
        case CREATE_PROCESS_DEBUG_EVENT: {
            const CREATE_PROCESS_DEBUG_INFO& info = native.u.CreateProcessInfo;
            event.CreateProcessInfo.hFile = FromNative(info.hFile);
            event.CreateProcessInfo.hProcess = FromNative(info.hProcess);
            event.CreateProcessInfo.hThread = FromNative(info.hThread);
            event.CreateProcessInfo.lpBaseOfImage = FromPointer(info.lpBaseOfImage);
            event.CreateProcessInfo.lpStartAddress =
                FromPointer(reinterpret_cast<const void*>(info.lpStartAddress));
            break;
        }
        case CREATE_THREAD_DEBUG_EVENT:
            event.CreateThread.hThread = FromNative(native.u.CreateThread.hThread);
            event.CreateThread.lpStartAddress =
                FromPointer(reinterpret_cast<const void*>(native.u.CreateThread.lpStartAddress));
            break;
        case LOAD_DLL_DEBUG_EVENT:
            event.LoadDll.hFile = FromNative(native.u.LoadDll.hFile);
            event.LoadDll.lpBaseOfDll = FromPointer(native.u.LoadDll.lpBaseOfDll);
            break;
        case UNLOAD_DLL_DEBUG_EVENT:
            event.UnloadDll.lpBaseOfDll = FromPointer(native.u.UnloadDll.lpBaseOfDll);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            event.ExitProcess.dwExitCode = native.u.ExitProcess.dwExitCode;
            break;
        default:
            break;
    }
}

// The console's control handler runs on a thread of its own and takes no argument: what it
// needs is kept here, the one state of this file. The process to break into is 0 while the
// debuggee is stopped.
std::atomic<HANDLE> BreakInProcess{nullptr};
std::atomic<uint32_t> InterruptPresses{0};
std::atomic<uint32_t> InterruptBreaks{0};
// Every press, never taken back: the console's reader looks whether one cut its read short.
std::atomic<uint32_t> ConsolePresses{0};

// Ctrl+C during a read of the console ends the read without a byte (the console drops the line
// being typed); the handler counts the press on its own thread, a moment later at most.
constexpr DWORD PressWaitMilliseconds = 100;
constexpr DWORD PressPollMilliseconds = 10;

bool PressCameSince(uint32_t before) {
    for (DWORD waited = 0; waited < PressWaitMilliseconds; waited += PressPollMilliseconds) {
        if (ConsolePresses.load() != before) return true;
        Sleep(PressPollMilliseconds);
    }
    return ConsolePresses.load() != before;
}

BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // The break is counted before the press: the debugger, which takes the press and the breaks
    // at any moment, never makes a second break for a press that made one.
    HANDLE process = BreakInProcess.load();
    if (process != nullptr) {
        ++InterruptBreaks;
        if (!DebugBreakProcess(process)) --InterruptBreaks;
    }
    ++InterruptPresses;
    ++ConsolePresses;
    return TRUE;  // never the default, which would end the debugger
}

// Shared by the open and save dialogs, which have the same signature. The name buffer must hold
// FileNameSize bytes, and false covers both a cancelled dialog and a failed one.
bool RunFileDialog(BOOL(WINAPI* dialog)(LPOPENFILENAMEA), const FileFilter& filter, char* name) {
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = nullptr;
    request.lpstrFilter = filter.pairs;
    // The filter index counts from 1; 0 would select the custom filter, which is not set here.
    request.nFilterIndex = 1;
    request.lpstrFile = name;
    request.nMaxFile = FileNameSize;
    request.Flags = 0;
    // The dialog reads this buffer as its initial file name, so it must be an empty string before
    // the call.
    name[0] = '\0';
    const bool chosen = dialog(&request) != 0;
    // Callers can treat the buffer as a string whatever the dialog left in it.
    name[FileNameSize - 1] = '\0';
    return chosen;
}

}  // namespace

Win32Platform::Win32Platform()
    : input_(FromNative(GetStdHandle(STD_INPUT_HANDLE))),
      output_(FromNative(GetStdHandle(STD_OUTPUT_HANDLE))),
      inputIsConsole_(IsConsoleHandle(ToNative(input_))),
      outputIsConsole_(IsConsoleHandle(ToNative(output_))) {
    // In a console window the help screen needs the GBK code page; pipes and files get the
    // bytes as they are.
    if (outputIsConsole_) {
        oldOutputCodePage_ = GetConsoleOutputCP();
        SetConsoleOutputCP(GbkCodePage);
    }
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    char directory[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
    if (length > 0 && length < MAX_PATH) startDirectory_.assign(directory, length);
}

// The flush comes first: text still pending was meant for the GBK code page and would be shown
// wrongly after the old one is back.
Win32Platform::~Win32Platform() {
    FlushConsole();
    if (outputIsConsole_ && oldOutputCodePage_ != 0) SetConsoleOutputCP(oldOutputCodePage_);
}

// Starts the debuggee with the debugger's own startup settings and inheritable handles, so that it
// can share the console. Its first debug event comes through WaitForDebugEvent, which has to be
// called on this same thread.
bool Win32Platform::CreateDebugProcess(const char* path, const char* commandLine) {
    STARTUPINFOA startup{};
    GetStartupInfoA(&startup);
    PROCESS_INFORMATION process{};
    FlushConsole();
    // CreateProcessA takes the command line in a buffer it may write to.
    std::string line = commandLine != nullptr ? commandLine : "";
    // Without a command line a null pointer is passed, and Windows then uses the path as the
    // command line. DEBUG_ONLY_THIS_PROCESS keeps processes that the debuggee starts out of the
    // debug events.
    if (!CreateProcessA(path, commandLine != nullptr ? line.data() : nullptr, nullptr, nullptr,
                        TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    // The debugger works with the handles of the debug events; these are not used.
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

bool Win32Platform::AttachToProcess(uint32_t processId) {
    FlushConsole();
    if (!DebugActiveProcess(processId)) return false;
    // By default Windows kills the debuggee when its debugger exits, which would end a process
    // that was running before the attach. The call needs an existing debugging connection, so it
    // follows DebugActiveProcess.
    DebugSetProcessKillOnExit(FALSE);
    return true;
}

bool Win32Platform::DetachFromProcess(uint32_t processId) {
    return DebugActiveProcessStop(processId) != 0;
}

// Blocks without a time limit, so pending output is written first; otherwise the user would not
// see it while the debuggee runs. The debuggee then stays stopped until ContinueDebugEvent is
// called with the ids of this event. On failure the event is left as it was.
bool Win32Platform::WaitForDebugEvent(DebugEvent& event) {
    FlushConsole();
    DEBUG_EVENT native{};
    if (!::WaitForDebugEvent(&native, INFINITE)) return false;
    CopyEvent(native, event);
    return true;
}

bool Win32Platform::TerminateProcess(Handle process, uint32_t exitCode) {
    return ::TerminateProcess(ToNative(process), exitCode) != 0;
}

bool Win32Platform::ContinueDebugEvent(uint32_t processId, uint32_t threadId, uint32_t status) {
    return ::ContinueDebugEvent(processId, threadId, status) != 0;
}

bool Win32Platform::CloseHandle(Handle handle) { return ::CloseHandle(ToNative(handle)) != 0; }

// Gives 0 when the library, the function or the thread cannot be had. An open thread handle
// belongs to the caller.
Handle Win32Platform::OpenThread(uint32_t access, bool inheritHandle, uint32_t threadId) {
    // Looked up by name at every call, so that the program loads on systems without it.
    using OpenThreadFunction = HANDLE(WINAPI*)(DWORD, BOOL, DWORD);
    HMODULE kernel = LoadLibraryA("Kernel32.dll");
    if (kernel == nullptr) return 0;
    auto open = reinterpret_cast<OpenThreadFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "OpenThread")));
    Handle thread = open != nullptr ? FromNative(open(access, inheritHandle, threadId)) : 0;
    // This drops just the reference taken above; kernel32 stays loaded in the process.
    FreeLibrary(kernel);
    return thread;
}

bool Win32Platform::GetThreadContext(Handle thread, ThreadContext& context) {
    CONTEXT native{};
    // The flags are input: they choose which groups of registers Windows fills in, so the caller
    // sets them before the call. The whole record is then replaced, not only the chosen groups.
    native.ContextFlags = context.ContextFlags;
    if (!::GetThreadContext(ToNative(thread), &native)) return false;
    std::memcpy(&context, &native, sizeof context);
    return true;
}

// Only the register groups named in ContextFlags are written to the thread, so a changed register
// has no effect unless its group is flagged.
bool Win32Platform::SetThreadContext(Handle thread, const ThreadContext& context) {
    CONTEXT native{};
    std::memcpy(&native, &context, sizeof native);
    return ::SetThreadContext(ToNative(thread), &native) != 0;
}

namespace {

// The extended-state calls of kernel32, where the system has them.
struct XStateCalls {
    DWORD64(WINAPI* enabledFeatures)();
    BOOL(WINAPI* initializeContext)(PVOID, DWORD, PCONTEXT*, PDWORD);
    BOOL(WINAPI* setFeaturesMask)(PCONTEXT, DWORD64);
    BOOL(WINAPI* getFeaturesMask)(PCONTEXT, PDWORD64);
    PVOID(WINAPI* locateFeature)(PCONTEXT, DWORD, PDWORD);
};

template <typename Function>
void LookUp(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool LookUpXStateCalls(XStateCalls& calls) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return false;
    LookUp(kernel, "GetEnabledXStateFeatures", calls.enabledFeatures);
    LookUp(kernel, "InitializeContext", calls.initializeContext);
    LookUp(kernel, "SetXStateFeaturesMask", calls.setFeaturesMask);
    LookUp(kernel, "GetXStateFeaturesMask", calls.getFeaturesMask);
    LookUp(kernel, "LocateXStateFeature", calls.locateFeature);
    return calls.enabledFeatures != nullptr && calls.initializeContext != nullptr &&
           calls.setFeaturesMask != nullptr && calls.getFeaturesMask != nullptr &&
           calls.locateFeature != nullptr;
}

// CONTEXT_XSTATE of the i386 platform, and the AVX feature of the extended state.
constexpr DWORD ContextXState = 0x00010040;
constexpr DWORD AvxFeature = 2;
constexpr DWORD64 AvxFeatureMask = DWORD64{1} << AvxFeature;

}  // namespace

AvxRead Win32Platform::ReadAvxUpperHalves(Handle thread, AvxUpperHalves& upper) {
    XStateCalls calls{};
    if (!LookUpXStateCalls(calls) || (calls.enabledFeatures() & AvxFeatureMask) == 0) {
        return AvxRead::NotGiven;
    }
    DWORD length = 0;
    calls.initializeContext(nullptr, ContextXState, nullptr, &length);
    if (length == 0) return AvxRead::NotGiven;
    std::vector<uint8_t> buffer(length);
    PCONTEXT context = nullptr;
    if (!calls.initializeContext(buffer.data(), ContextXState, &context, &length) ||
        !calls.setFeaturesMask(context, AvxFeatureMask)) {
        return AvxRead::NotGiven;
    }
    if (!::GetThreadContext(ToNative(thread), context)) return AvxRead::Failed;
    upper = AvxUpperHalves{};
    DWORD64 present = 0;
    // A feature left out of the mask is in its initial state: zeros.
    if (!calls.getFeaturesMask(context, &present) || (present & AvxFeatureMask) == 0) {
        return AvxRead::Done;
    }
    DWORD size = 0;
    const void* halves = calls.locateFeature(context, AvxFeature, &size);
    if (halves == nullptr) return AvxRead::NotGiven;
    std::memcpy(upper.bytes, halves, std::min<std::size_t>(size, sizeof upper.bytes));
    return AvxRead::Done;
}

bool Win32Platform::SuspendThread(Handle thread) {
    // The result is the previous suspend count, so 0 is a success and only -1 a failure.
    // Suspensions nest: a thread suspended twice needs two resumes to run.
    return ::SuspendThread(ToNative(thread)) != static_cast<DWORD>(-1);
}

bool Win32Platform::ResumeThread(Handle thread) {
    return ::ResumeThread(ToNative(thread)) != static_cast<DWORD>(-1);
}

void Win32Platform::SetBreakInTarget(Handle process) { BreakInProcess = ToNative(process); }

uint32_t Win32Platform::TakeInterrupts(uint32_t& breaksIn) {
    const uint32_t presses = InterruptPresses.exchange(0);
    breaksIn = InterruptBreaks.exchange(0);
    return presses;
}

bool Win32Platform::BreakIntoProcess(Handle process) {
    return DebugBreakProcess(ToNative(process)) != 0;
}

// A partial read counts as a failure, so the buffer may be used only when this returns true.
bool Win32Platform::ReadProcessMemory(Handle process, uint32_t address, void* buffer,
                                      uint32_t size) {
    SIZE_T done = 0;
    return ::ReadProcessMemory(ToNative(process), ToPointer(address), buffer, size, &done) != 0 &&
           done == size;
}

bool Win32Platform::WriteProcessMemory(Handle process, uint32_t address, const void* buffer,
                                       uint32_t size) {
    SIZE_T done = 0;
    return ::WriteProcessMemory(ToNative(process), ToPointer(address), buffer, size, &done) != 0 &&
           done == size;
}

// Protection changes for whole pages: with 4096-byte pages, 2 bytes at 0x401FFF touch the pages at
// 0x401000 and 0x402000. The old value is that of the first page, and 0 after a failure.
bool Win32Platform::VirtualProtectEx(Handle process, uint32_t address, uint32_t size,
                                     uint32_t newProtect, uint32_t& oldProtect) {
    DWORD previous = 0;
    const bool changed =
        ::VirtualProtectEx(ToNative(process), ToPointer(address), size, newProtect, &previous) != 0;
    oldProtect = changed ? previous : 0;
    return changed;
}

// Returns the number of bytes Windows filled in, or 0 with the region untouched when the address
// cannot be queried.
uint32_t Win32Platform::VirtualQueryEx(Handle process, uint32_t address, MemoryRegion& region) {
    MEMORY_BASIC_INFORMATION native{};
    const SIZE_T written = ::VirtualQueryEx(ToNative(process), ToPointer(address), &native,
                                            sizeof native);
    if (written == 0) return 0;
    std::memcpy(&region, &native, sizeof region);
    return static_cast<uint32_t>(written);
}

uint32_t Win32Platform::AllocateCodeMemory(Handle process, uint32_t size) {
    void* memory = ::VirtualAllocEx(ToNative(process), nullptr, size,
                                    MEM_COMMIT | MEM_RESERVE | MEM_TOP_DOWN,
                                    PAGE_EXECUTE_READWRITE);
    return static_cast<uint32_t>(reinterpret_cast<std::uintptr_t>(memory));
}

Handle Win32Platform::CreateModuleSnapshot(uint32_t processId) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    // Toolhelp reports failure as INVALID_HANDLE_VALUE; it becomes 0 here, as in the other methods
    // that return a handle.
    return snapshot == INVALID_HANDLE_VALUE ? 0 : FromNative(snapshot);
}

bool Win32Platform::Module32First(Handle snapshot, ModuleEntry& entry) {
    MODULEENTRY32 native{};
    // Windows rejects the call unless the record states its own size. It is set here, so the
    // caller need not prepare its entry.
    native.dwSize = sizeof native;
    if (!::Module32First(ToNative(snapshot), &native)) return false;
    std::memcpy(&entry, &native, sizeof entry);
    return true;
}

// Continues the walk that Module32First began on the same snapshot; false also marks the normal
// end of the list.
bool Win32Platform::Module32Next(Handle snapshot, ModuleEntry& entry) {
    MODULEENTRY32 native{};
    native.dwSize = sizeof native;
    if (!::Module32Next(ToNative(snapshot), &native)) return false;
    std::memcpy(&entry, &native, sizeof entry);
    return true;
}

bool Win32Platform::ShowOpenDialog(const FileFilter& filter, char* name) {
    FlushConsole();
    return RunFileDialog(GetOpenFileNameA, filter, name);
}

bool Win32Platform::ShowSaveDialog(const FileFilter& filter, char* name) {
    FlushConsole();
    return RunFileDialog(GetSaveFileNameA, filter, name);
}

bool Win32Platform::AskYesNo(const char* text) {
    FlushConsole();
    return MessageBoxA(nullptr, text, "", MB_YESNO) == IDYES;
}

Handle Win32Platform::OpenForReading(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? 0 : FromNative(file);
}

bool Win32Platform::ReadFromFile(Handle file, void* bytes, uint32_t size, uint32_t& done) {
    DWORD read = 0;
    const bool ok = ReadFile(ToNative(file), bytes, size, &read, nullptr) != 0;
    done = ok ? read : 0;
    return ok;
}

// OPEN_ALWAYS creates a missing file and keeps the contents of an existing one. The file pointer
// starts at 0, so AppendToFile moves to the end before each write.
Handle Win32Platform::OpenForAppending(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? 0 : FromNative(file);
}

bool Win32Platform::AppendToFile(Handle file, const void* bytes, uint32_t size) {
    SetFilePointer(ToNative(file), 0, nullptr, FILE_END);
    DWORD done = 0;
    return WriteFile(ToNative(file), bytes, size, &done, nullptr) != 0 && done == size;
}

bool Win32Platform::FillInput() {
    if (inputEnded_) return false;
    HANDLE input = ToNative(input_);
    pendingInput_.clear();
    inputPosition_ = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        inputEnded_ = true;
        return false;
    }
    // A console or a pipe delivers what was typed; a file is read byte by byte, so that what
    // stepwise has not read yet stays in the file for a debuggee that shares it.
    const DWORD chunk = GetFileType(input) == FILE_TYPE_DISK ? 1 : InputChunkSize;
    pendingInput_.resize(chunk);
    for (;;) {
        const uint32_t pressesBefore = ConsolePresses.load();
        DWORD done = 0;
        if (ReadFile(input, pendingInput_.data(), chunk, &done, nullptr) && done > 0) {
            pendingInput_.resize(done);
            return true;
        }
        // A read of the console that Ctrl+C cut short is no end of the input: it reads on.
        if (!inputIsConsole_ || !PressCameSince(pressesBefore)) break;
    }
    pendingInput_.clear();
    inputEnded_ = true;
    return false;
}

bool Win32Platform::FileSize(Handle file, uint64_t& size) {
    LARGE_INTEGER native{};
    if (!GetFileSizeEx(ToNative(file), &native)) return false;
    size = static_cast<uint64_t>(native.QuadPart);
    return true;
}

bool Win32Platform::ReadFileAt(Handle file, uint64_t offset, void* bytes, uint32_t size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    return ReadFile(ToNative(file), bytes, size, &done, &at) != 0 && done == size;
}

std::string Win32Platform::FilePath(Handle file) {
    // Looked up by name: older systems lack it.
    using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
    auto finalPath = reinterpret_cast<FinalPathFunction>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleA")));
    if (finalPath == nullptr) return {};
    char path[MAX_PATH] = {};
    const DWORD length = finalPath(ToNative(file), path, MAX_PATH, 0);
    if (length == 0 || length >= MAX_PATH) return {};
    std::string text(path, length);
    constexpr std::string_view LongPrefix = "\\\\?\\";
    if (text.rfind(LongPrefix, 0) == 0) text.erase(0, LongPrefix.size());
    return text;
}

PdbLoad Win32Platform::ReadPdbSymbols(const PdbRequest& request, PdbContents& contents) {
    if (!symbolLibrary_) symbolLibrary_ = std::make_unique<SymbolLibrary>();
    return symbolLibrary_->Read(request, contents);
}

void Win32Platform::DropPdbModule(Handle process, uint32_t base) {
    if (symbolLibrary_) symbolLibrary_->Drop(process, base);
}

bool Win32Platform::WalkOneFrame(Handle process, Handle thread, const WalkRegisters& frame,
                                 WalkRegisters& caller) {
    return symbolLibrary_ && symbolLibrary_->Walk(process, thread, frame, caller);
}

// Returns a byte as 0 to 255, or -1 at the end of input. The cast to unsigned char keeps byte 0xFF
// as 255, distinct from that -1. Flushing first puts a prompt on the screen before the wait.
int Win32Platform::ReadConsoleChar() {
    FlushConsole();
    if (inputPosition_ >= pendingInput_.size() && !FillInput()) return -1;
    return static_cast<unsigned char>(pendingInput_[inputPosition_++]);
}

// Collects small pieces into fewer writes: 4000 bytes pending and 200 more make 4200, which go out
// together. Shorter text waits for a flush, so methods that block or hand over the screen flush
// first.
void Win32Platform::WriteOutput(const char* bytes, std::size_t size) {
    pendingOutput_.append(bytes, size);
    if (pendingOutput_.size() >= OutputFlushSize) FlushConsole();
}

// WriteFile may take only part of the bytes, so the loop goes on from where it stopped.
void Win32Platform::FlushConsole() {
    HANDLE output = ToNative(output_);
    std::size_t written = 0;
    while (written < pendingOutput_.size() && output != nullptr && output != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        const DWORD chunk = static_cast<DWORD>(pendingOutput_.size() - written);
        if (!WriteFile(output, pendingOutput_.data() + written, chunk, &done, nullptr) ||
            done == 0) {
            break;
        }
        written += done;
    }
    // Cleared even when the output is missing or a write failed, so text that cannot be delivered
    // does not pile up or get retried.
    pendingOutput_.clear();
}

void Win32Platform::WriteErrorOutput(const char* bytes, std::size_t size) {
    // Keeps the order of the two streams when both go to the same console, since error text is not
    // buffered.
    FlushConsole();
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    std::size_t written = 0;
    while (written < size && error != nullptr && error != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        if (!WriteFile(error, bytes + written, static_cast<DWORD>(size - written), &done,
                       nullptr) ||
            done == 0) {
            break;
        }
        written += done;
    }
}

void Win32Platform::Pause() {
    // The pause command writes its own prompt from another process, so text still buffered here
    // would appear after it.
    FlushConsole();
    std::system("pause");
}

}  // namespace stepwise
