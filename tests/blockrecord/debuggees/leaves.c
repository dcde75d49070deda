// A named call left without a return, for the block record: at the second of three runs the
// callback of the program leaves EnumSystemCodePagesA by going back to a place its caller saved
// (as longjmp does), so that run never comes back to its return address. The program runs on,
// new code included, unrecorded (as inside the call: it is waited for at its return address);
// the third run returns there, and the record goes on.
__declspec(dllimport) int __stdcall EnumSystemCodePagesA(int(__stdcall* found)(char*),
                                                         unsigned long flags);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

static volatile int Sink;
static volatile int Leave;
static int Saved[6];

// Escape(saved) keeps EBX, ESI, EDI, EBP, the stack and the return address and gives 0;
// Resume(saved) comes back from it once more, giving 1.
__asm__(".text\n"
        ".globl _Escape\n"
        "_Escape:\n"
        "    movl 4(%esp), %eax\n"
        "    movl %ebx, 0(%eax)\n"
        "    movl %esi, 4(%eax)\n"
        "    movl %edi, 8(%eax)\n"
        "    movl %ebp, 12(%eax)\n"
        "    leal 4(%esp), %ecx\n"
        "    movl %ecx, 16(%eax)\n"
        "    movl (%esp), %ecx\n"
        "    movl %ecx, 20(%eax)\n"
        "    xorl %eax, %eax\n"
        "    ret\n"
        ".globl _Resume\n"
        "_Resume:\n"
        "    movl 4(%esp), %eax\n"
        "    movl 0(%eax), %ebx\n"
        "    movl 4(%eax), %esi\n"
        "    movl 8(%eax), %edi\n"
        "    movl 12(%eax), %ebp\n"
        "    movl 20(%eax), %ecx\n"
        "    movl 16(%eax), %esp\n"
        "    movl $1, %eax\n"
        "    jmp *%ecx\n");
int Escape(int* saved);
void Resume(int* saved);

static int __attribute__((noinline)) Twice(int n) { return 2 * n + Sink; }
static int __attribute__((noinline)) Square(int n) { return n * n + Sink; }

static int __stdcall OnCodePage(char* name)
{
    (void)name;
    if (Leave) Resume(Saved);
    return 0;  // no more code pages
}

// One place of the call for every run of it.
static void __attribute__((noinline)) Enumerate(void) { EnumSystemCodePagesA(OnCodePage, 1); }

void Entry(void)
{
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        Leave = i == 1;
        if (Escape(Saved) == 0) Enumerate();
        total += Twice(i);
    }
    total += Square(4);
    Sink = total;
    ExitProcess(0);
}
