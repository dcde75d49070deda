// The block record against the single-stepping record: for each program named on the command
// line, the real debugger runs it twice in step-record mode from its entry point to its exit,
// once with the console echo (every step single-stepped) and once without (by blocks), and the
// two code-record files are compared byte for byte. Prints one line a program ("same", or the
// first line that differs with both versions of it) and exits with 1 when any differ.
//
//   blockrecord_diff.exe PROGRAM.exe...
//
// The debugger's headers come before windows.h: its macros would replace the names of the
// platform's own constants.
#include "scripted_platform.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Record(const std::string& program, const std::string& file, bool echo, bool keep) {
    DeleteFileA(file.c_str());
    stepwise::bench::ScriptedPlatform platform(file, echo);
    stepwise::Session session(platform);
    if (!stepwise::bench::RunDebuggerOver(session, program)) {
        std::printf("the debugger failed on %s\n", program.c_str());
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    if (keep) {
        const std::string kept = program + (echo ? ".stepped.txt" : ".blocks.txt");
        DeleteFileA(kept.c_str());
        MoveFileA(file.c_str(), kept.c_str());
    }
    DeleteFileA(file.c_str());
    return text.str();
}

// The line that starts at the offset, without its line end.
std::string LineAt(const std::string& text, std::size_t offset) {
    const std::size_t end = text.find("\r\n", offset);
    return text.substr(offset, end == std::string::npos ? std::string::npos : end - offset);
}

// "same", or the first line that differs in both records.
bool Compare(const std::string& program, const std::string& stepped, const std::string& blocks) {
    const std::size_t lines = static_cast<std::size_t>(
        std::count(stepped.begin(), stepped.end(), '\n'));
    if (stepped == blocks) {
        std::printf("%-40s same (%zu lines)\n", program.c_str(), lines);
        return true;
    }
    std::size_t at = 0;
    while (at < stepped.size() && at < blocks.size() && stepped[at] == blocks[at]) ++at;
    const std::size_t start = stepped.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t line = start == std::string::npos ? 0 : start + 1;
    std::printf("%-40s DIFFERENT at line %zu\n  stepped: %s\n  blocks:  %s\n", program.c_str(),
                static_cast<std::size_t>(std::count(stepped.begin(), stepped.begin() + line,
                                                    '\n')) + 1,
                LineAt(stepped, line).c_str(), LineAt(blocks, line).c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const bool keep = argc > 1 && std::strcmp(argv[1], "--keep") == 0;
    if (argc < 2 + (keep ? 1 : 0)) {
        std::printf("usage: blockrecord_diff [--keep] PROGRAM.exe...\n");
        return 2;
    }
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    const std::string file = std::string(folder) + "blockrecord_diff.txt";
    bool same = true;
    for (int i = keep ? 2 : 1; i < argc; ++i) {
        const std::string stepped = Record(argv[i], file, true, keep);
        const std::string blocks = Record(argv[i], file, false, keep);
        same = Compare(argv[i], stepped, blocks) && same;
    }
    return same ? 0 : 1;
}
