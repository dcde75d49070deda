// The real platform: kernel32, comdlg32 and user32, and dbghelp where it is needed.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace stepwise {

class SymbolLibrary;

class Win32Platform : public Platform {
public:
    Win32Platform();
    ~Win32Platform() override;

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
    void SetBreakInTarget(Handle process) override;
    uint32_t TakeInterrupts(uint32_t& breaksIn) override;
    bool BreakIntoProcess(Handle process) override;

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
    const char* StartDirectory() const override { return startDirectory_.c_str(); }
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
    void FlushConsole() override;
    void WriteErrorOutput(const char* bytes, std::size_t size) override;
    void Pause() override;
    bool TerminateProcess(Handle process, uint32_t exitCode) override;

private:
    // Gets the next piece of input into pendingInput_ and sets inputPosition_ back to 0; false
    // once the input has ended.
    bool FillInput();

    Handle input_;
    Handle output_;
    bool inputIsConsole_;
    bool outputIsConsole_;
    bool inputEnded_ = false;
    unsigned oldOutputCodePage_ = 0;
    std::string pendingOutput_;
    std::string startDirectory_;
    std::string pendingInput_;
    std::size_t inputPosition_ = 0;
    std::unique_ptr<SymbolLibrary> symbolLibrary_;
};

}  // namespace stepwise
