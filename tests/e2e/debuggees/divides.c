// A program that divides by zero twice: the first time its vectored exception handler takes the
// fault and resumes after the division, the second time (the handler removed) nothing handles
// it and the program dies. Written in assembly so that the addresses and registers are fixed.
//
// Entry registers Handler, sets EAX = 7 and ECX = 0 and divides at Handled; Handler counts the
// fault in Caught and resumes at AfterHandled. Then the handler is removed and the division at
// Unhandled faults with EAX = 7, ECX = 0 and EBX = Caught (1).

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    push offset _Handler\n"
    "    push 1\n"
    "    call dword ptr [__imp__AddVectoredExceptionHandler@8]\n"
    "    mov esi, eax\n"
    "    mov eax, 7\n"
    "    xor ecx, ecx\n"
    "    xor edx, edx\n"
    "_Handled:\n"
    "    div ecx\n"
    "_AfterHandled:\n"
    "    push esi\n"
    "    call dword ptr [__imp__RemoveVectoredExceptionHandler@4]\n"
    "    mov ebx, dword ptr [_Caught]\n"
    "    mov eax, 7\n"
    "    xor ecx, ecx\n"
    "    xor edx, edx\n"
    "_Unhandled:\n"
    "    div ecx\n"
    "    push 0\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    "\n"
    // LONG WINAPI Handler(EXCEPTION_POINTERS* info): the context's Eip is at offset 0xB8.
    "_Handler:\n"
    "    mov eax, dword ptr [esp+4]\n"
    "    mov ecx, dword ptr [eax]\n"
    "    mov ecx, dword ptr [ecx]\n"
    "    mov edx, dword ptr [eax+4]\n"
    "    cmp ecx, 0xC0000094\n"
    "    jne 1f\n"
    "    inc dword ptr [_Caught]\n"
    "    mov dword ptr [edx+0xB8], offset _AfterHandled\n"
    "    or eax, -1\n"
    "    ret 4\n"
    "1:  xor eax, eax\n"
    "    ret 4\n"
    "\n"
    ".data\n"
    ".globl _Caught\n"
    "_Caught: .long 0\n"
    ".att_syntax\n");
