/* Three calls deep to a NULL dereference, with a worker thread asleep beside it. Built
   without frame pointers (-O1), once with DWARF and once with a PDB. With an argument the
   chain gets a text and the program ends normally. */
#include <windows.h>

static volatile LONG counter;

__attribute__((noinline)) int inner(const char* text) {
    int length = 0;
    while (text[length] != 0) ++length; /* the crash: text is NULL */
    return length + (int)GetTickCount() * 0;
}

__attribute__((noinline)) int middle(const char* text) {
    int result = inner(text);
    InterlockedIncrement(&counter);
    return result * 3;
}

__attribute__((noinline)) int outer(const char* text) {
    int result = middle(text);
    InterlockedIncrement(&counter);
    return result + 7;
}

static DWORD WINAPI worker(LPVOID parameter) {
    (void)parameter;
    for (;;) Sleep(1000);
    return 0;
}

int main(int argc, char** argv) {
    HANDLE thread = CreateThread(NULL, 0, worker, NULL, 0, NULL);
    Sleep(50);
    int result = outer(argc > 1 ? argv[1] : NULL);
    CloseHandle(thread);
    return result;
}
