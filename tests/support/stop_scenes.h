// One stop of each kind played through the whole event loop over the simulated platform, and
// the platform calls it took, by kind. The unit tests hold the counts at their minimum; the
// host benchmark prints them.
#pragma once

#include <map>
#include <string>

namespace stepwise::testing {

enum class StopKind {
    Int3Hit,      // an INT3 breakpoint hit, then G: the hit and the step that arms it again
    HardwareHit,  // an execution hardware breakpoint hit, then G: the hit and its step
    Step,         // a stop of T, then T again
    MemoryHit,    // a memory breakpoint hit, then G: the fault and the step that closes the page
    RecordStop,   // a stop of the step record by blocks, as it goes on by itself
};

struct StopKindName {
    StopKind kind;
    const char* name;
};

inline constexpr StopKindName StopKinds[] = {
    {StopKind::Int3Hit, "INT3 hit + G"},
    {StopKind::HardwareHit, "hardware hit + G"},
    {StopKind::Step, "T"},
    {StopKind::MemoryHit, "memory hit + G"},
    {StopKind::RecordStop, "record stop"},
};

// The calls of one round by the first word of their log line ("GetThreadContext": 1, ...): the
// middle one of three rounds, so that nothing of the first stop (the module list) is counted.
using CallCounts = std::map<std::string, int>;
CallCounts CallsOfOneStop(StopKind kind);

// "GetThreadContext 1, ReadProcessMemory 2", in the order of the map.
std::string CallCountsText(const CallCounts& counts);

}  // namespace stepwise::testing
