// Packet exchange natives: packet sizes, write-read transactions and the
// continuous read, with the marshalling between Java packet objects and
// packet lists.
#include <limits>

#include "common/ZanfoldJni.h"
#include "common/ZanfoldJniGuard.h"

using NVexmoorPointer::CSimpleRefPtr;

namespace {

const char* const g_pGetRawDataName = "GetRawData";
const char* const g_pGetRawDataSignature = "()[B";

// Pins the byte array of one packet object; null (with nothing pinned) if the
// packet answers no array of at least i_MinimumLength bytes.
jbyte* PinRawData(JNIEnv* i_pEnv, jobject i_pPacket, jmethodID i_MethodId,
                  jsize i_MinimumLength, jbyteArray* o_pArray)
{
    jbyteArray Array = static_cast<jbyteArray>(i_pEnv->CallObjectMethod(i_pPacket, i_MethodId));
    if (i_pEnv->ExceptionCheck() || Array == nullptr)
        return nullptr;
    if (i_pEnv->GetArrayLength(Array) < i_MinimumLength) {
        i_pEnv->DeleteLocalRef(Array);
        return nullptr;
    }
    jbyte* pData = i_pEnv->GetByteArrayElements(Array, nullptr);
    if (pData == nullptr) {
        i_pEnv->DeleteLocalRef(Array);
        return nullptr;
    }
    *o_pArray = Array;
    return pData;
}

// Null for a class that is no packet class. That is bad input like any other,
// answered with false, so the lookup's NoSuchMethodError is not passed on.
jmethodID GetRawDataMethod(JNIEnv* i_pEnv, jclass i_Class)
{
    jmethodID MethodId = i_pEnv->GetMethodID(i_Class, g_pGetRawDataName, g_pGetRawDataSignature);
    if (MethodId == nullptr) {
        jthrowable Pending = i_pEnv->ExceptionOccurred();
        i_pEnv->ExceptionClear();
        // Anything but a missing method (running out of memory, say) goes on to
        // the caller; so does the error of a failed FindClass.
        jclass NoSuchMethod = i_pEnv->FindClass("java/lang/NoSuchMethodError");
        if (NoSuchMethod != nullptr) {
            if (!i_pEnv->IsInstanceOf(Pending, NoSuchMethod))
                i_pEnv->Throw(Pending);
            i_pEnv->DeleteLocalRef(NoSuchMethod);
        }
        i_pEnv->DeleteLocalRef(Pending);
    }
    return MethodId;
}

// True when i_Count reports of i_ReportSize bytes add up to a size the pipe can hold.
bool FitsInOneBuffer(jsize i_Count, int i_ReportSize)
{
    return static_cast<long long>(i_Count) * i_ReportSize <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

bool ReservePacketListFromObjectArray(JNIEnv* i_pEnv, jobjectArray i_pObjectArray,
                                      std::vector<unsigned char*>* io_pPacketList,
                                      CByteArrayInfoList* io_pByteArrayInfo,
                                      jsize i_MinimumLength)
{
    if (i_pObjectArray == nullptr)
        return false;
    const jsize NumElements = i_pEnv->GetArrayLength(i_pObjectArray);
    io_pPacketList->reserve(io_pPacketList->size() + NumElements);
    io_pByteArrayInfo->reserve(io_pByteArrayInfo->size() + NumElements);
    // The pinned arrays stay referenced until they are released.
    if (i_pEnv->EnsureLocalCapacity(NumElements + 4) != 0)
        return false;

    jclass PacketClass = nullptr;
    jmethodID MethodId = nullptr;
    bool Succeeded = true;
    for (jsize Index = 0; Index < NumElements && Succeeded; ++Index) {
        jobject pPacket = i_pEnv->GetObjectArrayElement(i_pObjectArray, Index);
        if (pPacket == nullptr) {
            Succeeded = false;
            break;
        }
        if (MethodId == nullptr) {
            PacketClass = i_pEnv->GetObjectClass(pPacket);
            MethodId = GetRawDataMethod(i_pEnv, PacketClass);
        }
        jmethodID ElementMethodId = MethodId;
        // A method identifier may only be used on instances of its class; an
        // element of another class is asked through its own.
        if (ElementMethodId != nullptr && !i_pEnv->IsInstanceOf(pPacket, PacketClass)) {
            jclass ElementClass = i_pEnv->GetObjectClass(pPacket);
            ElementMethodId = GetRawDataMethod(i_pEnv, ElementClass);
            i_pEnv->DeleteLocalRef(ElementClass);
        }
        jbyteArray Array = nullptr;
        jbyte* pData = ElementMethodId == nullptr
                           ? nullptr
                           : PinRawData(i_pEnv, pPacket, ElementMethodId, i_MinimumLength, &Array);
        i_pEnv->DeleteLocalRef(pPacket);
        if (pData == nullptr) {
            Succeeded = false;
            break;
        }
        io_pPacketList->push_back(reinterpret_cast<unsigned char*>(pData));
        io_pByteArrayInfo->emplace_back(Array, pData);
    }
    if (PacketClass != nullptr)
        i_pEnv->DeleteLocalRef(PacketClass);
    return Succeeded;
}

void FreePacketListFromObjectArray(JNIEnv* i_pEnv, CByteArrayInfoList* io_pByteArrayInfo)
{
    for (const auto& rInfo : *io_pByteArrayInfo) {
        i_pEnv->ReleaseByteArrayElements(rInfo.first, rInfo.second, 0);
        i_pEnv->DeleteLocalRef(rInfo.first);
    }
    io_pByteArrayInfo->clear();
}

namespace {

// Releases the pinned arrays of one call on every path out of it.
class CPinnedPackets {
public:
    explicit CPinnedPackets(JNIEnv* i_pEnv) : m_pEnv(i_pEnv) {}
    ~CPinnedPackets() { FreePacketListFromObjectArray(m_pEnv, &m_Info); }
    CPinnedPackets(const CPinnedPackets&) = delete;
    CPinnedPackets& operator=(const CPinnedPackets&) = delete;

    bool Reserve(jobjectArray i_pObjectArray, jsize i_MinimumLength)
    {
        return ReservePacketListFromObjectArray(m_pEnv, i_pObjectArray, &m_Packets, &m_Info,
                                                i_MinimumLength);
    }
    const std::vector<unsigned char*>& Packets() const { return m_Packets; }

private:
    JNIEnv* m_pEnv;
    std::vector<unsigned char*> m_Packets;
    CByteArrayInfoList m_Info;
};

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_io_NativeIoPipe_nativeGetInputPacketSize(JNIEnv* i_pEnv,
                                                                     jobject i_pThis)
{
    return CallGuarded(i_pEnv, jint(0), [&]() -> jint {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        return pIoPipe.Get() == nullptr ? 0 : pIoPipe->GetInputReportSize();
    });
}

JNIEXPORT jint JNICALL Java_io_NativeIoPipe_nativeGetOutputPacketSize(JNIEnv* i_pEnv,
                                                                      jobject i_pThis)
{
    return CallGuarded(i_pEnv, jint(0), [&]() -> jint {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        return pIoPipe.Get() == nullptr ? 0 : pIoPipe->GetOutputReportSize();
    });
}

JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeWriteReadPackets(
    JNIEnv* i_pEnv, jobject i_pThis, jobjectArray i_pWrite, jobjectArray i_pRead,
    jint i_TimeoutOverride)
{
    return CallGuarded(i_pEnv, jboolean(JNI_FALSE), [&]() -> jboolean {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        if (pIoPipe.Get() == nullptr || i_pWrite == nullptr || i_pRead == nullptr)
            return JNI_FALSE;
        const jsize NumRead = i_pEnv->GetArrayLength(i_pRead);
        if (!FitsInOneBuffer(NumRead, pIoPipe->GetInputReportSize()))
            return JNI_FALSE;

        // Declared in this order so that the write arrays are released first:
        // a packet used for both gets its reply written back last.
        CPinnedPackets Read(i_pEnv);
        CPinnedPackets Write(i_pEnv);
        if (!Write.Reserve(i_pWrite, pIoPipe->GetOutputReportSize()) ||
            !Read.Reserve(i_pRead, pIoPipe->GetInputReportSize()))
            return JNI_FALSE;

        std::int32_t NumReadPackets = 0;
        const bool Succeeded = pIoPipe->WriteReadMultiplePackets(
            Write.Packets(), Read.Packets(), &NumReadPackets, i_TimeoutOverride);
        return Succeeded && NumReadPackets == NumRead ? JNI_TRUE : JNI_FALSE;
    });
}

JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeStartContinuousRead(JNIEnv* i_pEnv,
                                                                          jobject i_pThis)
{
    return CallGuarded(i_pEnv, jboolean(JNI_FALSE), [&]() -> jboolean {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        return pIoPipe.Get() != nullptr && pIoPipe->StartContinuousRead() ? JNI_TRUE : JNI_FALSE;
    });
}

JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeStopContinuousRead(JNIEnv* i_pEnv,
                                                                         jobject i_pThis)
{
    return CallGuarded(i_pEnv, jboolean(JNI_FALSE), [&]() -> jboolean {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        return pIoPipe.Get() != nullptr && pIoPipe->StopContinuousRead() ? JNI_TRUE : JNI_FALSE;
    });
}

JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeContinuousRead(JNIEnv* i_pEnv,
                                                                     jobject i_pThis,
                                                                     jobject i_pReadPacket)
{
    return CallGuarded(i_pEnv, jboolean(JNI_FALSE), [&]() -> jboolean {
        CSimpleRefPtr<AIoPipe> pIoPipe = LookUpIoPipe(i_pEnv, i_pThis);
        if (pIoPipe.Get() == nullptr || i_pReadPacket == nullptr)
            return JNI_FALSE;
        jclass PacketClass = i_pEnv->GetObjectClass(i_pReadPacket);
        jmethodID MethodId = GetRawDataMethod(i_pEnv, PacketClass);
        i_pEnv->DeleteLocalRef(PacketClass);
        if (MethodId == nullptr)
            return JNI_FALSE;
        jbyteArray Array = nullptr;
        jbyte* pData =
            PinRawData(i_pEnv, i_pReadPacket, MethodId, pIoPipe->GetInputReportSize(), &Array);
        if (pData == nullptr)
            return JNI_FALSE;
        const bool Succeeded = pIoPipe->ContinuousRead(reinterpret_cast<BYTE*>(pData));
        i_pEnv->ReleaseByteArrayElements(Array, pData, 0);
        i_pEnv->DeleteLocalRef(Array);
        return Succeeded ? JNI_TRUE : JNI_FALSE;
    });
}

}  // extern "C"
