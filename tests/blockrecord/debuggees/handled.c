// Exceptions the program handles, for the block record: a vectored handler skips a read
// through a null pointer (two bytes) and a division by zero (two bytes), and the program goes
// on after each.
#include <windows.h>

static volatile int Sink;

static LONG __stdcall Skip(EXCEPTION_POINTERS* pointers)
{
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_ACCESS_VIOLATION && code != EXCEPTION_INT_DIVIDE_BY_ZERO) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    pointers->ContextRecord->Eip += 2;
    Sink += 1;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// XOR ECX,ECX / MOV EAX,[ECX] (faults, skipped) / INC EAX / XOR EDX,EDX / DIV ECX (faults,
// skipped) / INC EAX / RETN.
__asm__(".text\n"
        ".globl _Faults\n"
        "_Faults:\n"
        "    xorl %ecx, %ecx\n"
        "    movl (%ecx), %eax\n"
        "    incl %eax\n"
        "    xorl %edx, %edx\n"
        "    divl %ecx\n"
        "    incl %eax\n"
        "    ret\n");
int Faults(void);

void Entry(void)
{
    AddVectoredExceptionHandler(1, Skip);
    int total = 0;
    for (int i = 0; i < 3; ++i) total += Faults() + i;
    Sink += total;
    ExitProcess(0);
}
