// The iteration count of a benchmark debuggee, from its command line.
#pragma once

__declspec(dllimport) char* __stdcall GetCommandLineA(void);

// The decimal number after the program's name on the command line, or the fallback.
static unsigned __attribute__((noinline)) Count(unsigned fallback)
{
    const char* c = GetCommandLineA();
    if (*c == '"') {
        for (++c; *c != '\0' && *c != '"'; ++c) {}
        if (*c == '"') ++c;
    } else {
        while (*c != '\0' && *c != ' ') ++c;
    }
    while (*c == ' ') ++c;
    if (*c < '0' || *c > '9') return fallback;
    unsigned n = 0;
    while (*c >= '0' && *c <= '9') n = n * 10 + (unsigned)(*c++ - '0');
    return n;
}
