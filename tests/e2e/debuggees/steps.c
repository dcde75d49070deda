// The debuggee of the step-record scenario: a loop of three passes with calls into KERNEL32 and
// into a function of its own. Its code is written in assembly so that every instruction and its
// address are fixed; each label is a symbol the transcripts name.
//
// Each pass calls GetTickCount through a thunk of its own (a CALL to a JMP through the import
// slot) and then Own, which calls GetCurrentProcessId through its import slot with a register
// operand (EAX + 8 is the slot) and returns. ESI counts the passes. At the end ExitProcess(0)
// through its slot. Own does not begin with a call, so a walk from the call of Own ends inside
// this program and Own is traced.

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    xor esi, esi\n"
    "_Loop:\n"
    "    call _TickThunk\n"
    "_AfterTick:\n"
    "    call _Own\n"
    "_Count:\n"
    "    inc esi\n"
    "    cmp esi, 3\n"
    "    jb _Loop\n"
    "    push 0\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    "_Own:\n"
    "    mov eax, offset __imp__GetCurrentProcessId@0 - 8\n"
    "    call dword ptr [eax+8]\n"
    "    ret\n"
    "_TickThunk:\n"
    "    jmp dword ptr [__imp__GetTickCount@0]\n"
    ".att_syntax\n");
