// The debuggee of the lying export table: a program that exports a function of its own and then
// makes its export directory claim 0x7FFFFFFF functions, as a corrupt or hostile module does.
// Its code is written in assembly so that every instruction and its address are fixed; each
// label is a symbol the transcripts name.
//
// Entry calls Exported, which its export table names (lies.Exported), and Helper, which it does
// not export. Then it finds its own export directory through its headers (e_lfanew at 0x40003C,
// the export RVA at e_lfanew + 0x78), makes that page writable and makes the directory claim
// 0x7FFFFFFF functions (NumberOfFunctions, directory + 0x14) in a table at Filler
// (AddressOfFunctions, directory + 0x1C): 16 MB of zeros, readable to the image's end. At Lied
// the directory lies; the same two calls follow, then ExitProcess(EAX, 2 from Exported).

__asm__(
    ".intel_syntax noprefix\n"
    ".text\n"
    ".globl _Entry\n"
    "_Entry:\n"
    "    call _Exported\n"
    "    call _Helper\n"
    "    mov eax, dword ptr ds:[0x40003C]\n"
    "    mov eax, dword ptr [eax+0x400078]\n"
    "    lea esi, [eax+0x400014]\n"
    "    push offset _OldProtect\n"
    "    push 4\n"
    "    push 4\n"
    "    push esi\n"
    "    call dword ptr [__imp__VirtualProtect@16]\n"
    "    mov dword ptr [esi], 0x7FFFFFFF\n"
    "    mov dword ptr [esi+8], offset _Filler - 0x400000\n"
    "_Lied:\n"
    "    call _Helper\n"
    "    call _Exported\n"
    "    push eax\n"
    "    call dword ptr [__imp__ExitProcess@4]\n"
    ".globl _Exported\n"
    "_Exported:\n"
    "    mov eax, 2\n"
    "    ret\n"
    "_Helper:\n"
    "    ret\n"
    "\n"
    ".data\n"
    "_OldProtect:    .long 0\n"
    ".bss\n"
    "_Filler:        .space 0x1000000\n"
    "\n"
    ".section .drectve\n"
    "    .ascii \" -export:Exported\"\n"
    ".att_syntax\n");
