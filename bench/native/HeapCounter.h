// Counts the heap allocations of the whole process: this program replaces the
// global operator new and delete with counting versions.
//
// Counting is always on and costs one relaxed atomic increment. Attribution,
// switched on only around untimed passes, walks the stack of every allocation
// to tell whose code asked for it: the program's own (the back end and the
// benchmark) or the simulated platform's library.
#pragma once

#include <cstdint>

namespace bench {

std::uint64_t heapAllocations();

struct AttributedAllocations {
    std::uint64_t product = 0;   // the first caller outside the runtime is in this program
    std::uint64_t platform = 0;  // ... is in the simulated platform's library
    std::uint64_t other = 0;     // no caller in either (runtime-internal)
};

// Attributes every allocation made while it lives; one at a time.
class AllocationAttribution {
public:
    AllocationAttribution();
    ~AllocationAttribution();
    AllocationAttribution(const AllocationAttribution&) = delete;
    AllocationAttribution& operator=(const AllocationAttribution&) = delete;

    AttributedAllocations counts() const;
};

}  // namespace bench
