// Runs straight to its end: a short loop over a buffer of its own, then ExitProcess(0).
#include <windows.h>

volatile unsigned Total;

void Entry(void)
{
    for (unsigned i = 1; i <= 16; ++i) {
        Total += i;
    }
    ExitProcess(0);
}
