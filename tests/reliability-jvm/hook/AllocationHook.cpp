// A test-only library, preloaded into the test virtual machine, that replaces
// the global operator new and delete and can fail the n-th allocation that
// libNativeIoPipe makes on the calling thread. Java arms it through the natives
// of reliability.AllocationHook.
//
// An allocation counts when, walking its stack from the top, a frame of
// libNativeIoPipe comes before any frame of the virtual machine or of the
// simulated platform: those allocate for their own purposes, and a real
// platform call never throws into its caller.
#include <execinfo.h>
#include <jni.h>
#include <link.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

enum class Owner { None, Library, Other };

struct Segment {
    std::uintptr_t begin;
    std::uintptr_t end;
    Owner owner;
};

constexpr int kMaxSegments = 64;
Segment g_segments[kMaxSegments];
int g_segmentCount = 0;

thread_local long g_failAt = 0;  // 0: not armed
thread_local long g_counted = 0;
thread_local long g_failed = 0;
thread_local bool g_walking = false;

int collectSegments(dl_phdr_info* info, std::size_t, void*)
{
    const char* name = info->dlpi_name;
    if (name == nullptr)
        return 0;
    Owner owner = Owner::None;
    if (std::strstr(name, "libNativeIoPipe") != nullptr)
        owner = Owner::Library;
    else if (std::strstr(name, "libSimPlatform") != nullptr || std::strstr(name, "libjvm") != nullptr)
        owner = Owner::Other;
    if (owner == Owner::None)
        return 0;
    for (int i = 0; i < info->dlpi_phnum && g_segmentCount < kMaxSegments; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        g_segments[g_segmentCount++] = {begin, begin + header.p_memsz, owner};
    }
    return 0;
}

Owner ownerOf(void* frame)
{
    const auto address = reinterpret_cast<std::uintptr_t>(frame);
    for (int s = 0; s < g_segmentCount; ++s) {
        if (address >= g_segments[s].begin && address < g_segments[s].end)
            return g_segments[s].owner;
    }
    return Owner::None;
}

bool madeByTheLibrary()
{
    void* frames[48];
    g_walking = true;
    const int count = backtrace(frames, 48);
    g_walking = false;
    for (int f = 0; f < count; ++f) {
        const Owner owner = ownerOf(frames[f]);
        if (owner != Owner::None)
            return owner == Owner::Library;
    }
    return false;
}

bool shouldFail()
{
    if (g_failAt == 0 || g_walking || !madeByTheLibrary())
        return false;
    if (++g_counted != g_failAt)
        return false;
    ++g_failed;
    return true;
}

void* allocateOrThrow(std::size_t size)
{
    if (shouldFail())
        throw std::bad_alloc();
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* allocateOrNull(std::size_t size) noexcept
{
    return shouldFail() ? nullptr : std::malloc(size == 0 ? 1 : size);
}

}  // namespace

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

extern "C" {

// Arms the calling thread: its n-th counted allocation from now on fails;
// 0 disarms. The libraries are located anew, since they load after this one.
JNIEXPORT void JNICALL Java_reliability_AllocationHook_failNth(JNIEnv*, jclass, jlong n)
{
    g_failAt = 0;
    g_segmentCount = 0;
    dl_iterate_phdr(collectSegments, nullptr);
    void* frame[1];
    backtrace(frame, 1);  // loads the unwinder before any counted allocation
    g_counted = 0;
    g_failed = 0;
    g_failAt = n;
}

JNIEXPORT jlong JNICALL Java_reliability_AllocationHook_counted(JNIEnv*, jclass)
{
    return g_counted;
}

JNIEXPORT jlong JNICALL Java_reliability_AllocationHook_failed(JNIEnv*, jclass)
{
    return g_failed;
}

}  // extern "C"
