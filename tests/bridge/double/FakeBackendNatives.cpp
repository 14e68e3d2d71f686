// Natives of bridgetest.FakeBackend: the JVM tests' handle on the doubles and
// on the bridge's own state.
#include <jni.h>

#include <optional>
#include <string>

#include "common/ZanfoldJni.h"
#include "tests/bridge/double/FakeIoPipeManager.h"

extern "C" {
// Declared by hand so that the functions below can call the bridge's exports as plain functions. C
// linkage matches by name alone, so a parameter list that differs from the definition would still
// link; keep both in step.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*);
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*);
JNIEXPORT void JNICALL Java_io_NativeIoPipe_nativeAttach(JNIEnv*, jobject, jint);
JNIEXPORT void JNICALL Java_io_NativeIoPipe_nativeDetach(JNIEnv*, jobject);
JNIEXPORT jint JNICALL Java_io_NativeIoPipe_nativeGetInputPacketSize(JNIEnv*, jobject);
JNIEXPORT void JNICALL Java_io_NativeIoPipeManager_nativeGetCandidateIoPipes(JNIEnv*, jobject);
}

namespace {

// The cast is unchecked: it holds because this build's JNI_OnLoad stores a FakeIoPipeManager in
// g_pManager, so call it only while the library is loaded.
FakeIoPipeManager& manager()
{
    return *static_cast<FakeIoPipeManager*>(g_pManager);
}

// Finds a pipe by device id, whoever keeps it alive. Null means that no pipe of that id exists
// now, for instance because the device is plugged but not yet enumerated.
FakeIoPipe* pipe(jint id)
{
    const auto found = LiveFakePipes().find(id);
    return found == LiveFakePipes().end() ? nullptr : found->second;
}

jbyteArray toByteArray(JNIEnv* env, const unsigned char* bytes, std::size_t size)
{
    // When the allocation fails, null goes back to the caller with the Java exception pending, and
    // nothing is copied.
    jbyteArray array = env->NewByteArray(static_cast<jsize>(size));
    if (array != nullptr)
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(size),
                                reinterpret_cast<const jbyte*>(bytes));
    return array;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_plug(JNIEnv*, jclass, jint id, jint inputSize,
                                                        jint outputSize)
{
    // Only records the device; its pipe is made by the next UpdateIoPipes. Plugging an id again
    // replaces the whole entry, so description and refusal return to their defaults, while a pipe
    // already cached keeps its old sizes.
    manager().plugged[id] = FakeIoPipeManager::Device{inputSize, outputSize};
}

JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_unplug(JNIEnv*, jclass, jint id)
{
    // The cached pipe stays until the next UpdateIoPipes finds its id missing here.
    manager().plugged.erase(id);
}

JNIEXPORT jobjectArray JNICALL Java_bridgetest_FakeBackend_events(JNIEnv* env, jclass)
{
    const std::vector<std::string>& events = FakeEvents();
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(events.size()), stringClass, nullptr);
    // The null test skips the loop when the array could not be made, leaving the exception for
    // Java.
    for (std::size_t index = 0; array != nullptr && index < events.size(); ++index) {
        jstring text = env->NewStringUTF(events[index].c_str());
        env->SetObjectArrayElement(array, static_cast<jsize>(index), text);
        // Released on each turn, since the log may hold far more events than a native method has
        // guaranteed local references.
        env->DeleteLocalRef(text);
    }
    return array;
}

JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_clearEvents(JNIEnv*, jclass)
{
    FakeEvents().clear();
}

JNIEXPORT jint JNICALL Java_bridgetest_FakeBackend_livePipes(JNIEnv*, jclass)
{
    // Counts pipe objects not yet destroyed, including those that have left the manager's cache
    // but are still referenced elsewhere.
    return static_cast<jint>(LiveFakePipes().size());
}

JNIEXPORT jint JNICALL Java_bridgetest_FakeBackend_attachedCount(JNIEnv*, jclass)
{
    // Reads the bridge's own table, not the doubles, so a test can compare it with the number of
    // live pipes.
    return static_cast<jint>(g_UsedIoPipes.size());
}

// The id must be plugged already, as at() throws for an unknown one. A pipe copies the description
// when it is made, so call this before the enumeration that creates the pipe; a later call does
// not reach an existing one.
JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_describe(JNIEnv* env, jclass, jint id, jint vendorId,
                                                            jint productId, jbyteArray manufacturer,
                                                            jbyteArray product, jbyteArray serialNumber,
                                                            jbyteArray location)
{
    // Keeps a missing string apart from an empty one: a null array gives nullopt, a zero-length
    // array gives "". Byte arrays carry the bytes unchanged, where a jstring would pass through
    // modified UTF-8.
    auto text = [env](jbyteArray bytes) -> std::optional<std::string> {
        if (bytes == nullptr)
            return std::nullopt;
        std::string copy(static_cast<std::size_t>(env->GetArrayLength(bytes)), '\0');
        env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(copy.size()), reinterpret_cast<jbyte*>(&copy[0]));
        return copy;
    };
    // The ids keep their low 16 bits, so Java can pass 0xFFFF as a positive int. The location has
    // no missing state: null becomes "".
    manager().plugged.at(id).description = CUsbDeviceDescription{
        static_cast<std::uint16_t>(vendorId), static_cast<std::uint16_t>(productId), text(manufacturer),
        text(product), text(serialNumber), text(location).value_or("")};
}

JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_refuse(JNIEnv*, jclass, jint id, jint failure)
{
    // Takes effect at the next UpdateIoPipes, which also drops a pipe already cached for the id.
    // IO_PIPE_FAILURE_NONE lifts the refusal.
    manager().plugged.at(id).refusal = static_cast<EIoPipeFailure>(failure);
}

JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_failWith(JNIEnv*, jclass, jint id, jint failure)
{
    // Acts on the live pipe, not on the plugged entry: without a pipe nothing happens, and a pipe
    // made later starts with its defaults.
    if (FakeIoPipe* fake = pipe(id)) {
        fake->answer = false;
        fake->failure = static_cast<EIoPipeFailure>(failure);
    }
}

JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_setAnswer(JNIEnv*, jclass, jint id,
                                                             jboolean answer, jint count,
                                                             jbyte fillByte)
{
    if (FakeIoPipe* fake = pipe(id)) {
        fake->answer = answer == JNI_TRUE;
        // A negative count reports as many packets as there were read buffers. Any other count is
        // reported as given, even above that number: 5 for 2 buffers stays 5.
        fake->answerCount = count;
        // Java bytes are signed, so -1 arrives here as 0xFF.
        fake->fillByte = static_cast<unsigned char>(fillByte);
    }
}

JNIEXPORT jobjectArray JNICALL Java_bridgetest_FakeBackend_lastWrites(JNIEnv* env, jclass, jint id)
{
    FakeIoPipe* fake = pipe(id);
    // An id without a live pipe yields an empty array, just like a transaction that wrote no
    // packets.
    const std::size_t count = fake == nullptr ? 0 : fake->lastWrites.size();
    jclass byteArrayClass = env->FindClass("[B");
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(count), byteArrayClass, nullptr);
    for (std::size_t index = 0; array != nullptr && index < count; ++index) {
        const std::vector<unsigned char>& bytes = fake->lastWrites[index];
        jbyteArray element = toByteArray(env, bytes.data(), bytes.size());
        env->SetObjectArrayElement(array, static_cast<jsize>(index), element);
        env->DeleteLocalRef(element);
    }
    return array;
}

JNIEXPORT jint JNICALL Java_bridgetest_FakeBackend_lastTimeout(JNIEnv*, jclass, jint id)
{
    FakeIoPipe* fake = pipe(id);
    // -1 stands for no live pipe; a pipe that has not run a transaction yet gives 0.
    return fake == nullptr ? -1 : fake->lastTimeout;
}

JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_failEnumerationsAt(JNIEnv*, jclass, jint failure)
{
    // Java passes the enumerator's position: 0 none, 1 refresh, 2 listingAfterRefresh. Reordering
    // the enum changes what the tests ask for.
    manager().failAt(static_cast<FakeIoPipeManager::Failure>(failure));
}

// What the virtual machine does when it unloads the library, then loads it again.
JNIEXPORT jint JNICALL Java_bridgetest_FakeBackend_reload(JNIEnv* env, jclass)
{
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK)
        return JNI_ERR;
    // Unloading must come first: JNI_OnLoad overwrites g_pManager without looking at it, so
    // afterwards the old manager could no longer be reached through that pointer.
    JNI_OnUnload(vm, nullptr);
    return JNI_OnLoad(vm, nullptr);
}

// The bridge's natives called with an object of the test's choosing, as a
// Java class that lacks the members the bridge relies on would call them.
JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_attachOn(JNIEnv* env, jclass, jobject target,
                                                            jint token)
{
    Java_io_NativeIoPipe_nativeAttach(env, target, token);
}

JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_detachOn(JNIEnv* env, jclass, jobject target)
{
    Java_io_NativeIoPipe_nativeDetach(env, target);
}

JNIEXPORT jint JNICALL Java_bridgetest_FakeBackend_inputSizeOn(JNIEnv* env, jclass, jobject target)
{
    return Java_io_NativeIoPipe_nativeGetInputPacketSize(env, target);
}

JNIEXPORT void JNICALL Java_bridgetest_FakeBackend_enumerateOn(JNIEnv* env, jclass, jobject target)
{
    Java_io_NativeIoPipeManager_nativeGetCandidateIoPipes(env, target);
}

JNIEXPORT jbyteArray JNICALL Java_bridgetest_FakeBackend_stringBytes(JNIEnv* env, jclass,
                                                                     jstring text)
{
    // The result returns as raw bytes rather than as a jstring, so the test sees the encoding
    // itself with no second conversion hiding it.
    const _tstring converted = GetStringFromJstring(env, text);
    return toByteArray(env, reinterpret_cast<const unsigned char*>(converted.data()),
                       converted.size());
}

}  // extern "C"
