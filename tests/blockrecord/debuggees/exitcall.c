// The process ends inside a named call: the last instruction the record meets is the
// CALL [ExitProcess] through the import slot, a block of its own (a jump leads to it), after a
// loop and calls of the program's own; a worker runs the same function all the while, through
// the record's stops, until the process ends.
#include <windows.h>

static volatile int Sink;

static int __attribute__((noinline)) Mix(int n) { return n * 7 ^ (n >> 1); }

static DWORD __stdcall Worker(void* unused)
{
    (void)unused;
    for (int i = 0;; ++i) Sink = Mix(i & 15);
    return 0;
}

void Entry(void)
{
    CloseHandle(CreateThread(0, 0, Worker, 0, 0, 0));
    int total = 0;
    for (int i = 0; i < 20; ++i) total += Mix(i);
    Sink = total;
    __asm__ volatile("pushl $0\n\t"
                     "jmp 1f\n"
                     "1:\n\t"
                     "call *__imp__ExitProcess@4");
}
