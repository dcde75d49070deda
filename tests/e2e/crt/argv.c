// Prints the words the C runtime's parser gives it, one a line in brackets after its index, and
// ends with their count as its exit code.
#include <stdio.h>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        printf("%d [%s]\n", i, argv[i]);
    }
    fflush(stdout);
    return argc - 1;
}
