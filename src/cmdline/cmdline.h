// The command line of stepwise.exe: its options, the usage text, and the Windows command line
// of the debuggee built from a program and its arguments. Pure functions over strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stepwise::cmdline {

constexpr char VersionText[] = "stepwise 1.0\r\n";

// Exit code of a command line that cannot be used.
constexpr int UsageExitCode = 2;
// Exit code of --exit-code when a write of the step record or of the export failed.
constexpr int WriteFailedExitCode = 3;

// Something to run at the first stop: the commands of -c, or the script file of -x.
struct StartupItem {
    enum Kind { Commands, ScriptFile } kind;
    std::string text;
};

struct Options {
    bool help = false;     // -h, --help
    bool version = false;  // --version
    // The program to start and its arguments; empty without one.
    std::string program;
    std::vector<std::string> arguments;
    // -p PID: the process to attach to.
    bool attach = false;
    uint32_t processId = 0;
    // -c and -x, in the order given.
    std::vector<StartupItem> startup;
    // --record FILE, --record-echo.
    std::string recordFile;
    bool recordEcho = false;
    // --symbols: the outputs that name only exports by default name the program's own too.
    bool symbols = false;
    // The end of the run.
    std::string exportFile;  // --export FILE
    bool noExport = false;   // --no-export
    bool noPause = false;    // --no-pause
    bool batch = false;      // --batch
    bool exitCode = false;   // --exit-code

    bool HasProgram() const { return !program.empty(); }
};

struct ParseResult {
    Options options;
    // Empty when the command line can be used; else the one-line message that names the fault,
    // without its line end.
    std::string error;
};

// Reads the words after the program's own name. Options come first; the first word that is not
// an option (or the word after "--") is the program, and every word after it is its argument.
ParseResult ParseArguments(const std::vector<std::string>& words);

// The usage text, each line ending in CR LF.
std::string UsageText();

// A Windows command line that the C runtime's argument parser turns back into the program and
// the arguments as given: the program quoted when it holds blanks or tabs (or is empty), and each
// argument quoted and escaped as that parser reverses.
std::string BuildCommandLine(std::string_view program, const std::vector<std::string>& arguments);
// One argument as the parser reverses it: unchanged when it needs no quotes.
std::string QuoteArgument(std::string_view argument);

}  // namespace stepwise::cmdline
