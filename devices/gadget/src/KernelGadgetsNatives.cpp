// The natives of gadget.KernelGadgets: the gadget bus's control for Java.
// A bad argument becomes IllegalArgumentException, any other failure
// IllegalStateException (devices/JavaControl.h).
#include <jni.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/Behaviours.h"
#include "devices/JavaControl.h"
#include "devices/StockDevices.h"
#include "gadget/GadgetBus.h"

namespace {

using devices::micros;
using devices::sixteenBits;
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

// The control's lock is held through each call.
template <class TResult, class TBody>
TResult locked(JNIEnv* env, TResult fallback, TBody body)
{
    return devices::guarded(env, fallback, [&] {
        std::lock_guard<std::mutex> lock(control().mutex);
        return body(control());
    });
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

// The echo device with a vendor-specific interface, which no kernel driver takes.
devices::Description vendorEcho64Model(std::uint16_t vendorId, std::uint16_t productId)
{
    devices::Description description = devices::echo64Model(vendorId, productId);
    for (devices::Interface& interface : description.interfaces)
        interface.interfaceClass = devices::InterfaceClass::Vendor;
    return description;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_gadget_KernelGadgets_reset(JNIEnv* env, jclass)
{
    locked(env, 0, [](Control& control) {
        control.bus.reset();
        control.devices.clear();
        return 0;
    });
}

JNIEXPORT jint JNICALL Java_gadget_KernelGadgets_plugEcho64(JNIEnv* env, jclass, jint vendorId, jint productId,
                                                           jlong latency)
{
    return locked(env, jint(0), [&](Control& control) {
        return plugStock(control, devices::echo64Model, vendorId, productId, devices::echo(micros(latency)));
    });
}

JNIEXPORT jint JNICALL Java_gadget_KernelGadgets_plugVendorEcho64(JNIEnv* env, jclass, jint vendorId,
                                                                 jint productId, jlong latency)
{
    return locked(env, jint(0), [&](Control& control) {
        return plugStock(control, vendorEcho64Model, vendorId, productId, devices::echo(micros(latency)));
    });
}

JNIEXPORT jint JNICALL Java_gadget_KernelGadgets_plugSetReport8(JNIEnv* env, jclass, jint vendorId,
                                                               jint productId, jlong latency)
{
    // Over dummy_hcd's 64-byte control pipe the reports are 64 bytes both ways.
    return locked(env, jint(0), [&](Control& control) {
        return plugStock(control, devices::setReport8Model, vendorId, productId, devices::echo(micros(latency)));
    });
}

JNIEXPORT jint JNICALL Java_gadget_KernelGadgets_plugStream(JNIEnv* env, jclass, jint vendorId, jint productId,
                                                           jlong interval)
{
    return locked(env, jint(0), [&](Control& control) {
        return plugStock(control, devices::streamModel, vendorId, productId, devices::stream(micros(interval), 64));
    });
}

JNIEXPORT void JNICALL Java_gadget_KernelGadgets_unplug(JNIEnv* env, jclass, jint device)
{
    locked(env, 0, [&](Control& control) {
        control.bus.unplug(deviceOf(control, device));
        return 0;
    });
}

JNIEXPORT void JNICALL Java_gadget_KernelGadgets_sendInput(JNIEnv* env, jclass, jint device, jbyteArray report)
{
    locked(env, 0, [&](Control& control) {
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
    return locked(env, jint(0), [&](Control& control) {
        return static_cast<jint>(deviceOf(control, device).outputs().size());
    });
}

JNIEXPORT jstring JNICALL Java_gadget_KernelGadgets_kernelDriver(JNIEnv* env, jclass, jint device,
                                                                jint interfaceNumber)
{
    return locked(env, jstring(nullptr), [&](Control& control) {
        return env->NewStringUTF(deviceOf(control, device).hostInterfaceDriver(interfaceNumber).c_str());
    });
}

JNIEXPORT jstring JNICALL Java_gadget_KernelGadgets_leftovers(JNIEnv* env, jclass)
{
    return locked(env, jstring(nullptr),
                   [&](Control& control) { return env->NewStringUTF(control.bus.leftovers().c_str()); });
}

}  // extern "C"
