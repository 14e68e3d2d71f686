#include "common/ZanfoldJniPacketCopies.h"

#include <new>

#include "common/ZanfoldJniMemberIds.h"

namespace {

// The largest call whose read arrays are held by local references, and the
// largest that needs no local frame for them: with the pipe's class and the
// references below, it stays within the 16 every native may make.
const jsize g_MostArraysHeldLocally = 4096;
const jsize g_MostArraysHeldWithoutFrame = 8;
// Beside the arrays held locally, a call holds the packet class of each array
// and, for a moment, one element, its class, the two references of a failed
// lookup of GetRawData and one element's array.
const jint g_ReferencesBesideArrays = 7;
// Buffers beyond this are given back after the call that needed them, so
// that one huge call does not hold its memory for good.
const std::size_t g_MostBytesKept = 1 << 20;

// The lists kept between calls, and whether a call is using them.
CPacketCopyLists g_KeptLists;
bool g_AreKeptListsInUse = false;
std::vector<unsigned char> g_ContinuousReadBuffer;

// Room for i_Size elements; out of line only when it must grow.
template <class TVector>
void ReserveRoom(TVector* io_pVector, jsize i_Size)
{
    if (io_pVector->capacity() < static_cast<std::size_t>(i_Size))
        io_pVector->reserve(i_Size);
}

// The array that GetRawData, called through i_MethodId, answers for a packet,
// if it holds at least i_MinimumLength bytes; null otherwise.
jbyteArray CallRawData(JNIEnv* i_pEnv, jobject i_pPacket, jmethodID i_MethodId, jsize i_MinimumLength)
{
    // The A form: no argument list to build for a method without arguments.
    jbyteArray Array = static_cast<jbyteArray>(i_pEnv->CallObjectMethodA(i_pPacket, i_MethodId, nullptr));
    if (i_pEnv->ExceptionCheck() || Array == nullptr)
        return nullptr;
    if (i_pEnv->GetArrayLength(Array) < i_MinimumLength) {
        i_pEnv->DeleteLocalRef(Array);
        return nullptr;
    }
    return Array;
}

// The GetRawData of the packets of one array, looked up on the first
// packet's class. A method identifier may only be used on instances of its
// class, so a packet of any other class is asked through its own. The first
// class's local reference lasts as long as the call's frame.
class CArrayRawDataMethod {
public:
    explicit CArrayRawDataMethod(JNIEnv* i_pEnv) : m_pEnv(i_pEnv), m_FirstClass(nullptr), m_MethodId(nullptr) {}
    CArrayRawDataMethod(const CArrayRawDataMethod&) = delete;
    CArrayRawDataMethod& operator=(const CArrayRawDataMethod&) = delete;

    // Null for a packet whose class has no GetRawData.
    jmethodID For(jobject i_pPacket)
    {
        if (m_FirstClass == nullptr) {
            m_FirstClass = m_pEnv->GetObjectClass(i_pPacket);
            m_MethodId = GetRawDataMethodId(m_pEnv, m_FirstClass);
            return m_MethodId;
        }
        if (m_MethodId != nullptr && m_pEnv->IsInstanceOf(i_pPacket, m_FirstClass))
            return m_MethodId;
        jclass Class = m_pEnv->GetObjectClass(i_pPacket);
        jmethodID MethodId = GetRawDataMethodId(m_pEnv, Class);
        m_pEnv->DeleteLocalRef(Class);
        return MethodId;
    }

private:
    JNIEnv* m_pEnv;
    jclass m_FirstClass;
    jmethodID m_MethodId;
};

}  // namespace

jbyteArray GetPacketArray(JNIEnv* i_pEnv, jobject i_pPacket, jsize i_MinimumLength)
{
    jmethodID MethodId = GetRawDataMethodId(i_pEnv, i_pEnv->GetObjectClass(i_pPacket));
    return MethodId == nullptr ? nullptr : CallRawData(i_pEnv, i_pPacket, MethodId, i_MinimumLength);
}

CPacketCopies::CPacketCopies(JNIEnv* i_pEnv)
    : m_pEnv(i_pEnv),
      m_pLists(g_AreKeptListsInUse ? &m_OwnLists : &g_KeptLists),
      m_ReadReportSize(0),
      m_AreReadArraysGlobal(false),
      m_Frame(i_pEnv)
{
    if (m_pLists == &g_KeptLists)
        g_AreKeptListsInUse = true;
}

CPacketCopies::~CPacketCopies()
{
    if (m_AreReadArraysGlobal) {
        for (jbyteArray Array : m_pLists->m_ReadArrays)
            m_pEnv->DeleteGlobalRef(Array);
    }
    if (m_pLists->m_Bytes.capacity() > g_MostBytesKept) {
        *m_pLists = CPacketCopyLists();
    } else {
        m_pLists->m_Write.clear();
        m_pLists->m_Read.clear();
        m_pLists->m_ReadArrays.clear();
    }
    if (m_pLists == &g_KeptLists)
        g_AreKeptListsInUse = false;
}

bool CPacketCopies::Reserve(const CPacketArray& i_rWrite, const CPacketArray& i_rRead)
{
    const std::size_t WriteBytes = static_cast<std::size_t>(i_rWrite.m_NumPackets) * i_rWrite.m_ReportSize;
    CPacketCopyLists& rLists = *m_pLists;
    rLists.m_Bytes.resize(WriteBytes + static_cast<std::size_t>(i_rRead.m_NumPackets) * i_rRead.m_ReportSize);
    ReserveRoom(&rLists.m_Write, i_rWrite.m_NumPackets);
    ReserveRoom(&rLists.m_Read, i_rRead.m_NumPackets);
    ReserveRoom(&rLists.m_ReadArrays, i_rRead.m_NumPackets);

    m_ReadReportSize = i_rRead.m_ReportSize;
    m_AreReadArraysGlobal = i_rRead.m_NumPackets > g_MostArraysHeldLocally;
    const jint NumLocalArrays = m_AreReadArraysGlobal ? 0 : i_rRead.m_NumPackets;
    return (i_rRead.m_NumPackets <= g_MostArraysHeldWithoutFrame ||
            m_Frame.Push(NumLocalArrays + g_ReferencesBesideArrays)) &&
           CopyIn(i_rWrite, rLists.m_Bytes.data(), &rLists.m_Write, false) &&
           CopyIn(i_rRead, rLists.m_Bytes.data() + WriteBytes, &rLists.m_Read, true);
}

bool CPacketCopies::CopyIn(const CPacketArray& i_rArray, unsigned char* io_pBytes,
                           std::vector<unsigned char*>* io_pBuffers, bool i_KeepArrays)
{
    const jsize ReportSize = i_rArray.m_ReportSize;
    CArrayRawDataMethod RawDataMethod(m_pEnv);
    for (jsize Index = 0; Index < i_rArray.m_NumPackets; ++Index) {
        jobject pPacket = m_pEnv->GetObjectArrayElement(i_rArray.m_Packets, Index);
        if (pPacket == nullptr)
            return false;
        jmethodID MethodId = RawDataMethod.For(pPacket);
        jbyteArray Array = MethodId == nullptr ? nullptr : CallRawData(m_pEnv, pPacket, MethodId, ReportSize);
        // Only the array's reference may stay: the frame has room for one per packet.
        m_pEnv->DeleteLocalRef(pPacket);
        if (Array == nullptr)
            return false;
        unsigned char* pBuffer = io_pBytes + static_cast<std::size_t>(Index) * ReportSize;
        m_pEnv->GetByteArrayRegion(Array, 0, ReportSize, reinterpret_cast<jbyte*>(pBuffer));
        io_pBuffers->push_back(pBuffer);
        if (!i_KeepArrays) {
            m_pEnv->DeleteLocalRef(Array);
            continue;
        }
        if (m_AreReadArraysGlobal) {
            jbyteArray GlobalArray = static_cast<jbyteArray>(m_pEnv->NewGlobalRef(Array));
            m_pEnv->DeleteLocalRef(Array);
            if (GlobalArray == nullptr)
                throw std::bad_alloc();
            Array = GlobalArray;
        }
        // Reserved: nothing can fail between taking the reference and recording it.
        m_pLists->m_ReadArrays.push_back(Array);
    }
    return true;
}

void CPacketCopies::CopyReadPacketsOut()
{
    const std::vector<unsigned char*>& rBuffers = m_pLists->m_Read;
    for (std::size_t Index = 0; Index < rBuffers.size(); ++Index) {
        m_pEnv->SetByteArrayRegion(m_pLists->m_ReadArrays[Index], 0, m_ReadReportSize,
                                   reinterpret_cast<const jbyte*>(rBuffers[Index]));
    }
}

unsigned char* ContinuousReadBuffer(jsize i_Size)
{
    if (g_ContinuousReadBuffer.size() < static_cast<std::size_t>(i_Size))
        g_ContinuousReadBuffer.resize(i_Size);
    return g_ContinuousReadBuffer.data();
}

void FreeKeptPacketCopies() noexcept
{
    g_KeptLists = CPacketCopyLists();
    g_ContinuousReadBuffer = std::vector<unsigned char>();
}
