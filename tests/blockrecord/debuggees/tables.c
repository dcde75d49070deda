// Transfers through memory whose targets change while the record runs: a writable table whose
// slot is rewritten midway to a function not called before, then back; a function pointer
// (a call through one slot) set to another function; a table rewritten by the program from
// inside a function reached through it; and a switch's table of jump addresses.
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static volatile unsigned Sink;

static unsigned __attribute__((noinline)) Add(unsigned x) { return x + 3; }
static unsigned __attribute__((noinline)) Twice(unsigned x) { return x * 2; }
static unsigned __attribute__((noinline)) Flip(unsigned x) { return ~x; }
static unsigned __attribute__((noinline)) Late(unsigned x) { return x ^ 0x55; }
static unsigned __attribute__((noinline)) Later(unsigned x) { return x - 7; }

static unsigned (*Table[4])(unsigned) = {Add, Twice, Flip, Add};
static unsigned (*volatile Slot)(unsigned) = Twice;

static unsigned __attribute__((noinline)) Rewriter(unsigned x)
{
    Table[0] = Later;
    return x + 1;
}

static unsigned __attribute__((noinline)) Switch(unsigned x, unsigned k)
{
    switch (k) {
        case 0: return x + 1;
        case 1: return x * 3;
        case 2: return x ^ 9;
        case 3: return x - 4;
        case 4: return x << 2;
        case 5: return x >> 1;
        case 6: return x + 100;
        default: return x;
    }
}

void Entry(void)
{
    unsigned x = 1;
    for (unsigned i = 0; i < 60; ++i) {
        if (i == 20) Table[2] = Late;
        if (i == 40) Table[2] = Flip;
        x = Table[i & 3](x);
        x = Slot(x);
        if (i == 30) Slot = Late;
    }
    Table[3] = Rewriter;
    for (unsigned i = 0; i < 12; ++i) x = Table[i & 3](x);
    // Values 0 to 7 only after a while: the later cases are new blocks through a known table.
    for (unsigned i = 0; i < 40; ++i) x = Switch(x, i < 20 ? i % 3 : i % 8);
    Sink = x;
    ExitProcess(0);
}
