// Calls a function 100 times with its counter (1 to 100) as the argument, then says whether the
// sum of the arguments came out right.
#include <windows.h>

enum { Calls = 100 };

volatile unsigned Sum;

__attribute__((noinline)) void Counted(unsigned n) { Sum += n; }

static void Say(const char* text, DWORD length)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

void Entry(void)
{
    for (unsigned i = 1; i <= Calls; ++i) Counted(i);
    if (Sum == Calls * (Calls + 1) / 2) {
        Say("Counted 100 calls\r\n", 19);
    } else {
        Say("The sum is wrong\r\n", 18);
    }
    ExitProcess(0);
}
