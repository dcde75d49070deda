// The platform calls of each kind of stop, counted on the simulated platform: what one INT3
// hit with G, one hardware hit with G, one step of T, one memory-breakpoint hit with G and one
// stop of the step record ask of the system. The figures of bench/README.md come from here.
#include <cstdio>

#include "stop_scenes.h"

int main() {
    using namespace stepwise::testing;
    std::printf("%-18s %s\n", "stop", "platform calls");
    for (const StopKindName& kind : StopKinds) {
        const CallCounts calls = CallsOfOneStop(kind.kind);
        int total = 0;
        for (const auto& [call, count] : calls) total += count;
        std::printf("%-18s %3d  %s\n", kind.name, total, CallCountsText(calls).c_str());
    }
    return 0;
}
