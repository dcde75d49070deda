// A simulated operating system and debuggee for unit tests: pages whose protections reads and
// writes obey as Windows does, thread contexts by thread id, scripted debug events, queued
// dialog and message-box answers, console bytes in and out, files in a temporary folder, and a
// log of the calls made.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace stepwise::testing {

class FakePlatform final : public Platform {
public:
    FakePlatform();
    ~FakePlatform() override;

    // --- Setting the scene ---
    // Commits pages [base, base + size) as one allocation with the given protection.
    void AddRegion(uint32_t base, uint32_t size, uint32_t protect);
    // Reserves pages without committing them.
    void ReserveRegion(uint32_t base, uint32_t size);
    // Frees pages, as the program's VirtualFree with MEM_RELEASE does.
    void FreeRegion(uint32_t base, uint32_t size);
    // Writes bytes regardless of protection (the test's own access).
    void Poke(uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Peek(uint32_t address, uint32_t size) const;
    uint32_t ProtectionOf(uint32_t address) const;

    // A thread of the debuggee; its context is read and written through opened handles.
    ThreadContext& Thread(uint32_t threadId) { return threads_[threadId]; }
    // The upper halves of the threads' YMM registers, by thread id; the system gives them only
    // with avxGiven set.
    bool avxGiven = false;
    std::map<uint32_t, AvxUpperHalves> avxUpper;

    // Scripted debug events. The helpers allocate the handles an event carries.
    void QueueEvent(const DebugEvent& event) { events_.push_back(event); }
    DebugEvent& QueueCreateProcess(uint32_t processId, uint32_t threadId, uint32_t startAddress);
    DebugEvent& QueueLoadDll(uint32_t processId, uint32_t threadId, uint32_t base);
    DebugEvent& QueueException(uint32_t processId, uint32_t threadId, uint32_t code,
                               uint32_t address);
    DebugEvent& QueueExitProcess(uint32_t processId, uint32_t threadId);
    DebugEvent& QueueCreateThread(uint32_t processId, uint32_t threadId, uint32_t startAddress);
    DebugEvent& QueueExitThread(uint32_t processId, uint32_t threadId);
    // Runs the action just before the event queued next is delivered (a thread's registers as
    // the event finds them).
    void BeforeNextEvent(std::function<void()> action) {
        actions_.emplace(queued_ + events_.size(), std::move(action));
    }
    // A Ctrl+C: counted, and a break into the process while one is the break-in target (the
    // test queues the break-in thread's events itself).
    void PressCtrlC();
    // A Ctrl+C pressed at the prompt after the pieces typed so far have been read.
    void TypeCtrlC() { typed_.push_back(CtrlCPiece); }
    // Runs before each ReadProcessMemory with its address (a key pressed during a long search).
    std::function<void(uint32_t address)> beforeRead;
    Handle breakInTarget = 0;
    // How often the debugger has suspended the thread, less its resumptions.
    int SuspendCount(uint32_t threadId) const;

    // Queued answers: a name for a dialog (nullopt cancels), Yes (true) or No for a box.
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;
    std::deque<bool> boxAnswers;
    std::vector<std::string> boxTexts;
    std::vector<std::string> dialogFilters;
    // What StartDirectory gives: none unless a test sets one.
    std::string startDirectory;

    // The console: each typed line is delivered as one piece, as a console delivers it.
    void TypeLine(const std::string& line) { typed_.push_back(line + "\n"); }
    void TypeRaw(const std::string& bytes) { typed_.push_back(bytes); }
    std::string output;
    std::size_t flushedSize = 0;  // the bytes of output put out by the latest FlushConsole
    std::string errorOutput;

    // Files live in a temporary folder of their own.
    std::string TempPath(const std::string& name) const { return folder_ + "/" + name; }
    static std::string ReadFileText(const std::string& path);

    // Module files: a path given to a handle (an event's file) is read by FileSize, ReadFileAt
    // and FilePath, which log nothing.
    void BindFile(Handle handle, const std::string& path) { filePaths_[handle] = path; }
    // The PDBs the symbol library finds, by the module's base; none is found for the others.
    std::map<uint32_t, PdbContents> pdbs;
    bool noSymbolLibrary = false;
    // The callers the library's walk gives, by the frame's EIP and ESP; it finds none for the
    // other frames.
    std::map<std::pair<uint32_t, uint32_t>, WalkRegisters> walks;

    // Failures to inject.
    bool failCreateProcess = false;
    bool failAttach = false;
    bool failDetach = false;
    bool failContinue = false;
    bool failOpenThread = false;
    bool failGetContext = false;
    std::set<uint32_t> endedThreads;  // threads whose registers can no longer be read
    bool failSetContext = false;
    bool failSnapshot = false;
    bool failTerminate = false;
    // WriteProcessMemory fails whatever the protection.
    bool failWriteMemory = false;
    // Set by TerminateProcess: the dying process takes no more writes.
    bool terminated = false;
    // ReadFromFile fails (a read error of the disk).
    bool failFileReads = false;
    std::set<Handle> failCloseHandles;
    std::vector<ModuleEntry> modules;
    // Where AllocateCodeMemory takes read-write-execute memory from; 0: it gives none.
    uint32_t codeMemory = 0;

    // Every call, in order, with its arguments in hexadecimal ("ReadProcessMemory 00401000 14").
    std::vector<std::string> calls;
    bool IsOpen(Handle handle) const { return handles_.count(handle) != 0; }
    std::size_t OpenHandleCount() const { return handles_.size(); }
    Handle NewHandle(const std::string& what);

    // Platform
    bool CreateDebugProcess(const char* path, const char* commandLine) override;
    bool AttachToProcess(uint32_t processId) override;
    bool DetachFromProcess(uint32_t processId) override;
    bool WaitForDebugEvent(DebugEvent& event) override;
    bool ContinueDebugEvent(uint32_t processId, uint32_t threadId, uint32_t status) override;
    bool CloseHandle(Handle handle) override;
    Handle OpenThread(uint32_t access, bool inheritHandle, uint32_t threadId) override;
    bool GetThreadContext(Handle thread, ThreadContext& context) override;
    bool SetThreadContext(Handle thread, const ThreadContext& context) override;
    AvxRead ReadAvxUpperHalves(Handle thread, AvxUpperHalves& upper) override;
    bool SuspendThread(Handle thread) override;
    bool ResumeThread(Handle thread) override;
    void SetBreakInTarget(Handle process) override { breakInTarget = process; }
    uint32_t TakeInterrupts(uint32_t& breaksIn) override;
    bool BreakIntoProcess(Handle process) override;
    bool TerminateProcess(Handle process, uint32_t exitCode) override;
    bool ReadProcessMemory(Handle process, uint32_t address, void* buffer, uint32_t size) override;
    bool WriteProcessMemory(Handle process, uint32_t address, const void* buffer,
                            uint32_t size) override;
    bool VirtualProtectEx(Handle process, uint32_t address, uint32_t size, uint32_t newProtect,
                          uint32_t& oldProtect) override;
    uint32_t VirtualQueryEx(Handle process, uint32_t address, MemoryRegion& region) override;
    uint32_t AllocateCodeMemory(Handle process, uint32_t size) override;
    Handle CreateModuleSnapshot(uint32_t processId) override;
    bool Module32First(Handle snapshot, ModuleEntry& entry) override;
    bool Module32Next(Handle snapshot, ModuleEntry& entry) override;
    bool ShowOpenDialog(const FileFilter& filter, char* name) override;
    bool ShowSaveDialog(const FileFilter& filter, char* name) override;
    bool AskYesNo(const char* text) override;
    Handle OpenForReading(const char* path) override;
    bool ReadFromFile(Handle file, void* bytes, uint32_t size, uint32_t& done) override;
    Handle OpenForAppending(const char* path) override;
    const char* StartDirectory() const override { return startDirectory.c_str(); }
    bool AppendToFile(Handle file, const void* bytes, uint32_t size) override;
    bool FileSize(Handle file, uint64_t& size) override;
    bool ReadFileAt(Handle file, uint64_t offset, void* bytes, uint32_t size) override;
    std::string FilePath(Handle file) override;
    PdbLoad ReadPdbSymbols(const PdbRequest& request, PdbContents& contents) override;
    void DropPdbModule(Handle process, uint32_t base) override;
    bool WalkOneFrame(Handle process, Handle thread, const WalkRegisters& frame,
                      WalkRegisters& caller) override;
    int ReadConsoleChar() override;
    void WriteOutput(const char* bytes, std::size_t size) override;
    void FlushConsole() override { flushedSize = output.size(); }
    void WriteErrorOutput(const char* bytes, std::size_t size) override {
        errorOutput.append(bytes, size);
    }
    void Pause() override { calls.push_back("Pause"); }

private:
    struct Page {
        uint32_t allocationBase = 0;
        uint32_t allocationProtect = 0;
        uint32_t state = MEM_COMMIT;
        uint32_t protect = 0;
        std::vector<uint8_t> bytes = std::vector<uint8_t>(PageSize, 0);
    };
    const Page* FindPage(uint32_t address) const;
    Page* FindPage(uint32_t address);
    bool Accessible(uint32_t address, uint32_t size, bool write) const;
    bool AnswerDialog(std::deque<std::optional<std::string>>& answers, const FileFilter& filter,
                      char* name);
    void Log(const std::string& call);
    // An event with nothing but its code and ids.
    DebugEvent& QueueBareEvent(uint32_t code, uint32_t processId, uint32_t threadId);

    std::map<uint32_t, Page> pages_;
    std::map<uint32_t, ThreadContext> threads_;
    std::map<Handle, std::string> handles_;
    std::map<Handle, uint32_t> threadOfHandle_;
    std::map<uint32_t, int> suspendCounts_;
    std::map<Handle, std::string> filePaths_;
    std::map<Handle, uint64_t> readOffsets_;
    std::map<Handle, std::size_t> snapshotPosition_;
    std::deque<DebugEvent> events_;
    std::multimap<std::size_t, std::function<void()>> actions_;  // by the event's number
    std::size_t queued_ = 0;  // events delivered so far
    uint32_t interrupts_ = 0;
    uint32_t breaksIn_ = 0;
    static constexpr const char* CtrlCPiece = "\x03<Ctrl+C>";
    std::deque<std::string> typed_;
    std::string pendingInput_;
    std::size_t inputPosition_ = 0;
    Handle nextHandle_ = 0x100;
    std::string folder_;
};

}  // namespace stepwise::testing
