#include "tests/support/FailingAllocator.h"

#include <execinfo.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

enum class Owner { None, Product, Foreign };

struct Library {
    const char* namePart;
    Owner owner;
    bool found;
};

struct Segment {
    std::uintptr_t begin;
    std::uintptr_t end;
    Owner owner;
};

constexpr int kMaxLibraries = 8;
constexpr int kMaxSegments = 64;
constexpr int kMaxFrames = 64;

Library g_libraries[kMaxLibraries];
int g_libraryCount = 0;
Segment g_segments[kMaxSegments];
int g_segmentCount = 0;

thread_local bool t_armed = false;
thread_local bool t_walking = false;
thread_local int t_productCallDepth = 0;
std::atomic<std::size_t> g_failAt{0};
std::atomic<std::size_t> g_counted{0};
std::atomic<std::size_t> g_failed{0};

std::atomic<std::size_t> g_failArraysFrom{std::numeric_limits<std::size_t>::max()};
std::atomic<std::size_t> g_refusedArrays{0};

void registerLibrary(const char* namePart, Owner owner)
{
    for (int l = 0; l < g_libraryCount; ++l) {
        if (std::strcmp(g_libraries[l].namePart, namePart) == 0)
            return;
    }
    if (g_libraryCount < kMaxLibraries)
        g_libraries[g_libraryCount++] = {namePart, owner, false};
}

int collectSegments(dl_phdr_info* info, std::size_t, void*)
{
    if (info->dlpi_name == nullptr)
        return 0;
    for (int l = 0; l < g_libraryCount; ++l) {
        Library& library = g_libraries[l];
        if (std::strstr(info->dlpi_name, library.namePart) == nullptr)
            continue;
        library.found = true;
        for (int i = 0; i < info->dlpi_phnum && g_segmentCount < kMaxSegments; ++i) {
            const ElfW(Phdr)& header = info->dlpi_phdr[i];
            if (header.p_type != PT_LOAD)
                continue;
            const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
            g_segments[g_segmentCount++] = {begin, begin + header.p_memsz, library.owner};
        }
        break;
    }
    return 0;
}

void locateLibraries()
{
    g_segmentCount = 0;
    for (int l = 0; l < g_libraryCount; ++l)
        g_libraries[l].found = false;
    dl_iterate_phdr(collectSegments, nullptr);
    // backtrace loads its unwinder on first use; that must happen now, not
    // inside a counted allocation.
    void* frame[1];
    backtrace(frame, 1);
}

Owner ownerOfStack()
{
    void* frames[kMaxFrames];
    t_walking = true;
    const int count = backtrace(frames, kMaxFrames);
    t_walking = false;
    for (int f = 0; f < count; ++f) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[f]);
        for (int s = 0; s < g_segmentCount; ++s) {
            if (address >= g_segments[s].begin && address < g_segments[s].end)
                return g_segments[s].owner;
        }
    }
    return Owner::None;
}

// True when this allocation is the one to fail.
bool shouldFail()
{
    if (!t_armed || t_walking)
        return false;
    const Owner owner = ownerOfStack();
    const bool isProducts = owner == Owner::Product || (owner == Owner::None && t_productCallDepth > 0);
    if (!isProducts)
        return false;
    if (++g_counted != g_failAt.load())
        return false;
    ++g_failed;
    return true;
}

void* allocate(std::size_t size) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size)
{
    if (shouldFail())
        throw std::bad_alloc();
    void* block = allocate(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* allocateOrNull(std::size_t size) noexcept
{
    return shouldFail() ? nullptr : allocate(size);
}

}  // namespace

namespace testsupport {

void registerProductLibrary(const char* namePart)
{
    registerLibrary(namePart, Owner::Product);
}

void registerForeignLibrary(const char* namePart)
{
    registerLibrary(namePart, Owner::Foreign);
}

ProductCall::ProductCall()
{
    ++t_productCallDepth;
}

ProductCall::~ProductCall()
{
    --t_productCallDepth;
}

void failNthAllocation(std::size_t n)
{
    t_armed = false;
    locateLibraries();
    g_counted = 0;
    g_failed = 0;
    g_failAt = n;
    t_armed = n != 0;
}

std::size_t countedAllocations()
{
    return g_counted.load();
}

std::size_t failedAllocations()
{
    return g_failed.load();
}

bool librariesLocated()
{
    locateLibraries();
    for (int l = 0; l < g_libraryCount; ++l) {
        if (!g_libraries[l].found)
            return false;
    }
    return true;
}

FailingArrayAllocations::FailingArrayAllocations(std::size_t minBytes)
{
    g_refusedArrays = 0;
    g_failArraysFrom = minBytes;
}

FailingArrayAllocations::~FailingArrayAllocations()
{
    g_failArraysFrom = std::numeric_limits<std::size_t>::max();
}

std::size_t FailingArrayAllocations::refused() const
{
    return g_refusedArrays.load();
}

}  // namespace testsupport

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (size >= g_failArraysFrom.load()) {
        ++g_refusedArrays;
        return nullptr;
    }
    return allocateOrNull(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
