// Calls a function of KERNEL32 in a loop, 2000 times (or as many times as the first argument
// says), for the benchmark of breakpoint hits: a breakpoint on the function is hit once a call.
#include "count.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) unsigned __stdcall GetCurrentThreadId(void);

static volatile unsigned Sink;

void Entry(void)
{
    const unsigned times = Count(2000);
    for (unsigned i = 0; i < times; ++i) Sink += GetCurrentThreadId();
    ExitProcess(0);
}
