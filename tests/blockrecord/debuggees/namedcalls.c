// Named calls for the block record, made again and again: into KERNEL32 through the import
// slot and through a thunk of the linker's; a call made twice from one place whose callback
// into the program runs code that has a stop of the record (it passes, unrecorded, and is
// recorded later when the program itself runs it) and makes a named call of its own; and a
// worker thread making the same named calls from the same places meanwhile, one of them a
// long sleep while the recorded thread runs code new to the record.
__declspec(dllimport) unsigned long __stdcall GetTickCount(void);
unsigned long __stdcall GetCurrentThreadId(void);  // reached through a thunk
__declspec(dllimport) int __stdcall EnumSystemCodePagesA(int(__stdcall* found)(char*),
                                                         unsigned long flags);
__declspec(dllimport) void* __stdcall CreateThread(void*, unsigned long,
                                                   unsigned long(__stdcall*)(void*), void*,
                                                   unsigned long, unsigned long*);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void*, unsigned long);
__declspec(dllimport) int __stdcall CloseHandle(void*);
__declspec(dllimport) void* __stdcall CreateEventA(void*, int, int, const char*);
__declspec(dllimport) int __stdcall SetEvent(void*);
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static volatile int Sink;
static void* Started;

static int __attribute__((noinline)) Odd(int n) { return n * 3 + Sink; }

static int __attribute__((noinline)) Classify(int n)
{
    if (n & 1) return Odd(n);  // first run inside the callback
    return n + 5;
}

static int __attribute__((noinline)) Ticks(void)
{
    return (int)(GetTickCount() & 1) + (int)(GetCurrentThreadId() & 1);
}

static int __stdcall OnCodePage(char* name)
{
    Sink += Classify(name[0]) + Ticks();
    return 1;
}

// One place of the call for every run of it.
static void __attribute__((noinline)) Enumerate(void) { EnumSystemCodePagesA(OnCodePage, 1); }

static void __attribute__((noinline)) Pause(unsigned long milliseconds) { Sleep(milliseconds); }

static unsigned long __stdcall Worker(void* unused)
{
    (void)unused;
    SetEvent(Started);
    Pause(300);
    for (int i = 0; i < 400; ++i) Sink += Ticks();
    return 0;
}

void Entry(void)
{
    int total = 0;
    for (int i = 0; i < 20; ++i) total += Ticks();
    total += Classify(2);
    Pause(0);
    Started = CreateEventA(0, 0, 0, 0);
    void* worker = CreateThread(0, 0, Worker, 0, 0, 0);
    WaitForSingleObject(Started, 0xFFFFFFFF);
    for (int i = 0; i < 3; ++i) Enumerate();
    for (int i = 0; i < 20; ++i) total += Classify(i) + Ticks();
    WaitForSingleObject(worker, 0xFFFFFFFF);
    CloseHandle(worker);
    CloseHandle(Started);
    Sink += total;
    ExitProcess(0);
}
