// The natives of example.SimulatedBus: the few controls of the simulated
// platform that the example application and the Java benchmark need, over
// its C++ control API.
#include <jni.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "simplatform/Simulation.h"

namespace {

// No C++ exception may cross into the virtual machine.
template <class Result, class Body>
Result guarded(JNIEnv* env, Result failure, Body body)
{
    // The body runs inside the try, so whatever it throws from std::exception becomes a pending
    // Java exception, which the virtual machine raises once the native returns.
    try {
        return body();
    } catch (const std::exception& e) {
        // FindClass answers null with an exception of its own pending, so nothing more is thrown
        // in that case.
        jclass error = env->FindClass("java/lang/IllegalStateException");
        if (error != nullptr)
            env->ThrowNew(error, e.what());
        // ThrowNew only marks the exception as pending and comes back, so a value must still be
        // returned. Java code never receives it, because the exception surfaces first.
        return failure;
    }
}

std::uint16_t id16(jint value)
{
    // Keeps the low 16 bits, since Java has no unsigned 16-bit integer type for ids: 0x1D6B passes
    // unchanged, and -1 becomes 0xFFFF.
    return static_cast<std::uint16_t>(value);
}

sim::DeviceModel modelOf(jint kind, jint vendorId, jint productId)
{
    // Kinds other than 1 and 2, zero and negative ones included, get the 64-byte echo model.
    switch (kind) {
    case 1:
        return sim::setReport8Model(id16(vendorId), id16(productId));
    case 2:
        return sim::streamModel(id16(vendorId), id16(productId));
    default:
        return sim::echo64Model(id16(vendorId), id16(productId));
    }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_example_SimulatedBus_nativeReset(JNIEnv* env, jclass, jboolean virtualClock)
{
    // The failure value fixes the type that guarded returns, so a native without a result passes 0
    // and its body returns a 0 that is dropped.
    guarded(env, 0, [&] {
        sim::reset();
        sim::useClock(virtualClock ? sim::ClockKind::Virtual : sim::ClockKind::Real);
        return 0;
    });
}

JNIEXPORT jlong JNICALL Java_example_SimulatedBus_nativeNow(JNIEnv* env, jclass)
{
    return guarded(env, jlong(0), [] { return static_cast<jlong>(sim::now().count()); });
}

JNIEXPORT jint JNICALL Java_example_SimulatedBus_nativePlugEcho(JNIEnv* env, jclass, jint kind,
                                                                jint vendorId, jint productId,
                                                                jlong latencyNanos, jint inputLength)
{
    return guarded(env, jint(0), [&] {
        auto behaviour = sim::echo(sim::Duration(latencyNanos), static_cast<std::size_t>(inputLength));
        // The device id travels to Java as a jint, and the unplug and dropped-report natives cast
        // it back. A 0 from a failed plug comes with an exception pending.
        return static_cast<jint>(sim::plug(modelOf(kind, vendorId, productId), behaviour));
    });
}

JNIEXPORT jint JNICALL Java_example_SimulatedBus_nativePlugStream(JNIEnv* env, jclass, jint vendorId,
                                                                  jint productId, jlong intervalNanos,
                                                                  jint reportLength)
{
    return guarded(env, jint(0), [&] {
        const auto length = static_cast<std::size_t>(reportLength);
        // An interval of 0 selects the on-demand stream instead of a timed one; other values are
        // passed on unscaled as the duration's count.
        auto behaviour = intervalNanos == 0 ? sim::streamOnDemand(length)
                                            : sim::stream(sim::Duration(intervalNanos), length);
        // Kind 2 is the stream model in modelOf.
        return static_cast<jint>(sim::plug(modelOf(2, vendorId, productId), behaviour));
    });
}

JNIEXPORT void JNICALL Java_example_SimulatedBus_nativeUnplug(JNIEnv* env, jclass, jint device)
{
    guarded(env, 0, [&] {
        sim::unplug(static_cast<sim::DeviceId>(device));
        return 0;
    });
}

JNIEXPORT jlong JNICALL Java_example_SimulatedBus_nativeDroppedInputReports(JNIEnv* env, jclass,
                                                                            jint device)
{
    return guarded(env, jlong(0), [&] {
        return static_cast<jlong>(sim::droppedInputReports(static_cast<sim::DeviceId>(device)));
    });
}

JNIEXPORT void JNICALL Java_example_SimulatedBus_nativeSetRecording(JNIEnv* env, jclass, jboolean on)
{
    guarded(env, 0, [&] {
        sim::setRecording(on == JNI_TRUE);
        return 0;
    });
}

JNIEXPORT jstring JNICALL Java_example_SimulatedBus_nativeAccountingReport(JNIEnv* env, jclass)
{
    // The null is cast to jstring because guarded would otherwise deduce nullptr_t as its result
    // type. The report's temporary string lives until the full expression ends, so its characters
    // stay valid while NewStringUTF copies them.
    return guarded(env, jstring(nullptr), [&] { return env->NewStringUTF(sim::accountingReport().c_str()); });
}

}  // extern "C"
