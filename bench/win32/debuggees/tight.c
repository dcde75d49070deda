// A tight loop for the block-record benchmark: three plain instructions run a million times
// (or as many times as the first argument says), then ExitProcess(0).
#include "count.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

// ADD EAX,ECX / DEC ECX / JNZ back, ECX times.
__asm__(".intel_syntax noprefix\n"
        ".text\n"
        ".globl _Loop\n"
        "_Loop:\n"
        "    mov ecx, [esp+4]\n"
        "    xor eax, eax\n"
        "_Again:\n"
        "    add eax, ecx\n"
        "    dec ecx\n"
        "    jnz _Again\n"
        "    ret\n"
        ".att_syntax prefix\n");
void Loop(unsigned times);

void Entry(void)
{
    Loop(Count(1000000));
    ExitProcess(0);
}
