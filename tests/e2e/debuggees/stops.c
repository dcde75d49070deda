// The debuggee of the stopping and stepping scenarios. Its code is written in assembly so that
// every instruction and its address are fixed; each label is a symbol the transcripts name.
//
// Entry sets EBX and runs a loop of five passes (ESI counts them). Each pass calls Bump, which
// reads Counter, adds one and writes it back, and then reads Limit. After the loop it registers
// Handler as a vectored exception handler and raises two exceptions of its own: an INT3 at
// OwnTrap and a read of address 0x10 at OwnFault. Handler counts them in Trapped and Faulted
// and resumes at AfterTrap and AfterFault. Then it asks VirtualQuery for the protection of the
// page of Counter. At Done, EAX holds that protection, EDX holds Trapped and EDI holds Faulted,
// so a stop there shows whether each exception reached the debuggee exactly once and what
// protection its data page has at the end.
#include <windows.h>

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    mov ebx, 0x0B0B0B0B\n"
    "    xor esi, esi\n"
    "_LoopTop:\n"
    "    mov edx, esi\n"
    "    call _Bump\n"
    "_AfterCall:\n"
    "    mov eax, dword ptr [_Limit]\n"
    "_AfterRead:\n"
    "    inc esi\n"
    "    cmp esi, eax\n"
    "    jb _LoopTop\n"
    "    push offset _Handler\n"
    "    push 1\n"
    "    call dword ptr [__imp__AddVectoredExceptionHandler@8]\n"
    "_OwnTrap:\n"
    "    int3\n"
    "_AfterTrap:\n"
    "_OwnFault:\n"
    "    mov eax, dword ptr ds:[0x10]\n"
    "_AfterFault:\n"
    "    sub esp, 28\n"
    "    mov eax, esp\n"
    "    push 28\n"
    "    push eax\n"
    "    push offset _Counter\n"
    "    call dword ptr [__imp__VirtualQuery@12]\n"
    "    mov eax, dword ptr [esp+20]\n"  // MEMORY_BASIC_INFORMATION.Protect
    "    add esp, 28\n"
    "    mov edx, dword ptr [_Trapped]\n"
    "    mov edi, dword ptr [_Faulted]\n"
    "_Done:\n"
    "    push 0\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    "\n"
    "_Bump:\n"
    "    mov ecx, dword ptr [_Counter]\n"
    "    inc ecx\n"
    "_WriteCounter:\n"
    "    mov dword ptr [_Counter], ecx\n"
    "_AfterWrite:\n"
    "    ret\n"
    "\n"
    // LONG WINAPI Handler(EXCEPTION_POINTERS* info): the context's Eip is at offset 0xB8.
    "_Handler:\n"
    "    mov eax, dword ptr [esp+4]\n"
    "    mov ecx, dword ptr [eax]\n"
    "    mov ecx, dword ptr [ecx]\n"
    "    mov edx, dword ptr [eax+4]\n"
    "    cmp ecx, 0x80000003\n"
    "    jne 1f\n"
    "    inc dword ptr [_Trapped]\n"
    "    mov dword ptr [edx+0xB8], offset _AfterTrap\n"
    "    jmp 2f\n"
    "1:  cmp ecx, 0xC0000005\n"
    "    jne 3f\n"
    "    inc dword ptr [_Faulted]\n"
    "    mov dword ptr [edx+0xB8], offset _AfterFault\n"
    "2:  or eax, -1\n"
    "    ret 4\n"
    "3:  xor eax, eax\n"
    "    ret 4\n"
    "\n"
    ".data\n"
    ".globl _Counter\n"
    "_Counter: .long 0x100\n"
    "_Limit:   .long 5\n"
    "_Trapped: .long 0\n"
    "_Faulted: .long 0\n"
    ".att_syntax\n");
