// A tight loop for the block-record benchmark: three plain instructions run a million times,
// then ExitProcess(0).
__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    mov ecx, 1000000\n"
    "    xor eax, eax\n"
    "_Loop:\n"
    "    add eax, ecx\n"
    "    dec ecx\n"
    "    jnz _Loop\n"
    "    push 0\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    ".att_syntax prefix\n");
