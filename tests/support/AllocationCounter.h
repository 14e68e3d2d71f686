// Replaces the global operator new and delete of whatever links it (a test or
// benchmark program, or a library preloaded into a test virtual machine) with
// a version that counts every allocation, tells whose code asked for one, and
// fails chosen allocations of the product: the throwing forms throw
// std::bad_alloc, the nothrow forms answer null.
//
// Whose allocation it is comes from the stack, walked from the caller of
// operator new outwards: the first frame in a registered object decides. A
// product object's frame makes it the product's; a foreign one's (the
// simulated platform, the virtual machine) makes it theirs, as they allocate
// for their own purposes and a real platform call never throws into its
// caller. With no registered frame on the stack, an allocation is the
// product's when it is made inside a ProductCall scope (product code linked
// into a test program that is not registered itself), and nobody's otherwise.
//
// The stack is walked only when it matters, since that is slow: on a thread
// that armed failing (failNthAllocation), and on every thread while an
// AllocationAttribution lives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

// Frames of a loaded shared object whose path contains `namePart`.
void registerProductLibrary(const char* namePart);
void registerForeignLibrary(const char* namePart);
// Frames of the loaded object (the program itself, or a library) that holds
// `code`, such as the address of one of its functions.
void registerProductObjectOf(const void* code);

// Marks calls into product code linked into an unregistered program. Nests.
class ProductCall {
public:
    ProductCall();
    ~ProductCall();
    ProductCall(const ProductCall&) = delete;
    ProductCall& operator=(const ProductCall&) = delete;
};

// Every allocation the process made through operator new so far, whoever
// made it. Always on, for the cost of one relaxed atomic increment.
std::uint64_t allocationsMade();

// Arms the calling thread: from now on its n-th allocation of the product
// (1 = the next) fails; 0 disarms. Restarts the counts, and finds the
// registered objects anew, since they may have been loaded since.
void failNthAllocation(std::size_t n);
// Counting without failing.
constexpr std::size_t kCountOnly = static_cast<std::size_t>(-1);
// The product's allocations on the armed thread, and those failed, since it was armed.
std::size_t countedAllocations();
std::size_t failedAllocations();
// False unless every registered object is loaded in this process.
bool librariesLocated();
// Finds the registered objects anew, as after one was loaded or unloaded.
void locateLibrariesAgain();

struct AttributedAllocations {
    std::uint64_t product = 0;
    std::uint64_t foreign = 0;
    std::uint64_t unowned = 0;  // no registered frame and no ProductCall
};

// While it lives, every allocation on every thread is attributed to its
// owner, and the product's blocks are held until freed (productHeapHeld).
// Finds the registered objects anew when it starts. One at a time.
class AllocationAttribution {
public:
    AllocationAttribution();
    ~AllocationAttribution();
    AllocationAttribution(const AllocationAttribution&) = delete;
    AllocationAttribution& operator=(const AllocationAttribution&) = delete;

    // The allocations since it started, by owner.
    AttributedAllocations counts() const;
};

// The blocks the product allocated while allocations were attributed and
// has not freed yet: a leak check where LeakSanitizer cannot run.
struct HeldBlocks {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
};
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
