// Replaces the global operator new and delete of whatever links it (a test
// binary, or a library preloaded into a test virtual machine) with a version
// that counts the allocations the product makes and fails chosen ones: the
// throwing forms throw std::bad_alloc, the nothrow forms answer null.
//
// Whose allocation it is comes from the stack, walked from the top: the first
// frame of a registered shared object decides. A product library's frame
// makes it the product's; a foreign one's (the simulated platform, the virtual
// machine) makes it theirs, as they allocate for their own purposes and a real
// platform call never throws into its caller. With no registered frame on the
// stack, an allocation is the product's when it is made inside a ProductCall
// scope: product code linked into the test binary itself.
//
// Only a thread that armed counting (failNthAllocation) walks its stacks,
// unless the product's heap is tracked: then every allocation is attributed,
// on every thread, so that what the product still holds can be read at any
// time (a leak check where LeakSanitizer cannot run, as inside a JVM).
#pragma once

#include <cstddef>

namespace testsupport {

// Frames of a loaded shared object whose path contains `namePart`.
void registerProductLibrary(const char* namePart);
void registerForeignLibrary(const char* namePart);

// Marks calls into product code linked into the test binary. Nests.
class ProductCall {
public:
    ProductCall();
    ~ProductCall();
    ProductCall(const ProductCall&) = delete;
    ProductCall& operator=(const ProductCall&) = delete;
};

// Arms the calling thread: from now on its n-th counted allocation (1 = the
// next) fails; 0 disarms. Restarts the counts, and finds the registered
// libraries anew, since they may have been loaded since.
void failNthAllocation(std::size_t n);
// Counting without failing.
constexpr std::size_t kCountOnly = static_cast<std::size_t>(-1);
std::size_t countedAllocations();
std::size_t failedAllocations();
// False unless every registered library is loaded in this process.
bool librariesLocated();
// Finds the registered libraries anew, as after one was loaded or unloaded.
void locateLibrariesAgain();

// The blocks the product allocated and has not freed yet, from the call of
// trackProductHeap() on (which finds the registered libraries anew).
struct HeldBlocks {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
};
void trackProductHeap();
HeldBlocks productHeapHeld();

// While alive, every `new (std::nothrow) T[n]` of at least `minBytes` bytes,
// on any thread and whoever makes it, yields null.
class FailingArrayAllocations {
public:
    explicit FailingArrayAllocations(std::size_t minBytes);
    ~FailingArrayAllocations();
    FailingArrayAllocations(const FailingArrayAllocations&) = delete;
    FailingArrayAllocations& operator=(const FailingArrayAllocations&) = delete;

    // How many allocations were refused so far.
    std::size_t refused() const;
};

}  // namespace testsupport
