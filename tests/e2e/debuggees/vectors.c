// The debuggee of the register sets. Entry loads XMM1 with the floats 1.5, 2, 3 and 4 (element 0
// first) and pushes pi and then -2.5 on the x87 stack, so ST0 holds -2.5 and ST1 pi; it stops
// at Loaded (the scenario's breakpoint), then copies XMM1 to Seen and writes it to standard
// output as "XMM1=" and four hexadecimal double words, element 3 first, as R SSE shows it: what
// a change made at the stop left in the register.
#include <windows.h>

float Four[4] = {1.5f, 2.0f, 3.0f, 4.0f};
float Pushed = -2.5f;
unsigned Seen[4];

__attribute__((noinline)) void Report(void)
{
    static const char Digits[] = "0123456789ABCDEF";
    char text[5 + 4 * 9 + 1] = "XMM1=";
    unsigned n = 5;
    for (int element = 3; element >= 0; --element) {
        for (int shift = 28; shift >= 0; shift -= 4) text[n++] = Digits[(Seen[element] >> shift) & 15];
        text[n++] = element != 0 ? ' ' : '\r';
    }
    text[n++] = '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, n, &written, 0);
}

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    movups xmm1, xmmword ptr [_Four]\n"
    "    fldpi\n"
    "    fld dword ptr [_Pushed]\n"
    ".globl _Loaded\n"
    "_Loaded:\n"
    "    movups xmmword ptr [_Seen], xmm1\n"
    "    call _Report\n"
    "    push 0\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    ".att_syntax prefix\n");
