// Another thread ends the process: the recorded main thread starts a worker, then lets it go
// and waits inside SignalObjectAndWait, a named call it never returns from; the worker runs a
// loop and ends the process with ExitProcess.
#include <windows.h>

static volatile int Sink;
static HANDLE Go;
static HANDLE Never;

static DWORD __stdcall Worker(void* unused)
{
    (void)unused;
    WaitForSingleObject(Go, INFINITE);
    int total = 0;
    for (int i = 0; i < 200; ++i) total += i ^ 5;
    Sink = total;
    ExitProcess(0);
}

void Entry(void)
{
    Go = CreateEventA(0, FALSE, FALSE, 0);
    Never = CreateEventA(0, TRUE, FALSE, 0);
    CloseHandle(CreateThread(0, 0, Worker, 0, 0, 0));
    int total = 0;
    for (int i = 0; i < 20; ++i) total += i * 3;
    Sink = total;
    SignalObjectAndWait(Go, Never, INFINITE, FALSE);
    ExitProcess(1);
}
