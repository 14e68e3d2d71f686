// Replaces the global operator new and delete of the test binary with a
// version that counts the allocations product code makes and can fail the
// n-th of them: the throwing forms throw std::bad_alloc, the nothrow forms
// answer null.
//
// Only allocations inside a ProductCall scope count, and only those made by
// product code: an allocation with a frame of the simulated platform on its
// stack is the platform's own business (a real platform call never throws into
// its caller) and is neither counted nor failed.
#pragma once

#include <cstddef>

namespace reliability {

// Marks the calls into product code whose allocations count. Nests.
class ProductCall {
public:
    ProductCall();
    ~ProductCall();
    ProductCall(const ProductCall&) = delete;
    ProductCall& operator=(const ProductCall&) = delete;
};

// From now on the n-th counted allocation (1 = the next) fails; 0 fails none.
// Restarts the count.
void failNthAllocation(std::size_t n);
std::size_t countedAllocations();
std::size_t failedAllocations();
// False when the simulated platform is not a shared object of this process,
// so that its allocations could not be told apart.
bool platformLocated();

}  // namespace reliability
