// The debuggee of the naming scenario: calls into KERNEL32 in the ways a listing names them, and
// one into a DLL that it loads itself. Its code is written in assembly so that every instruction
// and its address are fixed; each label is a symbol the transcripts name.
//
// Entry calls GetTickCount through a thunk of its own (a CALL to a JMP through the import slot),
// GetCurrentProcessId straight through its import slot, and GetTickCount once more through a
// register loaded from the slot. Then it loads version.dll, which it does not import, asks for
// GetFileVersionInfoSizeA, keeps the address in LateSlot (Stored is the instruction after the
// store) and calls it through that slot for a file that does not exist. It ends with
// ExitProcess(0). Spin, after the end, is a jump to itself that never runs.

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    call _TickThunk\n"
    "    call dword ptr [__imp__GetCurrentProcessId@0]\n"
    "    mov esi, dword ptr [__imp__GetTickCount@0]\n"
    "    mov eax, esi\n"
    "    call eax\n"
    "    push offset _DllName\n"
    "    call dword ptr [__imp__LoadLibraryA@4]\n"
    "    push offset _FunctionName\n"
    "    push eax\n"
    "    call dword ptr [__imp__GetProcAddress@8]\n"
    "    mov dword ptr [_LateSlot], eax\n"
    "_Stored:\n"
    "    push offset _Handle\n"
    "    push offset _NoFile\n"
    "_LateCall:\n"
    "    call dword ptr [_LateSlot]\n"
    "_Done:\n"
    "    push 0\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    "_TickThunk:\n"
    "    jmp dword ptr [__imp__GetTickCount@0]\n"
    "_Spin:\n"
    "    jmp _Spin\n"
    "\n"
    ".data\n"
    "_LateSlot:      .long 0\n"
    "_Handle:        .long 0\n"
    "_DllName:       .asciz \"version.dll\"\n"
    "_FunctionName:  .asciz \"GetFileVersionInfoSizeA\"\n"
    "_NoFile:        .asciz \"no-such-file.dll\"\n"
    ".att_syntax\n");
