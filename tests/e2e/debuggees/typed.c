// The debuggee of the typed dumps: it fills memory of its own at run time (the arrays start as
// zeros in .bss) and then calls Written, where the scenario stops and looks: Words holds
// 11111111, 22222222, 33333333, 44444444; Text the ASCII string "made at run time" with its
// zero; Wide the same text in UTF-16 with an e acute (0xE9) after it, then its zero.
#include <windows.h>

volatile unsigned Words[4];
volatile char Text[32];
volatile unsigned short Wide[32];

static const char Source[] = "made at run time";

__attribute__((noinline)) void Written(void) { __asm__ volatile(""); }

void Entry(void)
{
    for (unsigned i = 0; i < 4; ++i) Words[i] = 0x11111111u * (i + 1);
    unsigned n = 0;
    for (; Source[n] != 0; ++n) {
        Text[n] = Source[n];
        Wide[n] = (unsigned char)Source[n];
    }
    Wide[n] = 0xE9;
    Written();
    ExitProcess(0);
}
