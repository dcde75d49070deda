/* Sums table entries plus doubled indices below counter: 0+2+4 = 6. */
int counter = 3;
static int table[8];
/* The mask keeps even a negative x inside table. */
__attribute__((noinline)) static int twice(int x) { return table[x & 7] + x * 2; }
int start(void) {
    int sum = 0;
    for (int i = 0; i < counter; ++i) sum += twice(i);
    return sum;
}
