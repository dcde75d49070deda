// The recorded thread ends inside a named call while another runs on: the main thread starts
// a worker, records a loop of its own and ends with ExitThread through the import slot; the
// worker waits for the main thread to be gone, then ends the process.
#include <windows.h>

static volatile int Sink;
static HANDLE Main;

static DWORD __stdcall Worker(void* unused)
{
    (void)unused;
    WaitForSingleObject(Main, INFINITE);
    ExitProcess(0);
}

void Entry(void)
{
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &Main,
                    SYNCHRONIZE, FALSE, 0);
    CloseHandle(CreateThread(0, 0, Worker, 0, 0, 0));
    int total = 0;
    for (int i = 0; i < 20; ++i) total += i * i;
    Sink = total;
    ExitThread(0);
}
