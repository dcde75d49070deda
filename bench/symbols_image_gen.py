#!/usr/bin/env python3
"""Writes one file of the C program whose image symbols_bench reads: FUNCTIONS functions, each
with a static table, a loop and a branch, named function_PART_I. File 0 also has main, which
calls a function of each file.

Usage: symbols_image_gen.py PART PARTS FUNCTIONS > part.c"""
import sys


def main():
    part, parts, count = (int(word) for word in sys.argv[1:4])
    out = ['#include <stdio.h>', 'struct point { int x, y; double w; };']
    for i in range(count):
        name = f'function_{part}_{i}'
        size = i % 7 + 1
        out += [f'static int table_{i}[{size}];',
                f'__attribute__((noinline)) int {name}(int a, struct point* p) {{',
                '    int sum = a;',
                f'    for (int k = 0; k < a; ++k) {{ sum += table_{i}[k % {size}] * k; '
                'if (p) p->x += sum; }',
                f'    if (sum > {i}) sum -= p ? p->y : {i};',
                '    return sum;',
                '}']
    if part == 0:
        out += [f'int function_{p}_0(int a, struct point* p);' for p in range(1, parts)]
        out += ['int main(int argc, char** argv) {',
                '    struct point p = {1, 2, 3.0};',
                '    int s = 0;']
        out += [f'    s += function_{p}_0(argc, &p);' for p in range(parts)]
        out += ['    printf("%d\\n", s);', '    (void)argv;', '    return 0;', '}']
    print('\n'.join(out))


if __name__ == '__main__':
    main()
