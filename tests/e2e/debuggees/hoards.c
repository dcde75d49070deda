// The debuggee of the searches and writes at the edges of memory: a large committed region and
// a page whose neighbour is only reserved. Its code is written in assembly so that every
// instruction and its address are fixed; each label is a symbol the transcripts name.
//
// Entry commits 256 MB at 0x30000000 (VirtualAlloc, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE;
// the pages stay untouched and read as zeros) and writes the text "hoarded!" into its last eight
// bytes, from two constants, so that the text stands nowhere else in the program. It then
// reserves two pages at 0x40000000 and commits only the first (read-write), and writes 11 22 at
// its last two bytes. At Hoarded all of this is in place; then ExitProcess(0).

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    push 4\n"
    "    push 0x3000\n"
    "    push 0x10000000\n"
    "    push 0x30000000\n"
    "    call dword ptr [__imp__VirtualAlloc@16]\n"
    "    mov dword ptr ds:[0x3FFFFFF8], 0x72616F68\n"
    "    mov dword ptr ds:[0x3FFFFFFC], 0x21646564\n"
    "    push 4\n"
    "    push 0x2000\n"
    "    push 0x2000\n"
    "    push 0x40000000\n"
    "    call dword ptr [__imp__VirtualAlloc@16]\n"
    "    push 4\n"
    "    push 0x1000\n"
    "    push 0x1000\n"
    "    push 0x40000000\n"
    "    call dword ptr [__imp__VirtualAlloc@16]\n"
    "    mov word ptr ds:[0x40000FFE], 0x2211\n"
    ".globl _Hoarded\n"
    "_Hoarded:\n"
    "    push 0\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    ".att_syntax\n");
