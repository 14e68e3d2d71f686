// A test-only library, preloaded into the test virtual machine, whose
// operator new and delete can fail the n-th allocation that libNativeIoPipe
// makes on the calling thread, and can tell what libNativeIoPipe still holds
// on the heap. Java drives it through the natives of reliability.AllocationHook.
#include <dlfcn.h>
#include <jni.h>

#include "tests/support/AllocationCounter.h"

namespace {

// The virtual machine and the simulated platform allocate for themselves,
// also when libNativeIoPipe calls them.
[[maybe_unused]] const bool g_registered = [] {
    testsupport::registerProductLibrary("libNativeIoPipe");
    testsupport::registerForeignLibrary("libSimPlatform");
    testsupport::registerForeignLibrary("libjvm");
    return true;
}();

template <class Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// The virtual machine loads and unloads libNativeIoPipe after this library
// was preloaded: its frames are found anew each time, before JNI_OnLoad runs.
// Exported, so that they stand in for the C library's.
__attribute__((visibility("default"))) void* dlopen(const char* file, int mode)
{
    static const auto s_Next = next<void* (*)(const char*, int)>("dlopen");
    void* handle = s_Next(file, mode);
    testsupport::locateLibrariesAgain();
    return handle;
}

__attribute__((visibility("default"))) int dlclose(void* handle)
{
    static const auto s_Next = next<int (*)(void*)>("dlclose");
    const int result = s_Next(handle);
    testsupport::locateLibrariesAgain();
    return result;
}

JNIEXPORT void JNICALL Java_reliability_AllocationHook_failNth(JNIEnv*, jclass, jlong n)
{
    testsupport::failNthAllocation(static_cast<std::size_t>(n));
}

JNIEXPORT jlong JNICALL Java_reliability_AllocationHook_counted(JNIEnv*, jclass)
{
    return static_cast<jlong>(testsupport::countedAllocations());
}

JNIEXPORT jlong JNICALL Java_reliability_AllocationHook_failed(JNIEnv*, jclass)
{
    return static_cast<jlong>(testsupport::failedAllocations());
}

JNIEXPORT void JNICALL Java_reliability_AllocationHook_trackLibraryHeap(JNIEnv*, jclass)
{
    // From the first call until the virtual machine exits.
    static const testsupport::AllocationAttribution s_Tracking;
}

JNIEXPORT jlong JNICALL Java_reliability_AllocationHook_heldBlocks(JNIEnv*, jclass)
{
    return static_cast<jlong>(testsupport::productHeapHeld().blocks);
}

JNIEXPORT jlong JNICALL Java_reliability_AllocationHook_heldBytes(JNIEnv*, jclass)
{
    return static_cast<jlong>(testsupport::productHeapHeld().bytes);
}

}  // extern "C"
