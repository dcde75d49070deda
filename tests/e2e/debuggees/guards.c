// The debuggee of the memory breakpoints on hostile pages: a page whose own protection does not
// allow the program's write, which the program catches; a page the program frees and touches
// after. Its code is written in assembly so that every instruction and its address are fixed;
// each label is a symbol the transcripts name.
//
// Entry installs Handler with AddVectoredExceptionHandler(1, Handler) and allocates two
// read-only pages at 0x20000000 (VirtualAlloc, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY). At
// Ready it writes into the first page (a fault of its own: Handler counts it in Faulted and
// resumes at AfterWrite, as Resume says), reads the first page elsewhere, frees both pages
// (VirtualFree, MEM_RELEASE) and reads the second, freed page (counted too, resumed at
// AfterFreed). At Done EAX holds Faulted: 2, as without a debugger; then ExitProcess(Faulted).
// Kept, beside Faulted and Resume on the data page, is never written.

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    push offset _Handler\n"
    "    push 1\n"
    "    call dword ptr [__imp__AddVectoredExceptionHandler@8]\n"
    "    push 2\n"
    "    push 0x3000\n"
    "    push 0x2000\n"
    "    push 0x20000000\n"
    "    call dword ptr [__imp__VirtualAlloc@16]\n"
    "_Ready:\n"
    "    mov dword ptr [_Resume], offset _AfterWrite\n"
    "    mov dword ptr ds:[0x20000010], 1\n"
    "_AfterWrite:\n"
    "    mov eax, dword ptr ds:[0x20000800]\n"
    "    push 0x8000\n"
    "    push 0\n"
    "    push 0x20000000\n"
    "    call dword ptr [__imp__VirtualFree@12]\n"
    "    mov dword ptr [_Resume], offset _AfterFreed\n"
    "_Freed:\n"
    "    mov eax, dword ptr ds:[0x20001000]\n"
    "_AfterFreed:\n"
    "    mov eax, dword ptr [_Faulted]\n"
    "_Done:\n"
    "    push eax\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    "_Handler:\n"
    "    mov eax, dword ptr [esp+4]\n"
    "    mov ecx, dword ptr [eax]\n"
    "    cmp dword ptr [ecx], 0xC0000005\n"
    "    jne _NotAFault\n"
    "    inc dword ptr [_Faulted]\n"
    "    mov edx, dword ptr [eax+4]\n"
    "    mov ecx, dword ptr [_Resume]\n"
    "    mov dword ptr [edx+0xB8], ecx\n"
    "    mov eax, 0xFFFFFFFF\n"
    "    ret 4\n"
    "_NotAFault:\n"
    "    xor eax, eax\n"
    "    ret 4\n"
    "\n"
    ".data\n"
    "_Faulted:       .long 0\n"
    "_Resume:        .long 0\n"
    "_Kept:          .long 0\n"
    ".att_syntax\n");
