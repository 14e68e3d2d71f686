// The barrier at every native entry point: no C++ exception reaches the
// virtual machine. Allocation failure becomes a Java OutOfMemoryError; any
// other exception a java.lang.Error. An exception already pending is kept.
#pragma once

#include <jni.h>

#include <new>

void ThrowJavaError(JNIEnv* i_pEnv, const char* i_pClassName, const char* i_pMessage) noexcept;

template <class Result, class Body>
Result CallGuarded(JNIEnv* i_pEnv, Result i_FailureResult, Body i_Body) noexcept
{
    try {
        return i_Body();
    } catch (const std::bad_alloc&) {
        ThrowJavaError(i_pEnv, "java/lang/OutOfMemoryError", "native memory exhausted");
    } catch (...) {
        ThrowJavaError(i_pEnv, "java/lang/Error", "unexpected failure in native code");
    }
    return i_FailureResult;
}

template <class Body>
void CallGuarded(JNIEnv* i_pEnv, Body i_Body) noexcept
{
    CallGuarded(i_pEnv, 0, [&] {
        i_Body();
        return 0;
    });
}
