// The bundled sample program: small enough to step through instruction by instruction.
// It runs a loop that calls a function of its own, keeps a counter in a global variable,
// formats its result by hand and writes it to the console with KERNEL32 calls, then ends
// with ExitProcess. It has no C runtime: SampleEntry is the program's entry point.
#include <windows.h>

volatile unsigned Counter;  // written on every turn of the loop: a target for a write breakpoint
char Message[] = "sample: the sum of the squares of 1..10 is       \r\n";

__attribute__((noinline)) static unsigned AddSquare(unsigned total, unsigned n)
{
    return total + n * n;
}

// Writes value in decimal so that its last digit lands just before end.
__attribute__((noinline)) static void PutDecimal(char* end, unsigned value)
{
    do {
        *--end = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
}

void SampleEntry(void)
{
    unsigned total = 0;
    for (unsigned n = 1; n <= 10; ++n) {
        total = AddSquare(total, n);
        Counter = n;
    }
    PutDecimal(Message + sizeof Message - 3, total);

    DWORD written = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    WriteFile(out, Message, sizeof Message - 1, &written, NULL);
    Sleep(0);
    ExitProcess(total == 385 ? 0 : 1);
}
