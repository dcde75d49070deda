// Two threads, each calling a function of its own 100 times; at the end the program says how
// often each function ran.
#include <stdio.h>
#include <windows.h>

enum { Calls = 100 };

volatile LONG CallsOfFirst;
volatile LONG CallsOfSecond;

__attribute__((noinline)) void First(void) { InterlockedIncrement(&CallsOfFirst); }
__attribute__((noinline)) void Second(void) { InterlockedIncrement(&CallsOfSecond); }

static DWORD WINAPI RunFirst(void* unused)
{
    (void)unused;
    for (int i = 0; i < Calls; ++i) First();
    return 0;
}

static DWORD WINAPI RunSecond(void* unused)
{
    (void)unused;
    for (int i = 0; i < Calls; ++i) Second();
    return 0;
}

int main(void)
{
    HANDLE threads[2] = {CreateThread(0, 0, RunFirst, 0, 0, 0),
                         CreateThread(0, 0, RunSecond, 0, 0, 0)};
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    printf("First ran %ld times, Second ran %ld times\n", CallsOfFirst, CallsOfSecond);
    return 0;
}
