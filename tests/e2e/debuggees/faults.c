// Ends at its first unhandled exception: a write through a null pointer.
#include <windows.h>

void Entry(void)
{
    *(volatile unsigned*)0 = 0x5A5A5A5A;
    ExitProcess(0);
}
