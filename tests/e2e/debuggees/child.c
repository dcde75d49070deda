// Started by parent.exe: says so and ends with exit code 5.
#include <windows.h>

static const char Said[] = "child: running on its own\r\n";

void Entry(void)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Said, sizeof Said - 1, &written, 0);
    ExitProcess(5);
}
