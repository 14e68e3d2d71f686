// A test-only library, preloaded into the test virtual machine, whose
// operator new and delete can fail the n-th allocation that libNativeIoPipe
// makes on the calling thread. Java arms it through the natives of
// reliability.AllocationHook.
#include <jni.h>

#include "tests/support/FailingAllocator.h"

namespace {

// The virtual machine and the simulated platform allocate for themselves,
// also when libNativeIoPipe calls them.
[[maybe_unused]] const bool g_registered = [] {
    testsupport::registerProductLibrary("libNativeIoPipe");
    testsupport::registerForeignLibrary("libSimPlatform");
    testsupport::registerForeignLibrary("libjvm");
    return true;
}();

}  // namespace

extern "C" {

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

}  // extern "C"
