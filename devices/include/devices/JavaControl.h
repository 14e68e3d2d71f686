// What the natives of a model's control class for Java share (the usbfs
// emulation's, the gadget bus's): each native runs its body through
// guarded(), so that a bad argument becomes IllegalArgumentException, any
// other failure IllegalStateException, and no C++ exception reaches the
// virtual machine; and the arguments are checked on the way in.
#pragma once

#include <jni.h>

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "devices/Time.h"

namespace devices {

template <class TResult, class TBody>
TResult guarded(JNIEnv* env, TResult fallback, TBody body)
{
    const char* type = "java/lang/IllegalStateException";
    std::string message;
    try {
        return body();
    } catch (const std::invalid_argument& error) {
        type = "java/lang/IllegalArgumentException";
        message = error.what();
    } catch (const std::exception& error) {
        message = error.what();
    }
    if (!env->ExceptionCheck()) {
        jclass exception = env->FindClass(type);
        if (exception != nullptr)
            env->ThrowNew(exception, message.c_str());
    }
    return fallback;
}

inline std::uint16_t sixteenBits(jint value, const char* what)
{
    if (value < 0 || value > 0xFFFF)
        throw std::invalid_argument(std::string(what) + " out of range");
    return static_cast<std::uint16_t>(value);
}

inline std::uint8_t eightBits(jint value, const char* what)
{
    if (value < 0 || value > 0xFF)
        throw std::invalid_argument(std::string(what) + " out of range");
    return static_cast<std::uint8_t>(value);
}

inline Duration micros(jlong value)
{
    if (value < 0)
        throw std::invalid_argument("negative time");
    return std::chrono::microseconds(value);
}

}  // namespace devices
