// The debuggee of the breakpoints over rewritten code: a program that rewrites its own code
// where breakpoints may sit. Its code is written in assembly so that every instruction and its
// address are fixed; each label is a symbol the transcripts name.
//
// Entry makes its code page writable (VirtualProtect to PAGE_EXECUTE_READWRITE) and calls Flip
// twice. Flip's first instruction writes a RETN (0xC3) over its own first byte, so its body (one
// INC of Count) runs at the first call only. Then Entry writes a RETN over the first byte of
// Swap (Swapped is the instruction after that write) and calls Swap, which so returns at once.
// At Done EAX holds Count: 1, as without a debugger; then ExitProcess(Count).

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    push offset _OldProtect\n"
    "    push 0x40\n"
    "    push 0x1000\n"
    "    push offset _Entry\n"
    "    call dword ptr [__imp__VirtualProtect@16]\n"
    "    call _Flip\n"
    "    call _Flip\n"
    "    mov byte ptr [_Swap], 0xC3\n"
    "_Swapped:\n"
    "    call _Swap\n"
    "    mov eax, dword ptr [_Count]\n"
    "_Done:\n"
    "    push eax\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    "_Flip:\n"
    "    mov byte ptr [_Flip], 0xC3\n"
    "    inc dword ptr [_Count]\n"
    "    ret\n"
    "_Swap:\n"
    "    inc dword ptr [_Count]\n"
    "    ret\n"
    "\n"
    ".data\n"
    "_Count:         .long 0\n"
    "_OldProtect:    .long 0\n"
    ".att_syntax\n");
