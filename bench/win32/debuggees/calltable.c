// Calls through a table of 100 small functions, for the record's cost of repeated code: 2 000
// calls (or as many as the first argument says), the table's entry chosen by the count.
#include "count.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static volatile unsigned Sink;

#define SMALL(n) \
    static unsigned __attribute__((noinline)) Small##n(unsigned x) { return x * (2 * n + 1) + n; }
#define TEN(d) SMALL(d##0) SMALL(d##1) SMALL(d##2) SMALL(d##3) SMALL(d##4) \
               SMALL(d##5) SMALL(d##6) SMALL(d##7) SMALL(d##8) SMALL(d##9)
TEN(1) TEN(2) TEN(3) TEN(4) TEN(5) TEN(6) TEN(7) TEN(8) TEN(9) TEN(10)

#define NAMES(d) Small##d##0, Small##d##1, Small##d##2, Small##d##3, Small##d##4, \
                 Small##d##5, Small##d##6, Small##d##7, Small##d##8, Small##d##9
static unsigned (*const Table[100])(unsigned) = {
    NAMES(1), NAMES(2), NAMES(3), NAMES(4), NAMES(5),
    NAMES(6), NAMES(7), NAMES(8), NAMES(9), NAMES(10)};

void Entry(void)
{
    const unsigned times = Count(2000);
    unsigned x = 1;
    for (unsigned i = 0; i < times; ++i) x = Table[i % 100](x);
    Sink = x;
    ExitProcess(0);
}
