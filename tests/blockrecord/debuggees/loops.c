// Loops for the block record: nested loops with a trip count that changes, a loop whose exit
// is taken first on one pass and a backward branch on another, and a switch of a few cases
// compiled to compares.
#include <windows.h>

static volatile int Sink;

static int __attribute__((noinline)) Classify(int value)
{
    switch (value % 3) {
    case 0: return value;
    case 1: return -value;
    default: return value * 2;
    }
}

void Entry(void)
{
    int total = 0;
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < i % 5; ++j) total += i ^ j;
        if (i > 30) total -= Classify(i);
        else total += Classify(i);
    }
    int k = 0;
    do {
        k += 3;
    } while (k < 100 && (k & 7) != 5);
    Sink = total + k;
    ExitProcess(0);
}
