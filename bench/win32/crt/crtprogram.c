// A real C-runtime program for the block-record benchmark, from its start to its exit: the
// runtime's start-up, then words built with sprintf, sorted with qsort, counted with a small
// hash table on the heap, printed with printf, and exit through the runtime.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int CompareWords(const void* a, const void* b)
{
    return strcmp(*(const char* const*)a, *(const char* const*)b);
}

int main(void)
{
    enum { Words = 300, Buckets = 64 };
    char* words[Words];
    for (int i = 0; i < Words; ++i) {
        char text[32];
        snprintf(text, sizeof text, "w%05d-%x", (i * 7919) % 1000, i * 31);
        words[i] = malloc(strlen(text) + 1);
        strcpy(words[i], text);
    }
    qsort(words, Words, sizeof words[0], CompareWords);

    unsigned counts[Buckets] = {0};
    for (int i = 0; i < Words; ++i) {
        unsigned hash = 5381;
        for (const char* c = words[i]; *c != '\0'; ++c) hash = hash * 33 + (unsigned char)*c;
        counts[hash % Buckets] += 1;
    }
    unsigned largest = 0;
    for (int i = 0; i < Buckets; ++i) {
        if (counts[i] > largest) largest = counts[i];
    }
    printf("first %s last %s largest bucket %u\n", words[0], words[Words - 1], largest);
    for (int i = 0; i < Words; ++i) free(words[i]);
    return 0;
}
