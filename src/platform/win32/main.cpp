// stepwise.exe: the debugger on the real platform. The command line is ignored.
#include "driver/driver.h"
#include "platform/win32/Win32Platform.h"

int main() {
    stepwise::Win32Platform platform;
    stepwise::Session session(platform);
    const int code = stepwise::RunDebugger(session);
    platform.FlushConsole();
    return code;
}
