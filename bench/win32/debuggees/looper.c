// The debuggee of the step-record benchmark: a loop of three plain instructions run 5000
// times, with no call inside it, then ExitProcess(0). Written in assembly so that every step
// is the same on every build.
__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    mov ecx, 5000\n"
    "    xor eax, eax\n"
    "_Loop:\n"
    "    add eax, ecx\n"
    "    dec ecx\n"
    "    jnz _Loop\n"
    "    push 0\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    ".att_syntax prefix\n");
