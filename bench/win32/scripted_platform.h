// The real platform with the user's part of a step record played, for the programs of the
// win32 build that run the debugger under Wine: the program comes from the session's options
// (with its arguments), "SR" is typed at the first prompt, the warning is answered Yes, the
// record file is the one given, the console question as asked, the script export No; the
// console output is dropped. The time from the SR command to the exit event is kept, and each
// debug event can be looked at before the debugger handles it.
#pragma once

#include "driver/driver.h"
#include "platform/win32/Win32Platform.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace stepwise::bench {

class ScriptedPlatform : public Win32Platform {
public:
    using Clock = std::chrono::steady_clock;

    // line: what is typed at the first prompt ("G\n" runs the program under the debugger
    // without a record).
    ScriptedPlatform(std::string record, bool echo, std::string line = "SR\n")
        : record_(std::move(record)), echo_(echo), line_(std::move(line)) {}

    Clock::time_point recordStarted{};
    Clock::time_point exited{};
    std::function<void(const DebugEvent&)> onEvent;

    double RecordSeconds() const {
        return std::chrono::duration<double>(exited - recordStarted).count();
    }

    bool ShowSaveDialog(const FileFilter&, char* name) override {
        std::snprintf(name, FileNameSize, "%s", record_.c_str());
        return true;
    }
    bool AskYesNo(const char* text) override {
        if (std::strncmp(text, "You should clear", 16) == 0) return true;
        if (std::strncmp(text, "Need show code", 14) == 0) return echo_;
        return false;
    }
    int ReadConsoleChar() override {
        if (typed_ == 0) recordStarted = Clock::now();
        return typed_ < line_.size() ? line_[typed_++] : -1;
    }
    void WriteOutput(const char*, std::size_t) override {}
    void FlushConsole() override {}
    void Pause() override {}

    bool WaitForDebugEvent(DebugEvent& event) override {
        const bool got = Win32Platform::WaitForDebugEvent(event);
        if (!got) return false;
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) exited = Clock::now();
        if (onEvent) onEvent(event);
        return true;
    }

private:
    std::string record_;
    bool echo_;
    std::string line_;
    std::size_t typed_ = 0;
};

// Runs the debugger over the program with its arguments to the program's end, with no pause
// and no export at the end (what its platform types decides what it does: with a
// ScriptedPlatform, the step record into its file); false when it fails.
inline bool RunDebuggerOver(Session& session, const std::string& program,
                            const std::vector<std::string>& arguments = {}) {
    session.options.program = program;
    session.options.arguments = arguments;
    session.options.noPause = true;
    session.options.noExport = true;
    return RunDebugger(session) == 0;
}

}  // namespace stepwise::bench
