// C++ exceptions thrown in a DLL and caught in the program, for the block record: std::stoi of
// the shared C++ runtime returns at some runs of one call and throws at others. The exception
// unwinds from the runtime's frames through the program's by their return addresses.
#include <cstdio>
#include <stdexcept>
#include <string>

int main()
{
    const char* words[] = {"12", "x", "40", "y", "7"};
    int total = 0;
    int caught = 0;
    for (int round = 0; round < 4; ++round) {
        for (const char* word : words) {
            try {
                total += std::stoi(std::string(word));
            } catch (const std::invalid_argument&) {
                ++caught;
            }
        }
    }
    std::printf("total %d caught %d\n", total, caught);
    return 0;
}
