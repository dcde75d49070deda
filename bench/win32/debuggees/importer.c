// Calls into KERNEL32 the ways a program reaches a DLL: through an import slot (CALL [slot]),
// through a thunk of the linker (CALL thunk, JMP [slot]) and through a pointer loaded from a
// slot, to functions early and late in KERNEL32's export table, and to one that KERNEL32
// forwards to another DLL (HeapAlloc). Then ExitProcess(0).

// Declared with the import attribute: called through the slot.
__declspec(dllimport) int __stdcall lstrlenA(const char* text);
__declspec(dllimport) int __stdcall lstrcmpA(const char* left, const char* right);
__declspec(dllimport) void __stdcall Sleep(unsigned milliseconds);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) void* __stdcall GetProcessHeap(void);
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned flags, unsigned long size);
// Declared without it: called through a thunk.
unsigned __stdcall GetTickCount(void);

volatile unsigned Total;

void Entry(void)
{
    Total = lstrlenA("importer");
    Total += GetTickCount();
    Total += lstrcmpA("a", "b");
    Total += HeapAlloc(GetProcessHeap(), 0, 16) != 0;
    Sleep(0);
    Sleep(0);
    ExitProcess(0);
}
