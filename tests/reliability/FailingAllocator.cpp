/*
 * Puts a counting, failable allocator behind the global operator new and delete of the test
 * binary. Each operator new form asks shouldFail first, which ignores the request unless a count
 * is armed and the thread is inside a ProductCall, then walks the stack to leave out the
 * platform's own allocations. The depth of nested calls is kept per thread, while the armed number
 * and both counters are shared by all threads. Memory itself comes from malloc and goes back
 * through free.
 */
#include "FailingAllocator.h"

#include <execinfo.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct Segment {
    std::uintptr_t begin;
    std::uintptr_t end;
};

constexpr int kMaxSegments = 16;
Segment g_platformSegments[kMaxSegments];
int g_platformSegmentCount = 0;
std::atomic<bool> g_platformSearched{false};

thread_local int g_productCallDepth = 0;
std::atomic<std::size_t> g_counted{0};
std::atomic<std::size_t> g_failAt{0};
std::atomic<std::size_t> g_failed{0};

int collectPlatformSegments(dl_phdr_info* info, std::size_t, void*)
{
    // Returning 0 lets dl_iterate_phdr go on to the next loaded object.
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libSimPlatform") == nullptr)
        return 0;
    for (int i = 0; i < info->dlpi_phnum && g_platformSegmentCount < kMaxSegments; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        // Program headers hold addresses relative to the load base, so dlpi_addr is added; the end
        // is exclusive.
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        g_platformSegments[g_platformSegmentCount++] = {begin, begin + header.p_memsz};
    }
    // A nonzero result ends the iteration, so segments come from the first matching object alone.
    return 1;
}

void locatePlatform()
{
    // The search runs once per process, so the platform library must already be loaded at the
    // first call.
    if (g_platformSearched.exchange(true))
        return;
    dl_iterate_phdr(collectPlatformSegments, nullptr);
    // backtrace loads its unwinder on first use; do that outside any allocation.
    void* frame[1];
    backtrace(frame, 1);
}

bool calledFromPlatform()
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    for (int f = 0; f < count; ++f) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[f]);
        for (int s = 0; s < g_platformSegmentCount; ++s) {
            if (address >= g_platformSegments[s].begin && address < g_platformSegments[s].end)
                return true;
        }
    }
    return false;
}

// True when this allocation is the one to fail.
bool shouldFail()
{
    if (g_productCallDepth == 0 || g_failAt.load() == 0)
        return false;
    // The stack walk may allocate; it must not count itself.
    --g_productCallDepth;
    const bool fromPlatform = calledFromPlatform();
    ++g_productCallDepth;
    if (fromPlatform)
        return false;
    // Equality makes exactly one request fail: with 3 armed, counts 1 and 2 pass, 3 fails, and 4
    // passes again.
    if (++g_counted != g_failAt.load())
        return false;
    ++g_failed;
    return true;
}

void* allocate(std::size_t size)
{
    // malloc(0) may answer null, which allocateOrThrow would take for exhausted memory, so an
    // empty request asks for one byte.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size)
{
    if (shouldFail())
        throw std::bad_alloc();
    void* block = allocate(size);
    // Real exhaustion throws too, but does not add to g_failed.
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* allocateOrNull(std::size_t size) noexcept
{
    if (shouldFail())
        return nullptr;
    return allocate(size);
}

}  // namespace

namespace reliability {

ProductCall::ProductCall()
{
    ++g_productCallDepth;
}

ProductCall::~ProductCall()
{
    --g_productCallDepth;
}

void failNthAllocation(std::size_t n)
{
    locatePlatform();
    // Disarming with 0 clears both counters as well, so read them before that call.
    g_counted = 0;
    g_failed = 0;
    g_failAt = n;
}

std::size_t countedAllocations()
{
    return g_counted.load();
}

std::size_t failedAllocations()
{
    return g_failed.load();
}

bool platformLocated()
{
    locatePlatform();
    return g_platformSegmentCount > 0;
}

}  // namespace reliability

// Counting only while failNthAllocation has armed it keeps the stack walk out
// of every other test; a huge n arms counting without failing.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
