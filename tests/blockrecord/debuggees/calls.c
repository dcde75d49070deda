// Calls for the block record: into KERNEL32 through the import slot and through a thunk of
// the linker's, into its own functions directly and through a register, a recursion, and a
// switch compiled to a jump table (an indirect jump through a table of addresses).
__declspec(dllimport) unsigned long __stdcall GetTickCount(void);
unsigned long __stdcall GetCurrentProcessId(void);  // reached through a thunk
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static volatile int Sink;

static int __attribute__((noinline)) Fibonacci(int n)
{
    return n < 2 ? n : Fibonacci(n - 1) + Fibonacci(n - 2);
}

static int __attribute__((noinline)) Twice(int n) { return n * 2; }
static int __attribute__((noinline)) Square(int n) { return n * n; }

static int __attribute__((noinline)) Table(int n)
{
    switch (n) {
    case 0: return Sink + 11;
    case 1: return Sink * 3;
    case 2: return Sink - 7;
    case 3: return Sink ^ 0x55;
    case 4: return Sink << 2;
    case 5: return Sink >> 1;
    case 6: return Sink | 0x100;
    case 7: return ~Sink;
    default: return 0;
    }
}

static int (*volatile Operations[2])(int) = {Twice, Square};

void Entry(void)
{
    int total = Fibonacci(9);
    for (int i = 0; i < 12; ++i) {
        total += Operations[i & 1](i);  // a call through a register
        total += Table(i % 9);
        if (i % 4 == 0) total += (int)(GetTickCount() & 1) + (int)(GetCurrentProcessId() & 1);
    }
    Sink = total;
    ExitProcess(0);
}
