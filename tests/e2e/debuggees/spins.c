// Runs forever: a jump to itself at Spin, after setting EAX to 5. Only a break-in or Q ends it.
__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    mov eax, 5\n"
    ".globl _Spin\n"
    "_Spin:\n"
    "    jmp _Spin\n"
    ".att_syntax\n");
