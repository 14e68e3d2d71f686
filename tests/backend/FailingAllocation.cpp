#include "FailingAllocation.h"

#include <atomic>
#include <limits>
#include <new>

namespace {

std::atomic<std::size_t> g_failFrom{std::numeric_limits<std::size_t>::max()};
std::atomic<std::size_t> g_refused{0};

}  // namespace

// Replaces the library's non-throwing array allocation for the whole binary.
// It forwards to the throwing form, so that allocation and release stay paired
// for the sanitizers.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (size >= g_failFrom.load()) {
        ++g_refused;
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace test {

FailingArrayAllocations::FailingArrayAllocations(std::size_t minBytes)
{
    g_refused = 0;
    g_failFrom = minBytes;
}

FailingArrayAllocations::~FailingArrayAllocations()
{
    g_failFrom = std::numeric_limits<std::size_t>::max();
}

std::size_t FailingArrayAllocations::refused() const
{
    return g_refused.load();
}

}  // namespace test
