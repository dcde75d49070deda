// The debuggee of the call-stack scenarios: functions with EBP frames calling each other, and
// one of them called back by KERNEL32. Its code is written in assembly so that every
// instruction and its address are fixed; each label is a symbol the transcripts name.
//
// Entry calls Middle(2), which calls Leaf(3): Leaf returns its argument doubled, Middle adds
// one. Then Entry asks EnumSystemCodePagesA to call OnCodePage for the installed code pages;
// OnCodePage calls Middle(5) and returns FALSE, which ends the enumeration at its first call.
// Entry ends with ExitProcess(0).

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    push 2\n"
    "    call _Middle\n"
    "_AfterMiddle:\n"
    "    add esp, 4\n"
    "    push 1\n"
    "    push offset _OnCodePage@4\n"
    "    call dword ptr [__imp__EnumSystemCodePagesA@8]\n"
    "_AfterEnum:\n"
    "    push 0\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    "\n"
    "_Middle:\n"
    "    push ebp\n"
    "    mov ebp, esp\n"
    "    mov eax, dword ptr [ebp+8]\n"
    "    inc eax\n"
    "    push eax\n"
    "    call _Leaf\n"
    "_AfterLeaf:\n"
    "    add esp, 4\n"
    "    inc eax\n"
    "    pop ebp\n"
    "    ret\n"
    "\n"
    "_Leaf:\n"
    "    push ebp\n"
    "    mov ebp, esp\n"
    "    mov eax, dword ptr [ebp+8]\n"
    "    add eax, eax\n"
    "    pop ebp\n"
    "    ret\n"
    "\n"
    // BOOL CALLBACK OnCodePage(LPSTR name)
    "_OnCodePage@4:\n"
    "    push ebp\n"
    "    mov ebp, esp\n"
    "    push 5\n"
    "    call _Middle\n"
    "_AfterCallback:\n"
    "    add esp, 4\n"
    "    xor eax, eax\n"
    "    pop ebp\n"
    "    ret 4\n"
    ".att_syntax\n");
