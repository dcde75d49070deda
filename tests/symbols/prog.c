/* The program whose symbols the readers' tests read, built at test-build time with MinGW gcc in
   several ways (tests/symbols/CMakeLists.txt). The tests find lines by the marks in comments. */
#include <stdio.h>
#include <stdlib.h>

int total = 7;
static int table[16];
const char* volatile label = "prog";

__attribute__((noinline)) int inner(int x) {
    table[x & 15] += x; /* mark:inner-body */
    return table[x & 15] * 3;
}

__attribute__((noinline)) int middle(int x) {
    if (__builtin_expect(x < -1000, 0)) { /* mark:middle-check */
        fprintf(stderr, "%s: bad %d\n", label, x);
        abort();
    }
    return inner(x + 1) + total;
}

__attribute__((noinline)) int outer(int x) {
    int sum = 0;
    for (int i = 0; i < x; ++i) sum += middle(i); /* mark:outer-loop */
    return sum;
}

/* Decorated in the COFF table: "_twice@4" and "@thrice@4". */
__attribute__((noinline, stdcall)) int twice(int x) { return x * 2 + total; }
__attribute__((noinline, fastcall)) int thrice(int x) { return x * 3 + total; }

int main(int argc, char** argv) {
    (void)argv;
    printf("%d\n", outer(argc + 2) + twice(argc) + thrice(argc));
    return 0;
}
