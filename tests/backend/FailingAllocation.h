// Makes the non-throwing array allocations of this test binary fail on demand,
// so that a buffer allocation failure can be shown without exhausting memory.
#pragma once

#include <cstddef>

namespace test {

// While alive, every `new (std::nothrow) T[n]` of at least `minBytes` bytes yields null.
class FailingArrayAllocations {
public:
    explicit FailingArrayAllocations(std::size_t minBytes);
    ~FailingArrayAllocations();
    FailingArrayAllocations(const FailingArrayAllocations&) = delete;
    FailingArrayAllocations& operator=(const FailingArrayAllocations&) = delete;

    // How many allocations were refused so far.
    std::size_t refused() const;
};

}  // namespace test
