// The natives of emulated.EmulatedUsb: the usbfs emulation's control for
// Java. A bad argument becomes IllegalArgumentException, any other failure
// IllegalStateException; no C++ exception reaches the virtual machine.
#include <fcntl.h>
#include <jni.h>
#include <linux/capability.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "devices/Behaviours.h"
#include "devices/JavaControl.h"
#include "devices/StockDevices.h"
#include "tests/linux/usbfs/EmulatedBus.h"
#include "tests/linux/usbfs/ProcessThreads.h"

namespace {

using devices::eightBits;
using devices::guarded;
using devices::micros;
using devices::sixteenBits;
using usbfs::EmulatedBus;

// Copies a Java string into a std::string as modified UTF-8. A null reference is turned into an
// invalid_argument here, because GetStringUTFChars must not be given one.
std::string text(JNIEnv* env, jstring string)
{
    if (string == nullptr)
        throw std::invalid_argument("null string");
    const char* chars = env->GetStringUTFChars(string, nullptr);
    if (chars == nullptr)
        throw std::runtime_error("out of memory");
    // The copy has to be made before the release, since the characters belong to the virtual
    // machine and the pointer is dead afterwards.
    std::string copy = chars;
    env->ReleaseStringUTFChars(string, chars);
    return copy;
}

std::size_t lengthOf(jint length)
{
    // The sign is checked before the cast: -1 would otherwise become the largest std::size_t
    // instead of an error. Zero passes.
    if (length < 0)
        throw std::invalid_argument("negative report length");
    return static_cast<std::size_t>(length);
}

// The number returned is the handle that Java passes back as `device` to the other natives.
jint plugged(const devices::Description& device, std::shared_ptr<devices::Behaviour> behaviour)
{
    return static_cast<jint>(EmulatedBus::instance().plug(device, std::move(behaviour)));
}

// A stock model of the device library, with these identifiers.
jint pluggedStock(devices::Description (*model)(std::uint16_t, std::uint16_t), jint vendorId, jint productId,
                  std::shared_ptr<devices::Behaviour> behaviour)
{
    // A jint is wider than the model's 16-bit parameters, so both ids go through sixteenBits
    // before the model is called. The labels tell which of the two was wrong.
    return plugged(model(sixteenBits(vendorId, "vendor id"), sixteenBits(productId, "product id")),
                   std::move(behaviour));
}

// Hands the text over as a C string, so it ends at the first NUL. When NewStringUTF cannot
// allocate, it returns null with an OutOfMemoryError pending, and that null goes straight back to
// Java.
jstring javaString(JNIEnv* env, const std::string& text)
{
    return env->NewStringUTF(text.c_str());
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_emulated_EmulatedUsb_reset(JNIEnv* env, jclass)
{
    // The lambda returns a value only to match the 0 given to guarded; the native itself returns
    // nothing. The other void natives do the same.
    guarded(env, 0, [] {
        EmulatedBus::instance().reset();
        return 0;
    });
}

// Builds a device with a single interface from plain numbers, for cases the stock models do not
// cover. All arguments are converted before plugged() runs, so a bad one leaves nothing on the
// bus.
JNIEXPORT jint JNICALL Java_emulated_EmulatedUsb_plugDevice(JNIEnv* env, jclass, jint vendorId,
                                                            jint productId, jint interfaceClass,
                                                            jint controlMaxPacketSize,
                                                            jint inMaxPacketSize,
                                                            jint outMaxPacketSize, jstring behaviour,
                                                            jlong time, jint reportLength)
{
    return guarded(env, jint(0), [&] {
        devices::Description device;
        device.name = "device";
        device.vendorId = sixteenBits(vendorId, "vendor id");
        device.productId = sixteenBits(productId, "product id");
        device.controlMaxPacketSize = eightBits(controlMaxPacketSize, "control pipe size");
        devices::Interface interface;
        interface.interfaceClass =
            static_cast<devices::InterfaceClass>(eightBits(interfaceClass, "interface class"));
        interface.endpoints.push_back(devices::interruptIn(1, sixteenBits(inMaxPacketSize, "IN size")));
        // The OUT endpoint is optional. With sizes 64 and 64 the interface gets IN endpoint 1 and
        // OUT endpoint 2; with an OUT size of 0 or less it has the IN endpoint alone, and that
        // size is not checked further.
        if (outMaxPacketSize > 0)
            interface.endpoints.push_back(devices::interruptOut(2, sixteenBits(outMaxPacketSize, "OUT size")));
        device.interfaces.push_back(interface);
        return plugged(device,
                       devices::behaviourNamed(text(env, behaviour), micros(time), lengthOf(reportLength)));
    });
}

JNIEXPORT jint JNICALL Java_emulated_EmulatedUsb_plugEcho64(JNIEnv* env, jclass, jint vendorId, jint productId,
                                                            jlong latency)
{
    return guarded(env, jint(0), [&] {
        return pluggedStock(devices::echo64Model, vendorId, productId, devices::echo(micros(latency)));
    });
}

JNIEXPORT jint JNICALL Java_emulated_EmulatedUsb_plugSetReport8(JNIEnv* env, jclass, jint vendorId,
                                                                jint productId, jlong latency)
{
    return guarded(env, jint(0), [&] {
        return pluggedStock(devices::setReport8Model, vendorId, productId, devices::echo(micros(latency), 16));
    });
}

JNIEXPORT jint JNICALL Java_emulated_EmulatedUsb_plugStream(JNIEnv* env, jclass, jint vendorId, jint productId,
                                                            jlong interval)
{
    return guarded(env, jint(0), [&] {
        return pluggedStock(devices::streamModel, vendorId, productId, devices::stream(micros(interval), 64));
    });
}

JNIEXPORT void JNICALL Java_emulated_EmulatedUsb_unplug(JNIEnv* env, jclass, jint device)
{
    guarded(env, 0, [&] {
        EmulatedBus::instance().unplug(device);
        return 0;
    });
}

JNIEXPORT void JNICALL Java_emulated_EmulatedUsb_unplugAfterMicros(JNIEnv* env, jclass, jint device,
                                                                   jlong after)
{
    guarded(env, 0, [&] {
        EmulatedBus::instance().unplugAfter(device, micros(after));
        return 0;
    });
}

JNIEXPORT jboolean JNICALL Java_emulated_EmulatedUsb_isPlugged(JNIEnv* env, jclass, jint device)
{
    return guarded(env, jboolean(JNI_FALSE), [&] {
        return EmulatedBus::instance().isPlugged(device) ? JNI_TRUE : JNI_FALSE;
    });
}

JNIEXPORT void JNICALL Java_emulated_EmulatedUsb_sendInput(JNIEnv* env, jclass, jint device,
                                                           jbyteArray report)
{
    guarded(env, 0, [&] {
        if (report == nullptr)
            throw std::invalid_argument("null report");
        // The buffer is sized first because GetByteArrayRegion copies into memory the caller
        // provides. Java's signed bytes keep their bit pattern, so -1 arrives as 0xFF. An empty
        // array gives an empty report.
        devices::Bytes bytes(static_cast<std::size_t>(env->GetArrayLength(report)));
        env->GetByteArrayRegion(report, 0, static_cast<jsize>(bytes.size()),
                                reinterpret_cast<jbyte*>(bytes.data()));
        EmulatedBus::instance().sendInput(device, bytes);
        return 0;
    });
}

JNIEXPORT void JNICALL Java_emulated_EmulatedUsb_failNextInputTransfer(JNIEnv* env, jclass, jint device)
{
    guarded(env, 0, [&] {
        EmulatedBus::instance().failNextInputTransfer(device);
        return 0;
    });
}

JNIEXPORT void JNICALL Java_emulated_EmulatedUsb_failOutput(JNIEnv* env, jclass, jint device, jint nth)
{
    guarded(env, 0, [&] {
        EmulatedBus::instance().failOutput(device, nth);
        return 0;
    });
}

// Gives the number of outputs at the time of the call. Indexes from 0 to one less than this are
// valid for outputReceived.
JNIEXPORT jint JNICALL Java_emulated_EmulatedUsb_outputsReceived(JNIEnv* env, jclass, jint device)
{
    return guarded(env, jint(0), [&] {
        return static_cast<jint>(EmulatedBus::instance().outputsReceived(device).size());
    });
}

JNIEXPORT jbyteArray JNICALL Java_emulated_EmulatedUsb_outputReceived(JNIEnv* env, jclass, jint device,
                                                                      jint index)
{
    return guarded(env, jbyteArray(nullptr), [&] {
        // The list is held in a local because `data` below refers into it and must stay valid
        // until the bytes are in the Java array.
        const std::vector<devices::OutputReport> outputs = EmulatedBus::instance().outputsReceived(device);
        // The negative test comes first, so the cast only sees values it can represent. With three
        // outputs, indexes 0 to 2 pass, while -1 and 3 are refused.
        if (index < 0 || static_cast<std::size_t>(index) >= outputs.size())
            throw std::invalid_argument("no output " + std::to_string(index));
        const devices::Bytes& data = outputs[static_cast<std::size_t>(index)].data;
        jbyteArray array = env->NewByteArray(static_cast<jsize>(data.size()));
        // A null array means an OutOfMemoryError is already pending. No further array call may be
        // made then, so the null is returned as it is.
        if (array != nullptr)
            env->SetByteArrayRegion(array, 0, static_cast<jsize>(data.size()),
                                    reinterpret_cast<const jbyte*>(data.data()));
        return array;
    });
}

JNIEXPORT void JNICALL Java_emulated_EmulatedUsb_setInputQueueLimit(JNIEnv* env, jclass, jint device,
                                                                    jint reports)
{
    guarded(env, 0, [&] {
        // Checked before the cast to std::size_t, which would turn a negative limit into an
        // enormous one.
        if (reports < 1)
            throw std::invalid_argument("the queue holds at least one report");
        EmulatedBus::instance().setInputQueueLimit(device, static_cast<std::size_t>(reports));
        return 0;
    });
}

JNIEXPORT jlong JNICALL Java_emulated_EmulatedUsb_droppedInputReports(JNIEnv* env, jclass, jint device)
{
    return guarded(env, jlong(0), [&] {
        return static_cast<jlong>(EmulatedBus::instance().droppedInputReports(device));
    });
}

JNIEXPORT jstring JNICALL Java_emulated_EmulatedUsb_kernelDriver(JNIEnv* env, jclass, jint device,
                                                                 jint interfaceNumber)
{
    return guarded(env, jstring(nullptr), [&] {
        return javaString(env, EmulatedBus::instance().kernelDriver(
                                   device, eightBits(interfaceNumber, "interface number")));
    });
}

JNIEXPORT void JNICALL Java_emulated_EmulatedUsb_denyAccess(JNIEnv* env, jclass, jint device)
{
    guarded(env, 0, [&] {
        EmulatedBus::instance().denyAccess(device);
        return 0;
    });
}

// Affects only the thread that calls it, so the file access meant to be allowed or refused must
// happen on that same thread. Only the effective set changes; the permitted set is kept, which
// lets a later call raise the capabilities again.
JNIEXPORT void JNICALL Java_emulated_EmulatedUsb_setPermissionOverride(JNIEnv* env, jclass, jboolean allowed)
{
    guarded(env, 0, [&] {
        // Capabilities are the calling thread's own.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the interface describes 64 capabilities in two 32-bit elements, so the
        // kernel reads and writes both. The current sets are fetched first because capset replaces
        // them all.
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0)
            throw std::runtime_error("capget failed");
        // Both capabilities have numbers below 32, so they lie in data[0]. The numbers are 1 and
        // 2, which makes the mask 6: clearing it from an effective set of 7 leaves 1.
        const std::uint32_t overrides = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);
        if (allowed)
            data[0].effective |= overrides & data[0].permitted;
        else
            data[0].effective &= ~overrides;
        if (syscall(SYS_capset, &header, data) != 0)
            throw std::runtime_error("capset failed");
        return 0;
    });
}

// Plays a second program holding the interface: its own open file makes it a separate usbfs
// client. The descriptor returned carries the claim, so the caller must keep it and pass it to
// releaseElsewhere.
JNIEXPORT jint JNICALL Java_emulated_EmulatedUsb_claimElsewhere(JNIEnv* env, jclass, jint device,
                                                                jint interfaceNumber)
{
    return guarded(env, jint(-1), [&] {
        // Through umockdev's preload, as every program of the process reaches the emulated
        // nodes; the interface is taken from its kernel driver, as libusb takes it.
        const int file = open(EmulatedBus::instance().nodeOf(device).c_str(), O_RDWR | O_CLOEXEC);
        if (file < 0)
            throw std::runtime_error("cannot open the device's node");
        // Zeroed flags make the request unconditional: the bound driver's name is not compared
        // with anything.
        usbdevfs_disconnect_claim claim{};
        claim.interface = eightBits(interfaceNumber, "interface number");
        if (ioctl(file, USBDEVFS_DISCONNECT_CLAIM, &claim) != 0) {
            // On this path Java never receives the descriptor, so it has to be closed here.
            close(file);
            throw std::runtime_error("the interface could not be claimed");
        }
        return static_cast<jint>(file);
    });
}

JNIEXPORT void JNICALL Java_emulated_EmulatedUsb_releaseElsewhere(JNIEnv* env, jclass, jint file,
                                                                  jint interfaceNumber)
{
    guarded(env, 0, [&] {
        // As a program that behaves does: the interface goes back to its kernel driver.
        unsigned interface = eightBits(interfaceNumber, "interface number");
        usbdevfs_ioctl connect{static_cast<int>(interface), static_cast<int>(USBDEVFS_CONNECT), nullptr};
        // The release comes first, as the kernel driver cannot bind while this file holds the
        // interface; if it fails, the connect is skipped. USBDEVFS_CONNECT answers 1 when a driver
        // was bound and 0 when none matched, and both count as success.
        const bool isReleased = ioctl(file, USBDEVFS_RELEASEINTERFACE, &interface) == 0 &&
                                ioctl(file, USBDEVFS_IOCTL, &connect) >= 0;
        // close stands on the left of the || so that it runs even when the release failed.
        if (close(file) != 0 || !isReleased)
            throw std::runtime_error("the interface could not be given back");
        return 0;
    });
}

JNIEXPORT jstring JNICALL Java_emulated_EmulatedUsb_leftovers(JNIEnv* env, jclass)
{
    return guarded(env, jstring(nullptr), [&] { return javaString(env, EmulatedBus::instance().leftovers()); });
}

JNIEXPORT jstring JNICALL Java_emulated_EmulatedUsb_threadNames(JNIEnv* env, jclass)
{
    return guarded(env, jstring(nullptr), [&] { return javaString(env, usbfs::threadNames()); });
}

// Counts the CPU time of all threads in the process, the virtual machine's own included, so the
// difference between two readings is what tells something. Nothing here throws, so guarded is not
// needed.
JNIEXPORT jlong JNICALL Java_emulated_EmulatedUsb_processCpuNanos(JNIEnv*, jclass)
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    // The cast comes before the multiplication so that it is done in 64 bits. For example, 2 s and
    // 5 ns give 2000000005.
    return static_cast<jlong>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // extern "C"
