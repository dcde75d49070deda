// The debuggee of the program's own single step: it sets the trap flag itself and counts the
// single-step exceptions its vectored handler sees. Its code is written in assembly so that
// every instruction and its address are fixed; each label is a symbol the transcripts name.
//
// Entry installs Handler with AddVectoredExceptionHandler(1, Handler); at Arm it pushes the
// flags, sets the trap flag (0x100) in the pushed copy and pops them, so that the instruction
// after the POPFD (Trapped) raises a single step. Handler counts a single step in Steps, clears
// the trap flag of the context it resumes with, and resumes; any other exception it leaves to
// the next handler. At Done EAX holds Steps: 1, as without a debugger; then ExitProcess(Steps).

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    push offset _Handler\n"
    "    push 1\n"
    "    call dword ptr [__imp__AddVectoredExceptionHandler@8]\n"
    "_Arm:\n"
    "    pushfd\n"
    "    or dword ptr [esp], 0x100\n"
    "    popfd\n"
    "_Trapped:\n"
    "    nop\n"
    "    nop\n"
    "    mov eax, dword ptr [_Steps]\n"
    "_Done:\n"
    "    push eax\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    "_Handler:\n"
    "    mov eax, dword ptr [esp+4]\n"
    "    mov ecx, dword ptr [eax]\n"
    "    cmp dword ptr [ecx], 0x80000004\n"
    "    jne _NotAStep\n"
    "    inc dword ptr [_Steps]\n"
    "    mov edx, dword ptr [eax+4]\n"
    "    and dword ptr [edx+0xC0], 0xFFFFFEFF\n"
    "    mov eax, 0xFFFFFFFF\n"
    "    ret 4\n"
    "_NotAStep:\n"
    "    xor eax, eax\n"
    "    ret 4\n"
    "\n"
    ".data\n"
    "_Steps:         .long 0\n"
    ".att_syntax\n");
