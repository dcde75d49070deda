// Two threads that run one loop at once: each calls Work (at CallWork) 1000 times, so that
// both come to the same instruction after the call (AfterWork) at nearly the same moment; Work
// calls into KERNEL32, a named call for the step record. At the end the program says how often
// Work ran.
#include <stdio.h>
#include <windows.h>

volatile LONG Calls;

__attribute__((noinline)) void Work(void)
{
    if (GetCurrentThreadId() != 0) InterlockedIncrement(&Calls);
}

void Race(void);

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Race\n"
    "_Race:\n"
    "    push esi\n"
    "    mov esi, 1000\n"
    ".globl _RaceTop\n"
    "_RaceTop:\n"
    "    nop\n"
    ".globl _CallWork\n"
    "_CallWork:\n"
    "    call _Work\n"
    ".globl _AfterWork\n"
    "_AfterWork:\n"
    "    dec esi\n"
    "    jnz _RaceTop\n"
    "    pop esi\n"
    "    ret\n"
    ".att_syntax\n");

static DWORD WINAPI Racer(void* unused)
{
    (void)unused;
    Race();
    return 0;
}

int main(void)
{
    HANDLE threads[2] = {CreateThread(0, 0, Racer, 0, 0, 0), CreateThread(0, 0, Racer, 0, 0, 0)};
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    printf("Work ran %ld times\n", Calls);
    return 0;
}
