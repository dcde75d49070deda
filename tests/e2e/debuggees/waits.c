// The program of the attach scenario: it prints its process id ("pid N" and a line end), then
// waits, looking every few milliseconds for the file go.flag in its folder. Once the file is
// there it calls Reached, prints "reached" and ends with exit code 3.
#include <windows.h>

volatile unsigned Passes;

static void Write(const char* text, DWORD length)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, NULL);
}

__attribute__((noinline)) void Reached(void)
{
    Write("reached\r\n", 9);
}

void Entry(void)
{
    char line[16] = "pid ";
    char digits[10];
    int count = 0;
    unsigned id = GetCurrentProcessId();
    do {
        digits[count++] = (char)('0' + id % 10);
        id /= 10;
    } while (id != 0);
    int at = 4;
    while (count > 0) line[at++] = digits[--count];
    line[at++] = '\r';
    line[at++] = '\n';
    Write(line, (DWORD)at);
    while (GetFileAttributesA("go.flag") == INVALID_FILE_ATTRIBUTES) {
        ++Passes;
        Sleep(5);
    }
    Reached();
    ExitProcess(3);
}
