/*
 * Puts a header in front of each block that the global operator new hands out, so that operator
 * delete can undo the allocation and its bookkeeping from the pointer alone. A request is counted,
 * given an owner by a stack walk when a thread is armed or attribution is on, then either failed
 * on purpose or passed to allocateBlock. The walk compares return addresses with a table of the
 * registered objects' segments. Registration only fills a list, so a new entry has no effect until
 * locateLibraries next rebuilds that table. Counters are shared by the process, while arming,
 * walking and ProductCall depth belong to each thread.
 */
#include "tests/support/AllocationCounter.h"

#include <execinfo.h>
#include <stdlib.h>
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

// None has two meanings: an allocation that no registered object accounts for, and one whose owner
// was never looked up.
enum class Owner { None, Product, Foreign };

// A registered object, found by a part of its path or by an address in it.
struct Library {
    // The pointer is kept, not the text, so the string has to outlive the registration; a literal
    // does. Null means that the entry is found by `code` instead.
    const char* namePart;
    std::uintptr_t code;
    Owner owner;
    bool found;
};

// A half-open address range: `begin` belongs to it, `end` does not.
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
std::mutex g_locating;

std::atomic<std::uint64_t> g_allocationsMade{0};

// Arming is per thread, but the target and the counts below are shared, so arming a second thread
// restarts the first one's count.
thread_local bool t_armed = false;
thread_local bool t_walking = false;
thread_local int t_productCallDepth = 0;
std::atomic<std::size_t> g_failAt{0};
std::atomic<std::size_t> g_counted{0};
std::atomic<std::size_t> g_failed{0};

// The largest size_t switches refusal off for every smaller request.
std::atomic<std::size_t> g_failArraysFrom{std::numeric_limits<std::size_t>::max()};
std::atomic<std::size_t> g_refusedArrays{0};

std::atomic<bool> g_attributing{false};
std::atomic<std::uint64_t> g_productAllocations{0};
std::atomic<std::uint64_t> g_foreignAllocations{0};
std::atomic<std::uint64_t> g_unownedAllocations{0};
// Starting an attribution does not reset these two, since blocks held from an earlier one may
// still be freed. Compare two readings rather than expecting zero.
std::atomic<std::size_t> g_heldBlocks{0};
std::atomic<std::size_t> g_heldBytes{0};

// Sits right before every block, so that its release knows where the block
// began and whose it was; its size keeps the block as aligned as malloc's.
struct alignas(std::max_align_t) BlockHeader {
    void* start;
    std::size_t size;
    // Settled when the block is allocated, so its release subtracts exactly what was added, even
    // after the attribution has ended.
    bool isProducts;
};

// Registering the same name or the same code address again changes nothing: the first entry stays,
// with its first owner.
void registerLibrary(const char* namePart, std::uintptr_t code, Owner owner)
{
    for (int l = 0; l < g_libraryCount; ++l) {
        const Library& known = g_libraries[l];
        if (namePart != nullptr ? known.namePart != nullptr && std::strcmp(known.namePart, namePart) == 0
                                : known.code == code)
            return;
    }
    // The table has a fixed size, so a registration beyond kMaxLibraries is ignored.
    if (g_libraryCount < kMaxLibraries)
        g_libraries[g_libraryCount++] = {namePart, code, owner, false};
}

bool contains(const Segment& segment, std::uintptr_t address)
{
    return address >= segment.begin && address < segment.end;
}

// The registered object a loaded image with these segments is, if any.
Library* libraryOf(const char* fileName, const Segment* segments, int count)
{
    // Entries are tried in order of registration, so when two of them match one image, the earlier
    // decides its owner.
    for (int l = 0; l < g_libraryCount; ++l) {
        Library& library = g_libraries[l];
        if (library.namePart != nullptr) {
            if (fileName != nullptr && std::strstr(fileName, library.namePart) != nullptr)
                return &library;
            // An entry with a name is matched by name alone; its `code` is 0 and must not reach
            // the address test below.
            continue;
        }
        for (int s = 0; s < count; ++s) {
            if (contains(segments[s], library.code))
                return &library;
        }
    }
    return nullptr;
}

// Adds an image's segments to the table when it is a registered object.
void addImage(SegmentTable& table, const char* fileName, Segment* segments, int count)
{
    Library* library = libraryOf(fileName, segments, count);
    if (library == nullptr)
        return;
    library->found = true;
    // Once the table is full, further segments are left out, and frames in them count as
    // unregistered.
    for (int s = 0; s < count && table.count < kMaxSegments; ++s) {
        segments[s].owner = library->owner;
        table.segments[table.count++] = segments[s];
    }
}

#if defined(__APPLE__)
// Each loaded image's segments, from its Mach-O load commands.
void collectSegments(SegmentTable& table)
{
    for (std::uint32_t image = 0; image < _dyld_image_count(); ++image) {
        const auto* header = reinterpret_cast<const mach_header_64*>(_dyld_get_image_header(image));
        // Load commands hold the addresses chosen at link time, and the slide is how far the image
        // was moved from them. With a vmaddr of 0x100000000 and a slide of 0x4000, the segment
        // begins at 0x100004000.
        const auto slide = static_cast<std::uintptr_t>(_dyld_get_image_vmaddr_slide(image));
        Segment segments[kMaxSegments];
        int count = 0;
        // The load commands follow the header directly and differ in length, so each one's cmdsize
        // leads to the next.
        const auto* command = reinterpret_cast<const load_command*>(header + 1);
        for (std::uint32_t c = 0; c < header->ncmds && count < kMaxSegments; ++c) {
            // A program's __PAGEZERO, which nothing may touch, holds no code.
            const auto* segment = reinterpret_cast<const segment_command_64*>(command);
            if (command->cmd == LC_SEGMENT_64 && segment->initprot != 0) {
                const std::uintptr_t begin = slide + segment->vmaddr;
                segments[count++] = {begin, begin + segment->vmsize, Owner::None};
            }
            command = reinterpret_cast<const load_command*>(reinterpret_cast<const char*>(command) +
                                                            command->cmdsize);
        }
        addImage(table, _dyld_get_image_name(image), segments, count);
    }
}
#else
int collectImageSegments(dl_phdr_info* info, std::size_t, void* data)
{
    Segment segments[kMaxSegments];
    int count = 0;
    for (int i = 0; i < info->dlpi_phnum && count < kMaxSegments; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD) {
            // Program headers give addresses relative to the object's load base, which dlpi_addr
            // holds.
            const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
            segments[count++] = {begin, begin + header.p_memsz, Owner::None};
        }
    }
    addImage(*static_cast<SegmentTable*>(data), info->dlpi_name, segments, count);
    // Zero tells dl_iterate_phdr to go on; any other value would end the iteration before the
    // remaining objects were seen.
    return 0;
}

// Each loaded object's segments, from its ELF program headers.
void collectSegments(SegmentTable& table)
{
    dl_iterate_phdr(collectImageSegments, &table);
}
#endif

void locateLibraries()
{
    // Keeps two rebuilds from filling the same spare table. Stack walks take no lock; they read
    // only the index of the active one.
    const std::lock_guard<std::mutex> lock(g_locating);
    const int next = 1 - g_activeTable.load();
    SegmentTable& table = g_segmentTables[next];
    table.count = 0;
    for (int l = 0; l < g_libraryCount; ++l)
        g_libraries[l].found = false;
    collectSegments(table);
    // Switched only after the table is complete, so that a walk starting now finds all the
    // segments and one starting earlier used the previous table.
    g_activeTable = next;
    // backtrace loads its unwinder on first use; that must happen now, not
    // inside a counted allocation.
    void* frame[1];
    backtrace(frame, 1);
}

// The owner of the first registered frame from `caller` (the return address
// into the code that called operator new) outwards; the frames before it are
// this file's own.
Owner ownerOfStack(const void* caller)
{
    void* frames[kMaxFrames];
    // backtrace may allocate, which would come back through operator new to this function without
    // end. The flag makes ownerOf answer None for such nested requests.
    t_walking = true;
    const int count = backtrace(frames, kMaxFrames);
    t_walking = false;
    int first = 0;
    // The counter's own frames come first and may lie in a registered object, as when the test
    // program itself is the product. Without skipping them, every allocation would be the
    // product's. If the caller is not among the frames, the search begins at the innermost.
    while (first < count && frames[first] != caller)
        ++first;
    if (first == count)
        first = 0;
    const SegmentTable& table = g_segmentTables[g_activeTable.load()];
    // The innermost registered frame wins. For a stack of platform library, then product, the
    // answer is Foreign, although the product made the call that led there.
    for (int f = first; f < count; ++f) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[f]);
        for (int s = 0; s < table.count; ++s) {
            if (contains(table.segments[s], address))
                return table.segments[s].owner;
        }
    }
    return t_productCallDepth > 0 ? Owner::Product : Owner::None;
}

// Whose allocation this is, when anybody asks: None otherwise, and for the
// allocations the stack walk makes itself.
Owner ownerOf(const void* caller)
{
    // The usual case leaves here, before the costly walk: an unarmed thread with no attribution
    // alive.
    if (t_walking || (!t_armed && !g_attributing.load(std::memory_order_relaxed)))
        return Owner::None;
    const Owner owner = ownerOfStack(caller);
    // Asked again because an armed thread gets this far without any attribution, and then only
    // shouldFail needs the owner.
    if (g_attributing.load()) {
        switch (owner) {
        case Owner::Product: ++g_productAllocations; break;
        case Owner::Foreign: ++g_foreignAllocations; break;
        case Owner::None: ++g_unownedAllocations; break;
        }
    }
    return owner;
}

// True when the product's allocation is the one to fail.
bool shouldFail(Owner owner)
{
    if (!t_armed || owner != Owner::Product)
        return false;
    // Only the product's allocations on an armed thread advance the count. With a target of 2, the
    // first makes it 1 and passes, the second makes it 2 and fails, and the third passes again:
    // one failure per arming. kCountOnly is too large to be reached.
    if (++g_counted != g_failAt.load())
        return false;
    ++g_failed;
    return true;
}

void* allocateBlock(std::size_t size, std::size_t alignment, Owner owner) noexcept
{
    // An over-aligned block starts one alignment into its allocation, with the
    // header in the space before it.
    const std::size_t offset = alignment > alignof(BlockHeader) ? alignment : sizeof(BlockHeader);
    void* start = nullptr;
    if (alignment > alignof(BlockHeader)) {
        if (posix_memalign(&start, alignment, offset + size) != 0)
            return nullptr;
    } else {
        // The header's space makes this more than zero bytes even for a size of 0, so such a
        // request gets an address of its own too.
        start = std::malloc(offset + size);
        if (start == nullptr)
            return nullptr;
    }
    void* block = static_cast<char*>(start) + offset;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    header->start = start;
    header->size = size;
    header->isProducts = owner == Owner::Product && g_attributing.load();
    if (header->isProducts) {
        ++g_heldBlocks;
        // Counts the bytes asked for, without header or padding.
        g_heldBytes += size;
    }
    return block;
}

void* allocateOrNull(std::size_t size, std::size_t alignment, const void* caller) noexcept
{
    // Counted before the outcome is known, so an allocation failed on purpose is included.
    g_allocationsMade.fetch_add(1, std::memory_order_relaxed);
    const Owner owner = ownerOf(caller);
    return shouldFail(owner) ? nullptr : allocateBlock(size, alignment, owner);
}

void* allocateOrThrow(std::size_t size, std::size_t alignment, const void* caller)
{
    g_allocationsMade.fetch_add(1, std::memory_order_relaxed);
    const Owner owner = ownerOf(caller);
    // A chosen failure looks to the caller just like real exhaustion below.
    if (shouldFail(owner))
        throw std::bad_alloc();
    void* block = allocateBlock(size, alignment, owner);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

// Takes only blocks from allocateBlock, as it reads the header before them. `start` is what malloc
// or posix_memalign returned, and free accepts either.
void release(void* block) noexcept
{
    if (block == nullptr)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->isProducts) {
        --g_heldBlocks;
        g_heldBytes -= header->size;
    }
    std::free(header->start);
}

}  // namespace

namespace testsupport {

void registerProductLibrary(const char* namePart)
{
    registerLibrary(namePart, 0, Owner::Product);
}

void registerForeignLibrary(const char* namePart)
{
    registerLibrary(namePart, 0, Owner::Foreign);
}

void registerProductObjectOf(const void* code)
{
    registerLibrary(nullptr, reinterpret_cast<std::uintptr_t>(code), Owner::Product);
}

ProductCall::ProductCall()
{
    // A depth rather than a flag, so that leaving an inner scope does not end the outer one. It
    // covers this thread only.
    ++t_productCallDepth;
}

ProductCall::~ProductCall()
{
    --t_productCallDepth;
}

std::uint64_t allocationsMade()
{
    return g_allocationsMade.load(std::memory_order_relaxed);
}

void failNthAllocation(std::size_t n)
{
    // Disarmed first and armed last, so that nothing allocated while locating or resetting is
    // counted or failed. Disarming with 0 clears the counts too: read them before.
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
    // True also when nothing is registered.
    for (int l = 0; l < g_libraryCount; ++l) {
        if (!g_libraries[l].found)
            return false;
    }
    return true;
}

void locateLibrariesAgain()
{
    locateLibraries();
}

AllocationAttribution::AllocationAttribution()
{
    locateLibraries();
    g_productAllocations = 0;
    g_foreignAllocations = 0;
    g_unownedAllocations = 0;
    // Switched on last, when the table is fresh and the counts are zero.
    g_attributing = true;
}

AllocationAttribution::~AllocationAttribution()
{
    // Blocks already marked as the product's stay held until they are freed.
    g_attributing = false;
}

AttributedAllocations AllocationAttribution::counts() const
{
    return {g_productAllocations.load(), g_foreignAllocations.load(), g_unownedAllocations.load()};
}

HeldBlocks productHeapHeld()
{
    return {g_heldBlocks.load(), g_heldBytes.load()};
}

FailingArrayAllocations::FailingArrayAllocations(std::size_t minBytes)
{
    g_refusedArrays = 0;
    g_failArraysFrom = minBytes;
}

FailingArrayAllocations::~FailingArrayAllocations()
{
    // Turns refusal off altogether instead of restoring an earlier threshold, so these objects
    // must not overlap.
    g_failArraysFrom = std::numeric_limits<std::size_t>::max();
}

std::size_t FailingArrayAllocations::refused() const
{
    return g_refusedArrays.load();
}

}  // namespace testsupport

// Each form passes on the address its caller returns to: the stack walk starts there.
void* operator new(std::size_t size) { return allocateOrThrow(size, 0, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // The return address has to be taken in the operator itself; inside the helper it would point
    // back into this function.
    return allocateOrNull(size, 0, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    // A refused request ends here, so it appears neither in allocationsMade nor in the armed
    // thread's count.
    if (size >= g_failArraysFrom.load()) {
        ++g_refusedArrays;
        return nullptr;
    }
    return allocateOrNull(size, 0, __builtin_return_address(0));
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateOrThrow(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateOrThrow(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
// Size and alignment are ignored in all these forms, because the header already tells how to free
// the block.
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
