// Threads for the block record: a worker runs the same function as the main thread while the
// main thread is recorded, so that it passes through the record's stops, unrecorded. Nothing
// the main thread does depends on the worker's progress.
#include <windows.h>

static volatile LONG Shared;

static int __attribute__((noinline)) Work(int n)
{
    int total = 0;
    for (int i = 0; i < n; ++i) total += i ^ n;
    return total;
}

static DWORD __stdcall Worker(void* unused)
{
    (void)unused;
    for (int i = 0; i < 200; ++i) InterlockedExchangeAdd(&Shared, Work(i % 11));
    return 0;
}

void Entry(void)
{
    HANDLE worker = CreateThread(0, 0, Worker, 0, 0, 0);
    int total = 0;
    for (int i = 0; i < 40; ++i) total += Work(i % 9);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    InterlockedExchangeAdd(&Shared, total);
    ExitProcess(0);
}
