// The natives of sim.SimulatedUsb: the control API for Java. Argument errors
// become IllegalArgumentException; no C++ exception reaches the virtual machine.
#include <jni.h>

#include <chrono>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "simplatform/Simulation.h"

namespace {

using Micros = std::chrono::microseconds;

void throwJava(JNIEnv* env, const char* className, const char* message)
{
    // An exception already pending is kept. It is the earlier cause, and JNI does not allow
    // FindClass to be called while one is pending.
    if (env->ExceptionCheck()) return;
    jclass type = env->FindClass(className);
    // If the class is not found, FindClass has left its own exception pending, so Java still sees
    // a failure.
    if (type != nullptr) env->ThrowNew(type, message);
}

// Runs `body`, turning C++ exceptions into Java ones; `fallback` is returned then.
template <class Result, class Body>
Result guarded(JNIEnv* env, Result fallback, Body body)
{
    // The specific types have to be caught before std::exception, their base class; otherwise a
    // bad argument would reach Java as IllegalStateException.
    try {
        return body();
    } catch (const std::invalid_argument& error) {
        throwJava(env, "java/lang/IllegalArgumentException", error.what());
    } catch (const std::bad_alloc&) {
        throwJava(env, "java/lang/OutOfMemoryError", "simulated platform");
    } catch (const std::exception& error) {
        throwJava(env, "java/lang/IllegalStateException", error.what());
    }
    // Reached after a catch, with a Java exception pending. Java throws that exception and never
    // sees the fallback value.
    return fallback;
}

template <class Body>
void guardedVoid(JNIEnv* env, Body body)
{
    // guarded needs a result to return, so the void body is wrapped in one that yields a dummy 0.
    guarded(env, 0, [&] {
        body();
        return 0;
    });
}

// Returns a copy in modified UTF-8, so the JVM's characters can be released before the text is
// used. It throws, and so must be called inside guarded.
std::string text(JNIEnv* env, jstring string)
{
    if (string == nullptr) throw std::invalid_argument("null string");
    const char* chars = env->GetStringUTFChars(string, nullptr);
    // GetStringUTFChars returns null with an OutOfMemoryError pending. The C++ exception just
    // unwinds to guarded, where throwJava leaves the pending one in place.
    if (chars == nullptr) throw std::bad_alloc();
    std::string copy(chars);
    env->ReleaseStringUTFChars(string, chars);
    return copy;
}

// Zero is refused along with negative numbers. The plug natives return 0 when they fail, so a
// caller that carries on with that value gets an IllegalArgumentException here.
sim::DeviceId deviceId(jint device)
{
    if (device <= 0) throw std::invalid_argument("no device " + std::to_string(device));
    return static_cast<sim::DeviceId>(device);
}

std::uint16_t identifier(jint value)
{
    // Checked before the cast, which would otherwise wrap: 0x10000 would become 0 and pass for a
    // valid identifier.
    if (value < 0 || value > 0xFFFF) throw std::invalid_argument("identifiers are 16-bit");
    return static_cast<std::uint16_t>(value);
}

// Refuses what the cast would cut down, such as 256 turning into 0. The second argument names the
// culprit, as in "interval out of range".
std::uint8_t byteSized(jint value, const char* what)
{
    if (value < 0 || value > 0xFF) throw std::invalid_argument(std::string(what) + " out of range");
    return static_cast<std::uint8_t>(value);
}

Micros micros(jlong value)
{
    // With negative values refused, a delay or a clock step coming from Java cannot point into the
    // past.
    if (value < 0) throw std::invalid_argument("negative time");
    return Micros(value);
}

// Records are ASCII; anything else is replaced so that the text stays valid
// modified UTF-8.
jstring javaString(JNIEnv* env, std::string line)
{
    // Works byte by byte, so one character of two UTF-8 bytes becomes two question marks. A zero
    // byte is replaced as well, because c_str() would end the Java string there.
    for (char& character : line) {
        if (static_cast<unsigned char>(character) >= 0x80 || character == '\0') character = '?';
    }
    return env->NewStringUTF(line.c_str());
}

// Makes a String[] with one element per call, in the order given; no calls give an empty array. A
// null result means that a JNI function failed and left its exception pending.
jobjectArray lines(JNIEnv* env, const std::vector<sim::Call>& calls)
{
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(calls.size()), stringClass, nullptr);
    env->DeleteLocalRef(stringClass);
    if (array == nullptr) return nullptr;
    for (std::size_t index = 0; index < calls.size(); ++index) {
        jstring line = javaString(env, calls[index].text());
        if (line == nullptr) return nullptr;
        env->SetObjectArrayElement(array, static_cast<jsize>(index), line);
        // Local references otherwise last until the native method returns, so a long record would
        // pile up one per line.
        env->DeleteLocalRef(line);
    }
    return array;
}

std::size_t reportLength(jint length)
{
    if (length < 0) throw std::invalid_argument("negative report length");
    return static_cast<std::size_t>(length);
}

std::size_t position(jint mark)
{
    // A negative mark would turn into a huge position when cast to std::size_t.
    if (mark < 0) throw std::invalid_argument("negative mark");
    return static_cast<std::size_t>(mark);
}

// Reads six ints per endpoint, in this order: interface number, endpoint number, direction,
// transfer type, maximum packet size, interval. Endpoints with the same interface number are
// gathered into one interface, and the interfaces keep the order in which they first appear.
sim::DeviceModel genericModel(JNIEnv* env, jint vendorId, jint productId, jint configurationValue,
                              jint controlMaxPacketSize, jintArray endpoints)
{
    if (endpoints == nullptr) throw std::invalid_argument("null endpoints");
    const jsize length = env->GetArrayLength(endpoints);
    // An empty array passes this test and gives a device without interfaces.
    if (length % 6 != 0) throw std::invalid_argument("six ints per endpoint");
    std::vector<jint> values(static_cast<std::size_t>(length));
    // Copies the ints out, so no array elements stay pinned if one of the checks below throws.
    env->GetIntArrayRegion(endpoints, 0, length, values.data());

    sim::DeviceModel model;
    model.name = "device";
    model.vendorId = identifier(vendorId);
    model.productId = identifier(productId);
    model.configurationValue = byteSized(configurationValue, "configuration value");
    model.controlMaxPacketSize = identifier(controlMaxPacketSize);
    std::map<std::uint8_t, std::size_t> interfaceAt;
    for (std::size_t index = 0; index < values.size(); index += 6) {
        const std::uint8_t interfaceNumber = byteSized(values[index], "interface number");
        // Direction and type are checked before they are cast to their enums, since a cast accepts
        // any number that fits.
        if (values[index + 2] != 0 && values[index + 2] != 1) {
            throw std::invalid_argument("direction is 0 or 1");
        }
        if (values[index + 3] < 0 || values[index + 3] > 3) {
            throw std::invalid_argument("transfer type is 0 to 3");
        }
        sim::Endpoint endpoint;
        endpoint.number = byteSized(values[index + 1], "endpoint number");
        endpoint.direction = static_cast<sim::Direction>(values[index + 2]);
        endpoint.type = static_cast<sim::TransferType>(values[index + 3]);
        endpoint.maxPacketSize = identifier(values[index + 4]);
        endpoint.interval = byteSized(values[index + 5], "interval");
        // The index offered is the place the next interface would take, so it is right only if the
        // push follows at once for a new number. For endpoints on interfaces 0, 1, 0 the first two
        // add entries 0 and 1; the third finds entry 0 again and adds its endpoint there.
        auto [found, added] = interfaceAt.emplace(interfaceNumber, model.interfaces.size());
        if (added) model.interfaces.push_back({interfaceNumber, {}});
        model.interfaces[found->second].endpoints.push_back(endpoint);
    }
    return model;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_reset(JNIEnv* env, jclass)
{
    guardedVoid(env, [] { sim::reset(); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_useVirtualClock(JNIEnv* env, jclass)
{
    guardedVoid(env, [] { sim::useClock(sim::ClockKind::Virtual); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_useRealClock(JNIEnv* env, jclass)
{
    guardedVoid(env, [] { sim::useClock(sim::ClockKind::Real); });
}

JNIEXPORT jboolean JNICALL Java_sim_SimulatedUsb_isVirtualClock(JNIEnv* env, jclass)
{
    // The result type is spelled out because JNI_FALSE is a plain integer macro, from which
    // guarded would deduce int.
    return guarded<jboolean>(env, JNI_FALSE, [] { return sim::clockKind() == sim::ClockKind::Virtual; });
}

JNIEXPORT jlong JNICALL Java_sim_SimulatedUsb_nowMicros(JNIEnv* env, jclass)
{
    // The cast truncates, so a started microsecond is not counted.
    return guarded<jlong>(env, 0, [] { return std::chrono::duration_cast<Micros>(sim::now()).count(); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_advanceMicros(JNIEnv* env, jclass, jlong by)
{
    guardedVoid(env, [&] { sim::advance(micros(by)); });
}

// Returns the id that the other natives take as device, or 0 with an exception pending. The ids
// and the latency are converted before plug runs, so a bad argument plugs nothing in.
JNIEXPORT jint JNICALL Java_sim_SimulatedUsb_plugEcho64(JNIEnv* env, jclass, jint vendorId, jint productId,
                                                        jlong latency)
{
    return guarded<jint>(env, 0, [&] {
        return static_cast<jint>(sim::plug(sim::echo64Model(identifier(vendorId), identifier(productId)),
                                           sim::echo(micros(latency))));
    });
}

JNIEXPORT jint JNICALL Java_sim_SimulatedUsb_plugSetReport8(JNIEnv* env, jclass, jint vendorId,
                                                            jint productId, jlong latency)
{
    return guarded<jint>(env, 0, [&] {
        return static_cast<jint>(sim::plug(sim::setReport8Model(identifier(vendorId), identifier(productId)),
                                           sim::echo(micros(latency), 16)));
    });
}

JNIEXPORT jint JNICALL Java_sim_SimulatedUsb_plugStream(JNIEnv* env, jclass, jint vendorId, jint productId,
                                                        jlong interval)
{
    return guarded<jint>(env, 0, [&] {
        return static_cast<jint>(sim::plug(sim::streamModel(identifier(vendorId), identifier(productId)),
                                           sim::stream(micros(interval), 64)));
    });
}

// The general form of the three plug natives above: the caller describes the endpoints, laid out
// as genericModel expects, and names the behaviour. The model is built first, so a fault in the
// endpoints is reported before one in the behaviour, and either way nothing is plugged in.
JNIEXPORT jint JNICALL Java_sim_SimulatedUsb_plugDevice(JNIEnv* env, jclass, jint vendorId, jint productId,
                                                        jint configurationValue, jint controlMaxPacketSize,
                                                        jintArray endpoints, jstring behaviour, jlong time,
                                                        jint inputReportLength)
{
    return guarded<jint>(env, 0, [&] {
        sim::DeviceModel model =
            genericModel(env, vendorId, productId, configurationValue, controlMaxPacketSize, endpoints);
        return static_cast<jint>(sim::plug(
            model, devices::behaviourNamed(text(env, behaviour), micros(time), reportLength(inputReportLength))));
    });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_unplug(JNIEnv* env, jclass, jint device)
{
    guardedVoid(env, [&] { sim::unplug(deviceId(device)); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_unplugAfterMicros(JNIEnv* env, jclass, jint device, jlong after)
{
    // The delay is turned into a point in time on the simulation's current clock, read at this
    // moment.
    guardedVoid(env, [&] { sim::unplugAt(deviceId(device), sim::now() + micros(after)); });
}

JNIEXPORT jboolean JNICALL Java_sim_SimulatedUsb_isPlugged(JNIEnv* env, jclass, jint device)
{
    return guarded<jboolean>(env, JNI_FALSE, [&] { return sim::isPlugged(deviceId(device)); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_sendInput(JNIEnv* env, jclass, jint device, jbyteArray report)
{
    guardedVoid(env, [&] {
        // JNI does not define GetArrayLength for a null array, so null has to be caught first. An
        // empty array is accepted and sends a report of no bytes.
        if (report == nullptr) throw std::invalid_argument("null report");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(env->GetArrayLength(report)));
        env->GetByteArrayRegion(report, 0, static_cast<jsize>(bytes.size()),
                                reinterpret_cast<jbyte*>(bytes.data()));
        // The bytes are already a copy of the Java array, which the caller may reuse as soon as
        // this returns.
        sim::sendInput(deviceId(device), std::move(bytes));
    });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_holdOpenElsewhere(JNIEnv* env, jclass, jint device,
                                                               jint interfaceNumber, jboolean held)
{
    guardedVoid(env, [&] {
        // Java passes a boolean as 0 or 1, so comparing with JNI_TRUE loses nothing.
        sim::holdOpenElsewhere(deviceId(device), byteSized(interfaceNumber, "interface number"),
                               held == JNI_TRUE);
    });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_holdDeviceOpenElsewhere(JNIEnv* env, jclass, jint device,
                                                                     jboolean held)
{
    guardedVoid(env, [&] { sim::holdDeviceOpenElsewhere(deviceId(device), held == JNI_TRUE); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_setInputQueueLimit(JNIEnv* env, jclass, jint device,
                                                                jint reports)
{
    guardedVoid(env, [&] {
        // Zero is let through as a limit. A negative number would become an enormous one in the
        // cast and so lift the limit.
        if (reports < 0) throw std::invalid_argument("negative limit");
        sim::setInputQueueLimit(deviceId(device), static_cast<std::size_t>(reports));
    });
}

JNIEXPORT jlong JNICALL Java_sim_SimulatedUsb_droppedInputReports(JNIEnv* env, jclass, jint device)
{
    return guarded<jlong>(env, 0,
                          [&] { return static_cast<jlong>(sim::droppedInputReports(deviceId(device))); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_failCall(JNIEnv* env, jclass, jstring operation, jint code,
                                                      jint nth)
{
    // The code and nth are handed on as they come; only the operation is checked here, and only
    // for null.
    guardedVoid(env, [&] { sim::failCall(text(env, operation), code, nth); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_failPipeProperties(JNIEnv* env, jclass, jint pipeIndex,
                                                                jint code)
{
    guardedVoid(env, [&] { sim::failPipeProperties(byteSized(pipeIndex, "pipe index"), code); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_endTransfersShort(JNIEnv* env, jclass, jint device, jint bytes,
                                                               jint count)
{
    guardedVoid(env, [&] {
        // Without this check -1 would become 4294967295 bytes, a point no transfer reaches.
        if (bytes < 0) throw std::invalid_argument("negative byte count");
        sim::endTransfersShort(deviceId(device), static_cast<std::uint32_t>(bytes), count);
    });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_splitInputReports(JNIEnv* env, jclass, jint device,
                                                               jint chunkBytes)
{
    guardedVoid(env, [&] {
        // Zero is allowed: in InPipe::transfer a splitChunk of 0 leaves the packets at their
        // normal size.
        if (chunkBytes < 0) throw std::invalid_argument("negative chunk");
        sim::splitInputReports(deviceId(device), static_cast<std::uint32_t>(chunkBytes));
    });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_failTransfers(JNIEnv* env, jclass, jint device, jint code,
                                                           jint afterBytes, jint count)
{
    guardedVoid(env, [&] {
        // Zero is a useful value here, as InPipe::transfer with a failAfter of 0 ends a read
        // before it receives anything.
        if (afterBytes < 0) throw std::invalid_argument("negative byte count");
        sim::failTransfers(deviceId(device), code, static_cast<std::uint32_t>(afterBytes), count);
    });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_delayAbortCompletionsMicros(JNIEnv* env, jclass, jint device,
                                                                         jlong delay)
{
    guardedVoid(env, [&] { sim::delayAbortCompletions(deviceId(device), micros(delay)); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_clearFaults(JNIEnv* env, jclass)
{
    guardedVoid(env, [] { sim::clearFaults(); });
}

JNIEXPORT void JNICALL Java_sim_SimulatedUsb_setRecording(JNIEnv* env, jclass, jboolean on)
{
    guardedVoid(env, [&] { sim::setRecording(on == JNI_TRUE); });
}

JNIEXPORT jobjectArray JNICALL Java_sim_SimulatedUsb_record(JNIEnv* env, jclass)
{
    return guarded<jobjectArray>(env, nullptr, [&] { return lines(env, sim::calls()); });
}

// Gives a position in the record to hand back later to recordSince, countCalls or usbTrafficSince,
// which then leave out what came before it.
JNIEXPORT jint JNICALL Java_sim_SimulatedUsb_mark(JNIEnv* env, jclass)
{
    return guarded<jint>(env, 0, [] { return static_cast<jint>(sim::mark()); });
}

JNIEXPORT jobjectArray JNICALL Java_sim_SimulatedUsb_recordSince(JNIEnv* env, jclass, jint mark)
{
    return guarded<jobjectArray>(env, nullptr, [&] { return lines(env, sim::callsSince(position(mark))); });
}

JNIEXPORT jint JNICALL Java_sim_SimulatedUsb_countCalls(JNIEnv* env, jclass, jstring operation, jint since)
{
    // C++ does not fix the order in which the two arguments are evaluated, so with a null
    // operation and a negative mark either message may reach Java.
    return guarded<jint>(
        env, 0, [&] { return static_cast<jint>(sim::countCalls(text(env, operation), position(since))); });
}

JNIEXPORT jobjectArray JNICALL Java_sim_SimulatedUsb_usbTrafficSince(JNIEnv* env, jclass, jint mark)
{
    return guarded<jobjectArray>(env, nullptr,
                                 [&] { return lines(env, sim::usbTrafficSince(position(mark))); });
}

JNIEXPORT jstring JNICALL Java_sim_SimulatedUsb_accountingReport(JNIEnv* env, jclass)
{
    // Goes through javaString like the recorded calls, so line breaks survive and bytes outside
    // ASCII become question marks.
    return guarded<jstring>(env, nullptr, [&] { return javaString(env, sim::accountingReport()); });
}

JNIEXPORT jint JNICALL Java_sim_SimulatedUsb_outstandingReads(JNIEnv* env, jclass)
{
    return guarded<jint>(env, 0, [] { return static_cast<jint>(sim::outstandingReads()); });
}

JNIEXPORT jint JNICALL Java_sim_SimulatedUsb_sourcesOnRunLoops(JNIEnv* env, jclass)
{
    return guarded<jint>(env, 0, [] { return static_cast<jint>(sim::sourcesOnRunLoops()); });
}

}  // extern "C"
