// Many small functions called in loops, for the block-record benchmark: eight functions of a
// few instructions each, called in turn 20 000 times (or as many times as the first argument
// says), and a second loop as long that calls them through a table.
#include "count.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static volatile unsigned Sink;

#define SMALL(name, expression) \
    static unsigned __attribute__((noinline)) name(unsigned x) { return expression; }
SMALL(Add3, x + 3)
SMALL(Xor5, x ^ 5)
SMALL(Shl1, x << 1)
SMALL(Shr2, x >> 2)
SMALL(Mul7, x * 7)
SMALL(Not, ~x)
SMALL(Rot, (x << 3) | (x >> 29))
SMALL(Mix, (x ^ (x >> 7)) + 1)

static unsigned (*const Table[8])(unsigned) = {Add3, Xor5, Shl1, Shr2, Mul7, Not, Rot, Mix};

void Entry(void)
{
    const unsigned times = Count(20000);
    unsigned x = 1;
    for (unsigned i = 0; i < times; ++i) {
        x = Mix(Rot(Not(Mul7(Shr2(Shl1(Xor5(Add3(x))))))));
    }
    for (unsigned i = 0; i < times; ++i) x = Table[i & 7](x);
    Sink = x;
    ExitProcess(0);
}
