// stepwise.exe: the debugger on the real platform, with the words of its command line as the C
// runtime splits them.
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/win32/Win32Platform.h"

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    stepwise::Win32Platform platform;
    stepwise::Session session(platform);
    const int code = stepwise::RunFromCommandLine(session, words);
    platform.FlushConsole();
    return code;
}
