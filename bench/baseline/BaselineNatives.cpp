// The least a native must do to move the same packets as the bridge's packet
// natives, with no pipe behind it. At load it looks up the identifiers of the
// token field and of io.Packet's GetRawData, once. Per call it reads the
// token; per packet it takes the element, calls its GetRawData (in the A form,
// which needs no argument list, and checks for an exception, as a call into
// Java needs), copies one report with a region
// copy (write packet i into the device's slot i, slot i into read packet i: an
// echo), checks that the array was long enough, and lets go of the element's
// and the array's local references, so that any number of packets fits the
// native's frame. Region copies cost the JVM no allocation. The benchmarks'
// ratios are measured against this.
#include <jni.h>

namespace {

const jsize g_reportSize = 64;
const int g_ringPackets = 1000;
const jsize g_slots = 1024;

jbyte g_device[g_slots][g_reportSize];
jbyte g_ring[g_ringPackets][g_reportSize];
int g_ringPosition = 0;

jfieldID g_token = nullptr;
jmethodID g_getRawData = nullptr;

// Copies one report between every packet's array and its slot of the device.
template <class Copy>
bool movePackets(JNIEnv* env, jobjectArray packets, Copy copy)
{
    const jsize count = env->GetArrayLength(packets);
    if (count > g_slots)
        return false;
    for (jsize i = 0; i < count; ++i) {
        jobject packet = env->GetObjectArrayElement(packets, i);
        auto array = static_cast<jbyteArray>(env->CallObjectMethodA(packet, g_getRawData, nullptr));
        if (env->ExceptionCheck())
            return false;
        copy(array, g_device[i]);
        if (env->ExceptionCheck())
            return false;
        env->DeleteLocalRef(array);
        env->DeleteLocalRef(packet);
    }
    return true;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    void* env = nullptr;
    if (vm->GetEnv(&env, JNI_VERSION_1_2) != JNI_OK)
        return JNI_ERR;
    JNIEnv* jni = static_cast<JNIEnv*>(env);
    jclass pipeClass = jni->FindClass("baseline/BaselineIoPipe");
    jclass packetClass = pipeClass == nullptr ? nullptr : jni->FindClass("io/Packet");
    if (packetClass == nullptr)
        return JNI_ERR;
    g_token = jni->GetFieldID(pipeClass, "m_Token", "I");
    g_getRawData = jni->GetMethodID(packetClass, "GetRawData", "()[B");
    jni->DeleteLocalRef(pipeClass);
    jni->DeleteLocalRef(packetClass);
    return g_token == nullptr || g_getRawData == nullptr ? JNI_ERR : JNI_VERSION_1_2;
}

JNIEXPORT jboolean JNICALL Java_baseline_BaselineIoPipe_nativeWriteReadPackets(
    JNIEnv* env, jobject self, jobjectArray write, jobjectArray read, jint)
{
    if (env->GetIntField(self, g_token) == 0)
        return JNI_FALSE;
    const bool moved =
        movePackets(env, write, [env](jbyteArray array, jbyte* slot) {
            env->GetByteArrayRegion(array, 0, g_reportSize, slot);
        }) &&
        movePackets(env, read, [env](jbyteArray array, const jbyte* slot) {
            env->SetByteArrayRegion(array, 0, g_reportSize, slot);
        });
    return moved ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_baseline_BaselineIoPipe_nativeContinuousRead(JNIEnv* env, jobject self,
                                                                            jobject packet)
{
    if (env->GetIntField(self, g_token) == 0)
        return JNI_FALSE;
    auto array = static_cast<jbyteArray>(env->CallObjectMethodA(packet, g_getRawData, nullptr));
    if (env->ExceptionCheck())
        return JNI_FALSE;
    env->SetByteArrayRegion(array, 0, g_reportSize, g_ring[g_ringPosition]);
    g_ringPosition = (g_ringPosition + 1) % g_ringPackets;
    // Returning is all a native may do after a failed copy; the JVM then throws.
    return env->ExceptionCheck() ? JNI_FALSE : JNI_TRUE;
}

}  // extern "C"
