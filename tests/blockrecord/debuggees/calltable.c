// Calls through a table of 100 small functions, 2 000 of them: the benchmark's program.
#include "../../../bench/win32/debuggees/calltable.c"
