// The debuggee of the step-out scenario before a frame is set up: Entry, inside an EBP frame of
// its own, calls Twice, a leaf without a frame (no PUSH EBP at all), which returns its argument
// doubled; then GetTickCount, whose first instruction in KERNEL32 is no PUSH EBP either. Its
// code is written in assembly so that every instruction and its address are fixed; each label
// is a symbol the transcripts name.

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    push ebp\n"
    "    mov ebp, esp\n"
    "    push 21\n"
    "    call _Twice\n"
    "_AfterTwice:\n"
    "    add esp, 4\n"
    "    call dword ptr [__imp__GetTickCount@0]\n"
    "_AfterTick:\n"
    "    pop ebp\n"
    "    push 0\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    "\n"
    "_Twice:\n"
    "    mov eax, dword ptr [esp+4]\n"
    "    add eax, eax\n"
    "    ret\n"
    ".att_syntax\n");
