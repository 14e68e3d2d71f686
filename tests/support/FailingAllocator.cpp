/*
 * Attributes heap allocations to whoever made them by walking the call stack, and fails the chosen
 * ones. The replaced operator new forms go through isProductsAllocation, then shouldFail, and only
 * then allocate, which puts a header before the block for release to read back. Attribution
 * compares return addresses with the segment ranges that locateLibraries gathered from the loaded
 * images, so libraries have to be registered before the call that locates them. Arming and the
 * ProductCall depth belong to one thread, while the counters, the array threshold and the heap
 * totals are shared by the process.
 */
#include "tests/support/FailingAllocator.h"

#include <execinfo.h>
#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <mach-o/loader.h>
#else
#include <link.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace {

enum class Owner { None, Product, Foreign };

// Only the pointer to the name is stored, so the string handed in must live as long as the table
// is used, as a literal does.
struct Library {
    const char* namePart;
    Owner owner;
    bool found;
};

// Half-open: begin belongs to the segment, end is the first address after it.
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

struct SegmentTable {
    Segment segments[kMaxSegments];
    int count = 0;
};
// Stacks are walked against the active table while the other is filled anew.
SegmentTable g_segmentTables[2];
std::atomic<int> g_activeTable{0};
// Serialises locating, since two threads at it together would both pick the same inactive table to
// fill.
std::mutex g_locating;

thread_local bool t_armed = false;
thread_local bool t_walking = false;
// A depth rather than a flag, so that leaving an inner ProductCall keeps the outer one in force.
thread_local int t_productCallDepth = 0;
std::atomic<std::size_t> g_failAt{0};
std::atomic<std::size_t> g_counted{0};
std::atomic<std::size_t> g_failed{0};

std::atomic<std::size_t> g_failArraysFrom{std::numeric_limits<std::size_t>::max()};
std::atomic<std::size_t> g_refusedArrays{0};

std::atomic<bool> g_trackingHeap{false};
std::atomic<std::size_t> g_heldBlocks{0};
std::atomic<std::size_t> g_heldBytes{0};

// Every block starts with this, so that its release knows whose it was; the
// size keeps the block as aligned as malloc's.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t size;
    // Set only while the heap is tracked, so freeing a block from before that does not lower
    // totals it never raised.
    bool isProducts;
};

// Registering the same name again changes nothing: the first owner stays. Once kMaxLibraries names
// are held, a further one is not entered.
void registerLibrary(const char* namePart, Owner owner)
{
    for (int l = 0; l < g_libraryCount; ++l) {
        if (std::strcmp(g_libraries[l].namePart, namePart) == 0)
            return;
    }
    if (g_libraryCount < kMaxLibraries)
        g_libraries[g_libraryCount++] = {namePart, owner, false};
}

// The first registered part found anywhere in the path wins, so registration order decides when a
// path contains several of them.
Library* libraryNamed(const char* fileName)
{
    for (int l = 0; l < g_libraryCount; ++l) {
        if (std::strstr(fileName, g_libraries[l].namePart) != nullptr)
            return &g_libraries[l];
    }
    return nullptr;
}

void addSegment(SegmentTable& table, std::uintptr_t begin, std::uintptr_t size, Owner owner)
{
    if (table.count < kMaxSegments)
        table.segments[table.count++] = {begin, begin + size, owner};
}

#if defined(__APPLE__)
// Each loaded image's segments, from its Mach-O load commands.
void collectSegments(SegmentTable& table)
{
    for (std::uint32_t image = 0; image < _dyld_image_count(); ++image) {
        const char* name = _dyld_get_image_name(image);
        Library* library = name == nullptr ? nullptr : libraryNamed(name);
        if (library == nullptr)
            continue;
        library->found = true;
        const auto* header = reinterpret_cast<const mach_header_64*>(_dyld_get_image_header(image));
        const auto slide = static_cast<std::uintptr_t>(_dyld_get_image_vmaddr_slide(image));
        const auto* command = reinterpret_cast<const load_command*>(header + 1);
        // The load commands follow the header directly and differ in length, so each step advances
        // by the command's own cmdsize.
        for (std::uint32_t c = 0; c < header->ncmds; ++c) {
            if (command->cmd == LC_SEGMENT_64) {
                const auto* segment = reinterpret_cast<const segment_command_64*>(command);
                // vmaddr is the address the image was linked for; adding the slide gives where it
                // really lies, which is what backtrace reports.
                addSegment(table, slide + segment->vmaddr, segment->vmsize, library->owner);
            }
            command = reinterpret_cast<const load_command*>(reinterpret_cast<const char*>(command) +
                                                            command->cmdsize);
        }
    }
}
#else
// Returning 0 makes dl_iterate_phdr go on to the next object, so unregistered objects answer 0
// too; any other value would end the iteration early.
int collectImageSegments(dl_phdr_info* info, std::size_t, void* data)
{
    auto& table = *static_cast<SegmentTable*>(data);
    Library* library = info->dlpi_name == nullptr ? nullptr : libraryNamed(info->dlpi_name);
    if (library == nullptr)
        return 0;
    library->found = true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD)
            addSegment(table, info->dlpi_addr + header.p_vaddr, header.p_memsz, library->owner);
    }
    return 0;
}

// Each loaded object's segments, from its ELF program headers.
void collectSegments(SegmentTable& table)
{
    dl_iterate_phdr(collectImageSegments, &table);
}
#endif

// Fills the inactive table from scratch and then makes it the active one, so segments of libraries
// unloaded since drop out. The found flags are cleared first and set again by collectSegments.
void locateLibraries()
{
    const std::lock_guard<std::mutex> lock(g_locating);
    const int next = 1 - g_activeTable.load();
    SegmentTable& table = g_segmentTables[next];
    table.count = 0;
    for (int l = 0; l < g_libraryCount; ++l)
        g_libraries[l].found = false;
    collectSegments(table);
    // Switched only after the table is filled; any earlier, a walk on another thread could miss
    // segments not yet entered.
    g_activeTable = next;
    // backtrace loads its unwinder on first use; that must happen now, not
    // inside a counted allocation.
    void* frame[1];
    backtrace(frame, 1);
}

// Frames come innermost first, so the nearest registered caller decides: product code called back
// from a foreign library still counts as the product's. Frames in unregistered images, such as
// this allocator or the C++ library, are passed over.
Owner ownerOfStack()
{
    void* frames[kMaxFrames];
    // If backtrace itself allocates through operator new, isProductsAllocation sees this flag and
    // answers false instead of walking again without end.
    t_walking = true;
    const int count = backtrace(frames, kMaxFrames);
    t_walking = false;
    const SegmentTable& table = g_segmentTables[g_activeTable.load()];
    for (int f = 0; f < count; ++f) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[f]);
        for (int s = 0; s < table.count; ++s) {
            if (address >= table.segments[s].begin && address < table.segments[s].end)
                return table.segments[s].owner;
        }
    }
    return Owner::None;
}

// Whether the product is making this allocation; only asked when it matters,
// since the stack walk is slow.
bool isProductsAllocation()
{
    if (t_walking || (!t_armed && !g_trackingHeap.load()))
        return false;
    const Owner owner = ownerOfStack();
    // The ProductCall depth counts only when no registered frame was found; a foreign frame
    // outweighs an open scope.
    return owner == Owner::Product || (owner == Owner::None && t_productCallDepth > 0);
}

// True when the product's allocation is the one to fail.
bool shouldFail(bool isProducts)
{
    if (!t_armed || !isProducts)
        return false;
    // The count goes up before the comparison and runs on after the failure. With g_failAt 3,
    // allocations 1 and 2 pass, 3 fails and 4 passes, leaving 4 counted and 1 failed.
    if (++g_counted != g_failAt.load())
        return false;
    ++g_failed;
    return true;
}

// Takes its memory from malloc, which does not come back through operator new. The caller gets the
// address just past the header, and the held totals grow by the size asked for, without the
// header.
void* allocate(std::size_t size, bool isProducts) noexcept
{
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr)
        return nullptr;
    header->size = size;
    header->isProducts = isProducts && g_trackingHeap.load();
    if (header->isProducts) {
        ++g_heldBlocks;
        g_heldBytes += size;
    }
    return header + 1;
}

// Steps back over the header to the address malloc gave, the only one free accepts. The mark in
// the header, not the current tracking state, decides whether the totals go down.
void release(void* block) noexcept
{
    if (block == nullptr)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->isProducts) {
        --g_heldBlocks;
        g_heldBytes -= header->size;
    }
    std::free(header);
}

// A chosen failure and a real shortage of memory look alike to the caller, but only the chosen one
// raises g_failed.
void* allocateOrThrow(std::size_t size)
{
    const bool isProducts = isProductsAllocation();
    if (shouldFail(isProducts))
        throw std::bad_alloc();
    void* block = allocate(size, isProducts);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* allocateOrNull(std::size_t size) noexcept
{
    const bool isProducts = isProductsAllocation();
    return shouldFail(isProducts) ? nullptr : allocate(size, isProducts);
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

// Disarms first, so that what locating allocates on this thread is not counted, and arms last,
// once the counts and the target are in place.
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

// Locates anew before looking, so the answer reflects what is loaded now; with nothing registered
// it is true.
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

// Lifts the threshold altogether rather than restoring an earlier one, so use one instance at a
// time.
FailingArrayAllocations::~FailingArrayAllocations()
{
    g_failArraysFrom = std::numeric_limits<std::size_t>::max();
}

std::size_t FailingArrayAllocations::refused() const
{
    return g_refusedArrays.load();
}

void locateLibrariesAgain()
{
    locateLibraries();
}

// Locates before switching tracking on, so that the first tracked allocations are already matched
// against current segments.
void trackProductHeap()
{
    locateLibraries();
    g_trackingHeap = true;
}

HeldBlocks productHeapHeld()
{
    return {g_heldBlocks.load(), g_heldBytes.load()};
}

}  // namespace testsupport

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    // Decided by size alone, before any stack walk, so a refused array appears in neither the
    // counted nor the failed allocations.
    if (size >= g_failArraysFrom.load()) {
        ++g_refusedArrays;
        return nullptr;
    }
    return allocateOrNull(size);
}
// Every form ends in release, since blocks from the operators above start with a header; the sized
// forms can ignore their size because the header holds it.
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
