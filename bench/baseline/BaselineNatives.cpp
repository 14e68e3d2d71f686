// The least a native must do to move the same packets as the bridge's packet
// natives, with no pipe behind it: read the object's token field, look up
// GetRawData, call it for each packet (checking for an exception), pin and release each byte array, and
// copy each packet once (write packet i into the device's slot i, slot i
// into read packet i: an echo). The benchmark's full/baseline ratio is measured
// against this.
#include <jni.h>

#include <cstring>

namespace {

const jsize g_reportSize = 64;
const int g_ringPackets = 1000;

const jsize g_slots = 1024;

unsigned char g_device[g_slots][g_reportSize];
unsigned char g_ring[g_ringPackets][g_reportSize];
int g_ringPosition = 0;

jint readToken(JNIEnv* env, jobject self)
{
    jclass selfClass = env->GetObjectClass(self);
    const jint token = env->GetIntField(self, env->GetFieldID(selfClass, "m_Token", "I"));
    env->DeleteLocalRef(selfClass);
    return token;
}

jmethodID getRawDataOf(JNIEnv* env, jobject packet)
{
    jclass packetClass = env->GetObjectClass(packet);
    jmethodID getRawData = env->GetMethodID(packetClass, "GetRawData", "()[B");
    env->DeleteLocalRef(packetClass);
    return getRawData;
}

// Pins every packet's array, moves one report per packet, releases them all.
template <class Move>
bool movePackets(JNIEnv* env, jobjectArray packets, Move move)
{
    const jsize count = env->GetArrayLength(packets);
    if (count > g_slots)
        return false;
    jmethodID getRawData = nullptr;
    for (jsize i = 0; i < count; ++i) {
        jobject packet = env->GetObjectArrayElement(packets, i);
        if (getRawData == nullptr)
            getRawData = getRawDataOf(env, packet);
        auto array = static_cast<jbyteArray>(env->CallObjectMethod(packet, getRawData));
        if (env->ExceptionCheck())
            return false;
        jbyte* data = env->GetByteArrayElements(array, nullptr);
        if (data == nullptr)
            return false;
        move(g_device[i], reinterpret_cast<unsigned char*>(data));
        env->ReleaseByteArrayElements(array, data, 0);
        // Any number of packets must fit in the local reference frame.
        env->DeleteLocalRef(array);
        env->DeleteLocalRef(packet);
    }
    return true;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_baseline_BaselineIoPipe_nativeWriteReadPackets(
    JNIEnv* env, jobject self, jobjectArray write, jobjectArray read, jint)
{
    if (readToken(env, self) == 0)
        return JNI_FALSE;
    const bool moved =
        movePackets(env, write, [](unsigned char* slot, unsigned char* data) { std::memcpy(slot, data, g_reportSize); }) &&
        movePackets(env, read, [](unsigned char* slot, unsigned char* data) { std::memcpy(data, slot, g_reportSize); });
    return moved ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_baseline_BaselineIoPipe_nativeContinuousRead(JNIEnv* env, jobject self,
                                                                            jobject packet)
{
    if (readToken(env, self) == 0)
        return JNI_FALSE;
    auto array = static_cast<jbyteArray>(env->CallObjectMethod(packet, getRawDataOf(env, packet)));
    if (env->ExceptionCheck())
        return JNI_FALSE;
    jbyte* data = env->GetByteArrayElements(array, nullptr);
    if (data == nullptr)
        return JNI_FALSE;
    std::memcpy(data, g_ring[g_ringPosition], g_reportSize);
    g_ringPosition = (g_ringPosition + 1) % g_ringPackets;
    env->ReleaseByteArrayElements(array, data, 0);
    return JNI_TRUE;
}

}  // extern "C"
