// A program whose vectored exception handler takes an access violation: a write through a null
// pointer at Faults, which the handler counts in Caught and resumes after, at AfterFault. Written
// in assembly so that the addresses and registers are fixed.
//
// Entry registers Handler, sets EAX = 5A5A5A5A and writes it to address 0 at Faults. At Done EBX
// holds Caught: 1, as without a debugger; then ExitProcess(Caught).

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    push offset _Handler\n"
    "    push 1\n"
    "    call dword ptr [__imp__AddVectoredExceptionHandler@8]\n"
    "    mov eax, 0x5A5A5A5A\n"
    "_Faults:\n"
    "    mov dword ptr [0], eax\n"
    "_AfterFault:\n"
    "    mov ebx, dword ptr [_Caught]\n"
    "_Done:\n"
    "    push ebx\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    "\n"
    // LONG WINAPI Handler(EXCEPTION_POINTERS* info): the context's Eip is at offset 0xB8.
    "_Handler:\n"
    "    mov eax, dword ptr [esp+4]\n"
    "    mov ecx, dword ptr [eax]\n"
    "    mov ecx, dword ptr [ecx]\n"
    "    mov edx, dword ptr [eax+4]\n"
    "    cmp ecx, 0xC0000005\n"
    "    jne 1f\n"
    "    inc dword ptr [_Caught]\n"
    "    mov dword ptr [edx+0xB8], offset _AfterFault\n"
    "    or eax, -1\n"
    "    ret 4\n"
    "1:  xor eax, eax\n"
    "    ret 4\n"
    "\n"
    ".data\n"
    ".globl _Caught\n"
    "_Caught: .long 0\n"
    ".att_syntax\n");
