// A main thread and a worker that meet in a fixed order. The main thread starts the worker and
// calls WakeAndWait at CallWake, which lets the worker go and waits until it has called Meet.
// The worker then writes 7 into Shared (AfterWrite follows the write), and ends itself with
// ExitThread at CallExit. The main thread waits for its end and says what Shared holds.
#include <stdio.h>
#include <windows.h>

HANDLE Go;
HANDLE Met;
volatile LONG Shared;

__attribute__((noinline)) void Meet(void) { SetEvent(Met); }

void WakeAndWait(void)
{
    SetEvent(Go);
    WaitForSingleObject(Met, INFINITE);
}

void RunMain(void);
void WriteShared(void);
void EndWorker(void);

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _RunMain\n"
    "_RunMain:\n"
    ".globl _CallWake\n"
    "_CallWake:\n"
    "    call _WakeAndWait\n"
    ".globl _AfterWake\n"
    "_AfterWake:\n"
    "    ret\n"
    ".globl _WriteShared\n"
    "_WriteShared:\n"
    "    mov dword ptr [_Shared], 7\n"
    ".globl _AfterWrite\n"
    "_AfterWrite:\n"
    "    ret\n"
    ".globl _EndWorker\n"
    "_EndWorker:\n"
    "    push 0\n"
    ".globl _CallExit\n"
    "_CallExit:\n"
    "    call dword ptr [__imp__ExitThread@4]\n"
    ".att_syntax\n");

static DWORD WINAPI Worker(void* unused)
{
    (void)unused;
    WaitForSingleObject(Go, INFINITE);
    Meet();
    WriteShared();
    EndWorker();
    return 1;
}

int main(void)
{
    Go = CreateEventA(0, FALSE, FALSE, 0);
    Met = CreateEventA(0, FALSE, FALSE, 0);
    HANDLE worker = CreateThread(0, 0, Worker, 0, 0, 0);
    RunMain();
    WaitForSingleObject(worker, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(worker, &code);
    printf("Shared is %ld, the worker ended with %lu\n", Shared, code);
    return 0;
}
