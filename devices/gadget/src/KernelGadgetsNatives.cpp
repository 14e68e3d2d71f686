// The natives of gadget.KernelGadgets: the gadget bus's control for Java. A
// bad argument becomes IllegalArgumentException, any other failure
// IllegalStateException; no C++ exception reaches the virtual machine.
#include <jni.h>

#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/Behaviours.h"
#include "devices/StockDevices.h"
#include "gadget/GadgetBus.h"

namespace {

using gadget::GadgetDevice;

// The process's bus, and its devices by id (from 1).
struct Control {
    std::mutex mutex;
    gadget::GadgetBus bus;
    std::vector<GadgetDevice*> devices;
};

Control& control()
{
    static Control instance;
    return instance;
}

template <class TResult, class TBody>
TResult guarded(JNIEnv* env, TResult fallback, TBody body)
{
    const char* type = "java/lang/IllegalStateException";
    std::string message;
    try {
        std::lock_guard<std::mutex> lock(control().mutex);
        return body(control());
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

std::uint16_t sixteenBits(jint value, const char* what)
{
    if (value < 0 || value > 0xFFFF)
        throw std::invalid_argument(std::string(what) + " out of range");
    return static_cast<std::uint16_t>(value);
}

devices::Duration micros(jlong value)
{
    if (value < 0)
        throw std::invalid_argument("negative time");
    return std::chrono::microseconds(value);
}

GadgetDevice& deviceOf(Control& control, jint device)
{
    if (device < 1 || static_cast<std::size_t>(device) > control.devices.size())
        throw std::invalid_argument("no device " + std::to_string(device));
    return *control.devices[static_cast<std::size_t>(device) - 1];
}

// A stock model of the device library, with these identifiers.
jint plugStock(Control& control, devices::Description (*model)(std::uint16_t, std::uint16_t), jint vendorId,
               jint productId, std::shared_ptr<devices::Behaviour> behaviour)
{
    const devices::Description description =
        model(sixteenBits(vendorId, "vendor id"), sixteenBits(productId, "product id"));
    control.devices.push_back(&control.bus.plug(description, std::move(behaviour)));
    return static_cast<jint>(control.devices.size());
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_gadget_KernelGadgets_reset(JNIEnv* env, jclass)
{
    guarded(env, 0, [](Control& control) {
        control.bus.reset();
        control.devices.clear();
        return 0;
    });
}

JNIEXPORT jint JNICALL Java_gadget_KernelGadgets_plugEcho64(JNIEnv* env, jclass, jint vendorId, jint productId,
                                                           jlong latency)
{
    return guarded(env, jint(0), [&](Control& control) {
        return plugStock(control, devices::echo64Model, vendorId, productId, devices::echo(micros(latency)));
    });
}

JNIEXPORT jint JNICALL Java_gadget_KernelGadgets_plugSetReport8(JNIEnv* env, jclass, jint vendorId,
                                                               jint productId, jlong latency)
{
    // Over dummy_hcd's 64-byte control pipe the reports are 64 bytes both ways.
    return guarded(env, jint(0), [&](Control& control) {
        return plugStock(control, devices::setReport8Model, vendorId, productId, devices::echo(micros(latency)));
    });
}

JNIEXPORT jint JNICALL Java_gadget_KernelGadgets_plugStream(JNIEnv* env, jclass, jint vendorId, jint productId,
                                                           jlong interval)
{
    return guarded(env, jint(0), [&](Control& control) {
        return plugStock(control, devices::streamModel, vendorId, productId, devices::stream(micros(interval), 64));
    });
}

JNIEXPORT void JNICALL Java_gadget_KernelGadgets_unplug(JNIEnv* env, jclass, jint device)
{
    guarded(env, 0, [&](Control& control) {
        control.bus.unplug(deviceOf(control, device));
        return 0;
    });
}

JNIEXPORT void JNICALL Java_gadget_KernelGadgets_sendInput(JNIEnv* env, jclass, jint device, jbyteArray report)
{
    guarded(env, 0, [&](Control& control) {
        if (report == nullptr)
            throw std::invalid_argument("null report");
        devices::Bytes bytes(static_cast<std::size_t>(env->GetArrayLength(report)));
        env->GetByteArrayRegion(report, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
        deviceOf(control, device).sendInput(bytes);
        return 0;
    });
}

JNIEXPORT jint JNICALL Java_gadget_KernelGadgets_outputsReceived(JNIEnv* env, jclass, jint device)
{
    return guarded(env, jint(0), [&](Control& control) {
        return static_cast<jint>(deviceOf(control, device).outputs().size());
    });
}

JNIEXPORT jstring JNICALL Java_gadget_KernelGadgets_kernelDriver(JNIEnv* env, jclass, jint device,
                                                                jint interfaceNumber)
{
    return guarded(env, jstring(nullptr), [&](Control& control) {
        return env->NewStringUTF(deviceOf(control, device).hostInterfaceDriver(interfaceNumber).c_str());
    });
}

JNIEXPORT jstring JNICALL Java_gadget_KernelGadgets_leftovers(JNIEnv* env, jclass)
{
    return guarded(env, jstring(nullptr),
                   [&](Control& control) { return env->NewStringUTF(control.bus.leftovers().c_str()); });
}

}  // extern "C"
