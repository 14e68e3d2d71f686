#include "common/ZanfoldJniPinnedPackets.h"

#include <new>

namespace {

const char* const g_pGetRawDataName = "GetRawData";
const char* const g_pGetRawDataSignature = "()[B";

// The largest call whose arrays are held by local references.
const jsize g_MostPacketsHeldLocally = 4096;
// Beside the arrays held locally, the frame holds for a moment one array's
// packet class, one element, its class, the two references of a failed lookup
// of GetRawData and an array about to be held globally.
const jint g_FrameReferencesBesideArrays = 6;

// The lists kept between calls, and whether a call is using them.
CPacketLists g_KeptPacketLists;
bool g_AreKeptPacketListsInUse = false;

// Pins the array a packet's GetRawData answers; null (with nothing pinned) if
// it answers no array of at least i_MinimumLength bytes.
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

// The array held by a global reference in place of its local one. Short of
// global references, the array is released and std::bad_alloc thrown.
jbyteArray HoldGlobally(JNIEnv* i_pEnv, jbyteArray i_Array, jbyte* i_pData)
{
    jbyteArray GlobalArray = static_cast<jbyteArray>(i_pEnv->NewGlobalRef(i_Array));
    if (GlobalArray == nullptr)
        i_pEnv->ReleaseByteArrayElements(i_Array, i_pData, 0);
    i_pEnv->DeleteLocalRef(i_Array);
    if (GlobalArray == nullptr)
        throw std::bad_alloc();
    return GlobalArray;
}

}  // namespace

jbyte* PinPacket(JNIEnv* i_pEnv, jobject i_pPacket, jsize i_MinimumLength, jbyteArray* o_pArray)
{
    jclass PacketClass = i_pEnv->GetObjectClass(i_pPacket);
    jmethodID MethodId = GetRawDataMethod(i_pEnv, PacketClass);
    i_pEnv->DeleteLocalRef(PacketClass);
    return MethodId == nullptr ? nullptr
                               : PinRawData(i_pEnv, i_pPacket, MethodId, i_MinimumLength, o_pArray);
}

bool ReservePacketListFromObjectArray(JNIEnv* i_pEnv, jobjectArray i_pObjectArray,
                                      std::vector<unsigned char*>* io_pPacketList,
                                      CByteArrayInfoList* io_pByteArrayInfo,
                                      jsize i_MinimumLength, EArrayReference i_Reference)
{
    const jsize NumElements = i_pEnv->GetArrayLength(i_pObjectArray);
    io_pPacketList->reserve(io_pPacketList->size() + NumElements);
    io_pByteArrayInfo->reserve(io_pByteArrayInfo->size() + NumElements);

    jclass PacketClass = nullptr;
    jmethodID MethodId = nullptr;
    bool Succeeded = true;
    for (jsize Index = 0; Index < NumElements; ++Index) {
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
        // Only the array's reference may stay: the frame has room for one per packet.
        i_pEnv->DeleteLocalRef(pPacket);
        if (pData == nullptr) {
            Succeeded = false;
            break;
        }
        if (i_Reference == ARRAY_REFERENCE_GLOBAL)
            Array = HoldGlobally(i_pEnv, Array, pData);
        // Both lists have room: nothing can fail between pinning and recording.
        io_pPacketList->push_back(reinterpret_cast<unsigned char*>(pData));
        io_pByteArrayInfo->emplace_back(Array, pData);
    }
    if (PacketClass != nullptr)
        i_pEnv->DeleteLocalRef(PacketClass);
    return Succeeded;
}

void FreePacketListFromObjectArray(JNIEnv* i_pEnv, CByteArrayInfoList* io_pByteArrayInfo,
                                   EArrayReference i_Reference)
{
    for (const auto& rInfo : *io_pByteArrayInfo) {
        i_pEnv->ReleaseByteArrayElements(rInfo.first, rInfo.second, 0);
        if (i_Reference == ARRAY_REFERENCE_GLOBAL)
            i_pEnv->DeleteGlobalRef(rInfo.first);
    }
    io_pByteArrayInfo->clear();
}

CPinnedPackets::CPinnedPackets(JNIEnv* i_pEnv)
    : m_pEnv(i_pEnv),
      m_pLists(g_AreKeptPacketListsInUse ? &m_OwnLists : &g_KeptPacketLists),
      m_Reference(ARRAY_REFERENCE_LOCAL),
      m_Frame(i_pEnv)
{
    if (m_pLists == &g_KeptPacketLists)
        g_AreKeptPacketListsInUse = true;
}

CPinnedPackets::~CPinnedPackets()
{
    FreePacketListFromObjectArray(m_pEnv, &m_pLists->m_WriteInfo, m_Reference);
    FreePacketListFromObjectArray(m_pEnv, &m_pLists->m_ReadInfo, m_Reference);
    m_pLists->m_Write.clear();
    m_pLists->m_Read.clear();
    if (m_pLists == &g_KeptPacketLists)
        g_AreKeptPacketListsInUse = false;
}

bool CPinnedPackets::Reserve(jobjectArray i_pWrite, jsize i_MinimumWriteLength,
                             jobjectArray i_pRead, jsize i_MinimumReadLength)
{
    const long long NumPackets =
        static_cast<long long>(m_pEnv->GetArrayLength(i_pWrite)) + m_pEnv->GetArrayLength(i_pRead);
    m_Reference = NumPackets <= g_MostPacketsHeldLocally ? ARRAY_REFERENCE_LOCAL
                                                          : ARRAY_REFERENCE_GLOBAL;
    const jint NumLocalArrays = m_Reference == ARRAY_REFERENCE_LOCAL ? static_cast<jint>(NumPackets) : 0;
    return m_Frame.Push(NumLocalArrays + g_FrameReferencesBesideArrays) &&
           ReservePacketListFromObjectArray(m_pEnv, i_pWrite, &m_pLists->m_Write,
                                            &m_pLists->m_WriteInfo, i_MinimumWriteLength,
                                            m_Reference) &&
           ReservePacketListFromObjectArray(m_pEnv, i_pRead, &m_pLists->m_Read,
                                            &m_pLists->m_ReadInfo, i_MinimumReadLength,
                                            m_Reference);
}

void FreeKeptPacketLists() noexcept
{
    g_KeptPacketLists = CPacketLists();
}
