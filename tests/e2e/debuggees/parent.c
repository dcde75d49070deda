// Starts child.exe, a program of the same folder, waits for it, says with which exit code the
// child ended and ends with exit code 3.
#include <windows.h>

static const char ChildName[] = "child.exe";

static void Say(const char* text, DWORD length)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

void Entry(void)
{
    char path[MAX_PATH + sizeof ChildName];
    DWORD length = GetModuleFileNameA(0, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\') --length;
    for (unsigned i = 0; i < sizeof ChildName; ++i) path[length + i] = ChildName[i];

    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    char* bytes = (char*)&startup;
    for (unsigned i = 0; i < sizeof startup; ++i) bytes[i] = 0;
    startup.cb = sizeof startup;
    DWORD code = 9;
    if (CreateProcessA(path, 0, 0, 0, TRUE, 0, 0, 0, &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    char said[] = "parent: the child ended with exit code ?\r\n";
    said[sizeof said - 4] = (char)('0' + code % 10);
    Say(said, sizeof said - 1);
    ExitProcess(3);
}
