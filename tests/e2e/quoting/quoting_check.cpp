// The quoting against the C runtime's own parser, under Wine or Windows: for each argument list
// of quoting_cases.h, starts the program named on the command line (argv.exe, which prints each
// argument it is given as "N [text]") with the command line that BuildCommandLine makes, and
// compares what it prints with the list. Prints one line for the whole table, or one for each
// list that did not come back as given; the exit code is the count of those.
#include <windows.h>

#include <cstdio>
#include <string>

#include "cmdline/cmdline.h"
#include "quoting_cases.h"

namespace {

// What argv.exe prints for the arguments.
std::string Printed(const std::vector<std::string>& arguments) {
    std::string text;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        text += std::to_string(i + 1) + " [" + arguments[i] + "]\r\n";
    }
    return text;
}

// Runs the program with the command line; its standard output, or nothing when it cannot start.
bool RunAndCapture(const std::string& program, std::string line, std::string& output) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process) != 0;
    CloseHandle(writeEnd);
    if (started) {
        char chunk[4096];
        DWORD done = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &done, nullptr) && done > 0) {
            output.append(chunk, done);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return started;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: quoting_check.exe PATH-OF-argv.exe\n");
        return 100;
    }
    const std::string program = argv[1];
    int failed = 0;
    for (const auto& c : stepwise::cmdline::testing::QuotingCases) {
        const std::string line = stepwise::cmdline::BuildCommandLine(program, c.arguments);
        std::string output;
        if (!RunAndCapture(program, line, output)) {
            std::printf("could not start %s\n", program.c_str());
            return 100;
        }
        if (output != Printed(c.arguments)) {
            ++failed;
            std::printf("command line <%s> gave back:\n%s", line.c_str(), output.c_str());
        }
    }
    if (failed == 0) {
        std::printf("%u argument lists came back as given\n",
                    static_cast<unsigned>(stepwise::cmdline::testing::QuotingCases.size()));
    }
    return failed;
}
