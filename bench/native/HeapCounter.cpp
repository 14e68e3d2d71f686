/*
 * Each replaced operator new goes through allocate, which adds to a process-wide total and then
 * calls malloc or posix_memalign. While attribution is on, allocate first calls attribute, which
 * searches the stack from the innermost caller outwards and charges the first side it recognizes.
 * The counters are shared by all threads, so a caller measures a piece of work by reading the
 * total before and after it and subtracting.
 */
#include "HeapCounter.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "simplatform/Simulation.h"

namespace bench {
namespace {

std::atomic<std::uint64_t> g_allocations{0};

std::atomic<bool> g_attributing{false};
std::atomic<std::uint64_t> g_product{0};
std::atomic<std::uint64_t> g_platform{0};
std::atomic<std::uint64_t> g_other{0};
// Set while this thread is inside attribute: an allocation made by the stack walk itself still
// adds to the total, but does not start another walk, which could recurse without end.
thread_local bool t_inAttribution = false;

const void* objectBase(const void* address)
{
    Dl_info info;
    // The load address is the same for all code of one executable or library, so comparing it
    // tells which of them an address lies in.
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// Does nothing; only its address matters, as a point known to lie in this program.
void programAnchor() {}

void attribute()
{
    // backtrace and dladdr may allocate themselves.
    t_inAttribution = true;
    // Looked up once, and after the flag is set: an allocation during the lookup would otherwise
    // enter this same initialization again.
    static const void* const programBase = objectBase(reinterpret_cast<const void*>(&programAnchor));
    static const void* const platformBase = objectBase(reinterpret_cast<const void*>(&sim::reset));
    void* frames[48];
    const int depth = backtrace(frames, 48);
    std::atomic<std::uint64_t>* owner = &g_other;
    // Frame 0 is this function and frame 1 the replaced operator, both ours.
    for (int i = 2; i < depth; ++i) {
        const void* base = objectBase(frames[i]);
        // Frames of other libraries match neither base and are passed over. For a stack of
        // operator, C++ runtime, platform, program, the platform is charged, although the program
        // called it.
        if (base == platformBase) {
            owner = &g_platform;
            break;
        }
        if (base == programBase) {
            owner = &g_product;
            break;
        }
    }
    owner->fetch_add(1, std::memory_order_relaxed);
    t_inAttribution = false;
}

void* allocate(std::size_t size, std::size_t alignment = 0) noexcept
{
    // Counted before the memory is obtained, so a request that fails counts too.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_attributing.load(std::memory_order_relaxed) && !t_inAttribution)
        attribute();
    // malloc(0) may return null, which the callers would take for a failed allocation.
    if (size == 0)
        size = 1;
    // malloc already meets smaller alignments, and the default 0 of the plain forms ends up there
    // too.
    if (alignment > alignof(std::max_align_t)) {
        void* p = nullptr;
        return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
    }
    return std::malloc(size);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment = 0)
{
    void* p = allocate(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

}  // namespace

std::uint64_t heapAllocations()
{
    return g_allocations.load(std::memory_order_relaxed);
}

AllocationAttribution::AllocationAttribution()
{
    // Loads the unwinder now rather than inside the first counted allocation.
    void* frames[4];
    backtrace(frames, 4);
    // Zeroed before the flag goes up, so each object starts its counts from nothing.
    g_product = 0;
    g_platform = 0;
    g_other = 0;
    g_attributing = true;
}

AllocationAttribution::~AllocationAttribution()
{
    g_attributing = false;
}

AttributedAllocations AllocationAttribution::counts() const
{
    return {g_product.load(), g_platform.load(), g_other.load()};
}

}  // namespace bench

void* operator new(std::size_t size) { return bench::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return bench::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return bench::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return bench::allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return bench::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return bench::allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return bench::allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return bench::allocate(size, static_cast<std::size_t>(alignment));
}

// free releases memory from malloc and posix_memalign alike, so none of these forms needs the size
// or alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
