// Code that changes for the block record: a function of the program rewritten in place (its
// page made writable first) and run again; code written into memory from VirtualAlloc, run,
// rewritten there and run again; and code written into such memory, made read-only, run, made
// writable again from the same place of the program, rewritten and run again.
#include <windows.h>

static volatile int Sink;

// MOV EAX,1 / RETN, with the immediate at Patched + 1.
__asm__(".text\n"
        ".globl _Patched\n"
        "_Patched:\n"
        "    movl $1, %eax\n"
        "    ret\n");
int Patched(void);

static void __attribute__((noinline)) Protect(void* code, DWORD protection)
{
    DWORD old = 0;
    VirtualProtect(code, 16, protection, &old);
}

// MOV EAX,5 / ADD EAX,EAX / RETN.
static const unsigned char Fresh[] = {0xB8, 0x05, 0x00, 0x00, 0x00, 0x01, 0xC0, 0xC3};

void Entry(void)
{
    int total = 0;
    DWORD old = 0;
    VirtualProtect((void*)Patched, 16, PAGE_EXECUTE_READWRITE, &old);
    for (int i = 0; i < 3; ++i) {
        total += Patched();
        ((volatile unsigned char*)Patched)[1] = (unsigned char)(2 + i);
    }

    unsigned char* code = VirtualAlloc(0, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    for (unsigned i = 0; i < sizeof Fresh; ++i) code[i] = Fresh[i];
    int (*run)(void) = (int (*)(void))code;
    total += run();
    total += run();
    code[5] = 0x29;  // ADD EAX,EAX becomes SUB EAX,EAX
    total += run();

    unsigned char* other = VirtualAlloc(0, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    for (unsigned i = 0; i < sizeof Fresh; ++i) other[i] = Fresh[i];
    Protect(other, PAGE_EXECUTE_READ);
    run = (int (*)(void))other;
    total += run();
    Protect(other, PAGE_EXECUTE_READWRITE);
    other[1] = 6;  // MOV EAX,5 becomes MOV EAX,6
    total += run();
    Sink = total;
    ExitProcess(0);
}
